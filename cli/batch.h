#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/manifest.h"
#include "cli/plan.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/convert.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/Errors.h"
#include "platform/core/FileRef.h"

namespace platform {
class TCommitPolicy;
} // namespace platform

namespace cli {

// What every converting command shares: the input files, where their
// outputs go, and how the run goes.
struct BatchOptions {
    std::vector<std::string> files;
    std::string output; // -o: the output name, for a single input
    std::string outDir; // --out-dir: the folder for every output, made where missing
    bool quiet = false;
    unsigned jobs = 0;         // --jobs: conversions at once; 0: one per usable CPU
    bool recursive = false;    // -R: a FILE that is a folder stands for the files under it
    bool skipExisting = false; // an input whose output is at least as new is not converted
    std::string manifest;      // --manifest: where each input's line goes; "-" standard output
    bool strict = false;       // junk (no VOX data, empty input) fails instead of being read
};

// The count of CPUs this process may run on (its affinity), at least 1.
unsigned UsableCpuCount();

// "-" as a FILE reads standard input, as an output (-o -) writes standard
// output; any other name is a file's.
inline constexpr std::string_view kStandardStream = "-";
platform::TFileRef InputRef(const std::string& file);
platform::TFileRef OutputRef(const std::string& name);

// The output name of one input: -o as given, else the input's name with the
// new extension, beside it or inside --out-dir; standard input's is standard
// output.
std::string OutputNameFor(const BatchOptions& options, const std::string& input,
                          std::string_view newExtension);

// Standard error as the conversions of a run share it: whole lines, one at
// a time, and on a terminal a progress line that sums them all (files done,
// bytes per second, the time left), taken away before any other line is
// printed, and a summary line at the end.
class TBatchConsole {
  public:
    // fileCount, byteCount: of the whole run, the latter of the inputs to
    // convert.
    TBatchConsole(std::ostream& err, bool errIsTerminal, bool showProgress, std::size_t fileCount,
                  std::uintmax_t byteCount = 0);
    ~TBatchConsole();
    TBatchConsole(const TBatchConsole&) = delete;
    TBatchConsole& operator=(const TBatchConsole&) = delete;

    // "quendle-cli: FILE: TEXT"; the run will end with status 1.
    void Failure(std::string_view file, std::string_view text);
    // "quendle-cli: FILE: warning: TEXT".
    void Warning(std::string_view file, std::string_view text);
    // "quendle-cli: FILE: TEXT", saying what was done.
    void Note(std::string_view file, std::string_view text);
    // A file was handled, byteCount bytes of input.
    void Done(FileStatus status, std::uintmax_t byteCount);
    // On a terminal, after a run of more than one file: "quendle-cli: 298
    // converted, 1 skipped, 1 failed in 12.3 s".
    void Summary();
    bool AnyFailed() const;

  private:
    class Progress;
    void Print(std::string_view file, std::string_view text, bool failed);

    mutable std::mutex FLock;
    std::ostream& FErr;
    std::unique_ptr<Progress> FProgress;
    std::size_t FFileCount;
    bool FFailed = false;
};

// What a conversion tells of the file it converted (for the manifest):
// how VOX bytes were read, what the analysis hinted of their rate, and what
// was written; each where it has it.
struct ConversionFacts {
    std::optional<lamprel::TVoxReading> reading;
    lamprel::TRateHint rateHint = lamprel::TRateHint::None;
    std::optional<lamprel::TWrittenAudio> written;
};

// Converts one file: input to output, the output put in place through
// commits; returns what happened, and fills facts.
using ConvertFn = std::function<platform::TResult(
    const platform::TFileRef& input, const platform::TFileRef& output,
    platform::TCommitPolicy& commits, ConversionFacts& facts)>;
// Makes the converter of one worker of a run. Whatever a conversion changes
// (its component, the buffers that works in, codec and filter state) belongs
// to the converter made, so that workers share nothing but the console,
// which is where a converter's warnings go.
using MakeConverter = std::function<ConvertFn(TBatchConsole& console)>;

// How a command's files are taken: the extension of its outputs, and which
// of the files found under a folder are its inputs (every one where empty).
struct BatchKind {
    std::string_view newExtension;
    FoundFilter takes;
};

// Plans the run (see PlanRun), then converts every input, options.jobs at a
// time, each worker on a thread of its own taking the next input as it
// finishes one, and each output being put in place (synced, renamed, its
// folder synced) on a background thread as soon as it is finished. A
// conversion's failure is printed as "quendle-cli: FILE: TEXT" as it
// happens, and the worker goes on with the next input. An input's manifest
// line is written once its output is in place, or at its failure. A stop
// asked by a signal ends the run between blocks: the outputs in progress are
// dropped, those finished are put in place. Returns 0 when all converted, 1
// when any failed, 2 when the manifest or --out-dir cannot be made (before
// anything is converted), 128 + the signal's number when a signal stopped
// the run.
int RunBatch(const BatchOptions& options, const BatchKind& kind, const MakeConverter& makeConverter,
             std::ostream& err, bool errIsTerminal);
inline int RunBatch(const BatchOptions& options, std::string_view newExtension,
                    const MakeConverter& makeConverter, std::ostream& err, bool errIsTerminal) {
    return RunBatch(options, BatchKind{newExtension, {}}, makeConverter, err, errIsTerminal);
}

// "quendle-cli: FILE: TEXT", without a newline.
std::string ConsoleLine(std::string_view file, std::string_view text);
// Prints "quendle-cli: FILE: TEXT".
void ReportFailure(std::ostream& err, std::string_view file, std::string_view text);

// The text of a failure as the command line prints it (see the library's
// DescribeFailure), also of a raised one.
using lamprel::DescribeFailure;
std::string DescribeFailure(const platform::EInOutError& error);

} // namespace cli
