#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <span>

#include <sys/stat.h>

#include "platform/core/FileRef.h"

namespace platform {

// A file under TMPDIR, open for reading and writing, that has no name: it is
// gone as soon as it is closed, however the process ends. Returns the
// handle, or -1 with errno set.
int CreateUnnamedTemporary();
// The folder of those files: TMPDIR, else /tmp.
std::string TemporaryFolder();
// Raises the failure of such a file (errno err) as an output's in that
// folder, so that it names the folder rather than the stream being held.
[[noreturn]] void RaiseTemporaryFileError(int err);

// The count of bytes that came, or the input/output error code (see
// Errors.h) of a read that failed.
struct TReadResult {
    std::size_t byteCount = 0;
    int error = 0;
};

// A file opened for reading only, read through one buffer, in order or at any
// position; failures are result codes. The engine of TFileSource (Source.h),
// through which everything else reads files. A read that a stop request interrupts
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
    // A named file, or standard input. Standard input is read on from where
    // it stands, as a stream, even when it is a file: positions count from
    // there.
    int Open(const TFileRef& file);
    bool IsOpen() const { return FHandle >= 0; }
    // The errno of an open that failed, or 0.
    int OpenSystemError() const { return FOpenSystemError; }
    // Returns 0, the error code of a failed close, or ioFileNotOpen.
    int Close();
    const struct stat& Identity() const { return FIdentity; }
    // The file's size now (from where reading began); returns 0 or the error
    // code. Only a regular file has one, or a stream read to its end by
    // ReadToEnd.
    int Size(std::uint64_t& byteCount) const;
    bool HasSize() const { return FSizeKnown || S_ISREG(FIdentity.st_mode); }

    // Up to byteCount bytes from where the last read ended, without reading
    // them: they stay in the buffer for the reads that follow, so that the
    // start of a pipe can be looked at before it is read. Fewer only at the
    // end of the file.
    TReadResult Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes);

    // Reads a stream that has no size to its end from where the last read
    // ended, so that it has one: into memory up to memoryBytes, beyond that
    // into a temporary file under TMPDIR that has no name, so that it is gone
    // however the process ends. Then the reads go on from where they were.
    // Returns 0 or the error code of the read; a temporary file that cannot
    // be made or written raises (RaiseTemporaryFileError).
    int ReadToEnd(std::size_t memoryBytes);

    // Up to byteCount bytes from where the last read ended (the start, at
    // first); fewer only at the end of the file, none at or past it.
    TReadResult Read(void* buffer, std::size_t byteCount);
    // Up to byteCount bytes from position on; fewer only at the end.
    TReadResult ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount);
    // Where the last read ended.
    std::uint64_t Position() const { return FPosition; }
    // Whether any position can be read again: a file opened by its name.
    bool IsSeekable() const { return FSeekable; }
    // ReadAt, leaving Read to go on from where it stood.
    TReadResult ReadAtAside(std::uint64_t position, void* buffer, std::size_t byteCount);

  private:
    // One read of up to byteCount bytes at position into to; got is 0 at the
    // end of the file. Returns 0 or the error code.
    int ReadOnce(std::uint64_t position, unsigned char* to, std::size_t byteCount,
                 std::size_t& got);

    int Adopt(int handle, bool seekable);

    int FHandle = -1;
    int FOpenSystemError = 0;
    struct stat FIdentity {};
    bool FSeekable = false;
    bool FSizeKnown = false;
    std::uint64_t FSize = 0;
    std::vector<unsigned char> FBuffer;
    std::uint64_t FBufferStart = 0; // the file position of FBuffer[0]
    std::size_t FBufferBytes = 0;
    std::uint64_t FOffset = 0;   // the descriptor's: where read() goes on
    std::uint64_t FPosition = 0; // where the last read ended
    // The position of the descriptor's byte 0: standard input read to its end
    // into a temporary file holds it from where its buffer began.
    std::uint64_t FBase = 0;
};

} // namespace platform
