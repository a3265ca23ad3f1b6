/*
 * Writes output files so that they appear under their final name only once complete, and turns
 * errno values into the numeric codes carried by EInOutError. TOutputFile buffers into a temporary
 * file; Commit() then either syncs and renames it at once, or, while a DeferredCommits batch is
 * open, hands its handle and names to the list behind gPending. DeferredCommits::Flush() later
 * finishes that list. TInputFile wraps TInputReader and raises the codes it returns. Errno must be
 * read before another system call can change it, hence the saved copies around cleanup.
 */
#include "platform/FileIO.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

struct ErrnoCode {
    int err;
    int code;
};

// Several errno values share one code, so the mapping can't be reversed. Values absent here fall
// through to ioSystemErrorBase + err: EINVAL, 22 on Linux, becomes 1022.
constexpr std::array<ErrnoCode, 12> kErrnoCodes{{
    {ENOENT, ioFileNotFound},
    {ENAMETOOLONG, ioInvalidFilename},
    {ENOTDIR, ioInvalidFilename},
    {EISDIR, ioInvalidFilename},
    {EMFILE, ioTooManyOpenFiles},
    {ENFILE, ioTooManyOpenFiles},
    {EACCES, ioAccessDenied},
    {EPERM, ioAccessDenied},
    {EROFS, ioAccessDenied},
    {ENOSPC, ioDiskFull},
    {EDQUOT, ioDiskFull},
    {EFBIG, ioDiskFull},
}};

struct CodeText {
    int code;
    const char* text;
};

constexpr std::array<CodeText, 7> kCodeTexts{{
    {ioFileNotFound, "File not found"},
    {ioInvalidFilename, "Invalid filename"},
    {ioTooManyOpenFiles, "Too many open files"},
    {ioAccessDenied, "File access denied"},
    {ioReadBeyondEnd, "Read beyond end of file"},
    {ioDiskFull, "Disk full"},
    {ioInvalidNumericInput, "Invalid numeric input"},
}};

