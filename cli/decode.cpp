#include <climits>

#include <sys/stat.h>

#include "cli/commands.h"
#include "components/lamprel/lamprel.h"
#include "platform/FileIO.h"

namespace cli {
namespace {

struct KindName {
    const char* name;
    playmodes kind;
};

constexpr KindName kKinds[] = {
    {"adpcm", VT_ADPCM},
    {"pcm", VT_PCM},
    {"auto", VT_EURISTIC},
};
} // namespace

bool IsWaveFile(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        return lamprel::IsWaveFile(name);
    } catch (const platform::EInOutError&) {
        return false;
    }
}

std::vector<std::string> KindNames() {
    std::vector<std::string> names;
    for (const auto& k : kKinds)
        names.emplace_back(k.name);
    return names;
}

playmodes KindNamed(const std::string& name) {
    for (const auto& k : kKinds)
        if (CLI::detail::to_lower(name) == k.name) return k.kind;
    return VT_ADPCM;
}

Action AddDecodeCommand(CLI::App& app, const Streams& streams) {
    struct Options {
        BatchOptions batch;
        std::int32_t rate = 8000;
        std::string kindName = "adpcm";
        int bits = 8;
    };
    auto options = std::make_shared<Options>();

    CLI::App* command = app.add_subcommand("decode", "Convert VOX files to WAVE files");
    command->footer(
        "Convert VOX files to WAVE files. Each FILE.vox becomes FILE.wav beside it, an existing "
        "file of that name being replaced.");
    command
        ->add_option("-r,--rate", options->rate,
                     "Sample rate written into the WAVE header, in Hz (default 8000); a VOX "
                     "file records none")
        ->check(CLI::Range(1, INT32_MAX));
    command
        ->add_option("-k,--kind", options->kindName,
                     "How the VOX data is read: adpcm (4-bit Dialogic ADPCM, the default), pcm "
                     "(raw 8-bit unsigned samples) or auto (told from each file's first 1024 "
                     "bytes, as the detect command does; a WAVE file is refused)")
        ->check(CLI::IsMember(KindNames(), CLI::ignore_case));
    command
        ->add_option("-b,--bits", options->bits,
                     "Bits per WAVE sample: 8 (unsigned, the default) or 16 (signed, keeping "
                     "the decoder's full 12-bit precision)")
        ->check(CLI::IsMember({8, 16}));
    AddBatchOptions(*command, options->batch);

    return [command, options, &streams]() -> int {
        if (!command->parsed()) return -1;
        TLamprel lamprel(nullptr);
        lamprel.VoxType = KindNamed(options->kindName);
        const bool wide = options->bits == 16;
        return RunBatch(
            options->batch, ".wav",
            [&](const std::string& in, const std::string& out, platform::TCommitPolicy& commits) {
                if (lamprel.VoxType != VT_EURISTIC && IsWaveFile(in))
                    ReportWarning(streams.err, streams.errIsTerminal, in,
                                  "this is a RIFF WAVE file, not VOX data; it is decoded as " +
                                      options->kindName +
                                      " as asked (encode converts WAVE files to VOX)");
                if (wide)
                    DecodeFile16(lamprel, in, out, options->rate, &commits);
                else
                    lamprel.DecodeFile(in, out, options->rate, &commits);
            },
            streams.err, streams.errIsTerminal);
    };
}

} // namespace cli
