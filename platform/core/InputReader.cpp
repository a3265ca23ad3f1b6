/*
 * Serves reads at 64-bit positions from one descriptor through a single buffer, and can turn a
 * stream without a size into a seekable file. Both Open overloads end in Adopt, which resets the
 * shared state; ReadAt then copies from the buffer and calls ReadOnce for what is missing.
 * FPosition is where the caller stands, while FOffset is where the descriptor stands, and the two
 * differ whenever the buffer holds bytes not yet handed out. Peek realigns that buffer without
 * moving FPosition, and ReadToEnd builds on Peek before it swaps the descriptor for a temporary
 * file.
 */
#include "platform/core/InputReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/FileIO.h"
#include "platform/core/Stop.h"

namespace platform {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

} // namespace

TInputReader::~TInputReader() {
    if (FHandle >= 0) close(FHandle);
}

int TInputReader::Open(const std::string& name) {
    if (FHandle >= 0) Close();
    int errorCode = 0;
    const int handle = OpenForReading(name, FIdentity, errorCode);
    // errno is taken at once, before a later call can change it.
    FOpenSystemError = handle < 0 ? errno : 0;
    if (handle < 0) return errorCode;
    // Read in order from the start, mostly: a larger read-ahead keeps the
    // disk ahead of the conversion.
    if (S_ISREG(FIdentity.st_mode)) posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    return Adopt(handle, S_ISREG(FIdentity.st_mode) || S_ISBLK(FIdentity.st_mode));
}

int TInputReader::Open(const TFileRef& file) {
    if (!file.standard) return Open(file.name);
    if (FHandle >= 0) Close();
    // The duplicate lets Close leave the process's own standard input open. Both share one file
    // offset, so reading here moves standard input on as well.
    const int handle = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) return IoErrorFromErrno(errno);
    if (fstat(handle, &FIdentity) != 0) {
        const int err = errno;
        close(handle);
        return IoErrorFromErrno(err);
    }
    // Not seekable even for a regular file: FBase is 0, so pread would count from the file's first
    // byte and not from where standard input stood.
    if (const int code = Adopt(handle, false)) return code;
    if (S_ISREG(FIdentity.st_mode)) {
        // A file given as standard input is read from where it stands.
        const off_t start = lseek(handle, 0, SEEK_CUR);
        FSizeKnown = true;
        // A file of 1000 bytes standing at 300 has 700 left; one standing at 1200 is clamped to 0
        // rather than wrapping below zero.
        FSize = static_cast<std::uint64_t>(FIdentity.st_size) -
                std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<off_t>(start, 0)),
                                        static_cast<std::uint64_t>(FIdentity.st_size));
    }
    return 0;
}

// Takes ownership of handle and clears what an earlier file left, including a buffer that Peek had
// grown. Position 0 is wherever the descriptor stands now.
int TInputReader::Adopt(int handle, bool seekable) {
    FHandle = handle;
    FSeekable = seekable;
    FSizeKnown = false;
    FSize = 0;
    FBuffer.assign(kBufferBytes, 0);
    FBufferStart = FOffset = FPosition = FBase = 0;
    FBufferBytes = 0;
    return 0;
}

int TInputReader::Close() {
    if (FHandle < 0) return ioFileNotOpen;
    FBufferBytes = 0;
    // FHandle becomes -1 before the result is known, so a failed close is not tried again by the
    // destructor.
    if (close(std::exchange(FHandle, -1)) != 0) return IoErrorFromErrno(errno);
    return 0;
}

