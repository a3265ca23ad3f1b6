#pragma once

// The batch runner: converts the entries of a planned run (see runplan.h) on
// threads of its own, each with a converter of its own, each output being put
// in place by background commits as soon as it is finished, and tells a
// listener what became of every entry, with its manifest line. It prints
// nothing: quendle-cli's console is one listener, the C interface's and the
// Python package's callers another.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "components/lamprel/runplan.h"
#include "components/lamprel/runrecord.h"
#include "platform/core/Commit.h"
#include "platform/core/Errors.h"
#include "platform/core/FileRef.h"

namespace lamprel {

class TRunListener;

// What a conversion tells of its entry: notes (what was done: "read as
// ...") and warnings (what may be wrong), each passed on to the listener as
// it comes, and what the manifest line gives of it.
class TEntryReport {
  public:
    TEntryReport(std::string file, TRunListener& listener)
        : FFile(std::move(file)), FListener(listener) {}
    void Note(std::string_view text);
    void Warning(std::string_view text);

    const std::string& File() const { return FFile; }
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
    // How VOX bytes were read, what the analysis hinted of their rate, and
    // what was written; each where the conversion has it.
    std::optional<TVoxReading> reading;
    TRateHint rateHint = TRateHint::None;
    std::optional<TWrittenAudio> written;

  private:
    std::string FFile;
    TRunListener& FListener;
};

// Converts one entry: input to output, the output put in place through
// commits; returns what happened, and fills report.
using TEntryConverter = std::function<platform::TResult(
    const platform::TFileRef& input, const platform::TFileRef& output,
    platform::TCommitPolicy& commits, TEntryReport& report)>;
// Makes the converter of one worker of a run. Whatever a conversion changes
// (the buffers it works in, codec and filter state) belongs to the converter
// made, so that workers share nothing.
using TMakeEntryConverter = std::function<TEntryConverter()>;

// What became of one entry.
struct TEntryOutcome {
    std::size_t index = 0; // in the entries run
    TRunRecord record{};   // with its error line and warnings
    // Of one that failed, the text printed after "FILE: ".
    std::optional<std::string> failure{};
    std::vector<std::string> notes{};
    std::uintmax_t byteCount = 0;
    std::string manifestLine{}; // ManifestLine(record)
};

// Hears a run. Each call may come from any of the run's threads; Ended comes
// one at a time.
class TRunListener {
  public:
    virtual ~TRunListener() = default;
    // A conversion's note or warning about file, as it comes.
    virtual void Note(const std::string& /*file*/, std::string_view /*text*/) {}
    virtual void Warning(const std::string& /*file*/, std::string_view /*text*/) {}
    // An entry ended: converted with its output in place, skipped, or failed.
    // A stop asked by a signal drops the entries in progress, which do not
    // end. Returns false to break the run off: no entry begins after it.
    virtual bool Ended(const TEntryOutcome& /*outcome*/) { return true; }
    // An output that could not be put in place and belongs to no entry (none
    // should).
    virtual void Failed(const std::string& /*output*/, std::string_view /*text*/) {}
    // On the calling thread: start() starts the workers (a caller that takes
    // signals keeps them from the workers here), and while they run, waiting
    // is called every few milliseconds.
    virtual void StartWorkers(const std::function<void()>& start) { start(); }
    virtual void Waiting(std::span<std::thread> /*workers*/) {}
};

// The record of a planned entry as the runner begins it: its input and
// output named as the run names them.
TRunRecord RecordOf(const TPlannedEntry& planned);

// The count of CPUs this process may run on (its affinity), at least 1.
unsigned UsableCpuCount();

struct TBatchSettings {
    unsigned jobs = 0; // conversions at once; 0: one per usable CPU
    // Whether an output's folder is made where it is missing (an outDir
    // tree), each one made synced with the outputs.
    bool makeFolders = false;
};

class TBatchRunner {
  public:
    explicit TBatchRunner(TBatchSettings settings) : FSettings(settings), FFolders(FCommits) {}
    // Waits for every output.
    ~TBatchRunner() = default;
    TBatchRunner(const TBatchRunner&) = delete;
    TBatchRunner& operator=(const TBatchRunner&) = delete;

    // Makes folder and its missing parents, their entries synced with the
    // outputs; returns 0 or the Linux error.
    int MakeFolder(const std::string& folder) { return FFolders.Make(folder); }

    // Converts the entries, settings.jobs at a time, each worker on a thread
    // of its own taking the next entry as it finishes one; refused and
    // skipped entries end at once. A conversion's failure ends its entry,
    // and the worker goes on with the next. An entry ends once its output is
    // in place (synced, renamed, its folder synced), or at its failure. A
    // stop asked by a signal ends the run between blocks: the outputs in
    // progress are dropped, those finished are put in place. Returns once
    // every output is in place.
    void Run(std::span<const TPlannedEntry> entries, const TMakeEntryConverter& makeConverter,
             TRunListener& listener);

  private:
    // The folders of an outDir tree, made as outputs need them.
    class TFolders {
      public:
        explicit TFolders(platform::TBackgroundCommits& commits) : FCommits(commits) {}
        int Make(const std::string& folder);

      private:
        platform::TBackgroundCommits& FCommits;
        std::mutex FLock;
        std::set<std::string> FMade;
    };

    TBatchSettings FSettings;
    platform::TBackgroundCommits FCommits;
    TFolders FFolders;
};

} // namespace lamprel
