/*
 * Sets up the encode command, which turns WAVE files into VOX files of 4-bit ADPCM. The options
 * are bound to a shared object before parsing; the returned action reads them afterwards and
 * passes the arithmetic, the rate and the batch settings on to RunBatch.
 */
#include "cli/commands.h"
#include "components/lamprel/entryconverters.h"
#include "components/lamprel/names.h"

namespace cli {

Action AddEncodeCommand(CLI::App& app, const Streams& streams) {
    struct Options {
        BatchOptions batch;
        // Zero means that --rate was not given and the samples keep the WAVE file's own rate.
        std::uint32_t rate = 0;
        std::string arithmeticName = "reference";
    };
    auto options = std::make_shared<Options>();

    CLI::App* command = app.add_subcommand("encode", "Convert WAVE files to VOX files");
    command->footer(
        "Convert WAVE files to VOX files of 4-bit Dialogic ADPCM. Each FILE.wav becomes FILE.vox "
        "beside it, an existing file of that name being replaced. 8-bit unsigned mono samples "
        "are encoded as they stand; 16-, 24- and 32-bit PCM, float, mu-law and A-law are mixed "
        "to mono at the encoder's full 12-bit precision. Only the data chunk is encoded. A VOX "
        "file records no rate: without --rate the samples keep the WAVE file's rate, and a "
        "rate other than 6000 or 8000 Hz is warned about.\n"
        "Dialogic equipment and Quendle decode with the reference arithmetic, the common audio "
        "tools with the product one; a file decoded with the other drifts away to the rails. "
        "--arith product writes VOX for those tools.");
    // The range is tested on typed values only, so the default of 0 stands while a typed 0 is
    // turned away.
    command
        ->add_option("-r,--rate", options->rate,
                     "Resample to this rate in Hz first (high-quality libsoxr), e.g. 8000 or "
                     "6000; a file already at it is encoded as it stands")
        ->check(CLI::Range(1000, 384000));
    // Unlike decode, this offers no auto: the encoder needs a definite arithmetic, as there is no
    // VOX data yet to judge by.
    command
        ->add_option("--arith", options->arithmeticName,
                     "ADPCM arithmetic: reference (Dialogic's, the default) or product (the "
                     "common audio tools')")
        ->check(CLI::IsMember(lamprel::NamesOf(lamprel::ArithmeticNames()), CLI::ignore_case));
    AddBatchOptions(*command, options->batch);

    return [command, options, &streams]() -> int {
        if (!command->parsed()) return -1;
        const lamprel::TArithmetic arithmetic =
            lamprel::ArithmeticNamed(options->arithmeticName).value_or(lamprel::TArithmetic::Reference);
        lamprel::TRunKind kind;
        // kind is filled in through the last argument, so this call has to come before RunBatch.
        lamprel::RunKindOf("encode", {}, kind);
        return RunBatch(options->batch, kind,
                        lamprel::EncodeEntries({arithmetic, options->rate, options->batch.strict}),
                        streams.err, streams.errIsTerminal);
    };
}

} // namespace cli
