// The whole tool: the converting commands, and play and record with their
// sound devices.

#include "cli/cli.h"
#include "cli/commands.h"

namespace cli {

int Run(int argc, const char* const* argv, const Streams& streams) {
    const AddCommand commands[]{AddDecodeCommand,  AddEncodeCommand, AddConvertCommand,
                                AddDetectCommand,  AddPlayCommand,   AddRecordCommand};
    return RunCommands(argc, argv, streams, commands);
}

} // namespace cli
