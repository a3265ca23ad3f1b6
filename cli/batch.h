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

#include "components/lamprel/batchrun.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/runplan.h"
#include "components/lamprel/runrecord.h"
#include "platform/core/Errors.h"

namespace cli {

// What every converting command shares: the input files and where their
// outputs go (the run's plan: -o, --out-dir, -R, --skip-existing,
// --manifest), and how the run goes.
struct BatchOptions : lamprel::TRunRequest {
    bool quiet = false;
    unsigned jobs = 0;   // --jobs: conversions at once; 0: one per usable CPU
    bool strict = false; // junk (no VOX data, empty input) fails instead of being read
};

using lamprel::InputRef;
using lamprel::kStandardStream;
using lamprel::UsableCpuCount;
using FileStatus = lamprel::TFileStatus;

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

// Plans the run (see lamprel::PlanRun), then converts every input with the
// library's batch runner (see lamprel::TBatchRunner), its console the
// listener: a conversion's failure is printed as "quendle-cli: FILE: TEXT"
// as it happens, its warnings too, its notes unless -q, and an input's
// manifest line is written once its output is in place, or at its failure;
// a manifest that can no longer be written breaks the run off. Returns 0
// when all converted, 1 when any failed, 2 when the manifest or --out-dir
// cannot be made (before anything is converted), 128 + the signal's number
// when a signal stopped the run.
int RunBatch(const BatchOptions& options, const lamprel::TRunKind& kind,
             const lamprel::TMakeEntryConverter& makeConverter, std::ostream& err,
             bool errIsTerminal);

using lamprel::ConsoleLine;
// Prints "quendle-cli: FILE: TEXT".
void ReportFailure(std::ostream& err, std::string_view file, std::string_view text);

// The text of a failure as the command line prints it (see the library's
// DescribeFailure), also of a raised one.
using lamprel::DescribeFailure;
std::string DescribeFailure(const platform::EInOutError& error);

} // namespace cli
