/*
 * Runs a batch of conversions from the first folder made to the exit status, and keeps the
 * messages of several worker threads in whole lines on standard error. RunBatch makes the output
 * folder, opens the manifest, plans the entries and hands them to the library's runner with a
 * listener. The listener passes the runner's events to a TBatchConsole and writes the manifest
 * lines. One mutex in the console guards its stream, the progress line and the failed flag; the
 * status comes from a stop signal first, then from that flag.
 */
#include "cli/batch.h"

#include <chrono>
#include <cstdio>
#include <ostream>

#include "cli/signals.h"
#include "components/lamprel/describe.h"
#include "platform/core/Stop.h"

namespace cli {
namespace {

// A run that could not begin: as a wrong command line, nothing was done.
constexpr int kCannotBegin = 2;

} // namespace

// Takes no lock of its own: RunBatch calls it before the console exists, and afterwards Print
// calls it with FLock held.
void ReportFailure(std::ostream& err, std::string_view file, std::string_view text) {
    err << ConsoleLine(file, text) << '\n';
}

// Has no lock: TBatchConsole calls it with FLock held. It is made only where a progress line is
// wanted, so a null pointer means neither progress nor summary.
class TBatchConsole::Progress {
  public:
    Progress(std::ostream& err, std::size_t fileCount, std::uintmax_t byteCount)
        : FErr(err), FFileCount(fileCount), FByteCount(byteCount), FStart(Clock::now()) {}

    ~Progress() { Clear(); }

    // Takes the line away, so that a message can be printed in its place.
    void Clear() {
        // The carriage return goes to the start of the line and the escape sequence erases to its
        // end; FShown keeps both out of the output when no line stands there.
        if (FShown) FErr << "\r\033[K" << std::flush;
        FShown = false;
    }

    void Done(FileStatus status, std::uintmax_t byteCount) {
        ++FCounts[static_cast<std::size_t>(status)];
        // The total counts the inputs to convert alone, so a skipped file's bytes would make the
        // speed and the time left too hopeful.
        if (status != FileStatus::Skipped) FBytesDone += byteCount;
        const auto now = Clock::now();
        // No line in the first second, then at most ten a second. The counts above are already up
        // to date when this returns, and past it seconds is at least 1, so the division never
        // meets zero.
        if (now - FStart < std::chrono::seconds(1) || now - FLast < std::chrono::milliseconds(100))
            return;
        FLast = now;
        const double seconds = Seconds(now);
        const double bytesPerSecond = static_cast<double>(FBytesDone) / seconds;
        char line[160];
        int length = std::snprintf(line, sizeof line, "\rquendle-cli: %zu of %zu files, %.1f MB/s",
                                   FilesDone(), FFileCount, bytesPerSecond / 1e6);
        // Keeps the unsigned subtraction below from wrapping and a speed of zero from being a
        // divisor; in either case the line goes without a time.
        if (bytesPerSecond > 0 && FByteCount > FBytesDone) {
            const auto left =
                static_cast<long>(static_cast<double>(FByteCount - FBytesDone) / bytesPerSecond);
            // For 3725 seconds this gives 1:02:05: 3725 / 3600 is 1, 3725 / 60 % 60 is 2 and 3725
            // % 60 is 5.
            std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                          ", %ld:%02ld:%02ld left", left / 3600, left / 60 % 60, left % 60);
        }
        FErr << line << std::flush;
        FShown = true;
    }

    void Summary() {
        char line[128];
        // The words rely on the numeric order of FileStatus, which is the index into FCounts: 0
        // converted, 1 skipped, 2 failed. A further status would need a larger array.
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

// Defined here, where Progress is a complete type, as unique_ptr needs to delete it. Deleting it
// also clears a progress line still shown.
TBatchConsole::~TBatchConsole() = default;

// One lock spans taking the progress line away, printing and setting the flag, so the lines of
// different threads cannot mix. The progress line comes back with a later Done. FFailed is never
// set back.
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
    // Without progress, as with -q or a redirected standard error, there is no summary either.
    if (!FProgress || FFileCount < 2) return;
    FProgress->Clear();
    FProgress->Summary();
}

bool TBatchConsole::AnyFailed() const {
    std::lock_guard held(FLock);
    return FFailed;
}

std::string DescribeFailure(const platform::EInOutError& error) {
    return lamprel::DescribeFailure(platform::ResultOf(error));
}

namespace {

// The console and the manifest as the runner's listener.
class TConsoleListener : public lamprel::TRunListener {
  public:
    TConsoleListener(TBatchConsole& console, lamprel::TManifestFile& manifest,
                     const std::string& manifestName)
        : FConsole(console), FManifest(manifest), FManifestName(manifestName) {}

