#include "platform/core/FileIO.h"

#include "platform/core/Commit.h"
#include "platform/core/Paths.h"
#include "platform/core/Stop.h"
#include "platform/core/WriteBehind.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
// An output is written on a thread of its own once it has grown this large,
// in buffers of this size.
constexpr std::uint64_t kWriteBehindFromBytes = 4 << 20;
constexpr std::size_t kWriteBehindBufferBytes = 1 << 20;

mode_t CreationMode() {
    // The mode a plainly created file would get: 0666 less the umask. The
    // umask can only be read by setting it, so it is read once.
    static const mode_t mode = [] {
        mode_t mask = umask(022);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// The name the output finally takes: a symbolic link is written through, as
// opening it would, rather than replaced by a file.
std::string ResolveFinalName(const std::string& name) {
    struct stat st {};
    if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(name.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return name;
}

// Whether a file without a name can be created and later linked in: the link
// goes through /proc.
bool CanNameUnnamedFiles() {
    static const bool can = access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Opening a FIFO waits for the other end, for ever perhaps; a stop ends the
// wait.
int OpenWaiting(const std::string& name, int flags) {
    for (;;) {
        const int handle = open(name.c_str(), flags);
        if (handle >= 0 || errno != EINTR) return handle;
        ThrowIfStopped();
    }
}

} // namespace

int WriteAll(int handle, const void* buffer, std::size_t byteCount) {
    const auto* data = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < byteCount) {
        const ssize_t wrote = write(handle, data + done, byteCount - done);
        if (wrote < 0 && errno == EINTR) {
            // A write into a pipe may wait for ever on its reader.
            ThrowIfStopped();
            continue;
        }
        if (wrote < 0) return errno;
        if (wrote == 0) return ENOSPC;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// ---------------------------------------------------------------------------

int OpenForReading(const std::string& name, struct stat& identity, int& errorCode) {
    const int handle = OpenWaiting(name, O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        errorCode = IoErrorFromErrno(errno);
        return -1;
    }
    int err = 0;
    if (fstat(handle, &identity) != 0)
        err = errno;
    else if (S_ISDIR(identity.st_mode))
        err = EISDIR;
    if (err != 0) {
        close(handle);
        errorCode = IoErrorFromErrno(err);
        errno = err;
        return -1;
    }
    return handle;
}

// ---------------------------------------------------------------------------

TOutputFile::TOutputFile(const TFileRef& file, TCommitPolicy* policy)
    : FLabel(file.name), FPolicy(policy) {
    if (!file.standard) {
        OpenNamed(file.name);
        return;
    }
    const int handle = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) Fail(errno);
    OpenDirect(handle);
}

void TOutputFile::OpenNamed(const std::string& name) {
    FFinalName = ResolveFinalName(name);
    mode_t mode = CreationMode();
    struct stat existing {};
    const bool exists = stat(name.c_str(), &existing) == 0;
    // Also a symbolic link that the kernel refuses to follow.
    if (!exists && errno != ENOENT) Fail(errno);
    if (exists) {
        if (S_ISDIR(existing.st_mode)) Fail(EISDIR);
        if (S_ISSOCK(existing.st_mode))
            throw EInOutError(IoErrorFromErrno(ENXIO), FLabel, TFileRole::Output, "a socket");
        // Opened as the kernel opens it, through any symbolic link: that
        // applies the kernel's own rules (such as those for links planted in
        // a shared sticky folder), and refuses a file that could not be
        // written. Nothing is truncated.
        const int handle = OpenWaiting(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (handle < 0) Fail(errno);
        if (!S_ISREG(existing.st_mode)) {
            OpenDirect(handle);
            return;
        }
        struct stat opened {};
        struct stat target {};
        const bool same = fstat(handle, &opened) == 0 && stat(FFinalName.c_str(), &target) == 0 &&
                          opened.st_dev == target.st_dev && opened.st_ino == target.st_ino;
        close(handle);
        // The link was changed since it was resolved.
        if (!same) Fail(EAGAIN);
        // The permission bits carry over; set-user-ID, set-group-ID and
        // sticky bits never do.
        mode = existing.st_mode & 0777;
    }
    CreateTemporary(mode);
}

void TOutputFile::OpenDirect(int handle) {
    FHandle = handle;
    FDirect = true;
    FBuffer.resize(kBufferBytes);
}

void TOutputFile::CreateTemporary(mode_t mode) {
    const std::string folder = FolderOf(FFinalName);
    if (CanNameUnnamedFiles()) {
        FHandle = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        // Some file systems have no unnamed files; a named one does there.
        if (FHandle < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
    }
    for (int attempt = 0; attempt < 100 && FHandle < 0; ++attempt) {
        FTempName = TemporaryNameBeside(FFinalName);
        FHandle = open(FTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (FHandle < 0 && errno != EEXIST) Fail(errno);
    }
    if (FHandle < 0) Fail(EEXIST);
    // The umask applies to open(); an existing file's mode is kept exactly.
    fchmod(FHandle, mode);
    FBuffer.resize(kBufferBytes);
}

TOutputFile::~TOutputFile() {
    Discard();
}

void TOutputFile::Fail(int err) const {
    RaiseFileError(err, FLabel, TFileRole::Output);
}

void TOutputFile::Discard() noexcept {
    FWriter.reset();
    if (FHandle < 0) return;
    close(std::exchange(FHandle, -1));
    if (!FTempName.empty()) unlink(FTempName.c_str());
}

void TOutputFile::Flush() {
    const std::size_t byteCount = std::exchange(FBufferUsed, 0);
    if (FWriter) {
        FBuffer = FWriter->Write(std::move(FBuffer), byteCount, FPosition);
        FBuffer.resize(kWriteBehindBufferBytes);
        FPosition += byteCount;
        if (const int err = FWriter->Error(); err != 0) Fail(err);
        return;
    }
    if (const int err = WriteAll(FHandle, FBuffer.data(), byteCount); err != 0) Fail(err);
    FPosition += byteCount;
    if (!FDirect && FPosition >= kWriteBehindFromBytes) {
        FWriter = std::make_unique<TWriteBehind>(FHandle);
        FBuffer.resize(kWriteBehindBufferBytes);
    }
}

void TOutputFile::BlockWrite(const void* buffer, std::size_t byteCount) {
    if (FHandle < 0) RaiseInOutError(ioFileNotOpen);
    const auto* in = static_cast<const unsigned char*>(buffer);
    if (!FWriter && FBufferUsed + byteCount > FBuffer.size()) {
        Flush();
        if (!FWriter && byteCount >= FBuffer.size()) {
            if (const int err = WriteAll(FHandle, in, byteCount); err != 0) Fail(err);
            FPosition += byteCount;
            return;
        }
    }
    while (FBufferUsed + byteCount > FBuffer.size()) {
        const std::size_t take = FBuffer.size() - FBufferUsed;
        std::memcpy(FBuffer.data() + FBufferUsed, in, take);
        FBufferUsed += take;
        in += take;
        byteCount -= take;
        Flush();
    }
    std::memcpy(FBuffer.data() + FBufferUsed, in, byteCount);
    FBufferUsed += byteCount;
}

void TOutputFile::Seek(std::uint64_t position) {
    if (FHandle < 0) RaiseInOutError(ioFileNotOpen);
    Flush();
    if (FDirect) Fail(ESPIPE);
    // The writer thread writes each piece where it belongs.
    if (!FWriter && lseek(FHandle, static_cast<off_t>(position), SEEK_SET) < 0) Fail(errno);
    FPosition = position;
}

void TOutputFile::Commit() {
    if (FHandle < 0) RaiseInOutError(ioFileNotOpen);
    Flush();
    if (FWriter) {
        const int err = FWriter->Wait();
        FWriter.reset();
        if (err != 0) Fail(err);
    }
    if (FDirect) {
        if (close(std::exchange(FHandle, -1)) != 0) Fail(errno);
        return;
    }
    TFinishedOutput finished(std::exchange(FHandle, -1), FTempName, FFinalName, FLabel);
    if (FPolicy)
        FPolicy->Commit(std::move(finished));
    else
        CommitNow(std::move(finished));
}

void RefuseSameFile(const struct stat& in, const TFileRef& output) {
    struct stat out {};
    const int found =
        output.standard ? fstat(STDOUT_FILENO, &out) : stat(output.name.c_str(), &out);
    if (found != 0) return;
    RefuseSameFile(in, out);
}

void RefuseSameFile(const struct stat& in, const struct stat& out) {
    // A device or a pipe may well be both: nothing is replaced there.
    if (!S_ISREG(out.st_mode)) return;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw EInOutError(ioSharingViolation, {}, TFileRole::Unknown,
                          "input and output are the same file");
}

} // namespace platform
