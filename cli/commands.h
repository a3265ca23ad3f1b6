#pragma once

#include <functional>
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/batch.h"
#include "cli/cli.h"

namespace cli {

// Each command adds its subcommand to the app and gives back what runs once
// the command line has been parsed.
using Action = std::function<int()>;

Action AddDecodeCommand(CLI::App& app, const Streams& streams);
Action AddEncodeCommand(CLI::App& app, const Streams& streams);
Action AddDetectCommand(CLI::App& app, const Streams& streams);

// -o, --out-dir, -q and the FILE list, shared by the converting commands.
void AddBatchOptions(CLI::App& command, BatchOptions& options);

} // namespace cli
