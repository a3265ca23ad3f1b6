/*
 * Reads conversion input from a named file, from bytes in memory or from a caller's stream, behind
 * one interface that answers with byte counts and error codes. The file source forwards to its
 * reader once the open has succeeded, and the memory source copies out of a span. The stream
 * source either seeks for each position or, where seeking does not work, goes forward once and
 * keeps looked-ahead bytes in a buffer or a temporary file. Its read, peek and positioned read
 * share that store, so each first drops what lies before its position. The free functions turn
 * error codes into exceptions.
 */
#include "platform/core/Source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "platform/core/FileIO.h"
#include "platform/core/Stop.h"

namespace platform {

// The open runs while the members are initialised, which works because FReader is declared before
// FOpenError. A failure is kept as a code instead of being thrown, and later reads answer with it.
TFileSource::TFileSource(const TFileRef& file) : FOpenError(FReader.Open(file)), FName(file.name) {}

TResult TFileSource::OpenResult(TOpenFailure as) const {
    if (FOpenError == 0) return TResult::Success();
    TResult result = as == TOpenFailure::Refusal
                         ? TResult::Failure(errCouldNotOpen, ErrorText(FOpenError))
                         : TResult::Failure(FOpenError);
    result.FileName = FName;
    result.Role = TFileRole::Input;
    // The errno the reader kept is preferred; only where it has none is one derived from the
    // result code.
    result.SystemError =
        FReader.OpenSystemError() != 0 ? FReader.OpenSystemError() : ErrnoOfCode(FOpenError);
    return result;
}

TFileSource::~TFileSource() = default;

// A file that could not be opened answers every read with the reason.
TReadResult TFileSource::Read(void* buffer, std::size_t byteCount) {
    if (FOpenError != 0) return {0, FOpenError};
    return FReader.Read(buffer, byteCount);
}

TReadResult TFileSource::Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) {
    bytes = {};
    if (FOpenError != 0) return {0, FOpenError};
    return FReader.Peek(byteCount, bytes);
}

TReadResult TFileSource::ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) {
    if (FOpenError != 0) return {0, FOpenError};
    return FReader.ReadAtAside(position, buffer, byteCount);
}

int TFileSource::Size(std::uint64_t& byteCount) const {
    return FOpenError != 0 ? FOpenError : FReader.Size(byteCount);
}

int TFileSource::ReadToEnd(std::size_t memoryBytes) {
    return FOpenError != 0 ? FOpenError : FReader.ReadToEnd(memoryBytes);
}

const struct stat* TFileSource::Identity() const {
    // The identity exists only for an open file, so a failed open gives null.
    return FReader.IsOpen() ? &FReader.Identity() : nullptr;
}

// ---------------------------------------------------------------------------

TReadResult TMemorySource::ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) {
    // A position at or past the end is an empty read, not an error. Leaving here also keeps the
    // subtraction below from wrapping round.
    if (byteCount == 0 || position >= FBytes.size()) return {};
    // With 10 bytes, position 8 and byteCount 5, min(5, 10 - 8) takes 2.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(byteCount, FBytes.size() - position));
    std::memcpy(buffer, FBytes.data() + position, take);
    return {take, 0};
}

TReadResult TMemorySource::Read(void* buffer, std::size_t byteCount) {
    const TReadResult got = ReadAt(FPosition, buffer, byteCount);
    // FPosition moves only by what was copied, so it never passes the end; Peek subtracts it from
    // the size and relies on that.
    FPosition += got.byteCount;
    return got;
}

TReadResult TMemorySource::Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) {
    bytes = FBytes.subspan(FPosition, std::min(byteCount, FBytes.size() - FPosition));
    return {bytes.size(), 0};
}

int TMemorySource::Size(std::uint64_t& byteCount) const {
    byteCount = FBytes.size();
    return 0;
}

// ---------------------------------------------------------------------------

std::size_t ReadOrRaise(TSource& source, void* buffer, std::size_t byteCount) {
    const TReadResult got = source.Read(buffer, byteCount);
    // Bytes that came before the error are not reported: the exception carries only the code.
    if (got.error != 0) RaiseInOutError(got.error);
    return got.byteCount;
}

std::span<const std::uint8_t> PeekOrRaise(TSource& source, std::size_t byteCount) {
    std::span<const std::uint8_t> bytes;
    if (const TReadResult got = source.Peek(byteCount, bytes); got.error != 0)
        RaiseInOutError(got.error);
    return bytes;
}

