#include "platform/core/Commit.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/Paths.h"

namespace platform {
namespace {

// A file without a name is linked into its folder through its /proc entry:
// linkat(AT_EMPTY_PATH) would need a privilege that /proc does not.
int LinkUnnamed(int handle, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Returns 0, or the Linux error of the folder's sync. A folder that cannot
// be synced is no failure: the rename is as durable there as the file system
// makes it. Some file systems refuse the sync; a folder that may be written
// but not read (a drop box) cannot be opened for it.
int SyncFolder(const std::string& folderName) {
    const int handle = open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
    const int err = fsync(handle) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    close(handle);
    return err;
}

} // namespace

TFinishedOutput::TFinishedOutput(int handle, std::string tempName, std::string finalName,
                                 std::string label)
    : FHandle(handle), FTempName(std::move(tempName)), FFinalName(std::move(finalName)),
      FLabel(std::move(label)) {}

TFinishedOutput::TFinishedOutput(TFinishedOutput&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1)), FTempName(std::move(other.FTempName)),
      FFinalName(std::move(other.FFinalName)), FLabel(std::move(other.FLabel)) {}

TFinishedOutput& TFinishedOutput::operator=(TFinishedOutput&& other) noexcept {
    if (this != &other) {
        Discard();
        FHandle = std::exchange(other.FHandle, -1);
        FTempName = std::move(other.FTempName);
        FFinalName = std::move(other.FFinalName);
        FLabel = std::move(other.FLabel);
    }
    return *this;
}

TFinishedOutput::~TFinishedOutput() {
    Discard();
}

void TFinishedOutput::Discard() noexcept {
    if (FHandle < 0) return;
    close(std::exchange(FHandle, -1));
    if (!FTempName.empty()) unlink(FTempName.c_str());
}

void TFinishedOutput::StartWriteBack() const {
    sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TFinishedOutput::Fail(int err) {
    Discard();
    RaiseFileError(err, FLabel, TFileRole::Output);
}

void TFinishedOutput::SyncAndRename() {
    if (fsync(FHandle) != 0) Fail(errno);
    if (FTempName.empty()) {
        // Named only now, so that the name lives for the rename alone.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = TemporaryNameBeside(FFinalName);
            if (LinkUnnamed(FHandle, name) == 0) {
                FTempName = name;
                break;
            }
            if (errno != EEXIST) Fail(errno);
        }
        if (FTempName.empty()) Fail(EEXIST);
    }
    // Linux releases a handle even when its close fails.
    const bool closed = close(std::exchange(FHandle, -1)) == 0;
    if (!closed || rename(FTempName.c_str(), FFinalName.c_str()) != 0) {
        const int err = errno;
        unlink(FTempName.c_str());
        RaiseFileError(err, FLabel, TFileRole::Output);
    }
}

// ---------------------------------------------------------------------------

TFolderSyncs::Folder& TFolderSyncs::FolderOf(const std::string& folderName) {
    auto& folder = FFolders[folderName];
    if (!folder) folder = std::make_unique<Folder>();
    return *folder;
}

void TFolderSyncs::AfterRename(const TFinishedOutput& output) {
    const std::string folderName = platform::FolderOf(output.FinalName());
    std::unique_lock lock(FLock);
    Folder& folder = FolderOf(folderName);
    const unsigned long mine = ++folder.renamed;
    lock.unlock();

    std::lock_guard syncing(folder.syncing);
    lock.lock();
    if (folder.synced >= mine) return;
    const unsigned long covered = folder.renamed;
    lock.unlock();

    // Opened for each sync: a batch over many folders holds no handle open.
    const int err = SyncFolder(folderName);
    if (err != 0) RaiseFileError(err, output.Label(), TFileRole::Output);
    lock.lock();
    folder.synced = covered;
}

// ---------------------------------------------------------------------------

void CommitNow(TFinishedOutput output) {
    output.SyncAndRename();
    if (const int err = SyncFolder(FolderOf(output.FinalName())); err != 0)
        RaiseFileError(err, output.Label(), TFileRole::Output);
}

TBackgroundCommits::TBackgroundCommits(std::size_t threadCount, std::size_t maxWaiting)
    : FMaxWaiting(maxWaiting > 0 ? maxWaiting : 1) {
    // Signals are for the thread that converts: it stops between blocks.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    for (std::size_t i = 0; i < (threadCount > 0 ? threadCount : 1); ++i)
        FThreads.emplace_back([this] { Work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TBackgroundCommits::~TBackgroundCommits() {
    Finish();
    {
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWork.notify_all();
    for (auto& thread : FThreads)
        thread.join();
}

void TBackgroundCommits::Commit(TFinishedOutput output) {
    output.StartWriteBack();
    std::unique_lock lock(FLock);
    FRoom.wait(lock, [this] { return FWaiting.size() < FMaxWaiting; });
    FWaiting.push_back(std::move(output));
    lock.unlock();
    FWork.notify_one();
}

void TBackgroundCommits::Work() {
    std::unique_lock lock(FLock);
    for (;;) {
        FWork.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
        if (FWaiting.empty()) return;
        TFinishedOutput output = std::move(FWaiting.front());
        FWaiting.pop_front();
        ++FBusy;
        lock.unlock();
        FRoom.notify_one();
        try {
            output.SyncAndRename();
            FFolders.AfterRename(output);
            lock.lock();
        } catch (const EInOutError& e) {
            lock.lock();
            FFailures.push_back({output.Label(), e});
        }
        --FBusy;
        if (FWaiting.empty() && FBusy == 0) FIdle.notify_all();
    }
}

std::vector<TBackgroundCommits::Failure> TBackgroundCommits::TakeFailures() {
    std::lock_guard lock(FLock);
    return std::exchange(FFailures, {});
}

std::vector<TBackgroundCommits::Failure> TBackgroundCommits::Finish() {
    std::unique_lock lock(FLock);
    FIdle.wait(lock, [this] { return FWaiting.empty() && FBusy == 0; });
    return std::exchange(FFailures, {});
}

} // namespace platform
