#pragma once

// What the fuzz targets share: the check that stops where the fuzzer (or the
// replay) sees it, and the bytes of an input as a file of their own.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

// A broken invariant.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// Bytes as a regular file that lives in memory and has no name in any
// folder: it is opened again by its name under /proc, as any file by its
// name is, and is gone when this is.
class TMemoryFile {
  public:
    TMemoryFile(const std::uint8_t* data, std::size_t size)
        : FHandle(memfd_create("quendle-fuzz", MFD_CLOEXEC)) {
        FUZZ_CHECK(FHandle >= 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = write(FHandle, data + done, size - done);
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
    ~TMemoryFile() { close(FHandle); }
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;

    std::string Name() const { return "/proc/self/fd/" + std::to_string(FHandle); }

  private:
    int FHandle;
};

} // namespace fuzz
