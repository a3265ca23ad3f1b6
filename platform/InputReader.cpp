/*
 * Reads a file or pipe through one buffer, at the running position or at a given one, and returns
 * error codes instead of raising them. Read() is ReadAt() at FPosition; ReadAt() serves what it
 * can from the buffer and calls ReadOnce() for the rest. FOffset follows the handle's own offset,
 * which only read() moves, while FBufferStart and FBufferBytes tell which part of the file the
 * buffer holds.
 */
#include "platform/InputReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <unistd.h>

#include "platform/FileIO.h"
#include "platform/Stop.h"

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
    FHandle = OpenForReading(name, FIdentity, errorCode);
    if (FHandle < 0) return errorCode;
    // Other kinds, such as pipes, can only be read onward from FOffset.
    FSeekable = S_ISREG(FIdentity.st_mode) || S_ISBLK(FIdentity.st_mode);
    FBuffer.resize(kBufferBytes);
    FBufferStart = FOffset = FPosition = 0;
    FBufferBytes = 0;
    return 0;
}

int TInputReader::Close() {
    if (FHandle < 0) return ioFileNotOpen;
    FBufferBytes = 0;
    if (close(std::exchange(FHandle, -1)) != 0) return IoErrorFromErrno(errno);
    return 0;
}

int TInputReader::Size(std::uint64_t& byteCount) const {
    if (FHandle < 0) return ioFileNotOpen;
    struct stat st {};
    // Asks again rather than using FIdentity, so growth since opening is counted.
    if (fstat(FHandle, &st) != 0) return IoErrorFromErrno(errno);
    byteCount = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

int TInputReader::ReadOnce(std::uint64_t position, unsigned char* to, std::size_t byteCount,
                           std::size_t& got) {
    got = 0;
    // pread() leaves the handle's offset alone, so FOffset advances only after read().
    const bool onward = position == FOffset;
    if (!onward && !FSeekable) return IoErrorFromErrno(ESPIPE);
    // A position off_t can't hold counts as the end of the file: no error and no bytes.
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    ssize_t n;
    for (;;) {
        n = onward ? read(FHandle, to, byteCount)
                   : pread(FHandle, to, byteCount, static_cast<off_t>(position));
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
    if (byteCount == 0) return {};
    if (FHandle < 0) return {0, ioFileNotOpen};
    auto* out = static_cast<unsigned char*>(buffer);
    TReadResult result;
    std::uint64_t at = position;
    while (result.byteCount < byteCount) {
        const std::size_t want = byteCount - result.byteCount;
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
        const std::uint64_t from = skip ? FOffset : at;
        std::size_t got = 0;
        // The fill overwrites the buffer, so its old range must be void even if the read fails. A
        // direct read leaves the buffer valid.
        if (!direct) FBufferBytes = 0;
        result.error = direct ? ReadOnce(from, out + result.byteCount, want, got)
                              : ReadOnce(from, FBuffer.data(), FBuffer.size(), got);
        if (result.error != 0 || got == 0) break;
        if (direct) {
            result.byteCount += got;
            at += got;
        } else {
            FBufferStart = from;
            FBufferBytes = got;
        }
    }
    // Set after errors too, so the next Read() goes on behind the bytes already delivered.
    FPosition = at;
    return result;
}

} // namespace platform
