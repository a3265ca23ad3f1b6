#pragma once

// What the analyser found in a VOX file, in words and as JSON.

#include <string>
#include <string_view>

#include "components/lamprel/analyse.h"

namespace cli {

// Why the analysis could not tell what a file holds: "empty", ...
std::string UnknownReason(const lamprel::TVoxAnalysis& analysis);
// "Dialogic ADPCM, high nibble first, reference arithmetic": how the file
// reads, without the rate.
std::string DescribeReading(const lamprel::TVoxAnalysis& analysis);
// The same with the rate hint: "..., 8000 Hz (band above 3.4 kHz empty)".
std::string DescribeAnalysis(const lamprel::TVoxAnalysis& analysis);
// One line of JSON (no newline) with the file name and every finding.
std::string AnalysisJson(std::string_view file, const lamprel::TVoxAnalysis& analysis);
// text as a JSON string, quotes included. Bytes that are no UTF-8 are
// written as the code points of their values.
std::string JsonString(std::string_view text);

} // namespace cli
