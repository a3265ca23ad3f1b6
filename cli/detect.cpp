#include <ostream>

#include "cli/commands.h"
#include "cli/signals.h"
#include "components/lamprel/lamprel.h"
#include "platform/FileIO.h"
#include "platform/Stop.h"

namespace cli {

Action AddDetectCommand(CLI::App& app, const Streams& streams) {
    auto files = std::make_shared<std::vector<std::string>>();

    CLI::App* command =
        app.add_subcommand("detect", "Tell whether VOX files hold ADPCM or raw PCM");
    command->footer(
        "Print \"FILE: ADPCM\" or \"FILE: PCM\" for each FILE, judged from its first 1024 "
        "bytes: raw PCM moves little from one byte to the next, ADPCM codes jump about. A "
        "shorter file counts as ADPCM. A WAVE file is no VOX file and fails. This is the guess "
        "that decode --kind auto makes.");
    command->add_option("FILE", *files, "VOX files")->required();

    return [command, files, &streams]() -> int {
        if (!command->parsed()) return -1;
        const TLamprel lamprel(nullptr);
        int status = 0;
        for (const auto& file : *files) {
            if (platform::StopSignal() != 0) return StatusOfSignal(platform::StopSignal());
            try {
                playmodes kind = VT_ADPCM;
                if (lamprel.DetectKind(file, kind)) {
                    streams.out << file << ": " << (kind == VT_PCM ? "PCM" : "ADPCM") << '\n';
                    continue;
                }
                ReportFailure(streams.err, file, kNotDialogicVox);
            } catch (const platform::EInOutError& e) {
                ReportFailure(streams.err, file, e.what());
            }
            status = 1;
        }
        return status;
    };
}

} // namespace cli