std::size_t ReadAtOrRaise(TSource& source, std::uint64_t position, void* buffer,
                          std::size_t byteCount) {
    const TReadResult got = source.ReadAt(position, buffer, byteCount);
    if (got.error != 0) RaiseInOutError(got.error);
    return got.byteCount;
}

std::uint64_t SizeOrRaise(const TSource& source) {
    std::uint64_t byteCount = 0;
    if (const int code = source.Size(byteCount)) RaiseInOutError(code);
    return byteCount;
}

void ReadToEndOrRaise(TSource& source, std::size_t memoryBytes) {
    if (const int code = source.ReadToEnd(memoryBytes)) RaiseInOutError(code);
}

void CloseOrRaise(TSource& source) {
    if (const int code = source.Close()) RaiseInOutError(code);
}

} // namespace platform

// ---------------------------------------------------------------------------

namespace platform {
namespace {

constexpr std::size_t kStreamBlockBytes = 64 * 1024;

} // namespace

TStreamSource::TStreamSource(TStreamCalls calls) : FCalls(std::move(calls)) {
    // Leaving early, here or at a failed seek below, keeps FSeekable false, and the stream is then
    // read once, forward.
    if (!FCalls.seek) return;
    const std::int64_t start = FCalls.seek(0, SEEK_CUR);
    if (start < 0) return; // a pipe behind it: read once
    const std::int64_t end = FCalls.seek(0, SEEK_END);
    if (end < 0) return;
    // Finding the size has left the stream at its end. If it cannot return to its start, reads
    // would begin at the wrong place, so FOpenError makes the later calls fail.
    if (FCalls.seek(start, SEEK_SET) != start) {
        FOpenError = Failure(errno != 0 ? errno : EIO);
        return;
    }
    FSeekable = true;
    FStart = start;
    // Positions are counted from where the stream stood: start 100 and end 350 give a size of 250,
    // and position 0 means stream offset 100. A start beyond the end counts as empty.
    FSize = end > start ? static_cast<std::uint64_t>(end - start) : 0;
}

TStreamSource::~TStreamSource() {
    // Closes the spool if Close has not done so. The stream itself is not moved back here; only
    // Close does that.
    if (FSpool >= 0) close(FSpool);
}

int TStreamSource::Failure(int err) {
    FSystemError = err;
    return IoErrorFromErrno(err);
}

int TStreamSource::Pull(void* buffer, std::size_t byteCount, std::size_t& got) {
    got = 0;
    auto* to = static_cast<std::uint8_t*>(buffer);
    // A call may give fewer bytes than asked without being at the end, so the loop goes on until
    // the buffer is full or a call gives 0.
    while (got < byteCount) {
        errno = 0;
        const std::int64_t n = FCalls.read(to + got, byteCount - got);
        if (n < 0) {
            const int err = errno != 0 ? errno : EIO;
            // An interrupted call is repeated unless a stop was requested, in which case EStopped
            // leaves from here.
            if (err == EINTR) {
                ThrowIfStopped();
                continue;
            }
            return Failure(err);
        }
        // A count above what was asked for would carry got past the buffer's length, so it is an
        // I/O error.
        if (static_cast<std::uint64_t>(n) > byteCount - got) return Failure(EIO);
        if (n == 0) {
            // Only a stream read once is marked as ended. A seekable one can go back and give
            // more, and its size is already known.
            FEnded = !FSeekable;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    FStreamAt += got;
    return 0;
}

int TStreamSource::SeekTo(std::uint64_t position) {
    // Reads that follow one another find the stream in place and cost no seek.
    if (FStreamAt == position) return 0;
    const std::int64_t target = FStart + static_cast<std::int64_t>(position);
    errno = 0;
    const std::int64_t at = FCalls.seek(target, SEEK_SET);
    if (at != target) return Failure(at < 0 && errno != 0 ? errno : EIO);
    FStreamAt = position;
    return 0;
}

std::uint64_t TStreamSource::HeldEnd() const {
    // With FHeldStart 1000, 300 bytes in FHeld and FHeldFrom 100, the held bytes end at 1200.
    return FHeldStart + (FSpool >= 0 ? FSpoolBytes : FHeld.size() - FHeldFrom);
}

int TStreamSource::DropBefore(std::uint64_t position) {
    if (position < FHeldStart) return Failure(ESPIPE);
    // A spool keeps all its bytes. FHeldStart must stay as it is, since it is the position of the
    // file's first byte.
    if (FSpool >= 0) return 0;
    const std::uint64_t end = HeldEnd();
    if (position <= end) {
        // Both marks move by the same amount, so no bytes are copied and HeldEnd stays the same.
        FHeldFrom += static_cast<std::size_t>(position - FHeldStart);
        FHeldStart = position;
        if (FHeldFrom == FHeld.size()) FHeld.clear(), FHeldFrom = 0;
        return 0;
    }
    FHeld.clear();
    FHeldFrom = 0;
    FHeldStart = end;
    std::vector<std::uint8_t> skipped(
        static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlockBytes, position - end)));
    // If the stream ends before position, this still succeeds with FHeldStart at the end;
    // ReadOnward then finds position beyond what is held and gives nothing.
    while (FHeldStart < position && !FEnded) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(skipped.size(), position - FHeldStart));
        std::size_t got = 0;
        if (const int error = Pull(skipped.data(), want, got)) return error;
        FHeldStart += got;
    }
    return 0;
}

