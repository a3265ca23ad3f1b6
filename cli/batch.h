#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Errors.h"
#include "platform/core/FileRef.h"

namespace platform {
class TCommitPolicy;
} // namespace platform

namespace cli {

// What every converting command shares: the input files and where their
// outputs go.
struct BatchOptions {
    std::vector<std::string> files;
    std::string output; // -o: the output name, for a single input
    std::string outDir; // --out-dir: the folder for every output
    bool quiet = false;
    unsigned jobs = 0; // --jobs: conversions at once; 0: one per usable CPU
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

// Why an input of a run must not be converted at all, found before anything
// is written: it is in conflict with an earlier input of the run, sharing its
// output, or its output being the other's input. Empty where it may.
std::vector<std::string> RefusedOutputs(const std::vector<std::string>& inputs,
                                        const std::vector<std::string>& outputs);

// Standard error as the conversions of a run share it: whole lines, one at
// a time, and on a terminal a progress line that sums them all, taken away
// before any other line is printed.
class TBatchConsole {
  public:
    TBatchConsole(std::ostream& err, bool errIsTerminal, bool showProgress, std::size_t fileCount);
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
    void Done(std::uintmax_t byteCount);
    bool AnyFailed() const;

  private:
    class Progress;
    void Print(std::string_view file, std::string_view text, bool failed);

    mutable std::mutex FLock;
    std::ostream& FErr;
    std::unique_ptr<Progress> FProgress;
    bool FFailed = false;
};

// Converts one file: input to output, the output put in place through
// commits; returns what happened.
using ConvertFn = std::function<platform::TResult(const platform::TFileRef& input,
                                                  const platform::TFileRef& output,
                                                  platform::TCommitPolicy& commits)>;
// Makes the converter of one worker of a run. Whatever a conversion changes
// (its component, the buffers that works in, codec and filter state) belongs
// to the converter made, so that workers share nothing but the console,
// which is where a converter's warnings go.
using MakeConverter = std::function<ConvertFn(TBatchConsole& console)>;

// Converts every file, options.jobs at a time, each worker on a thread of
// its own taking the next file as it finishes one, and each output being put
// in place (synced, renamed, its folder synced) on background threads as soon
// as it is finished. A conversion's failure is printed as
// "quendle-cli: FILE: TEXT" as it happens, and the worker goes on with the
// next file. A stop asked by a
// signal ends the run between blocks: the outputs in progress are dropped,
// those finished are put in place. Returns 0 when all converted, 1 when any
// failed, 128 + the signal's number when a signal stopped the run.
int RunBatch(const BatchOptions& options, std::string_view newExtension,
             const MakeConverter& makeConverter, std::ostream& err, bool errIsTerminal);

// Prints "quendle-cli: FILE: TEXT".
void ReportFailure(std::ostream& err, std::string_view file, std::string_view text);

// The text of a failure as the command line prints it: for a file
// operation, the output named when the output failed, and what the code
// means where its text says too little ("cannot write out.wav: Disk full
// (file too large)"); for a refusal, its text and why ("Could not open: File
// not found").
std::string DescribeFailure(const platform::TResult& result);
std::string DescribeFailure(const platform::EInOutError& error);

} // namespace cli