int TInputReader::Size(std::uint64_t& byteCount) const {
    if (FHandle < 0) return ioFileNotOpen;
    if (FSizeKnown) {
        byteCount = FSize;
        return 0;
    }
    struct stat st {};
    if (fstat(FHandle, &st) != 0) return IoErrorFromErrno(errno);
    byteCount = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

// Only read() moves the descriptor, so FOffset advances on that path alone; pread leaves both
// where they were.
int TInputReader::ReadOnce(std::uint64_t position, unsigned char* to, std::size_t byteCount,
                           std::size_t& got) {
    got = 0;
    const bool onward = position == FOffset;
    if (!onward && !FSeekable) return IoErrorFromErrno(ESPIPE);
    // A position that off_t cannot hold counts as past the end: no bytes and no error.
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    ssize_t n;
    for (;;) {
        n = onward ? read(FHandle, to, byteCount)
                   : pread(FHandle, to, byteCount, static_cast<off_t>(position - FBase));
        if (n >= 0 || errno != EINTR) break;
        // A read from a pipe may wait for ever on its writer.
        ThrowIfStopped();
    }
    if (n < 0) return IoErrorFromErrno(errno);
    got = static_cast<std::size_t>(n);
    if (onward) FOffset += got;
    return 0;
}

TReadResult TInputReader::Read(void* buffer, std::size_t byteCount) {
    return ReadAt(FPosition, buffer, byteCount);
}

TReadResult TInputReader::ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) {
    // Comes before the handle check, so an empty request succeeds even on a closed reader and
    // leaves FPosition alone.
    if (byteCount == 0) return {};
    if (FHandle < 0) return {0, ioFileNotOpen};
    auto* out = static_cast<unsigned char*>(buffer);
    TReadResult result;
    std::uint64_t at = position;
    while (result.byteCount < byteCount) {
        const std::size_t want = byteCount - result.byteCount;
        // The first test keeps the unsigned subtraction in the second from wrapping.
        if (at >= FBufferStart && at - FBufferStart < FBufferBytes) {
            const std::size_t from = static_cast<std::size_t>(at - FBufferStart);
            const std::size_t take = std::min(want, FBufferBytes - from);
            std::memcpy(out + result.byteCount, FBuffer.data() + from, take);
            result.byteCount += take;
            at += take;
            continue;
        }
        // A short way on (any way on, where the file cannot seek) is read
        // through the buffer rather than sought.
        const bool skip = at > FOffset && (!FSeekable || at - FOffset < FBuffer.size());
        // A request as large as the buffer goes straight to the caller.
        const bool direct = !skip && want >= FBuffer.size();
        // With FOffset at 65536 and a seekable file, a request at 70000 reads from 65536 into the
        // buffer, and the next round finds 70000 there. A longer way on in a pipe takes several
        // rounds, each replacing the buffer.
        const std::uint64_t from = skip ? FOffset : at;
        std::size_t got = 0;
        // Emptied first, so that a read that fails or throws leaves no window over bytes it may
        // have replaced. A direct read does not touch the buffer, which stays valid.
        if (!direct) FBufferBytes = 0;
        result.error = direct ? ReadOnce(from, out + result.byteCount, want, got)
                              : ReadOnce(from, FBuffer.data(), FBuffer.size(), got);
        // Bytes copied before a failure are still counted, so a result can carry both a count and
        // an error.
        if (result.error != 0 || got == 0) break;
        if (direct) {
            result.byteCount += got;
            at += got;
        } else {
            FBufferStart = from;
            FBufferBytes = got;
        }
    }
    FPosition = at;
    return result;
}

TReadResult TInputReader::ReadAtAside(std::uint64_t position, void* buffer, std::size_t byteCount) {
    const std::uint64_t keep = FPosition;
    const TReadResult result = ReadAt(position, buffer, byteCount);
    // Only FPosition is put back. Where the input cannot seek, reading aside beyond the buffer
    // drops the bytes in it, and a later Read that needs them gets ESPIPE.
    FPosition = keep;
    return result;
}

