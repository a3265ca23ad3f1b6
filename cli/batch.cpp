#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ostream>
#include <set>
#include <thread>

#include <sched.h>
#include <sys/stat.h>

#include "cli/signals.h"
#include "components/lamprel/describe.h"
#include "platform/core/Commit.h"
#include "platform/core/FileIO.h"
#include "platform/core/Paths.h"
#include "platform/core/Stop.h"
#include "platform/core/Tree.h"

namespace cli {
namespace {

// A run that could not begin: as a wrong command line, nothing was done.
constexpr int kCannotBegin = 2;

std::string FileErrorText(int err) {
    return platform::ErrorText(platform::IoErrorFromErrno(err));
}

} // namespace

std::string ConsoleLine(std::string_view file, std::string_view text) {
    std::string line = "quendle-cli: ";
    line.append(file);
    line += ": ";
    line.append(text);
    return line;
}

void ReportFailure(std::ostream& err, std::string_view file, std::string_view text) {
    err << ConsoleLine(file, text) << '\n';
}

class TBatchConsole::Progress {
  public:
    Progress(std::ostream& err, std::size_t fileCount, std::uintmax_t byteCount)
        : FErr(err), FFileCount(fileCount), FByteCount(byteCount), FStart(Clock::now()) {}

    ~Progress() { Clear(); }

    // Takes the line away, so that a message can be printed in its place.
    void Clear() {
        if (FShown) FErr << "\r\033[K" << std::flush;
        FShown = false;
    }

    void Done(FileStatus status, std::uintmax_t byteCount) {
        ++FCounts[static_cast<std::size_t>(status)];
        if (status != FileStatus::Skipped) FBytesDone += byteCount;
        const auto now = Clock::now();
        if (now - FStart < std::chrono::seconds(1) || now - FLast < std::chrono::milliseconds(100))
            return;
        FLast = now;
        const double seconds = Seconds(now);
        const double bytesPerSecond = static_cast<double>(FBytesDone) / seconds;
        char line[160];
        int length = std::snprintf(line, sizeof line, "\rquendle-cli: %zu of %zu files, %.1f MB/s",
                                   FilesDone(), FFileCount, bytesPerSecond / 1e6);
        if (bytesPerSecond > 0 && FByteCount > FBytesDone) {
            const auto left =
                static_cast<long>(static_cast<double>(FByteCount - FBytesDone) / bytesPerSecond);
            std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                          ", %ld:%02ld:%02ld left", left / 3600, left / 60 % 60, left % 60);
        }
        FErr << line << std::flush;
        FShown = true;
    }

    void Summary() {
        char line[128];
        std::snprintf(line, sizeof line,
                      "quendle-cli: %zu converted, %zu skipped, %zu failed in %.1f s\n", FCounts[0],
                      FCounts[1], FCounts[2], Seconds(Clock::now()));
        FErr << line << std::flush;
    }

  private:
    using Clock = std::chrono::steady_clock;
    std::size_t FilesDone() const { return FCounts[0] + FCounts[1] + FCounts[2]; }
    double Seconds(Clock::time_point now) const {
        return std::chrono::duration<double>(now - FStart).count();
    }

    std::ostream& FErr;
    std::size_t FFileCount;
    std::uintmax_t FByteCount;
    std::size_t FCounts[3]{}; // by FileStatus
    std::uintmax_t FBytesDone = 0;
    Clock::time_point FStart;
    Clock::time_point FLast{};
    bool FShown = false;
};

TBatchConsole::TBatchConsole(std::ostream& err, bool errIsTerminal, bool showProgress,
                             std::size_t fileCount, std::uintmax_t byteCount)
    : FErr(err), FProgress(errIsTerminal && showProgress
                               ? std::make_unique<Progress>(err, fileCount, byteCount)
                               : nullptr),
      FFileCount(fileCount) {}

TBatchConsole::~TBatchConsole() = default;

void TBatchConsole::Print(std::string_view file, std::string_view text, bool failed) {
    std::lock_guard held(FLock);
    if (FProgress) FProgress->Clear();
    ReportFailure(FErr, file, text);
    FFailed = FFailed || failed;
}

void TBatchConsole::Failure(std::string_view file, std::string_view text) {
    Print(file, text, true);
}

void TBatchConsole::Warning(std::string_view file, std::string_view text) {
    Print(file, "warning: " + std::string(text), false);
}

void TBatchConsole::Note(std::string_view file, std::string_view text) {
    Print(file, text, false);
}

