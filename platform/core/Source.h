#pragma once

// Where a conversion's input comes from: one interface for a file by its
// name, standard input, and bytes in memory. It is read in order from its
// start, may be looked at ahead without being read (the start of a pipe is
// judged before it is decoded), may be read at any position aside from that
// order where it can seek, and tells its size where it has one. Failures are
// result codes (see Errors.h); a read that a stop request interrupts raises
// platform::EStopped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/core/Errors.h"
#include "platform/core/FileRef.h"
#include "platform/core/InputReader.h"

namespace platform {

class TSource {
  public:
    virtual ~TSource() = default;

    // Up to byteCount bytes from where reading stands, which moves past them;
    // fewer only at the end, none at it.
    virtual TReadResult Read(void* buffer, std::size_t byteCount) = 0;
    // Up to byteCount bytes from where reading stands, without reading them:
    // they stay for the reads that follow. bytes lasts until the next call.
    virtual TReadResult Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) = 0;
    // Up to byteCount bytes from position on, leaving where reading stands as
    // it was. On a source that cannot seek (a pipe), only positions at or
    // after the bytes it has given can be read, and Read cannot go back to
    // what this one read past.
    virtual TReadResult ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) = 0;
    // Whether ReadAt reads any position.
    virtual bool IsSeekable() const = 0;
    // Whether Size tells how much there is: false for a pipe, a FIFO or a
    // device not read to its end.
    virtual bool HasSize() const = 0;
    // The size, from where reading began.
    virtual int Size(std::uint64_t& byteCount) const = 0;
    // Reads a stream that has no size to its end, so that it has one (into
    // memory up to memoryBytes, beyond that into an unnamed temporary file,
    // whose failure raises naming its folder), reading then going on from
    // where it stood.
    virtual int ReadToEnd(std::size_t memoryBytes) = 0;
    virtual int Close() = 0;
    // The file behind it (stat of the open file), so that an output that is
    // the same file can be refused; null where there is none.
    virtual const struct stat* Identity() const { return nullptr; }
};

// A file opened for reading only, by its name or standard input (read on
// from where it stands, as a stream, even when it is a file). One that could
// not be opened fails every read with the reason it could not.
class TFileSource : public TSource {
  public:
    explicit TFileSource(const TFileRef& file);
    ~TFileSource() override;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    bool IsOpen() const { return FReader.IsOpen(); }
    // The code of a failed open, or 0.
    int OpenError() const { return FOpenError; }
    // How a conversion reports an input that would not open: success where
    // it opened, else its file error about the input ("File not found"), or
    // as a refusal, for the conversions whose own failure it is, "Could not
    // open" with the file error's text as its detail; either with the errno
    // the system gave.
    enum class TOpenFailure { FileError, Refusal };
    TResult OpenResult(TOpenFailure as = TOpenFailure::FileError) const;

    TReadResult Read(void* buffer, std::size_t byteCount) override;
    TReadResult Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) override;
    TReadResult ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) override;
    bool IsSeekable() const override { return FReader.IsSeekable(); }
    bool HasSize() const override { return FReader.HasSize(); }
    int Size(std::uint64_t& byteCount) const override;
    int ReadToEnd(std::size_t memoryBytes) override;
    int Close() override { return FReader.Close(); }
    const struct stat* Identity() const override;

  private:
    TInputReader FReader;
    int FOpenError = 0;
    std::string FName;
};

// Bytes in memory, which the caller keeps alive.
class TMemorySource : public TSource {
  public:
    explicit TMemorySource(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}
    // The source only views the bytes: a temporary vector would be freed before the first read.
    explicit TMemorySource(std::vector<std::uint8_t>&&) = delete;

    TReadResult Read(void* buffer, std::size_t byteCount) override;
    TReadResult Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) override;
    TReadResult ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) override;
    bool IsSeekable() const override { return true; }
    bool HasSize() const override { return true; }
    int Size(std::uint64_t& byteCount) const override;
    int ReadToEnd(std::size_t) override { return 0; }
    int Close() override { return 0; }

  private:
    std::span<const std::uint8_t> FBytes;
    std::size_t FPosition = 0;
};