TReadResult TInputReader::Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) {
    bytes = {};
    if (FHandle < 0) return {0, ioFileNotOpen};
    TReadResult result;
    // The buffer is made to begin where reading stands, and grown to hold
    // what is asked.
    const bool held = FPosition >= FBufferStart && FPosition - FBufferStart <= FBufferBytes &&
                      FBufferStart + FBufferBytes == FOffset;
    // The buffer can be topped up only if it ends at FOffset, where the next read() continues;
    // after a pread it may not, and is then filled afresh.
    if (held) {
        const std::size_t from = static_cast<std::size_t>(FPosition - FBufferStart);
        std::memmove(FBuffer.data(), FBuffer.data() + from, FBufferBytes - from);
        FBufferBytes -= from;
    } else {
        // Reading stands behind what a stream has given already.
        if (FPosition != FOffset && !FSeekable) return {0, IoErrorFromErrno(ESPIPE)};
        FBufferBytes = 0;
    }
    FBufferStart = FPosition;
    if (FBuffer.size() < byteCount) FBuffer.resize(byteCount);
    while (FBufferBytes < byteCount) {
        std::size_t got = 0;
        result.error = ReadOnce(FBufferStart + FBufferBytes, FBuffer.data() + FBufferBytes,
                                FBuffer.size() - FBufferBytes, got);
        if (result.error != 0 || got == 0) break;
        FBufferBytes += got;
    }
    result.byteCount = std::min(byteCount, FBufferBytes);
    // The view points into FBuffer, so it holds only until a later call refills, shifts or resizes
    // the buffer.
    bytes = {FBuffer.data(), result.byteCount};
    return result;
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

void RaiseTemporaryFileError(int err) {
    RaiseFileError(err, TemporaryFolder(), TFileRole::Output);
}

int CreateUnnamedTemporary() {
    const std::string folder = TemporaryFolder();
    const int handle = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    // These errors mean that O_TMPFILE is not available here, so a named file is made and unlinked
    // at once; other errors go to the caller.
    if (handle >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return handle;
    std::string name = folder + "/quendle-XXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) unlink(name.c_str());
    return named;
}

int TInputReader::ReadToEnd(std::size_t memoryBytes) {
    if (HasSize()) return 0;
    // One byte more than the bound tells whether the stream ends within it.
    std::span<const std::uint8_t> held;
    const TReadResult peeked = Peek(memoryBytes + 1, held);
    if (peeked.error != 0) return peeked.error;
    // With a bound of 100, a stream of 100 bytes stays in memory, while a 101st byte sends it to
    // the spool.
    if (held.size() <= memoryBytes) {
        FSizeKnown = true;
        FSize = FBufferStart + FBufferBytes;
        return 0;
    }

    const int spool = CreateUnnamedTemporary();
    if (spool < 0) RaiseTemporaryFileError(errno);
    const auto spoolWrite = [spool](const void* data, std::size_t byteCount) {
        if (const int err = WriteAll(spool, data, byteCount)) RaiseTemporaryFileError(err);
    };
    int error = 0;
    std::uint64_t spooled = FBufferBytes;
    std::vector<std::uint8_t> block(kBufferBytes);
    try {
        // The peeked bytes have left the stream already, so they must go into the spool first.
        spoolWrite(FBuffer.data(), FBufferBytes);
        for (;;) {
            ThrowIfStopped();
            std::size_t got = 0;
            error = ReadOnce(FOffset, block.data(), block.size(), got);
            if (error != 0 || got == 0) break;
            spoolWrite(block.data(), got);
            spooled += got;
        }
        if (error == 0 && lseek(spool, 0, SEEK_SET) != 0) RaiseTemporaryFileError(errno);
    } catch (...) {
        close(spool);
        throw;
    }
    if (error != 0) {
        close(spool);
        return error;
    }
    // The spool holds the stream from where the buffer begins; the buffer
    // stays as it is.
    close(std::exchange(FHandle, spool));
    // Spool byte 0 is position FBufferStart. If reading stood at 10 and 200000 bytes were spooled,
    // FBase is 10, FSize is 200010, and position 70010 is read at spool offset 70000.
    FBase = FOffset = FBufferStart;
    FSeekable = true;
    FSizeKnown = true;
    FSize = FBase + spooled;
    return 0;
}

} // namespace platform
