#include "components/lamprel/batchrun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <utility>

#include <sched.h>

#include "components/lamprel/describe.h"
#include "platform/core/Paths.h"
#include "platform/core/Stop.h"
#include "platform/core/Tree.h"

namespace lamprel {
namespace {

// How often the calling thread looks in on the workers (a stop to pass on).
constexpr std::chrono::milliseconds kWaitingEvery{20};

std::string DescribeFailure(const platform::EInOutError& error) {
    return lamprel::DescribeFailure(platform::ResultOf(error));
}

// Runs work on threadCount threads, and returns when all have ended.
void RunWorkers(std::size_t threadCount, TRunListener& listener,
                const std::function<void()>& work) {
    std::mutex lock;
    std::condition_variable ended;
    std::size_t running = threadCount;
    std::vector<std::thread> threads;
    listener.StartWorkers([&] {
        for (std::size_t i = 0; i < threadCount; ++i)
            threads.emplace_back([&] {
                work();
                std::lock_guard held(lock);
                --running;
                ended.notify_all();
            });
    });
    std::unique_lock held(lock);
    while (running > 0) {
        ended.wait_for(held, kWaitingEvery);
        held.unlock();
        listener.Waiting(threads);
        held.lock();
    }
    held.unlock();
    for (auto& thread : threads)
        thread.join();
}

// Tells the listener what became of each entry, one at a time; once it asks
// to break off, no entry begins.
class TEnding {
  public:
    explicit TEnding(TRunListener& listener) : FListener(listener) {}

    // failure: the reason of an entry that failed.
    void End(std::size_t index, TRunRecord record, std::uintmax_t byteCount,
             std::vector<std::string> notes = {}, std::optional<std::string> failure = {}) {
        TEntryOutcome outcome{.index = index, .byteCount = byteCount};
        if (failure) MarkFailed(record, *failure);
        outcome.manifestLine = ManifestLine(record);
        outcome.record = std::move(record);
        outcome.failure = std::move(failure);
        outcome.notes = std::move(notes);
        std::lock_guard held(FLock);
        if (!FListener.Ended(outcome)) FBroken = true;
    }

    bool Broken() const { return FBroken; }

  private:
    TRunListener& FListener;
    std::mutex FLock;
    std::atomic<bool> FBroken{false};
};

// An entry whose conversion ends on its worker's thread and whose output is
// put in place on the committing thread: whichever ends last ends it.
struct TPendingEntry {
    std::size_t index = 0;
    TRunRecord record;
    std::vector<std::string> notes;
    std::uintmax_t byteCount = 0;
    std::optional<std::string> failure;
    std::atomic<int> ended{0};

    bool Ended() { return ++ended == 2; }
    void EndWith(TEnding& ending) {
        ending.End(index, std::move(record), byteCount, std::move(notes), std::move(failure));
    }
};

// The commits of one output, handed to the run's with a notice for when it
// is in place.
class TNoticedCommit : public platform::TCommitPolicy {
  public:
    TNoticedCommit(platform::TBackgroundCommits& commits, platform::TBackgroundCommits::Done done)
        : FCommits(commits), FDone(std::move(done)) {}
    void Commit(platform::TFinishedOutput output) override {
        FHandedOver = true;
        FCommits.Commit(std::move(output), std::move(FDone));
    }
    bool HandedOver() const { return FHandedOver; }

  private:
    platform::TBackgroundCommits& FCommits;
    platform::TBackgroundCommits::Done FDone;
    bool FHandedOver = false;
};

} // namespace

void TEntryReport::Note(std::string_view text) {
    notes.emplace_back(text);
    FListener.Note(FFile, text);
}

void TEntryReport::Warning(std::string_view text) {
    warnings.emplace_back(text);
    FListener.Warning(FFile, text);
}

TRunRecord RecordOf(const TPlannedEntry& planned) {
    return {.input = InputRef(planned.input).name,
            .output = planned.output.empty() ? "" : OutputRef(planned.output).name};
}

unsigned UsableCpuCount() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&cpus), 1));
}

int TBatchRunner::TFolders::Make(const std::string& folder) {
    std::lock_guard held(FLock);
    if (FMade.contains(folder)) return 0;
    const int err = platform::MakeFolders(
        folder, [this](const std::string& made) { FCommits.FolderMade(made); });
    if (err == 0) FMade.insert(folder);
    return err;
}

void TBatchRunner::Run(std::span<const TPlannedEntry> entries,
                       const TMakeEntryConverter& makeConverter, TRunListener& listener) {
    TEnding ending(listener);

    auto convertOne = [&](const TEntryConverter& convert, std::size_t index) {
        const TPlannedEntry& planned = entries[index];
        const platform::TFileRef inputRef = InputRef(planned.input);
        const platform::TFileRef outputRef = OutputRef(planned.output);
        TRunRecord record = RecordOf(planned);
        if (planned.refusal)
            return ending.End(index, std::move(record), planned.byteCount, {}, *planned.refusal);
        if (planned.skip) {
            record.status = TFileStatus::Skipped;
            return ending.End(index, std::move(record), planned.byteCount);
        }
        if (FSettings.makeFolders && !outputRef.standard) {
            if (const int failed = FFolders.Make(platform::FolderOf(planned.output)); failed != 0)
                return ending.End(index, std::move(record), planned.byteCount, {},
                                  DescribeFailure(platform::FileError(
                                      failed, planned.output, platform::TFileRole::Output)));
        }
        auto pending = std::make_shared<TPendingEntry>();
        pending->index = index;
        pending->record = std::move(record);
        pending->byteCount = planned.byteCount;
        TNoticedCommit commit(FCommits, [pending, &ending](const platform::EInOutError* error) {
            if (error) pending->failure = DescribeFailure(*error);
            if (pending->Ended()) pending->EndWith(ending);
        });
        TEntryReport report(inputRef.name, listener);
        const platform::TResult result =
            platform::Catching([&] { return convert(inputRef, outputRef, commit, report); });
        // A stop drops the output in progress: it does not end.
        if (result.Code == platform::errStopped) return;
        pending->record.reading = report.reading;
        pending->record.rateHint = report.rateHint;
        pending->record.written = report.written;
        pending->record.warnings = std::move(report.warnings);
        pending->notes = std::move(report.notes);
        // An output handed over is the conversion's last step, which then
        // succeeded; one written straight into (standard output, a device)
        // is done with the conversion.
        if (commit.HandedOver()) {
            if (!pending->Ended()) return;
        } else if (!result.Ok()) {
            pending->failure = lamprel::DescribeFailure(result);
        }
        pending->EndWith(ending);
    };

    // Each worker takes the next entry not taken yet.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        const TEntryConverter convert = makeConverter();
        for (std::size_t i;
             platform::StopSignal() == 0 && !ending.Broken() && (i = next++) < entries.size();)
            convertOne(convert, i);
    };
    const std::size_t jobs = FSettings.jobs > 0 ? FSettings.jobs : UsableCpuCount();
    RunWorkers(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(entries.size(), 1)), listener,
               work);

    // Every output goes with a notice; no failure is left here.
    for (const auto& failure : FCommits.Finish())
        listener.Failed(failure.outputName, DescribeFailure(failure.error));
}

} // namespace lamprel
