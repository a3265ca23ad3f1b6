#pragma once

// Putting finished outputs in place. An output is durable under its final
// name once three things have reached the disk, in this order: its data
// (fsync of the file), its name (the rename) and the folder entry that the
// rename changed (fsync of the folder). A policy decides when that happens:
// at once, before Commit() returns, or on background threads while the caller
// goes on with its next output.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/FileIO.h"

namespace platform {

// A temporary file holding an output's whole data, waiting to take its final
// name. Dropping one that was not put in place removes it.
class TFinishedOutput {
  public:
    // tempName empty: the file has no name yet (see TOutputFile). label: the
    // output's name as its caller gave it, for messages.
    TFinishedOutput(int handle, std::string tempName, std::string finalName, std::string label);
    TFinishedOutput(TFinishedOutput&& other) noexcept;
    TFinishedOutput& operator=(TFinishedOutput&& other) noexcept;
    ~TFinishedOutput();

    // Asks the kernel to start writing the data back, so that the sync that
    // comes later finds most of it on disk already.
    void StartWriteBack() const;
    // Syncs the data and renames the file over its final name; the folder is
    // left to the caller (see TFolderSyncs). Raises an EInOutError about the
    // output.
    void SyncAndRename();

    const std::string& FinalName() const { return FFinalName; }
    const std::string& Label() const { return FLabel; }

  private:
    void Discard() noexcept;
    [[noreturn]] void Fail(int err);

    int FHandle = -1;
    std::string FTempName;
    std::string FFinalName;
    std::string FLabel;
};

// Folder syncs shared between outputs: a sync of a folder covers every rename
// in it that finished before the sync began, so outputs renamed together need
// only one.
class TFolderSyncs {
  public:
    TFolderSyncs() = default;
    TFolderSyncs(const TFolderSyncs&) = delete;
    TFolderSyncs& operator=(const TFolderSyncs&) = delete;

    // Call after the rename of output finished; returns once a sync of its
    // folder that began after the rename has finished.
    void AfterRename(const TFinishedOutput& output);

  private:
    struct Folder {
        std::mutex syncing;
        unsigned long renamed = 0; // renames counted so far
        unsigned long synced = 0;  // renames that a finished sync covers
    };
    Folder& FolderOf(const std::string& folderName);

    std::mutex FLock; // guards FFolders and each Folder's counters
    std::map<std::string, std::unique_ptr<Folder>> FFolders;
};

// How TOutputFile::Commit() puts a finished output in place.
class TCommitPolicy {
  public:
    virtual ~TCommitPolicy() = default;
    virtual void Commit(TFinishedOutput output) = 0;
};

// Syncs, renames and syncs the folder before Commit() returns.
void CommitNow(TFinishedOutput output);

// For a run of many outputs, which any number of threads may commit at once:
// Commit() starts the write-back and hands the output to background threads,
// which sync each one, rename it and sync its folder as soon as they can, so
// that the caller never waits for the disk and every output is in place soon
// after it was finished. Syncs issued
// together share the file system's journal commits, where one after another
// each would wait for a commit of its own.
class TBackgroundCommits : public TCommitPolicy {
  public:
    struct Failure {
        std::string outputName; // as its caller gave it
        EInOutError error;
    };

    // At most maxWaiting outputs (each an open file) wait for a thread;
    // Commit() blocks while that many do.
    explicit TBackgroundCommits(std::size_t threadCount = 16, std::size_t maxWaiting = 64);
    // Waits for every output, as Finish() does.
    ~TBackgroundCommits() override;
    TBackgroundCommits(const TBackgroundCommits&) = delete;
    TBackgroundCommits& operator=(const TBackgroundCommits&) = delete;

    void Commit(TFinishedOutput output) override;
    // The outputs that could not be put in place since the last call.
    std::vector<Failure> TakeFailures();
    // Waits until every output committed so far is in place or failed, and
    // returns the failures not taken yet.
    std::vector<Failure> Finish();

  private:
    void Work();

    std::mutex FLock;
    // Each waits for one thing, so that a change wakes only those it concerns:
    std::condition_variable FWork; // threads, for an output or the stop
    std::condition_variable FRoom; // Commit(), for room among the waiting
    std::condition_variable FIdle; // Finish(), for every output done
    std::deque<TFinishedOutput> FWaiting;
    std::size_t FBusy = 0; // outputs a thread is working on
    std::size_t FMaxWaiting;
    bool FStopping = false;
    std::vector<Failure> FFailures;
    TFolderSyncs FFolders;
    std::vector<std::thread> FThreads;
};

} // namespace platform
