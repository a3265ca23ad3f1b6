#pragma once

// What the analyser found in a VOX file, as JSON.

#include <string>
#include <string_view>

#include "components/lamprel/analyse.h"

namespace cli {

// One line of JSON (no newline) with the file name and every finding.
std::string AnalysisJson(std::string_view file, const lamprel::TVoxAnalysis& analysis);
// text as a JSON string, quotes included. Bytes that are no UTF-8 are
// written as the code points of their values.
std::string JsonString(std::string_view text);

} // namespace cli
