#pragma once

// What the analyser found in a VOX file, and how a file is read, in words.

#include <string>

#include "components/lamprel/analyse.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/Errors.h"

namespace lamprel {

// Why the analysis could not tell what a file holds: "empty", ...
std::string UnknownReason(const TVoxAnalysis& analysis);
// "Dialogic ADPCM, high nibble first, reference arithmetic": how the file
// reads, without the rate.
std::string DescribeReading(const TVoxAnalysis& analysis);
std::string DescribeReading(const TVoxReading& reading);
// The same with the rate hint: "..., 8000 Hz (band above 3.4 kHz empty)".
std::string DescribeAnalysis(const TVoxAnalysis& analysis);

// A failure as the command line prints it after "FILE: ": a refusal with
// its detail ("WAVE format 2 is not supported"), a file error naming the
// output it could not write ("cannot write out.wav: Disk full (file too
// large)"), an error that has no text of its own with the system's words
// for it ("I/O error 1040 (too many levels of symbolic links)").
std::string DescribeFailure(const platform::TResult& result);
// The same for a Linux error: its code's text ("File access denied"), with
// the system's words where that has none of its own.
std::string DescribeFileError(int err);

} // namespace lamprel