// A caller's stream, read through its calls: read gives up to byteCount bytes
// (how many came, 0 at the end, or -1 with errno set); seek, which may be
// empty, moves as lseek does (whence SEEK_SET, SEEK_CUR or SEEK_END) and gives
// the new position, or -1 with errno set. Reading begins where the stream
// stands. With a seek that works, any position can be read and the size is
// known; without, it is read once, forward, what Peek and the analysis look
// at ahead being held until it is read (and ReadToEnd holding the rest,
// beyond memoryBytes in an unnamed temporary file). A stream that was moved
// is put back where reading stands on Close.
struct TStreamCalls {
    std::function<std::int64_t(void* buffer, std::size_t byteCount)> read;
    std::function<std::int64_t(std::int64_t offset, int whence)> seek;
};

class TStreamSource : public TSource {
  public:
    explicit TStreamSource(TStreamCalls calls);
    ~TStreamSource() override;
    TStreamSource(const TStreamSource&) = delete;
    TStreamSource& operator=(const TStreamSource&) = delete;

    TReadResult Read(void* buffer, std::size_t byteCount) override;
    TReadResult Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) override;
    TReadResult ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) override;
    bool IsSeekable() const override { return FSeekable; }
    bool HasSize() const override { return FSeekable || FEnded; }
    int Size(std::uint64_t& byteCount) const override;
    int ReadToEnd(std::size_t memoryBytes) override;
    int Close() override;
    // The errno of the last call of the stream's that failed; 0 while none did.
    int SystemError() const { return FSystemError; }

  private:
    // Up to byteCount bytes from where the stream stands; fewer only at its
    // end. Returns 0 or the error code.
    int Pull(void* buffer, std::size_t byteCount, std::size_t& got);
    int SeekTo(std::uint64_t position);
    int Failure(int err);
    // A stream read once: holds its bytes up to end (or its end).
    int HoldTo(std::uint64_t end);
    // Drops what is held before position, reading past it where it lies
    // beyond; a position behind what is held is an error.
    int DropBefore(std::uint64_t position);
    TReadResult ReadOnward(std::uint64_t position, void* buffer, std::size_t byteCount);

    TStreamCalls FCalls;
    bool FSeekable = false;
    int FOpenError = 0;          // a stream that could not be put back where it stood
    std::int64_t FStart = 0;     // the stream's position where reading began
    std::uint64_t FSize = 0;     // seekable: from FStart to the end
    std::uint64_t FStreamAt = 0; // where the stream stands, from FStart
    std::uint64_t FPosition = 0; // where reading stands
    int FSystemError = 0;
    // Read once: the bytes from FHeldStart on that the stream has given and
    // are still wanted, in FHeld from FHeldFrom on or, after ReadToEnd
    // spooled them, in FSpool.
    std::uint64_t HeldEnd() const;
    std::vector<std::uint8_t> FHeld;
    std::size_t FHeldFrom = 0;
    std::uint64_t FHeldStart = 0;
    int FSpool = -1;
    std::uint64_t FSpoolBytes = 0;
    bool FEnded = false; // the stream has given its last byte
    std::vector<std::uint8_t> FPeeked;
};

// The same calls raising platform::EInOutError, for code that goes by
// exceptions.
std::size_t ReadOrRaise(TSource& source, void* buffer, std::size_t byteCount);
std::span<const std::uint8_t> PeekOrRaise(TSource& source, std::size_t byteCount);
std::size_t ReadAtOrRaise(TSource& source, std::uint64_t position, void* buffer,
                          std::size_t byteCount);
std::uint64_t SizeOrRaise(const TSource& source);
void ReadToEndOrRaise(TSource& source, std::size_t memoryBytes);
void CloseOrRaise(TSource& source);

} // namespace platform
