#pragma once

#include <functional>
#include <memory>
#include <span>

#include <CLI/CLI.hpp>

#include "cli/batch.h"
#include "cli/cli.h"
#include "components/lamprel/voxreading.h"

namespace cli {

// Each command adds its subcommand to the app and gives back what runs once
// the command line has been parsed.
using Action = std::function<int()>;
using AddCommand = Action (*)(CLI::App& app, const Streams& streams);

// Parses argv for the given commands, in the order they appear in the help.
int RunCommands(int argc, const char* const* argv, const Streams& streams,
                std::span<const AddCommand> commands);

Action AddDecodeCommand(CLI::App& app, const Streams& streams);
Action AddEncodeCommand(CLI::App& app, const Streams& streams);
Action AddConvertCommand(CLI::App& app, const Streams& streams);
Action AddDetectCommand(CLI::App& app, const Streams& streams);
Action AddPlayCommand(CLI::App& app, const Streams& streams);
Action AddRecordCommand(CLI::App& app, const Streams& streams);

// --device, for the commands that open a sound device.
void AddDeviceOption(CLI::App& command, std::string& device);
// What runs a device command once it was parsed: run(), with an input/output
// error reported against file and status 1.
Action DeviceAction(const CLI::App& command, const std::string& file, std::function<int()> run,
                    const Streams& streams);

// --kind: adpcm, pcm, mulaw, alaw or auto, in any case, and what it asks,
// the order and arithmetic left as decode leaves them unsaid.
std::vector<std::string> KindNames();
lamprel::TReadingRequest KindRequest(const std::string& kindName);

// -o, --out-dir, -q, -j and the FILE list, shared by the converting commands.
void AddBatchOptions(CLI::App& command, BatchOptions& options);

} // namespace cli