void TBatchConsole::Done(FileStatus status, std::uintmax_t byteCount) {
    std::lock_guard held(FLock);
    if (FProgress) FProgress->Done(status, byteCount);
}

void TBatchConsole::Summary() {
    std::lock_guard held(FLock);
    if (!FProgress || FFileCount < 2) return;
    FProgress->Clear();
    FProgress->Summary();
}

bool TBatchConsole::AnyFailed() const {
    std::lock_guard held(FLock);
    return FFailed;
}

unsigned UsableCpuCount() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&cpus), 1));
}

platform::TFileRef InputRef(const std::string& file) {
    return file == kStandardStream ? platform::TFileRef::Standard("standard input")
                                   : platform::TFileRef(file);
}

platform::TFileRef OutputRef(const std::string& name) {
    return name == kStandardStream ? platform::TFileRef::Standard("standard output")
                                   : platform::TFileRef(name);
}

std::string DescribeFailure(const platform::EInOutError& error) {
    return lamprel::DescribeFailure(platform::ResultOf(error));
}

namespace {

// Runs work(convert) on threadCount threads, each with a converter of its
// own, and returns when all have ended. The stop signals come to the calling
// thread alone, which then wakes every worker, again and again until all have
// ended, so that none sleeps on through the stop in a read or a write.
void RunWorkers(std::size_t threadCount, const MakeConverter& makeConverter, TBatchConsole& console,
                const std::function<void(const ConvertFn&)>& work) {
    std::vector<ConvertFn> converters;
    for (std::size_t i = 0; i < threadCount; ++i)
        converters.push_back(makeConverter(console));

    std::mutex lock;
    std::condition_variable ended;
    std::size_t running = threadCount;
    std::vector<std::thread> threads;
    {
        const StopSignalsElsewhere elsewhere;
        for (const auto& convert : converters)
            threads.emplace_back([&] {
                work(convert);
                std::lock_guard held(lock);
                --running;
                ended.notify_all();
            });
    }
    std::unique_lock held(lock);
    while (running > 0) {
        ended.wait_for(held, std::chrono::milliseconds(20));
        if (platform::StopSignal() != 0)
            for (auto& thread : threads)
                WakeForStop(thread);
    }
    held.unlock();
    for (auto& thread : threads)
        thread.join();
}

// Writes what became of each input: its failure on the console, its line in
// the manifest, its count in the progress. A manifest that can no longer be
// written breaks the run off: what is not recorded would be converted again.
class Recorder {
  public:
    Recorder(TBatchConsole& console, Manifest& manifest, const std::string& manifestName)
        : FConsole(console), FManifest(manifest), FManifestName(manifestName) {}

    // failure: the reason, for an input that failed.
    void Record(FileRecord record, std::uintmax_t byteCount, std::string_view failure = {}) {
        if (!failure.empty()) {
            record.status = FileStatus::Failed;
            record.error = ConsoleLine(record.input, failure);
            FConsole.Failure(record.input, failure);
        }
        if (FManifest.IsOpen() && !FBroken) {
            if (const int err = FManifest.Write(record); err != 0 && !FBroken.exchange(true))
                FConsole.Failure(FManifestName, "cannot write the manifest: " + FileErrorText(err) +
                                                    "; the run stops here");
        }
        FConsole.Done(record.status, byteCount);
    }

    bool Broken() const { return FBroken; }

  private:
    TBatchConsole& FConsole;
    Manifest& FManifest;
    const std::string& FManifestName;
    std::atomic<bool> FBroken{false};
};

// An input whose conversion ends on its worker's thread and whose output is
// put in place on the committing thread: whichever ends last records it.
struct PendingFile {
    FileRecord record;
    std::uintmax_t byteCount = 0;
    std::string failure;
    std::atomic<int> ended{0};

    bool Ended() { return ++ended == 2; }
};

// The commits of one output, handed to the run's with a notice for when it
// is in place.
class NoticedCommit : public platform::TCommitPolicy {
  public:
    NoticedCommit(platform::TBackgroundCommits& commits, platform::TBackgroundCommits::Done done)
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

// The folders of --out-dir's tree, made as outputs need them; each one made
// has its entry synced with the outputs.
class Folders {
  public:
    explicit Folders(platform::TBackgroundCommits& commits) : FCommits(commits) {}

