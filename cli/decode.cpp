/*
 * Sets up the decode command, which turns VOX files into WAVE files, and the words that its
 * reading options take. AddDecodeCommand runs before parsing: it ties the options to one shared
 * object and returns an action to be called after parsing. That action turns the option texts into
 * a reading request, settles whether the analysis must look at a reading already given, and hands
 * the batch to RunBatch with the library's decoder. KindNames and KindRequest lend the same words
 * and defaults to other commands, so that a kind means the same there as here.
 */
#include <climits>
#include <optional>

#include "cli/commands.h"
#include "components/lamprel/entryconverters.h"
#include "components/lamprel/names.h"
#include "components/lamprel/voxreading.h"

namespace cli {
namespace {

using lamprel::TArithmetic;
using lamprel::TNibbleOrder;
using lamprel::TVoxKind;

// decode's --kind, --order and --arith: a name of the library's, or "auto".
template <class T> std::vector<std::string> NamesAndAuto(std::span<const lamprel::TNamed<T>> table) {
    std::vector<std::string> names = lamprel::NamesOf(table);
    names.emplace_back("auto");
    return names;
}

// What --kind, --order and --arith ask. Under --kind auto, order and
// arithmetic left unsaid are auto too; under a kind given, high first and
// reference.
lamprel::TReadingRequest ReadingRequest(const std::string& kindName, const std::string& orderName,
                                        const std::string& arithmeticName) {
    lamprel::TReadingRequest request;
    // The kind has to be set first, since the two fields below test it. A field without a value
    // leaves that point to the analysis.
    request.kind = lamprel::KindNamed(kindName);
    // An empty text means the option was left out, which is not the same as a typed auto. Kind
    // adpcm with no order gives high first, kind adpcm with order auto leaves the order open, and
    // kind auto with order low fixes the order while the kind stays open.
    request.order = !orderName.empty() ? lamprel::OrderNamed(orderName)
                    : request.kind     ? std::optional(TNibbleOrder::HighFirst)
                                       : std::nullopt;
    request.arithmetic = !arithmeticName.empty() ? lamprel::ArithmeticNamed(arithmeticName)
                         : request.kind          ? std::optional(TArithmetic::Reference)
                                                 : std::nullopt;
    return request;
}

} // namespace

std::vector<std::string> KindNames() {
    return NamesAndAuto(lamprel::KindNames());
}

// The two empty texts bring in the rule for options left unsaid: adpcm yields high first and
// reference, auto leaves all three open. checkGiven keeps its default here, so a caller that wants
// another value sets it afterwards, as play does.
lamprel::TReadingRequest KindRequest(const std::string& kindName) {
    return ReadingRequest(kindName, {}, {});
}

Action AddDecodeCommand(CLI::App& app, const Streams& streams) {
    struct Options {
        BatchOptions batch;
        std::int32_t rate = 8000;
        std::string kindName = "adpcm";
        // Empty by default, unlike kindName, so that ReadingRequest can tell an option left out
        // from one typed.
        std::string orderName;
        std::string arithmeticName;
        int bits = 8;
    };
    // The parser writes into these fields by reference after this function has returned, and the
    // action reads them later still. The action's copy of the pointer keeps them alive that long.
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
        "its first 1024 bytes are, with a warning that -q keeps, and a WAVE file is refused.\n"
        "Whatever the options, a file that the analysis plainly finds to be something else is "
        "still decoded as asked, with a warning naming the options that would fit.");
    command
        ->add_option("-r,--rate", options->rate,
                     "Sample rate written into the WAVE header, in Hz (default 8000); a VOX "
                     "file records none")
        ->check(CLI::Range(1, INT32_MAX));
    // ignore_case lets ADPCM pass for adpcm, but check only tests the text and does not rewrite
    // it, so ReadingRequest receives the spelling as typed. The same holds for --order and
    // --arith.
    command
        ->add_option("-k,--kind", options->kindName,
                     "How the VOX data is read: adpcm (4-bit Dialogic ADPCM, the default), pcm "
                     "(raw 8-bit unsigned samples), mulaw or alaw (G.711, written as 16-bit "
                     "samples whatever --bits says) or auto (as detect finds it)")
        ->check(CLI::IsMember(KindNames(), CLI::ignore_case));
    command
        ->add_option("--order", options->orderName,
                     "ADPCM nibble order: high (the earlier sample in the high nibble, as "
                     "Dialogic writes, the default), low, or auto (as detect finds it)")
        ->check(CLI::IsMember(NamesAndAuto(lamprel::OrderNames()), CLI::ignore_case));
    command
        ->add_option("--arith", options->arithmeticName,
                     "ADPCM arithmetic: reference (Dialogic's, the default), product (the "
                     "common audio tools'), or auto (as detect finds it; reference when unsure)")
        ->check(CLI::IsMember(NamesAndAuto(lamprel::ArithmeticNames()), CLI::ignore_case));
    command
        ->add_option("-b,--bits", options->bits,
                     "Bits per WAVE sample: 8 (unsigned, the default) or 16 (signed, keeping "
                     "the decoder's full 12-bit precision)")
        ->check(CLI::IsMember({8, 16}));
    AddBatchOptions(*command, options->batch);

    // streams is held by reference, so it must outlive the returned action; the options are shared
    // and need no such care.
    return [command, options, &streams]() -> int {
        // -1 tells the caller that decode was not the command asked for and that nothing was done.
        if (!command->parsed()) return -1;
        lamprel::TReadingRequest request =
            ReadingRequest(options->kindName, options->orderName, options->arithmeticName);
        // A reading given in full is not looked at: the analysis is what
        // costs most in a run of small files.
        auto given = [&](const char* name, const auto& value) {
            // Both tests are needed: count() is zero for a value that is only the default, and
            // has_value() is false where the analysis is to choose.
            return command->get_option(name)->count() > 0 && value.has_value();
        };
        // A plain decode has three definite values but none of them typed, so checkGiven is true.
        // Typing --kind adpcm --order high --arith reference makes it false; --kind mulaw alone
        // keeps it true, since the other two were not typed.
        request.checkGiven = !(given("--kind", request.kind) && given("--order", request.order) &&
                               given("--arith", request.arithmetic));
        request.refuseUnknown = options->batch.strict;
        // Only the manifest tells the rate hint.
        request.rateHint = !options->batch.manifest.empty();
        // The decoder's settings are matched by position, and rate and bits are both integers, so
        // exchanging them would still compile.
        return RunBatch(
            options->batch, {".wav"},
            lamprel::DecodeEntries({request, options->rate, options->bits, options->batch.quiet}),
            streams.err, streams.errIsTerminal);
    };
}

} // namespace cli
