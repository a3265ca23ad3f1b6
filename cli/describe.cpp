/*
 * Writes an analysis as JSON by joining strings, with no JSON library. AnalysisJson lays out one
 * object with its keys in a fixed order, passes the file name through JsonString and formats the
 * margins with Number. JsonString asks Utf8Length which bytes may pass unchanged and escapes the
 * rest.
 */
#include "cli/describe.h"

#include <array>
#include <cstdio>

namespace cli {
namespace {

using lamprel::TRateHint;
using lamprel::TVoxAnalysis;
using lamprel::TVoxKind;

std::string Number(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Length of the UTF-8 sequence that starts at text[i], or 0 if none does.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
    // byte, 0x80 to 0xBF, matches no case and gives 0.
    const std::size_t length = lead < 0x80       ? 1
                               : lead >> 5 == 6  ? 2
                               : lead >> 4 == 14 ? 3
                               : lead >> 3 == 30 ? 4
                                                 : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the loop below
    // inside the text.
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if (static_cast<unsigned char>(text[i + k]) >> 6 != 2) return 0;
    return length;
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (length > 1) {
            // The whole sequence goes out at once, so its length replaces the single step at the
            // end of the loop.
            out.append(text.substr(i, length));
            i += length;
            continue;
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

std::string AnalysisJson(std::string_view file, const TVoxAnalysis& a) {
    // For other kinds the order, the arithmetic and their margins are all written as null.
    const bool adpcm = a.kind == TVoxKind::Adpcm;
    std::string json =
        "{\"file\": " + JsonString(file) + ", \"kind\": \"" + lamprel::KindName(a.kind) + "\"";
    json += ", \"order\": ";
    json += adpcm ? std::string("\"") + lamprel::OrderName(a.order) + "\"" : "null";
    json += ", \"arith\": ";
    json +=
        adpcm ? std::string("\"") + lamprel::ArithmeticFindingName(a.arithmetic) + "\"" : "null";
    json += ", \"rate\": ";
    // A bare number for one hint and a quoted string for the other, so a reader of this key must
    // accept both types.
    json += a.rate == TRateHint::Rate8000             ? "8000"
            : a.rate == TRateHint::Rate6000OrWideband ? "\"6000-or-wideband\""
                                                      : "null";
    json += ", \"margins\": {\"kind\": " + Number("%.3f", a.kindMargin);
    json += ", \"order\": " + (adpcm ? Number("%.3f", a.orderMargin) : "null");
    json += ", \"arith\": " + (adpcm ? Number("%.3f", a.arithmeticLean) : "null");
    json += ", \"band\": " + (a.kind != TVoxKind::Unknown ? Number("%.3f", a.bandToFloor) : "null");
    json += "}, \"skipped_bytes\": " + std::to_string(a.skippedBytes) + "}";
    return json;
}

} // namespace cli
