#pragma once

// A folder of the fuzz process's own for the files a target writes, on a
// memory file system where there is one, removed when the process ends.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fuzz {

inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "quendle-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        static std::string removeAtExit = pattern;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(removeAtExit, ec);
        });
        return pattern;
    }();
    return folder;
}

inline std::string ScratchFile(const char* name) {
    return ScratchFolder() + "/" + name;
}

inline void WriteBytes(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

inline bool Exists(const std::string& name) {
    return access(name.c_str(), F_OK) == 0;
}

inline std::uintmax_t FileSize(const std::string& name) {
    return std::filesystem::file_size(name);
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& name) {
    std::vector<std::uint8_t> bytes(FileSize(name));
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
    return bytes;
}

// Nothing but the named files may be in the scratch folder: no temporary
// output left behind.
inline std::size_t ScratchEntries() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(ScratchFolder()))
        ++n;
    return n;
}

// A broken invariant: stop where the fuzzer (or the replay) sees it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

} // namespace fuzz
