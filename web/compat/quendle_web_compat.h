// Forced into every C++ source of the WebAssembly build (-include): what
// the libc++ of Debian's emscripten (libc++ 13) lacks of C++20 and the
// library uses.
#pragma once
// glibc's words for an errno, which musl does not have (compat/missing.c).
#ifdef __cplusplus
extern "C" const char* strerrordesc_np(int err);
#else
const char* strerrordesc_np(int err);
#endif

#ifdef __cplusplus
#include <cstring>
#include <memory>
#include <type_traits>
#include <version>

namespace std {
#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
             is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif
#if !defined(__cpp_lib_smart_ptr_for_overwrite)
template <class T>
    requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t count) {
    return unique_ptr<T>(new remove_extent_t<T>[count]);
}
template <class T>
    requires(!is_array_v<T>)
unique_ptr<T> make_unique_for_overwrite() {
    return unique_ptr<T>(new T);
}
#endif
}  // namespace std
#endif
