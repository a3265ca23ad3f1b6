#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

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

// Converts every file in turn with convert(input, output). A failure, raised
// as an input/output error or shown as a message by the library, is printed
// as "quendle-cli: FILE: TEXT" and the next file is tried. Returns 0 when all
// converted, 1 otherwise.
using ConvertFn = std::function<void(const std::string& input, const std::string& output)>;
int RunBatch(const BatchOptions& options, std::string_view newExtension, const ConvertFn& convert,
             std::ostream& err, bool errIsTerminal);

// Prints "quendle-cli: FILE: TEXT".
void ReportFailure(std::ostream& err, std::string_view file, std::string_view text);

} // namespace cli
