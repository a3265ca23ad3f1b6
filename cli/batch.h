#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class EInOutError;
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
};

// The output name of one input: -o as given, else the input's name with the
// new extension, beside it or inside --out-dir.
std::string OutputNameFor(const BatchOptions& options, const std::string& input,
                          std::string_view newExtension);

// Why an input of a run must not be converted at all, found before anything
// is written: it is in conflict with an earlier input of the run, sharing its
// output, or its output being the other's input. Empty where it may.
std::vector<std::string> RefusedOutputs(const std::vector<std::string>& inputs,
                                        const std::vector<std::string>& outputs);

// Converts every file in turn with convert(input, output, commits), each
// output being put in place (synced, renamed, its folder synced) on
// background threads as soon as it is finished. A failure, raised as an
// input/output error or shown as a message by the library, is printed as
// "quendle-cli: FILE: TEXT" and the next file is tried. A stop asked by a
// signal ends the run between blocks: the output in progress is dropped,
// those finished are put in place. Returns 0 when all converted, 1 when any
// failed, 128 + the signal's number when a signal stopped the run.
using ConvertFn = std::function<void(const std::string& input, const std::string& output,
                                     platform::TCommitPolicy& commits)>;
int RunBatch(const BatchOptions& options, std::string_view newExtension, const ConvertFn& convert,
             std::ostream& err, bool errIsTerminal);

// Prints "quendle-cli: FILE: TEXT".
void ReportFailure(std::ostream& err, std::string_view file, std::string_view text);
// Prints "quendle-cli: FILE: warning: TEXT", in place of a progress line that
// a terminal may show.
void ReportWarning(std::ostream& err, bool errIsTerminal, std::string_view file,
                   std::string_view text);

// The text of a failed file operation as the command line prints it: the
// output named when the output failed, and what the code means where its
// text says too little ("cannot write out.wav: Disk full (file too large)").
std::string DescribeFailure(const platform::EInOutError& error);

} // namespace cli
