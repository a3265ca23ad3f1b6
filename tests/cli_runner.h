#pragma once

// Runs quendle-cli in this process and keeps what it printed.

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace testutil {

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

// The tool's entry: cli::RunConverters, or cli::Run, which has play and
// record too.
using CliEntry = int (*)(int argc, const char* const* argv, const cli::Streams& streams);

inline CliResult RunCli(std::vector<std::string> args, CliEntry run = cli::RunConverters) {
    // As a program started from a terminal has them, whatever the test
    // runner was given: a stop signal ignored at the start stays ignored.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
    args.insert(args.begin(), "quendle-cli");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = run(static_cast<int>(argv.size()), argv.data(), {out, err, false});
    return {status, out.str(), err.str()};
}

} // namespace testutil
