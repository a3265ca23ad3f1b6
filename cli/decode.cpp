#include <climits>
#include <optional>

#include <ostream>

#include "cli/commands.h"
#include "cli/describe.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/lamprel.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/FileIO.h"
#include "platform/core/MessageHook.h"

namespace cli {
namespace {

using lamprel::TArithmetic;
using lamprel::TNibbleOrder;
using lamprel::TVoxAnalysis;
using lamprel::TVoxKind;
using lamprel::TVoxReading;

// decode's --kind, --order and --arith: a value, or "auto" (nullopt).
template <class T> struct Choice {
    const char* name;
    std::optional<T> value;
};

constexpr Choice<TVoxKind> kDecodeKinds[] = {
    {"adpcm", TVoxKind::Adpcm}, {"pcm", TVoxKind::Pcm}, {"mulaw", TVoxKind::MuLaw},
    {"alaw", TVoxKind::ALaw},   {"auto", std::nullopt},
};
constexpr Choice<TNibbleOrder> kOrders[] = {
    {"high", TNibbleOrder::HighFirst}, {"low", TNibbleOrder::LowFirst}, {"auto", std::nullopt}};
constexpr Choice<TArithmetic> kArithmetics[] = {{"reference", TArithmetic::Reference},
                                                {"product", TArithmetic::Product},
                                                {"auto", std::nullopt}};

// play's --kind: Dialogic's two kinds, or the first-block rule.
constexpr Choice<playmodes> kKinds[] = {
    {"adpcm", VT_ADPCM}, {"pcm", VT_PCM}, {"auto", VT_EURISTIC}};

template <class T, std::size_t N> std::vector<std::string> NamesOf(const Choice<T> (&choices)[N]) {
    std::vector<std::string> names;
    for (const auto& c : choices)
        names.emplace_back(c.name);
    return names;
}

template <class T, std::size_t N>
std::optional<T> Chosen(const Choice<T> (&choices)[N], const std::string& name) {
    for (const auto& c : choices)
        if (CLI::detail::to_lower(name) == c.name) return c.value;
    return std::nullopt;
}

// The analyser contradicts a setting only when it is sure: a kind whose
// reading clearly beats the runner-up, an order whose other way clearly
// fails, an arithmetic it is not unsure of.
constexpr double kSureKindMargin = 0.1;
constexpr double kSureOrderMargin = 1.0;

// The options that would read the file as the analysis finds it, where they
// differ from how it is read; empty when nothing is plainly wrong.
std::string BetterOptions(const TVoxReading& used, const TVoxAnalysis& a) {
    if (a.kind == TVoxKind::Unknown) return {};
    if (a.kind != used.kind)
        return a.kindMargin >= kSureKindMargin ? std::string("--kind ") + lamprel::KindName(a.kind)
                                               : std::string();
    if (a.kind != TVoxKind::Adpcm) return {};
    std::string options;
    if (a.order != used.order && a.orderMargin >= kSureOrderMargin)
        options += std::string("--order ") + lamprel::OrderName(a.order);
    if (a.arithmetic != lamprel::TArithmeticFinding::Unsure &&
        a.DecodeArithmetic() != used.arithmetic)
        options += std::string(options.empty() ? "" : " ") + "--arith " +
                   lamprel::ArithmeticName(a.DecodeArithmetic());
    return options;
}

// The reading as the analyser would report it, for messages.
TVoxAnalysis AsFound(const TVoxReading& reading) {
    TVoxAnalysis a;
    a.kind = reading.kind;
    a.order = reading.order;
    a.arithmetic = reading.arithmetic == TArithmetic::Product
                       ? lamprel::TArithmeticFinding::Product
                       : lamprel::TArithmeticFinding::Reference;
    return a;
}

} // namespace

std::vector<std::string> KindNames() {
    return NamesOf(kKinds);
}

playmodes KindNamed(const std::string& name) {
    return Chosen(kKinds, name).value_or(VT_ADPCM);
}

Action AddDecodeCommand(CLI::App& app, const Streams& streams) {
    struct Options {
        BatchOptions batch;
        std::int32_t rate = 8000;
        std::string kindName = "adpcm";
        std::string orderName;
        std::string arithmeticName;
        int bits = 8;
    };
    auto options = std::make_shared<Options>();

    CLI::App* command = app.add_subcommand("decode", "Convert VOX files to WAVE files");
    command->footer(
        "Convert VOX files to WAVE files. Each FILE.vox becomes FILE.wav beside it, an existing "
        "file of that name being replaced.\n"
        "A VOX file says nothing about itself. Files made by Dialogic equipment or by Quendle "
        "decode right with the defaults. Files made by the common audio tools use the product "
        "arithmetic: decode them with --arith product, or they drift away to the rails. Some "
        "sources write the samples of each byte the other way round: --order low. Headerless "
        "G.711 takes --kind mulaw or --kind alaw. --kind auto reads each file as the detect "
        "command finds it (order and arithmetic then default to auto too) and prints what it "
        "chose on standard error, \"quendle-cli: FILE: read as ...\", unless -q; a file it "
        "cannot tell (silence only, noise, too short) is read as ADPCM or raw PCM by how smooth "
        "its first 1024 bytes are, and a WAVE file is refused.\n"
        "Whatever the options, a file that the analysis plainly finds to be something else is "
        "still decoded as asked, with a warning naming the options that would fit.");
    command
        ->add_option("-r,--rate", options->rate,
                     "Sample rate written into the WAVE header, in Hz (default 8000); a VOX "
                     "file records none")
        ->check(CLI::Range(1, INT32_MAX));
    command
        ->add_option("-k,--kind", options->kindName,
                     "How the VOX data is read: adpcm (4-bit Dialogic ADPCM, the default), pcm "
                     "(raw 8-bit unsigned samples), mulaw or alaw (G.711, written as 16-bit "
                     "samples whatever --bits says) or auto (as detect finds it)")
        ->check(CLI::IsMember(NamesOf(kDecodeKinds), CLI::ignore_case));
    command
        ->add_option("--order", options->orderName,
                     "ADPCM nibble order: high (the earlier sample in the high nibble, as "
                     "Dialogic writes, the default), low, or auto (as detect finds it)")
        ->check(CLI::IsMember(NamesOf(kOrders), CLI::ignore_case));
    command
        ->add_option("--arith", options->arithmeticName,
                     "ADPCM arithmetic: reference (Dialogic's, the default), product (the "
                     "common audio tools'), or auto (as detect finds it; reference when unsure)")
        ->check(CLI::IsMember(NamesOf(kArithmetics), CLI::ignore_case));
    command
        ->add_option("-b,--bits", options->bits,
                     "Bits per WAVE sample: 8 (unsigned, the default) or 16 (signed, keeping "
                     "the decoder's full 12-bit precision)")
        ->check(CLI::IsMember({8, 16}));
    AddBatchOptions(*command, options->batch);

    return [command, options, &streams]() -> int {
        if (!command->parsed()) return -1;
        const std::optional<TVoxKind> kind = Chosen(kDecodeKinds, options->kindName);
        // Under --kind auto, order and arithmetic left unsaid are auto too.
        const std::string autoOrDefault = kind ? "" : "auto";
        const auto orderName = options->orderName.empty() ? autoOrDefault : options->orderName;
        const auto arithmeticName =
            options->arithmeticName.empty() ? autoOrDefault : options->arithmeticName;
        const bool orderAuto = CLI::detail::to_lower(orderName) == "auto";
        const bool arithmeticAuto = CLI::detail::to_lower(arithmeticName) == "auto";
        TVoxReading asked;
        asked.kind = kind.value_or(TVoxKind::Adpcm);
        asked.order = Chosen(kOrders, orderName).value_or(TNibbleOrder::HighFirst);
        asked.arithmetic = Chosen(kArithmetics, arithmeticName).value_or(TArithmetic::Reference);
        return RunBatch(
            options->batch, ".wav",
            [&](TBatchConsole& console) -> ConvertFn {
                // Buffers of the worker's own, so that it runs beside the
                // others.
                auto own = std::make_shared<TConversionBuffers>();
                return [&, own](const platform::TFileRef& inRef, const platform::TFileRef& out,
                                platform::TCommitPolicy& commits) {
                    TConversionBuffers& buffers = *own;
                    const std::string& in = inRef.name;
                    // Opened once: everything below looks at the bytes a
                    // stream has given, which stay to be decoded.
                    platform::TInputFile input(inRef);
                    TVoxReading reading = asked;
                    if (!kind) {
                        // A WAVE file is refused, and a file with nothing to
                        // go by is read by the first-block rule, as ever.
                        playmodes classic = VT_ADPCM;
                        if (!lamprel::DetectKindOf(input, classic, buffers)) {
                            platform::ShowMessage(kNotDialogicVox);
                            return;
                        }
                        if (classic == VT_PCM) reading.kind = TVoxKind::Pcm;
                    }
                    // A WAVE file decoded as asked gets its own warning; what
                    // the analysis would make of its header is beside the
                    // point.
                    const bool wave = kind && lamprel::IsWaveHead(input.Peek(12));
                    if (wave)
                        console.Warning(in, "this is a RIFF WAVE file, not VOX data; it is "
                                            "decoded as " +
                                                options->kindName +
                                                " as asked (encode converts WAVE files to VOX)");
                    const TVoxAnalysis found =
                        wave ? TVoxAnalysis{} : lamprel::AnalyseVoxInput(input);
                    const bool adpcmFound = found.kind == TVoxKind::Adpcm;
                    if (!kind && found.kind != TVoxKind::Unknown) reading.kind = found.kind;
                    if (orderAuto && adpcmFound) reading.order = found.order;
                    if (arithmeticAuto && adpcmFound) reading.arithmetic = found.DecodeArithmetic();

                    if (!kind && !options->batch.quiet) {
                        std::string line = "read as " + DescribeReading(AsFound(reading));
                        if (found.kind == TVoxKind::Unknown)
                            line += ", by its first 1024 bytes (" + UnknownReason(found) + ")";
                        console.Note(in, line);
                    }
                    const std::string better = BetterOptions(reading, found);
                    if (!better.empty())
                        console.Warning(in, "decoded as " + DescribeReading(AsFound(reading)) +
                                                ", as asked, but it reads as " +
                                                DescribeReading(found) + ": " + better +
                                                " would fit");

                    lamprel::DecodeVoxFile(input, out, options->rate, options->bits, reading,
                                           &commits, buffers);
                };
            },
            streams.err, streams.errIsTerminal);
    };
}

} // namespace cli