// The result is never empty, so a path can be built on it: "a.wav" gives ".", "/a.wav" gives "/",
// and "/x/a.wav" gives "/x".
std::string FolderOf(const std::string& name) {
    auto slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

std::string BaseOf(const std::string& name) {
    auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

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
    // lstat looks at the link itself, where stat would follow it and never report S_ISLNK. A name
    // that doesn't exist yet is returned as given.
    if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // With a null second argument realpath allocates the result, which must go back through
        // free.
        if (char* real = realpath(name.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return name;
}

// An output whose data is written but not yet renamed. The entry owns the open handle and the
// temporary file, and whoever takes it off the list must close the one and rename or unlink the
// other.
struct PendingOutput {
    int handle;
    std::string tempName;
    std::string finalName;
};

// The open DeferredCommits batch, if any; conversions run one at a time.
std::vector<PendingOutput>* gPending = nullptr;

// write() may accept only part of the data, so the loop goes on from what was taken: if 4096 of
// 10000 bytes go out, the next call offers the remaining 5904.
void WriteAll(int handle, const unsigned char* data, std::size_t byteCount) {
    std::size_t done = 0;
    while (done < byteCount) {
        ssize_t wrote = write(handle, data + done, byteCount - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) RaiseLastOsError();
        if (wrote == 0) RaiseInOutError(ioDiskFull); // a short write
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace

std::string IoErrorText(int code) {
    for (const auto& entry : kCodeTexts)
        if (entry.code == code) return entry.text;
    // Codes without a text, such as ioFileNotOpen, read "I/O error 103".
    return "I/O error " + std::to_string(code);
}

int IoErrorFromErrno(int err) {
    for (const auto& entry : kErrnoCodes)
        if (entry.err == err) return entry.code;
    return ioSystemErrorBase + err;
}

EInOutError::EInOutError(int code) : std::runtime_error(IoErrorText(code)), ErrorCode(code) {}

void RaiseInOutError(int code) {
    throw EInOutError(code);
}

void RaiseLastOsError() {
    RaiseInOutError(IoErrorFromErrno(errno));
}

// ---------------------------------------------------------------------------

int OpenForReading(const std::string& name, struct stat& identity, int& errorCode) {
    const int handle = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        errorCode = IoErrorFromErrno(errno);
        return -1;
    }
    int err = 0;
    // open() with O_RDONLY succeeds on a folder, so the folder has to be caught here. The fstat
    // runs on the handle rather than the name, so identity describes the very file that was
    // opened.
    if (fstat(handle, &identity) != 0)
        err = errno;
    else if (S_ISDIR(identity.st_mode))
        err = EISDIR;
    if (err != 0) {
        close(handle);
        errorCode = IoErrorFromErrno(err);
        return -1;
    }
    return handle;
}

TInputFile::TInputFile(const std::string& name) {
    if (const int code = FReader.Open(name)) RaiseInOutError(code);
}

TInputFile::~TInputFile() = default;

std::size_t TInputFile::BlockRead(void* buffer, std::size_t byteCount) {
    if (!FReader.IsOpen()) RaiseInOutError(ioFileNotOpen);
    const TReadResult got = FReader.Read(buffer, byteCount);
    // The exception takes the place of the count, so a caller can't tell how many bytes arrived
    // before the failure.
    if (got.error != 0) RaiseInOutError(got.error);
    return got.byteCount;
}

std::uint64_t TInputFile::Size() const {
    std::uint64_t byteCount = 0;
    if (const int code = FReader.Size(byteCount)) RaiseInOutError(code);
    return byteCount;
}

void TInputFile::Close() {
    if (const int code = FReader.Close()) RaiseInOutError(code);
}

// ---------------------------------------------------------------------------

TOutputFile::TOutputFile(const std::string& name) : FFinalName(ResolveFinalName(name)) {
    mode_t mode = CreationMode();
    struct stat existing {};
    // When stat fails there is no file to preserve, and the output keeps the default creation
    // mode.
    if (stat(FFinalName.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) RaiseInOutError(IoErrorFromErrno(EISDIR));
        // A file that could not be opened for writing is not replaced either.
        if (access(FFinalName.c_str(), W_OK) != 0) RaiseLastOsError();
        mode = existing.st_mode & 07777;
    }

    // The temporary file shares the target's folder because rename() can't move a file between
    // file systems.
    const std::string folder = FolderOf(FFinalName);
    const std::string base = BaseOf(FFinalName);
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && FHandle < 0; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(entropy()));
        // Kept short enough for any name the file system takes.
        FTempName = folder + "/." + base.substr(0, 200) + "." + tag + ".part";
        // O_EXCL makes open() fail on a name already in use instead of truncating that file. Only
        // EEXIST leads to another random tag; other errors end the attempt at once.
        FHandle = open(FTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (FHandle < 0 && errno != EEXIST) RaiseLastOsError();
    }
    if (FHandle < 0) RaiseLastOsError();
    // The umask applies to open(); an existing file's mode is kept exactly.
    fchmod(FHandle, mode);
    FBuffer.resize(kBufferBytes);
}

TOutputFile::~TOutputFile() {
    Discard();
}

// Acts only while FHandle is held. Commit() sets it to -1 when the file passes on, which keeps the
// destructor from unlinking a temporary file that now belongs to the batch.
void TOutputFile::Discard() noexcept {
    if (FHandle >= 0) {
        close(FHandle);
        FHandle = -1;
        unlink(FTempName.c_str());
    }
}

void TOutputFile::Flush() {
    WriteAll(FHandle, FBuffer.data(), FBufferUsed);
    FBufferUsed = 0;
}

void TOutputFile::BlockWrite(const void* buffer, std::size_t byteCount) {
    if (FHandle < 0) RaiseInOutError(ioFileNotOpen);
    const auto* in = static_cast<const unsigned char*>(buffer);
    // With 60000 of 65536 bytes used, a write of 10000 doesn't fit: the buffer is flushed and the
    // new bytes start it afresh. A block of 65536 or more skips the buffer, but only after the
    // flush, which keeps the bytes in order.
    if (FBufferUsed + byteCount > FBuffer.size()) {
        Flush();
        if (byteCount >= FBuffer.size()) {
            WriteAll(FHandle, in, byteCount);
            return;
        }
    }
    std::memcpy(FBuffer.data() + FBufferUsed, in, byteCount);
    FBufferUsed += byteCount;
}

void TOutputFile::Seek(std::uint64_t position) {
    if (FHandle < 0) RaiseInOutError(ioFileNotOpen);
    // Buffered bytes belong at the old offset, so they must be written before it moves.
    Flush();
    if (lseek(FHandle, static_cast<off_t>(position), SEEK_SET) < 0) RaiseLastOsError();
}

void TOutputFile::Commit() {
    if (FHandle < 0) RaiseInOutError(ioFileNotOpen);
    Flush();
    if (gPending) {
        // Start the write-back now; Flush() waits for it.
        sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
        gPending->push_back({std::exchange(FHandle, -1), FTempName, FFinalName});
        return;
    }
    // The sync comes before the rename so that a crash can't leave the final name on data that
    // never reached the disk. If it fails, FHandle is still held and the destructor removes the
    // temporary file.
    if (fsync(FHandle) != 0) RaiseLastOsError();
    int handle = std::exchange(FHandle, -1);
    // FHandle is already -1 here, so Discard() would do nothing and each failure below unlinks the
    // temporary file itself.
    if (close(handle) != 0) {
        int err = errno;
        unlink(FTempName.c_str());
        RaiseInOutError(IoErrorFromErrno(err));
    }
    if (rename(FTempName.c_str(), FFinalName.c_str()) != 0) {
        int err = errno;
        unlink(FTempName.c_str());
        RaiseInOutError(IoErrorFromErrno(err));
    }
}

void RefuseSameFile(const TInputFile& input, const std::string& outName) {
    RefuseSameFile(input.Identity(), outName);
}

void RefuseSameFile(const struct stat& in, const std::string& outName) {
    struct stat out {};
    // An output that can't be found can't be the input. Device and inode together identify a file,
    // so hard links and symbolic links to the input are caught too.
    if (stat(outName.c_str(), &out) != 0) return;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) RaiseInOutError(ioSharingViolation);
}

// ---------------------------------------------------------------------------

DeferredCommits::DeferredCommits() {
    static std::vector<PendingOutput> pending;
    if (!gPending) gPending = &pending;
}

DeferredCommits::~DeferredCommits() {
    // Failures returned here are dropped; a caller that needs them must call Flush() before the
    // object goes.
    Flush();
    gPending = nullptr;
}

std::size_t DeferredCommits::PendingCount() const {
    return gPending ? gPending->size() : 0;
}

bool DeferredCommits::IsPending(const std::string& finalName) const {
    if (!gPending) return false;
    // Entries hold resolved names, so the name asked about is resolved the same way before
    // comparing.
    const std::string resolved = ResolveFinalName(finalName);
    return std::any_of(gPending->begin(), gPending->end(),
                       [&](const PendingOutput& p) { return p.finalName == resolved; });
}

std::vector<DeferredCommits::Failure> DeferredCommits::Flush() {
    std::vector<Failure> failures;
    if (!gPending) return failures;
    // Taking the list leaves the batch open and empty, so the next commit counts from index 0
    // again.
    std::vector<PendingOutput> batch = std::move(*gPending);
    gPending->clear();

    // Syncs issued together share the file system's journal commits, where
    // one after another each waits for a commit of its own.
    std::vector<int> errors(batch.size(), 0);
    {
        constexpr std::size_t kSyncThreads = 32;
        std::vector<std::jthread> threads;
        const std::size_t threadCount = std::min(kSyncThreads, batch.size());
        for (std::size_t t = 0; t < threadCount; ++t) {
            // Each thread takes every threadCount-th output: with 70 outputs, thread 0 syncs 0, 32
            // and 64. No two threads write the same element of errors, so no lock is needed. The
            // jthreads join at the end of the block, before errors is read.
            threads.emplace_back([&, t] {
                for (std::size_t i = t; i < batch.size(); i += threadCount)
                    if (fsync(batch[i].handle) != 0) errors[i] = errno;
            });
        }
    }

    for (std::size_t i = 0; i < batch.size(); ++i) {
        const PendingOutput& p = batch[i];
        int err = errors[i];
        // The handle is closed even after a failed sync, and the first error is the one reported.
        // One failed output doesn't stop the rest.
        if (close(p.handle) != 0 && err == 0) err = errno;
        if (err == 0 && rename(p.tempName.c_str(), p.finalName.c_str()) != 0) err = errno;
        if (err != 0) {
            unlink(p.tempName.c_str());
            failures.push_back({i, p.finalName, EInOutError(IoErrorFromErrno(err))});
        }
    }
    return failures;
}

} // namespace platform
