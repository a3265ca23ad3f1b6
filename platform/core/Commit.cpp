#include "platform/core/Commit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// The local file systems whose syncfs() writes back the data of every file
// and reports a failure to (since Linux 5.8), so that one call does for the
// fsync of each. Elsewhere (a network file system, say) each file is synced
// by itself.
constexpr unsigned long kWholeSyncFileSystems[] = {
    EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, F2FS_SUPER_MAGIC, TMPFS_MAGIC,
};

bool SyncsAsOne(int handle) {
    struct statfs fs {};
    if (fstatfs(handle, &fs) != 0) return false;
    return std::find(std::begin(kWholeSyncFileSystems), std::end(kWholeSyncFileSystems),
                     static_cast<unsigned long>(fs.f_type)) != std::end(kWholeSyncFileSystems);
}

// Whether one sync of the file system that holds folderName has made
// durable every change to its folders so far: false where it does not sync
// as one, or its sync failed (the sync of each folder then tells whose).
bool SyncedFileSystemOf(const std::string& folderName) {
    const int handle = open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return false;
    const bool synced = SyncsAsOne(handle) && syncfs(handle) == 0;
    close(handle);
    return synced;
}

// Returns the Linux error of each folder's sync (0 for none). Several folders
// of a file system that syncs as one share its sync.
std::map<std::string, int> SyncFolders(const std::set<std::string>& folderNames) {
    std::map<dev_t, std::vector<std::string>> byDevice;
    for (const std::string& name : folderNames) {
        struct stat st {};
        byDevice[stat(name.c_str(), &st) == 0 ? st.st_dev : 0].push_back(name);
    }
    std::map<std::string, int> errors;
    for (const auto& [device, names] : byDevice) {
        const bool shared = names.size() > 1 && device != 0 && SyncedFileSystemOf(names.front());
        for (const std::string& name : names)
            errors[name] = shared ? 0 : SyncFolder(name);
    }
    return errors;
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

void TFinishedOutput::Sync() {
    if (fsync(FHandle) != 0) Fail(errno);
}

void TFinishedOutput::Place() {
    if (FTempName.empty()) {
        // A name not taken yet is taken at once, whole: no other name is ever
        // given to the file. The data is synced, so a close has nothing left
        // to write, and its result tells nothing.
        if (LinkUnnamed(FHandle, FFinalName) == 0) {
            close(std::exchange(FHandle, -1));
            return;
        }
        if (errno != EEXIST) Fail(errno);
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

void CommitNow(TFinishedOutput output) {
    output.SyncAndRename();
    if (const int err = SyncFolder(FolderOf(output.FinalName())); err != 0)
        RaiseFileError(err, output.Label(), TFileRole::Output);
}

TBackgroundCommits::TBackgroundCommits(std::size_t maxWaiting,
                                       std::chrono::milliseconds longestWait)
    : FMaxWaiting(maxWaiting > 0 ? maxWaiting : 1),
      FGroupOutputs(std::min(kGroupOutputs, FMaxWaiting)), FLongestWait(longestWait) {
    // Signals are for the thread that converts: it stops between blocks.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    FThread = std::thread([this] { Work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TBackgroundCommits::~TBackgroundCommits() {
    Finish();
    {
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWork.notify_all();
    FThread.join();
}

void TBackgroundCommits::Commit(TFinishedOutput output) {
    Commit(std::move(output), nullptr);
}

void TBackgroundCommits::Commit(TFinishedOutput output, Done done) {
    output.StartWriteBack();
    std::unique_lock lock(FLock);
    FRoom.wait(lock, [this] { return FWaiting.size() < FMaxWaiting; });
    FWaiting.push_back({std::move(output), std::move(done)});
    Added();
}

void TBackgroundCommits::FolderMade(const std::string& folderName) {
    std::lock_guard lock(FLock);
    FMadeFolders.push_back(folderName);
    Added();
}

void TBackgroundCommits::Added() {
    // The thread needs waking for the first, which sets its deadline, and
    // for the one that fills a group; between them it sleeps.
    if (FWaiting.size() + FMadeFolders.size() == 1) {
        FWaitingSince = std::chrono::steady_clock::now();
        FWork.notify_one();
    } else if (FWaiting.size() == FGroupOutputs) {
        FWork.notify_one();
    }
}

bool TBackgroundCommits::GroupReady() const {
    return FStopping || FFinishers > 0 || FWaiting.size() >= FGroupOutputs;
}

void TBackgroundCommits::Work() {
    std::unique_lock lock(FLock);
    for (;;) {
        FWork.wait(lock,
                   [this] { return FStopping || !FWaiting.empty() || !FMadeFolders.empty(); });
        if (FWaiting.empty() && FMadeFolders.empty()) return;
        FWork.wait_until(lock, FWaitingSince + FLongestWait, [this] { return GroupReady(); });
        // Whatever waits goes together; what comes meanwhile waits for the
        // next group.
        std::vector<Waiting> group = std::exchange(FWaiting, {});
        std::vector<std::string> made = std::exchange(FMadeFolders, {});
        FBusy = group.size() + made.size();
        lock.unlock();
        FRoom.notify_all();
        PutInPlace(group, std::move(made));
        lock.lock();
        FBusy = 0;
        if (FWaiting.empty() && FMadeFolders.empty()) FIdle.notify_all();
    }
}

void TBackgroundCommits::PutInPlace(std::vector<Waiting>& group,
                                    std::vector<std::string> madeFolders) {
    std::vector<std::optional<EInOutError>> errors(group.size());
    auto attempt = [&](std::size_t i, auto step) {
        if (errors[i]) return;
        try {
            step(group[i].output);
        } catch (const EInOutError& e) {
            errors[i] = e;
        }
    };

    // The data: the outputs of a file system that syncs as one share its
    // sync. A failed one does not say whose data failed: each file's own
    // sync then tells, as the kernel keeps a failure for each file too.
    std::map<dev_t, std::vector<std::size_t>> byDevice;
    for (std::size_t i = 0; i < group.size(); ++i) {
        struct stat st {};
        byDevice[fstat(group[i].output.Handle(), &st) == 0 ? st.st_dev : 0].push_back(i);
    }
    for (const auto& [device, members] : byDevice) {
        const int handle = group[members.front()].output.Handle();
        const bool shared =
            members.size() > 1 && device != 0 && SyncsAsOne(handle) && syncfs(handle) == 0;
        if (!shared)
            for (const std::size_t i : members)
                attempt(i, [](TFinishedOutput& output) { output.Sync(); });
    }

    for (std::size_t i = 0; i < group.size(); ++i)
        attempt(i, [](TFinishedOutput& output) { output.Place(); });

    // The folders: one sync of each covers every rename into it, and the
    // entry of each folder made for the outputs in its parent.
    std::set<std::string> folders;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (!errors[i]) folders.insert(FolderOf(group[i].output.FinalName()));
    for (const std::string& made : madeFolders)
        folders.insert(FolderOf(made));
    std::map<std::string, int> folderErrors = SyncFolders(folders);
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (errors[i]) continue;
        const int err = folderErrors[FolderOf(group[i].output.FinalName())];
        if (err != 0) errors[i] = FileError(err, group[i].output.Label(), TFileRole::Output);
    }

    std::vector<Failure> kept;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group[i].done)
            group[i].done(errors[i] ? &*errors[i] : nullptr);
        else if (errors[i])
            kept.push_back({group[i].output.Label(), *errors[i]});
    }
    if (kept.empty()) return;
    std::lock_guard lock(FLock);
    FFailures.insert(FFailures.end(), kept.begin(), kept.end());
}

std::vector<TBackgroundCommits::Failure> TBackgroundCommits::TakeFailures() {
    std::lock_guard lock(FLock);
    return std::exchange(FFailures, {});
}

std::vector<TBackgroundCommits::Failure> TBackgroundCommits::Finish() {
    std::unique_lock lock(FLock);
    // No more outputs are coming from this caller: what waits goes at once.
    ++FFinishers;
    FWork.notify_one();
    FIdle.wait(lock, [this] { return FWaiting.empty() && FMadeFolders.empty() && FBusy == 0; });
    --FFinishers;
    return std::exchange(FFailures, {});
}

} // namespace platform
