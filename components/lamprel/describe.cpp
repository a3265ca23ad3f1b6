/*
 * Turns the results of the VOX analysis and of failed operations into short English phrases for
 * messages. A reading is put into words by one function that takes an analysis; the overload for a
 * chosen reading fills in an analysis and passes it on, so both give the same wording. Failures
 * are worded from a TResult, and bare error codes are first made into one. Nothing here keeps
 * state between calls.
 */
#include "components/lamprel/describe.h"

#include <array>
#include <cctype>
#include <cstring>

namespace lamprel {
namespace {

// Indexed by the numeric value of TVoxKind, so the order must follow that enum; the table below
// depends on TArithmeticFinding in the same way.
constexpr std::array<const char*, 5> kKindWords{"unknown", "Dialogic ADPCM", "raw 8-bit PCM",
                                                "G.711 mu-law", "G.711 A-law"};
constexpr std::array<const char*, 3> kArithmeticWords{"arithmetic unsure (read as reference)",
                                                      "reference arithmetic", "product arithmetic"};

// The system's own words for an error that the table has no text for ("I/O
// error 1040"): "too many levels of symbolic links".
std::string SystemReason(int code) {
    // Codes above the base are a system errno plus that base. Others give an empty string, which
    // DescribeFailure takes as no detail.
    if (code <= platform::ioSystemErrorBase) return {};
    const char* words = strerrordesc_np(code - platform::ioSystemErrorBase);
    if (!words) return {};
    std::string reason = words;
    // Lower case, as the other details are, except a name in capitals ("RPC").
    if (reason.size() > 1 && std::islower(static_cast<unsigned char>(reason[1])))
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

} // namespace

std::string UnknownReason(const TVoxAnalysis& a) {
    if (a.windowBytes == 0 && a.skippedBytes == 0) return "empty";
    // An empty window with skipped bytes means there was input but none of it was left to analyse.
    if (a.windowBytes == 0) return "one repeated byte: silence";
    return "no reading of it is predictable";
}

std::string DescribeReading(const TVoxAnalysis& a) {
    if (a.kind == TVoxKind::Unknown) return "unknown (" + UnknownReason(a) + ")";
    std::string text = kKindWords[static_cast<std::size_t>(a.kind)];
    if (a.kind == TVoxKind::Adpcm) {
        text += a.order == TNibbleOrder::HighFirst ? ", high nibble first" : ", low nibble first";
        text += ", ";
        text += kArithmeticWords[static_cast<std::size_t>(a.arithmetic)];
    }
    return text;
}

std::string DescribeAnalysis(const TVoxAnalysis& a) {
    std::string text = DescribeReading(a);
    if (a.rate == TRateHint::Rate8000)
        text += ", 8000 Hz (band above 3.4 kHz empty)";
    else if (a.rate == TRateHint::Rate6000OrWideband)
        text += ", 6000 Hz, or 8000 Hz wideband (band just below half the rate holds signal)";
    return text;
}

std::string DescribeReading(const TVoxReading& reading) {
    TVoxAnalysis a;
    a.kind = reading.kind;
    a.order = reading.order;
    // A chosen reading has definite arithmetic, so the "unsure" wording cannot come from here.
    a.arithmetic = reading.arithmetic == TArithmetic::Product ? TArithmeticFinding::Product
                                                              : TArithmeticFinding::Reference;
    return DescribeReading(a);
}

// No file name and an unknown role are given, so the "cannot write" prefix is not added.
std::string DescribeFileError(int err) {
    return DescribeFailure(
        platform::ResultOf(platform::FileError(err, {}, platform::TFileRole::Unknown)));
}

std::string DescribeFailure(const platform::TResult& result) {
    std::string text = result.Text;
    if (!platform::IsFileError(result.Code)) {
        if (!result.Detail.empty()) text += ": " + result.Detail;
        return text;
    }
    // A detail already in the result wins over the system's words. An output failure then reads
    // "cannot write NAME: text (detail)", while other kinds of failure use "text: detail".
    const std::string detail = result.Detail.empty() ? SystemReason(result.Code) : result.Detail;
    if (!detail.empty()) text += " (" + detail + ")";
    if (result.Role == platform::TFileRole::Output)
        text = "cannot write " + result.FileName + ": " + text;
    return text;
}

} // namespace lamprel
