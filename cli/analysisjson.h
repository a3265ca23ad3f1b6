#pragma once

// What the analyser found in a VOX file, as JSON.

#include <string>
#include <string_view>

#include "components/lamprel/analyse.h"
#include "components/lamprel/jsontext.h"

namespace cli {

// One line of JSON (no newline) with the file name and every finding.
std::string AnalysisJson(std::string_view file, const lamprel::TVoxAnalysis& analysis);
// The rate hint as JSON: 8000, "6000-or-wideband" or null.
std::string RateHintJson(lamprel::TRateHint hint);
using lamprel::JsonString;

} // namespace cli