int TStreamSource::HoldTo(std::uint64_t end) {
    if (FSpool >= 0) return 0;
    // What was read past goes before the held bytes grow.
    if (FHeldFrom > 0 && FHeldFrom >= FHeld.size() / 2) {
        // Erasing waits until at least half the buffer is used up, so small reads do not shift the
        // remaining bytes each time.
        FHeld.erase(FHeld.begin(), FHeld.begin() + static_cast<std::ptrdiff_t>(FHeldFrom));
        FHeldFrom = 0;
    }
    while (HeldEnd() < end && !FEnded) {
        const std::size_t had = FHeld.size();
        const std::size_t want = static_cast<std::size_t>(end - HeldEnd());
        FHeld.resize(had + want);
        std::size_t got = 0;
        const int error = Pull(FHeld.data() + had, want, got);
        // Cut back to what really came, before the error is looked at: HeldEnd counts every byte
        // in FHeld as stream data.
        FHeld.resize(had + got);
        if (error != 0) return error;
    }
    return 0;
}

TReadResult TStreamSource::ReadOnward(std::uint64_t position, void* buffer, std::size_t byteCount) {
    auto* to = static_cast<std::uint8_t*>(buffer);
    if (FSpool >= 0) {
        TReadResult result;
        while (result.byteCount < byteCount) {
            // Spool offsets count from FHeldStart, which ReadToEnd left at the reading position,
            // so later reading positions never lie before it.
            const std::uint64_t at = position + result.byteCount - FHeldStart;
            if (at >= FSpoolBytes) break;
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(byteCount - result.byteCount, FSpoolBytes - at));
            const ssize_t n = pread(FSpool, to + result.byteCount, want, static_cast<off_t>(at));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                // No bytes inside the recorded length means the file is shorter than what was
                // written, which is an error and not the end.
                result.error = Failure(n < 0 ? errno : EIO);
                break;
            }
            result.byteCount += static_cast<std::size_t>(n);
        }
        return result;
    }
    if (position < FHeldStart || position > HeldEnd()) return {};
    const std::size_t held =
        static_cast<std::size_t>(std::min<std::uint64_t>(byteCount, HeldEnd() - position));
    if (held > 0) std::memcpy(to, FHeld.data() + FHeldFrom + (position - FHeldStart), held);
    return {held, 0};
}

TReadResult TStreamSource::Read(void* buffer, std::size_t byteCount) {
    if (FOpenError != 0) return {0, FOpenError};
    if (byteCount == 0) return {};
    if (FSeekable) {
        const TReadResult result = ReadAt(FPosition, buffer, byteCount);
        FPosition += result.byteCount;
        return result;
    }
    // Fails with ESPIPE if a ReadAt further on has already dropped the bytes at FPosition.
    if (const int error = DropBefore(FPosition)) return {0, error};
    TReadResult result = ReadOnward(FPosition, buffer, byteCount);
    FPosition += result.byteCount;
    // The rest straight from the stream, past what is held.
    if (result.error == 0 && result.byteCount < byteCount && FSpool < 0 && !FEnded &&
        HeldEnd() == FPosition) {
        // After a Peek that held 10 bytes, a Read of 100 takes those 10 from FHeld and the other
        // 90 directly into the caller's buffer.
        std::size_t got = 0;
        result.error = Pull(static_cast<std::uint8_t*>(buffer) + result.byteCount,
                            byteCount - result.byteCount, got);
        result.byteCount += got;
        FPosition += got;
        // These bytes never went through FHeld, so the empty store is moved up to where the stream
        // now stands.
        FHeldStart = FPosition;
        FHeld.clear();
        FHeldFrom = 0;
    }
    if (const int error = DropBefore(FPosition); error != 0 && result.error == 0)
        result.error = error;
    return result;
}

