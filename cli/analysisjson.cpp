/*
 * Turns a finished analysis into a single JSON object on one line, writing null for findings that
 * don't apply to the kind of data found.
 */
#include "cli/analysisjson.h"

#include <array>
#include <cstdio>

namespace cli {
namespace {

using lamprel::TRateHint;
using lamprel::TVoxAnalysis;
using lamprel::TVoxKind;

std::string Number(const char* format, double value) {
    char text[32];
    // snprintf cuts off what doesn't fit, so the text stays within the buffer and terminated.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// detect --json writes the one rate it is sure of as a number.
std::string RateHintJson(TRateHint hint) {
    const char* name = lamprel::RateHintName(hint);
    // The 8000 name goes in without quotes, so it must itself read as a number; a hint without a
    // name becomes null.
    return hint == TRateHint::Rate8000 ? name : name ? JsonString(name) : "null";
}

std::string AnalysisJson(std::string_view file, const TVoxAnalysis& a) {
    // Order, arithmetic and their margins mean something for ADPCM alone; the band margin needs
    // just a known kind.
    const bool adpcm = a.kind == TVoxKind::Adpcm;
    std::string json =
        "{\"file\": " + JsonString(file) + ", \"kind\": \"" + lamprel::KindName(a.kind) + "\"";
    json += ", \"order\": ";
    json += adpcm ? std::string("\"") + lamprel::OrderName(a.order) + "\"" : "null";
    json += ", \"arith\": ";
    json +=
        adpcm ? std::string("\"") + lamprel::ArithmeticFindingName(a.arithmetic) + "\"" : "null";
    json += ", \"rate\": " + RateHintJson(a.rate);
    json += ", \"margins\": {\"kind\": " + Number("%.3f", a.kindMargin);
    json += ", \"order\": " + (adpcm ? Number("%.3f", a.orderMargin) : "null");
    json += ", \"arith\": " + (adpcm ? Number("%.3f", a.arithmeticLean) : "null");
    json += ", \"band\": " + (a.kind != TVoxKind::Unknown ? Number("%.3f", a.bandToFloor) : "null");
    json += "}, \"skipped_bytes\": " + std::to_string(a.skippedBytes) + "}";
    return json;
}

} // namespace cli
