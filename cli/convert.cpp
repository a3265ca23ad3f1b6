/*
 * Adds the convert command, which turns audio and VOX files into a chosen telephone format.
 * AddConvertCommand binds each option to a field of one shared Options object, checks the numbers
 * against the library's own bounds and returns an action. When the command line named convert, the
 * action copies the fields into a conversion request and hands RunBatch the output extension and a
 * maker of converters; the conversion itself is the library's work.
 */
#include "cli/commands.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/entryconverters.h"
#include "components/lamprel/names.h"

namespace cli {
namespace {

// A number the library takes for option, one it refuses refused in the
// library's words (those of the C interface and the Python package).
CLI::Validator Bounded(const char* option, const char* typeName) {
    // The range as the help shows it, taken from the library's table so that the two agree. It
    // stays empty if the table has no entry for the option.
    std::string description;
    for (const lamprel::TOptionBounds& bounds : lamprel::ConvertOptionBounds())
        if (std::string_view(option) == bounds.option)
            description = std::string(typeName) + " in [" + CLI::detail::to_string(bounds.lowest) +
                          " - " + CLI::detail::to_string(bounds.highest) + "]";
    // An empty result means accepted, and anything else is the message printed. The pointer in
    // option is kept until the parse, so it must point to text that lasts, as the literals passed
    // below do.
    return CLI::Validator(
        [option](std::string& text) {
            double value = 0;
            // What is no number is left to the option's own type to refuse.
            if (!CLI::detail::lexical_cast(text, value)) return std::string();
            return lamprel::OutOfBounds(option, value).value_or(std::string());
        },
        description);
}

} // namespace

Action AddConvertCommand(CLI::App& app, const Streams& streams) {
    struct Options {
        BatchOptions batch;
        std::string formatName;
        std::string arithmeticName = "reference";
        // Stays 0 without --rate and goes into the request as 0, unlike inRate, which starts at a
        // real rate.
        std::uint32_t rate = 0;
        std::uint32_t inRate = lamprel::kDefaultRate;
        // Optional because 0 is a level one can ask for and so cannot mean unset.
        std::optional<double> level;
        bool trim = false;
        std::uint32_t padMs = 200;
        bool telephone = false;
        bool verbose = false;
    };
    // Shared, because the parser holds references to the fields after this function has returned:
    // the copy of the pointer in the action keeps them alive through the parse and the run.
    auto options = std::make_shared<Options>();

    CLI::App* command =
        app.add_subcommand("convert", "Convert any audio file into a telephone format");
    // Must come before AddBatchOptions, which appends to the footer; set later, this would replace
    // the shared text.
    command->footer(
        "Convert audio files into the exact format telephone equipment takes, at a set rate "
        "and, on request, at a set speech level with the silence at either end trimmed. Each "
        "FILE becomes FILE.vox or FILE.wav beside it, as the format says, an existing file of "
        "that name being replaced.\n"
        "A FILE is read as audio when its first bytes name a container (RIFF WAVE, RF64, "
        "Wave64, AIFF, FLAC, Ogg Vorbis or Opus, CAF, an ID3 tag) or its name ends in .mp3: "
        "WAVE through Quendle's own reader, everything else through libsndfile. Any other "
        "FILE is VOX, read as decode --kind auto reads it, at the rate --in-rate names. Every "
        "channel is mixed into one.\n"
        "The steps run in this order whatever the options' order: decode, mix, rate change, "
        "band filter, level measurement, trim, gain, encode. The active speech level is "
        "measured as ITU-T P.56 method B does; the gain never lets the output clip: where it "
        "would, the peak is held at -1 dBFS and a warning gives the level reached. A file "
        "that is silent throughout is converted whole, with a warning. With nothing to change "
        "(no --level, --trim or --telephone, and the rate as it is), --to vox of a WAVE file "
        "gives the bytes encode writes, and --to wav8 or wav of a VOX file those of decode "
        "--kind auto with --bits 8 or 16.");
    // Required, so the request's own default format is not relied on. Case is ignored: VOX is
    // accepted and stored as vox, the spelling in the list.
    command
        ->add_option("-t,--to", options->formatName,
                     "Output format: vox (Dialogic ADPCM), vox-pcm (8-bit unsigned), vox-mulaw, "
                     "vox-alaw (headerless G.711), wav (16-bit), wav8 (8-bit unsigned), "
                     "wav-mulaw or wav-alaw (WAVE format tags 7 and 6 with a fact chunk)")
        ->required()
        ->check(CLI::IsMember(lamprel::OutputFormatNames(), CLI::ignore_case));
    command
        ->add_option("-r,--rate", options->rate,
                     "The output's rate in Hz (default 8000; a VOX input keeps its --in-rate); "
                     "other rates are changed with libsoxr")
        ->check(Bounded("--rate", "UINT"));
    command
        ->add_option("--in-rate", options->inRate,
                     "The rate a VOX input was recorded at, in Hz (default 8000)")
        ->check(Bounded("--in-rate", "UINT"));
    command
        ->add_option("-l,--level", options->level,
                     "Set the active speech level to DB dBov (ITU-T P.56), -60 to 0; "
                     "telephone networks plan for -26")
        ->type_name("DB")
        ->check(Bounded("--level", "FLOAT"));
    command->add_flag("--trim", options->trim,
                      "Remove the silence before the first and after the last active speech");
    command
        ->add_option("--pad", options->padMs,
                     "Silence kept at each end by --trim, in milliseconds (default 200)")
        ->type_name("MS")
        ->check(Bounded("--pad", "UINT"));
    command->add_flag("--telephone", options->telephone,
                      "Filter to the telephone band, 300-3400 Hz, its upper edge at 0.45 times "
                      "the rate below 8000 Hz (steep and linear-phase: the timing stays; -v "
                      "says which band)");
    command
        ->add_option("--arith", options->arithmeticName,
                     "ADPCM arithmetic of --to vox: reference (Dialogic's, the default) or "
                     "product (the common audio tools')")
        ->check(CLI::IsMember(lamprel::NamesOf(lamprel::ArithmeticNames()), CLI::ignore_case));
    command->add_flag("-v,--verbose", options->verbose,
                      "Print each file's active speech level before and after, and the band of "
                      "--telephone");
    AddBatchOptions(*command, options->batch);

    return [command, options, &streams]() -> int {
        // Tells RunParsed to go on to the next action; without it this one would run whichever
        // command was given.
        if (!command->parsed()) return -1;
        lamprel::TConvertRequest convert;
        // IsMember has already refused unknown names, so the fallback to the request's default is
        // not reached as long as both lists of names agree.
        convert.format = lamprel::OutputFormatNamed(options->formatName).value_or(convert.format);
        convert.arithmetic =
            lamprel::ArithmeticNamed(options->arithmeticName).value_or(convert.arithmetic);
        convert.rate = options->rate;
        convert.voxRate = options->inRate;
        convert.levelDb = options->level;
        convert.trim = options->trim;
        convert.padMs = options->padMs;
        convert.telephone = options->telephone;
        // --strict is read with the shared batch options, but it is the conversion that acts on
        // it, so it is carried over into the request.
        convert.strict = options->batch.strict;
        // Only the manifest tells the rate hint.
        convert.rateHint = !options->batch.manifest.empty();
        // The extension names the outputs when the run is planned: prompt.flac with --to vox
        // becomes prompt.vox. quiet counts twice, in the batch options for the progress line and
        // here for the converters.
        return RunBatch(options->batch, {lamprel::InfoOf(convert.format).extension},
                        lamprel::ConvertEntries({convert, options->batch.quiet, options->verbose}),
                        streams.err, streams.errIsTerminal);
    };
}

} // namespace cli