TReadResult TStreamSource::ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) {
    if (FOpenError != 0) return {0, FOpenError};
    if (byteCount == 0) return {};
    if (FSeekable) {
        // This moves the stream but not FPosition; the next Read comes back through SeekTo.
        if (const int error = SeekTo(position)) return {0, error};
        TReadResult result;
        result.error = Pull(buffer, byteCount, result.byteCount);
        return result;
    }
    // What lies before position is given up for good. The bytes read here stay held, so a Read
    // standing at position still gets them.
    if (const int error = DropBefore(position)) return {0, error};
    if (const int error = HoldTo(position + byteCount)) return {0, error};
    return ReadOnward(position, buffer, byteCount);
}

TReadResult TStreamSource::Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) {
    bytes = {};
    if (FOpenError != 0) return {0, FOpenError};
    if (FSeekable || FSpool >= 0) {
        // Here the bytes must be copied out, and the span views FPeeked, which the next such Peek
        // overwrites.
        FPeeked.resize(byteCount);
        const TReadResult got = FSeekable ? ReadAt(FPosition, FPeeked.data(), byteCount)
                                          : ReadOnward(FPosition, FPeeked.data(), byteCount);
        bytes = {FPeeked.data(), got.byteCount};
        return got;
    }
    if (const int error = DropBefore(FPosition)) return {0, error};
    const int error = HoldTo(FPosition + byteCount);
    const std::size_t held =
        static_cast<std::size_t>(std::min<std::uint64_t>(byteCount, HeldEnd() - FPosition));
    // A view into FHeld itself, without a copy. After a failed HoldTo it still covers what was
    // held, along with the error.
    bytes = {FHeld.data() + FHeldFrom, held};
    return {held, error};
}

int TStreamSource::Size(std::uint64_t& byteCount) const {
    if (FOpenError != 0) return FOpenError;
    if (FSeekable) {
        byteCount = FSize;
        return 0;
    }
    if (!FEnded) return IoErrorFromErrno(ESPIPE);
    // Once the stream has ended, the end of the held bytes is the total: 5000 already dropped and
    // 200 held make 5200.
    byteCount = HeldEnd();
    return 0;
}

int TStreamSource::ReadToEnd(std::size_t memoryBytes) {
    if (FOpenError != 0) return FOpenError;
    if (HasSize()) return 0;
    if (const int error = DropBefore(FPosition)) return error;
    // One byte more than the bound tells whether the stream ends within it.
    if (const int error = HoldTo(FPosition + memoryBytes + 1)) return error;
    // With memoryBytes 1000, a rest of 1000 bytes falls short of the 1001 asked for, so the end is
    // seen and memory suffices; a rest of 1001 fills the request and goes to the file.
    if (FEnded) return 0;
    const int spool = CreateUnnamedTemporary();
    if (spool < 0) RaiseTemporaryFileError(errno);
    FSpool = spool;
    FSpoolBytes = 0;
    std::vector<std::uint8_t> block(kStreamBlockBytes);
    // The held bytes are written first, so that offset 0 of the file matches FHeldStart; blocks
    // from the stream follow.
    std::span<const std::uint8_t> next(FHeld.data() + FHeldFrom, FHeld.size() - FHeldFrom);
    for (;;) {
        if (const int err = WriteAll(FSpool, next.data(), next.size()))
            RaiseTemporaryFileError(err);
        FSpoolBytes += next.size();
        // Checked after the write, because the Pull that meets the end may also have brought the
        // last bytes.
        if (FEnded) break;
        ThrowIfStopped();
        std::size_t got = 0;
        if (const int error = Pull(block.data(), block.size(), got)) return error;
        next = {block.data(), got};
    }
    FHeld = {};
    FHeldFrom = 0;
    return 0;
}

int TStreamSource::Close() {
    if (FSpool >= 0) {
        close(FSpool);
        // Reset so that the destructor does not close the same descriptor again.
        FSpool = -1;
        FSpoolBytes = 0;
    }
    // The caller's stream stands where reading stood.
    return FSeekable && FOpenError == 0 ? SeekTo(FPosition) : 0;
}

} // namespace platform
