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
    // memory up to memoryBytes, beyond that into an unnamed temporary file),
    // reading then going on from where it stood.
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
    // open" with the file error's text as its detail.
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
