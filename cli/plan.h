#pragma once

// A run planned before anything is written: which files are its inputs (the
// FILEs named, and under -R the files of the folders named), where each
// output goes, and which inputs must not be converted, or need not be.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct BatchOptions;

struct PlannedInput {
    std::string input{};  // as named ("-" too), or a folder's name joined with the path below it
    std::string output{}; // empty for a folder that could not be read
    // Why it is not converted, found before the run ("not converted: ..."),
    // for a folder that could not be read; empty where it is.
    std::string refusal{};
    std::uintmax_t byteCount = 0; // its size; 0 for standard input
    // --skip-existing: its output exists and is at least as new.
    bool skip = false;
};

struct RunPlan {
    std::vector<PlannedInput> inputs;
    std::uintmax_t byteCount = 0; // of the inputs to convert
};

// Whether a file found under a folder is an input of the run (encode takes
// only WAVE files); every file is where it is empty.
using FoundFilter = std::function<bool(const std::string& file)>;

// Plans a run. Of two inputs in conflict (sharing an output, or one's output
// being the other's input) the later is refused, as is a file named twice.
// Under a folder the outputs of the run itself are not inputs: what lies in
// --out-dir, and a file that would be its own output (the WAVE file that an
// earlier run decoded beside its VOX file). With --out-dir, a folder's files
// go into the same tree of folders under it, as they lie below the folder
// named.
RunPlan PlanRun(const BatchOptions& options, std::string_view newExtension,
                const FoundFilter& takes);

} // namespace cli
