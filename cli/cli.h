#pragma once

#include <iosfwd>

namespace cli {

struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal; // progress is shown only on a terminal
};

// The whole command line tool: parses argv, runs the command and returns the
// exit status (0 all done, 1 a file failed, 2 a usage error).
int Run(int argc, const char* const* argv, const Streams& streams);

// The tool with its converting commands alone (decode, encode, convert and detect),
// for a program that drives no sound device and so does without the
// libraries of play and record.
int RunConverters(int argc, const char* const* argv, const Streams& streams);

} // namespace cli
