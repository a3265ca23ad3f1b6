#include "platform/core/WriteBehind.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// What is written is handed to the disk in pieces of this size, so that the
// sync at the commit finds little left to write.
constexpr std::uint64_t kWriteBackBytes = 4 << 20;
// A sync is asked for each time this much more is written.
constexpr std::uint64_t kSyncBytes = 16 << 20;

} // namespace

TWriteBehind::TWriteBehind(int handle) : FHandle(handle) {
    // Signals are for the thread that converts: it stops between blocks.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    FThread = std::thread([this] { Work(); });
    FSyncThread = std::thread([this] { Sync(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TWriteBehind::~TWriteBehind() {
    {
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    FThread.join();
    FSyncThread.join();
}

std::vector<unsigned char> TWriteBehind::Write(std::vector<unsigned char> buffer,
                                               std::size_t byteCount, std::uint64_t position) {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return !FJob && !FBusy; });
    FJob = Job{std::move(buffer), byteCount, position};
    std::vector<unsigned char> written = std::move(FWritten);
    lock.unlock();
    FChanged.notify_all();
    return written;
}

int TWriteBehind::Error() {
    std::lock_guard lock(FLock);
    return FError;
}

int TWriteBehind::Wait() {
    std::unique_lock lock(FLock);
    // A sync that started after this returned could take a write-back error
    // away from the commit's own sync; the commit syncs what is left. The
    // writer still writes what was handed over.
    FStopping = true;
    FChanged.wait(lock, [this] { return !FJob && !FBusy && !FSyncing; });
    return FError;
}

void TWriteBehind::Work() {
    std::unique_lock lock(FLock);
    for (;;) {
        // A job handed over before the stop is still written.
        FChanged.wait(lock, [this] { return FStopping || FJob; });
        if (!FJob) return;
        Job job = std::move(*FJob);
        FJob.reset();
        FBusy = true;
        const bool failed = FError != 0;
        lock.unlock();
        if (!failed) Write(job);
        lock.lock();
        FWritten = std::move(job.buffer);
        FWrittenTo = std::max(FWrittenTo, job.position + job.byteCount);
        FBusy = false;
        FChanged.notify_all();
    }
}

void TWriteBehind::Sync() {
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] {
            return FStopping || (FError == 0 && FWrittenTo - FSyncedTo >= kSyncBytes);
        });
        if (FStopping) return;
        const std::uint64_t writtenTo = FWrittenTo;
        FSyncing = true;
        lock.unlock();
        const int err = fdatasync(FHandle) == 0 ? 0 : errno;
        lock.lock();
        FSyncedTo = writtenTo;
        FSyncing = false;
        if (err != 0 && FError == 0) FError = err;
        FChanged.notify_all();
    }
}

void TWriteBehind::Write(const Job& job) {
    std::size_t done = 0;
    while (done < job.byteCount) {
        const ssize_t wrote = pwrite(FHandle, job.buffer.data() + done, job.byteCount - done,
                                     static_cast<off_t>(job.position + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int err = wrote < 0 ? errno : ENOSPC;
            std::lock_guard lock(FLock);
            FError = err;
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Rewritten bytes further back (a header, say) are left to the commit.
    const std::uint64_t end = job.position + done;
    if (job.position < FWriteBackFrom || end - FWriteBackFrom < kWriteBackBytes) return;
    sync_file_range(FHandle, static_cast<off_t>(FWriteBackFrom),
                    static_cast<off_t>(end - FWriteBackFrom), SYNC_FILE_RANGE_WRITE);
    FWriteBackFrom = end;
}

} // namespace platform
