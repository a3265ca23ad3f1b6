#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace platform {

// The count of bytes that came, or the input/output error code (see
// IoErrorCode) of a read that failed.
struct TReadResult {
    std::size_t byteCount = 0;
    int error = 0;
};

// A file opened for reading only, read through one buffer, in order or at any
// position; failures are result codes. A read that a stop request interrupts
// raises platform::EStopped (see Stop.h). Positions count from the start of the
// file. The buffer holds the bytes last read from the descriptor, so that
// blocks of any size cost few system calls.
//
// Reading on from where the last read ended, or a little further on, is
// served by plain read() on the descriptor, as a pipe needs; pread() serves
// only a position elsewhere, and only on a file that can seek. A position
// behind the buffer in a file that cannot seek is an error.
class TInputReader {
  public:
    TInputReader() = default;
    ~TInputReader();
    TInputReader(const TInputReader&) = delete;
    TInputReader& operator=(const TInputReader&) = delete;

    // Opens name with OpenForReading; returns 0 or the error code.
    int Open(const std::string& name);
    bool IsOpen() const { return FHandle >= 0; }
    // Returns 0, the error code of a failed close, or ioFileNotOpen.
    int Close();
    const struct stat& Identity() const { return FIdentity; }
    // The file's size now; returns 0 or the error code.
    int Size(std::uint64_t& byteCount) const;

    // Up to byteCount bytes from where the last read ended (the start, at
    // first); fewer only at the end of the file, none at or past it.
    TReadResult Read(void* buffer, std::size_t byteCount);
    // Up to byteCount bytes from position on; fewer only at the end.
    TReadResult ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount);
    // Where the last read ended.
    std::uint64_t Position() const { return FPosition; }

  private:
    // One read of up to byteCount bytes at position into to; got is 0 at the
    // end of the file. Returns 0 or the error code.
    int ReadOnce(std::uint64_t position, unsigned char* to, std::size_t byteCount,
                 std::size_t& got);

    int FHandle = -1;
    struct stat FIdentity {};
    bool FSeekable = false;
    std::vector<unsigned char> FBuffer;
    std::uint64_t FBufferStart = 0; // the file position of FBuffer[0]
    std::size_t FBufferBytes = 0;
    std::uint64_t FOffset = 0;   // the descriptor's: where read() goes on
    std::uint64_t FPosition = 0; // where the last read ended
};

} // namespace platform
