#pragma once

// The VOX analyser's decision: from a window of a file's bytes, its kind, for
// ADPCM its nibble order and arithmetic, and its rate hint, each from the
// signal kernels' measures of the readings that tell them apart.

#include <cstddef>
#include <cstdint>
#include <span>

#include "components/lamprel/analyse.h"

namespace lamprel::analysis {

// Analyses bytes that open with a run of runBytes of one value, after
// runBefore more of it already dropped. The run is skipped only when long
// enough: a short one is decoded like the rest, since skipping it would start
// the decoder in another state than the file's. At most kAnalysisWindowBytes
// after it are looked at.
TVoxAnalysis AnalyseWindow(std::span<const std::uint8_t> bytes, std::size_t runBytes,
                           std::size_t runBefore,
                           TAnalysisScope scope = TAnalysisScope::Everything);

} // namespace lamprel::analysis