    // Returns 0 or the Linux error.
    int Make(const std::string& folder) {
        std::lock_guard held(FLock);
        if (FMade.contains(folder)) return 0;
        const int err = platform::MakeFolders(
            folder, [this](const std::string& made) { FCommits.FolderMade(made); });
        if (err == 0) FMade.insert(folder);
        return err;
    }

  private:
    platform::TBackgroundCommits& FCommits;
    std::mutex FLock;
    std::set<std::string> FMade;
};

} // namespace

int RunBatch(const BatchOptions& options, const BatchKind& kind, const MakeConverter& makeConverter,
             std::ostream& err, bool errIsTerminal) {
    platform::TBackgroundCommits commits;
    Folders folders(commits);
    // First, so that the manifest may go inside it.
    if (!options.outDir.empty()) {
        if (const int failed = folders.Make(options.outDir); failed != 0) {
            ReportFailure(err, options.outDir, "cannot make the folder: " + FileErrorText(failed));
            return kCannotBegin;
        }
    }
    Manifest manifest;
    if (!options.manifest.empty()) {
        if (const int failed = manifest.Open(options.manifest); failed != 0) {
            ReportFailure(err, options.manifest,
                          "cannot write the manifest: " + FileErrorText(failed));
            return kCannotBegin;
        }
    }

    const RunPlan plan = PlanRun(options, kind.newExtension, kind.takes);
    TBatchConsole console(err, errIsTerminal, !options.quiet, plan.inputs.size(), plan.byteCount);
    Recorder recorder(console, manifest, options.manifest);

    auto convertOne = [&](const ConvertFn& convert, const PlannedInput& planned) {
        const platform::TFileRef inputRef = InputRef(planned.input);
        const platform::TFileRef outputRef = OutputRef(planned.output);
        FileRecord record{.input = inputRef.name,
                          .output = planned.output.empty() ? "" : outputRef.name};
        if (!planned.refusal.empty())
            return recorder.Record(std::move(record), planned.byteCount, planned.refusal);
        if (planned.skip) {
            record.status = FileStatus::Skipped;
            return recorder.Record(std::move(record), planned.byteCount);
        }
        if (!options.outDir.empty() && !outputRef.standard) {
            if (const int failed = folders.Make(platform::FolderOf(planned.output)); failed != 0)
                return recorder.Record(std::move(record), planned.byteCount,
                                       DescribeFailure(platform::FileError(
                                           failed, planned.output, platform::TFileRole::Output)));
        }
        auto pending = std::make_shared<PendingFile>();
        pending->record = std::move(record);
        pending->byteCount = planned.byteCount;
        NoticedCommit commit(commits, [pending, &recorder](const platform::EInOutError* error) {
            if (error) pending->failure = DescribeFailure(*error);
            if (pending->Ended())
                recorder.Record(std::move(pending->record), pending->byteCount, pending->failure);
        });
        ConversionFacts facts;
        const platform::TResult result =
            platform::Catching([&] { return convert(inputRef, outputRef, commit, facts); });
        // A stop drops the output in progress: it has no line.
        if (result.Code == platform::errStopped) return;
        pending->record.reading = facts.reading;
        pending->record.rateHint = facts.rateHint;
        pending->record.written = facts.written;
        // An output handed over is the conversion's last step, which then
        // succeeded; one written straight into (standard output, a device)
        // is done with the conversion.
        if (commit.HandedOver()) {
            if (!pending->Ended()) return;
        } else if (!result.Ok()) {
            pending->failure = DescribeFailure(result);
        }
        recorder.Record(std::move(pending->record), pending->byteCount, pending->failure);
    };

    // Each worker takes the next input not taken yet.
    std::atomic<std::size_t> next{0};
    auto work = [&](const ConvertFn& convert) {
        for (std::size_t i; platform::StopSignal() == 0 && !recorder.Broken() &&
                            (i = next++) < plan.inputs.size();)
            convertOne(convert, plan.inputs[i]);
    };
    const std::size_t jobs = options.jobs > 0 ? options.jobs : UsableCpuCount();
    RunWorkers(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(plan.inputs.size(), 1)),
               makeConverter, console, work);

    // Every output goes with a notice; no failure is left here.
    for (const auto& failure : commits.Finish())
        console.Failure(failure.outputName, DescribeFailure(failure.error));
    console.Summary();
    if (const int signal = platform::StopSignal(); signal != 0) return StatusOfSignal(signal);
    return console.AnyFailed() ? 1 : 0;
}

} // namespace cli