    void Note(const std::string& file, std::string_view text) override {
        FConsole.Note(file, text);
    }
    void Warning(const std::string& file, std::string_view text) override {
        FConsole.Warning(file, text);
    }
    void Failed(const std::string& output, std::string_view text) override {
        FConsole.Failure(output, text);
    }

    // A manifest that can no longer be written breaks the run off: what is
    // not recorded would be converted again.
    bool Ended(const lamprel::TEntryOutcome& outcome) override {
        if (outcome.failure) FConsole.Failure(outcome.record.input, *outcome.failure);
        // After the first failed write no further line is tried, yet outcomes that still arrive
        // are reported and counted.
        if (FManifest.IsOpen() && !FBroken) {
            if (const int err = FManifest.Write(outcome.manifestLine); err != 0) {
                FBroken = true;
                FConsole.Failure(FManifestName,
                                 "cannot write the manifest: " + lamprel::DescribeFileError(err) +
                                     "; the run stops here");
            }
        }
        FConsole.Done(outcome.record.status, outcome.byteCount);
        return !FBroken;
    }

    // The stop signals come to the calling thread alone, which then wakes
    // every worker, again and again until all have ended, so that none
    // sleeps on through the stop in a read or a write.
    void StartWorkers(const std::function<void()>& start) override {
        // Must stand before start(): the guard holds while the threads are created and ends on
        // return.
        const StopSignalsElsewhere elsewhere;
        start();
    }
    void Waiting(std::span<std::thread> workers) override {
        if (platform::StopSignal() != 0)
            for (auto& thread : workers)
                WakeForStop(thread);
    }

  private:
    TBatchConsole& FConsole;
    lamprel::TManifestFile& FManifest;
    const std::string& FManifestName;
    bool FBroken = false; // Ended comes one at a time
};

} // namespace

int RunBatch(const BatchOptions& options, const lamprel::TRunKind& kind,
             const lamprel::TMakeEntryConverter& makeConverter, std::ostream& err,
             bool errIsTerminal) {
    lamprel::TBatchRunner runner({.jobs = options.jobs, .makeFolders = !options.outDir.empty()});
    // First, so that the manifest may go inside it.
    if (!options.outDir.empty()) {
        if (const int failed = runner.MakeFolder(options.outDir); failed != 0) {
            ReportFailure(err, options.outDir,
                          "cannot make the folder: " + lamprel::DescribeFileError(failed));
            return kCannotBegin;
        }
    }
    lamprel::TManifestFile manifest;
    // Without a name the manifest stays unopened, which Ended sees through IsOpen.
    if (!options.manifest.empty()) {
        if (const int failed = manifest.Open(options.manifest); failed != 0) {
            ReportFailure(err, options.manifest,
                          "cannot write the manifest: " + lamprel::DescribeFileError(failed));
            return kCannotBegin;
        }
    }

    const lamprel::TRunPlan plan = lamprel::PlanRun(options, kind.extension, kind.takes);
    TBatchConsole console(err, errIsTerminal, !options.quiet, plan.entries.size(), plan.byteCount);
    TConsoleListener listener(console, manifest, options.manifest);
    runner.Run(plan.entries, makeConverter, listener);
    console.Summary();
    // The signal outranks failed files: SIGINT, number 2, gives 130 even if a file failed before
    // it.
    if (const int signal = platform::StopSignal(); signal != 0) return StatusOfSignal(signal);
    return console.AnyFailed() ? 1 : 0;
}

} // namespace cli
