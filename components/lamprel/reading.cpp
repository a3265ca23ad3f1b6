// The rules that choose how a VOX file is read.

#include "components/lamprel/describe.h"
#include "components/lamprel/firstblock.h"
#include "components/lamprel/voxreading.h"

namespace lamprel {
namespace {

// The analyser contradicts a setting only when it is sure: a kind whose
// reading clearly beats the runner-up, an order whose other way clearly
// fails, an arithmetic it is not unsure of.
constexpr double kSureKindMargin = 0.1;
constexpr double kSureOrderMargin = 1.0;

constexpr std::size_t kWaveHeadBytes = 12;

bool SureOfOtherKind(const TVoxReading& used, const TVoxAnalysis& a) {
    return a.kind != TVoxKind::Unknown && a.kind != used.kind && a.kindMargin >= kSureKindMargin;
}

// The options that would read the file as the analysis finds it, where they
// differ from how it is read; empty when nothing is plainly wrong.
std::string BetterOptions(const TVoxReading& used, const TVoxAnalysis& a) {
    if (a.kind == TVoxKind::Unknown) return {};
    if (a.kind != used.kind)
        return SureOfOtherKind(used, a) ? std::string("--kind ") + KindName(a.kind) : std::string();
    if (a.kind != TVoxKind::Adpcm) return {};
    std::string options;
    if (a.order != used.order && a.orderMargin >= kSureOrderMargin)
        options += std::string("--order ") + OrderName(a.order);
    if (a.arithmetic != TArithmeticFinding::Unsure && a.DecodeArithmetic() != used.arithmetic)
        options += std::string(options.empty() ? "" : " ") + "--arith " +
                   ArithmeticName(a.DecodeArithmetic());
    return options;
}

} // namespace

platform::TResult ChooseReading(platform::TSource& source, const TReadingRequest& request,
                                TConversionBuffers& buffers, TReadingChoice& choice) {
    return platform::Catching([&] {
        choice = {};
        TVoxReading reading{request.kind.value_or(TVoxKind::Adpcm),
                            request.order.value_or(TNibbleOrder::HighFirst),
                            request.arithmetic.value_or(TArithmetic::Reference)};
        if (!request.kind) {
            // A WAVE file is refused, and a file with nothing to go by is
            // read by the first-block rule, as ever.
            playmodes classic = VT_ADPCM;
            if (platform::TResult refusal = FirstBlockKind(source, classic, buffers); !refusal.Ok())
                return refusal;
            if (classic == VT_PCM) reading.kind = TVoxKind::Pcm;
        }
        // A WAVE file read as asked gets its own warning; what the analysis
        // would make of its header is beside the point.
        const bool wave = request.kind && IsWaveHead(platform::PeekOrRaise(source, kWaveHeadBytes));
        if (wave && request.refuseUnknown)
            return platform::TResult::Failure(platform::errNotDialogicVox,
                                              "a RIFF WAVE file (encode converts WAVE files)");
        if (wave)
            choice.warnings.push_back(
                std::string("this is a RIFF WAVE file, not VOX data; it is decoded as ") +
                KindName(*request.kind) + " as asked (encode converts WAVE files to VOX)");
        const bool leftToAnalysis = !request.kind || !request.order || !request.arithmetic;
        choice.analysed = !wave && (leftToAnalysis || request.checkGiven || request.refuseUnknown);
        const TVoxAnalysis found =
            choice.analysed ? AnalyseVoxInput(source, request.rateHint ? TAnalysisScope::Everything
                                                                       : TAnalysisScope::Reading)
                            : TVoxAnalysis{};
        if (request.refuseUnknown && found.kind == TVoxKind::Unknown)
            return platform::TResult::Failure(platform::errNotDialogicVox,
                                              "the analysis cannot tell what it holds (" +
                                                  UnknownReason(found) + ")");
        const bool adpcmFound = found.kind == TVoxKind::Adpcm;
        if (!request.kind && found.kind != TVoxKind::Unknown) reading.kind = found.kind;
        if (!request.order && adpcmFound) reading.order = found.order;
        if (!request.arithmetic && adpcmFound) reading.arithmetic = found.DecodeArithmetic();

        // What the analysis could not tell is a warning: a file that is
        // no recording (junk in an archive) stands out from the rest, also
        // in a quiet run.
        if (!request.kind && found.kind == TVoxKind::Unknown)
            choice.warnings.push_back("read as " + DescribeReading(reading) +
                                      ", by its first 1024 bytes (" + UnknownReason(found) + ")");
        else if (!request.kind)
            choice.notes.push_back("read as " + DescribeReading(reading));
        const std::string better = BetterOptions(reading, found);
        if (!better.empty())
            choice.warnings.push_back("decoded as " + DescribeReading(reading) +
                                      ", as asked, but it reads as " + DescribeReading(found) +
                                      ": " + better + " would fit");
        choice.otherKind = SureOfOtherKind(reading, found);
        choice.reading = reading;
        choice.analysis = found;
        return platform::TResult::Success();
    });
}

platform::TResult AnalyseSource(platform::TSource& source, TVoxAnalysis& analysis) {
    return platform::Catching([&] {
        analysis = AnalyseVoxInput(source);
        return platform::TResult::Success();
    });
}

} // namespace lamprel
