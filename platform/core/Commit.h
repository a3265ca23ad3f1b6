#pragma once

// Putting finished outputs in place. An output is durable under its final
// name once three things have reached the disk, in this order: its data
// (fsync of the file, or a sync of its file system), its name (the link or
// rename) and the folder entry that this changed (fsync of the folder). A
// policy decides when that happens: at once, before Commit() returns, or on a
// background thread while the caller goes on with its next output.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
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
    // Syncs the data; raises an EInOutError about the output.
    void Sync();
    // Gives the file its final name, its data being synced; the folder is
    // left to the caller. Raises an EInOutError about the output.
    void Place();
    void SyncAndRename() {
        Sync();
        Place();
    }

    int Handle() const { return FHandle; }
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

// How TOutputFile::Commit() puts a finished output in place.
class TCommitPolicy {
  public:
    virtual ~TCommitPolicy() = default;
    virtual void Commit(TFinishedOutput output) = 0;
};

// Syncs, renames and syncs the folder before Commit() returns.
void CommitNow(TFinishedOutput output);

// For a run of many outputs, which any number of threads may commit at once:
// Commit() starts the write-back and hands the output over to a thread of its
// own, which puts the outputs in place in groups, so that the caller never
// waits for the disk. The outputs of a group share their syncs: one sync of
// the file system covers the data of them all (one output alone is synced by
// itself), and after their renames one sync of each folder covers every
// rename into it, or one sync of the file system every folder of it. A group
// starts once kGroupOutputs outputs wait (or all the room there is), once
// someone waits in Finish(), or once its first output has waited
// kLongestWait (when the outputs come slowly), so that a batch of small outputs is synced in a few
// large groups however its outputs happen to come, and a slow run still sees each output in place
// soon after it is finished. A folder made for outputs to come (FolderMade) has its parent synced
// with the next outputs, so that its entry is as durable as theirs.
class TBackgroundCommits : public TCommitPolicy {
  public:
    struct Failure {
        std::string outputName; // as its caller gave it
        EInOutError error;
    };
    // Called once an output handed over with it is in place and durable
    // (error null), or could not be put there; on the committing thread.
    using Done = std::function<void(const EInOutError* error)>;

    static constexpr std::size_t kGroupOutputs = 32;
    static constexpr std::chrono::milliseconds kLongestWait{50};

    // At most maxWaiting outputs (each an open file) wait to be put in place;
    // Commit() blocks while that many do. longestWait: kLongestWait, or
    // another bound for a group not yet full.
    explicit TBackgroundCommits(std::size_t maxWaiting = 2 * kGroupOutputs,
                                std::chrono::milliseconds longestWait = kLongestWait);
    // Waits for every output, as Finish() does.
    ~TBackgroundCommits() override;
    TBackgroundCommits(const TBackgroundCommits&) = delete;
    TBackgroundCommits& operator=(const TBackgroundCommits&) = delete;

    void Commit(TFinishedOutput output) override;
    // The same, done called when the output is in place or failed, instead
    // of its failure being kept for TakeFailures.
    void Commit(TFinishedOutput output, Done done);
    void FolderMade(const std::string& folderName);
    // The outputs handed over without a done that could not be put in place
    // since the last call.
    std::vector<Failure> TakeFailures();
    // Waits until every output committed so far is in place or failed, and
    // returns the failures not taken yet.
    std::vector<Failure> Finish();

  private:
    struct Waiting {
        TFinishedOutput output;
        Done done;
    };
    void Work();
    bool GroupReady() const;
    // Under FLock: something was added to what waits.
    void Added();
    void PutInPlace(std::vector<Waiting>& group, std::vector<std::string> madeFolders);

    std::mutex FLock;
    // Each waits for one thing, so that a change wakes only those it concerns:
    std::condition_variable FWork; // the thread, for an output or the stop
    std::condition_variable FRoom; // Commit(), for room among the waiting
    std::condition_variable FIdle; // Finish(), for every output done
    std::vector<Waiting> FWaiting;
    std::vector<std::string> FMadeFolders;               // whose parents wait for a sync
    std::chrono::steady_clock::time_point FWaitingSince; // of the first of those waiting
    std::size_t FBusy = 0;                               // outputs the thread is putting in place
    std::size_t FFinishers = 0;                          // callers waiting in Finish()
    std::size_t FMaxWaiting;
    std::size_t FGroupOutputs;
    std::chrono::milliseconds FLongestWait;
    bool FStopping = false;
    std::vector<Failure> FFailures;
    std::thread FThread;
};

} // namespace platform
