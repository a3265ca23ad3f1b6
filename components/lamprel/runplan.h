#pragma once

// A run planned before anything is written: which files are its inputs (the
// files named, and with recursive the files of the folders named), where each
// output goes, and which inputs must not be converted, or need not be. The
// command line plans every batch with it; the C interface and the Python
// package hand the same plan to callers that run it elsewhere (in pieces on
// a cluster, say).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/FileRef.h"

namespace lamprel {

// "-" as a file named reads standard input, as an output writes standard
// output; any other name is a file's.
inline constexpr std::string_view kStandardStream = "-";
platform::TFileRef InputRef(const std::string& file);
platform::TFileRef OutputRef(const std::string& name);

// What a run is asked to take and where its outputs go.
struct TRunRequest {
    std::vector<std::string> files;
    std::string output;        // the output name, for a single input; empty: derived
    std::string outDir;        // the folder for every output; empty: beside the input
    bool recursive = false;    // a file that is a folder stands for the files under it
    bool skipExisting = false; // an input whose output is at least as new is not converted
    std::string manifest;      // the run's manifest, which is no input; "-" standard output
};

struct TPlannedEntry {
    std::string input{};  // as named ("-" too), or a folder's name joined with the path below it
    std::string output{}; // empty for a folder that could not be read
    // Why it is not converted, found before the run ("not converted: ...",
    // "cannot read the folder: ...", "is a folder (...)").
    std::optional<std::string> refusal{};
    std::uintmax_t byteCount = 0; // its size; 0 for standard input
    // skipExisting: its output exists and is at least as new.
    bool skip = false;
};

struct TRunPlan {
    std::vector<TPlannedEntry> entries;
    std::uintmax_t byteCount = 0; // of the inputs to convert
};

// Whether a file found under a folder is an input of the run (encode takes
// only WAVE files); every file is where it is empty.
using TFoundFilter = std::function<bool(const std::string& file)>;

// The extension of a command's outputs, and which files found under a
// folder it takes.
struct TRunKind {
    std::string extension; // with its dot
    TFoundFilter takes{};
};
// Of "decode" (".wav"), "encode" (".vox", WAVE files only) and "convert"
// (the extension of the format that to names, as --to names it); false for
// a command that is none of these or a format that is none.
bool RunKindOf(std::string_view command, std::string_view to, TRunKind& kind);

// The output name of one input: output as given, else the input's name with
// the new extension, beside it or inside outDir; standard input's is
// standard output.
std::string OutputNameFor(const TRunRequest& request, const std::string& input,
                          std::string_view newExtension);

// Plans a run. Of two inputs in conflict (sharing an output, or one's output
// being the other's input) the later is refused, as is a file named twice.
// Under a folder the outputs of the run itself are not inputs: what lies in
// outDir, and a file that would be its own output (the WAVE file that an
// earlier run decoded beside its VOX file). With outDir, a folder's files go
// into the same tree of folders under it, as they lie below the folder named.
// A folder named without recursive is refused (FolderNamedRefusal), one
// that cannot be read is an entry refused. Looks at the file system only.
TRunPlan PlanRun(const TRunRequest& request, std::string_view newExtension,
                 const TFoundFilter& takes = {});

// A run whose inputs are no files but names, each input its own however
// it is named (files in memory, a page's), every output beside its input
// with the new extension: the inputs in conflict refused as PlanRun refuses
// them, by name alone. Converting one onto itself replaces nothing there,
// and is no conflict. Looks at nothing.
TRunPlan PlanNames(const std::vector<std::string>& names, std::string_view newExtension);

// The refusal of a folder named without recursive: "is a folder (use -R to
// VERB the files under it)".
std::string FolderNamedRefusal(std::string_view verb);

// The inputs of a command that writes nothing (detect): each file named,
// and with recursive each file under a folder named, walked as PlanRun
// walks it, in that order. A folder that cannot be read, or one named
// without recursive, is refused with its text.
struct TInputWalk {
    std::function<void(const std::string& file)> found;
    std::function<void(const std::string& path, const std::string& refusal)> refused;
};
void WalkInputs(const std::vector<std::string>& files, bool recursive, std::string_view verb,
                const TInputWalk& walk);

} // namespace lamprel
