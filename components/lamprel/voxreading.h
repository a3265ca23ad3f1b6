#pragma once

// How a VOX file is read, in every way the analyser tells apart, and the rules
// that choose the reading of a file from what was asked and what the file
// holds.

#include <optional>
#include <string>
#include <vector>

#include "components/lamprel/adpcmvariant.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/buffers.h"
#include "platform/core/Errors.h"
#include "platform/core/Source.h"

namespace lamprel {

struct TVoxReading {
    TVoxKind kind = TVoxKind::Adpcm; // never Unknown
    TNibbleOrder order = TNibbleOrder::HighFirst;
    TArithmetic arithmetic = TArithmetic::Reference;
};

// What was asked: each of kind, order and arithmetic a value, or left to the
// analysis (nullopt, "auto"). Order and arithmetic only matter for ADPCM; left
// to an analysis that finds no ADPCM, they are high first and reference.
struct TReadingRequest {
    std::optional<TVoxKind> kind; // never Unknown
    std::optional<TNibbleOrder> order;
    std::optional<TArithmetic> arithmetic;
    // Whether what was given is checked against the analysis, which then
    // runs even when nothing is left to it, for a warning where it plainly
    // finds otherwise.
    bool checkGiven = true;
    // Whether a file that is plainly no VOX data is refused instead of read
    // as asked: one the analysis cannot tell (empty, one repeated byte,
    // noise), which the analysis then looks at whatever else was asked, and
    // a WAVE file.
    bool refuseUnknown = false;
    // Whether the analysis gives its rate hint too (choice.analysis.rate),
    // which nothing of the choice needs.
    bool rateHint = true;
};

struct TReadingChoice {
    TVoxReading reading; // the one to decode with
    // What the analysis found; unknown where it did not run.
    TVoxAnalysis analysis;
    bool analysed = false;
    // The analysis is sure that the file holds another kind than the one
    // read.
    bool otherKind = false;
    // Lines for the user: notes say what was chosen where the kind was left
    // to the analysis ("read as G.711 mu-law"); warnings, where the reading
    // asked contradicts the file, or where the analysis could not tell what
    // the file holds and the kind left to it was chosen by the first block
    // ("read as raw 8-bit PCM, by its first 1024 bytes (...)").
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
};

// Chooses how to read a source, whose bytes all stay to be read (a stream is
// judged by what it has given, never by opening it again). Where the kind is
// left to the analysis, a file that begins "RIFF" is refused
// (errNotDialogicVox), and one the analysis cannot tell is read by its first
// 1024 bytes, as ADPCM or raw PCM (see firstblock.h). Where the kind is given,
// a WAVE file is read as asked with a warning, and not analysed. Otherwise
// the analysis runs where anything is left to it or checkGiven or
// refuseUnknown asks. Returns success, the refusal (errNotDialogicVox, with why
// in its detail), or a read's failure.
platform::TResult ChooseReading(platform::TSource& source, const TReadingRequest& request,
                                TConversionBuffers& buffers, TReadingChoice& choice);

// The analysis alone (see AnalyseVoxInput), the source's bytes all staying to
// be read; a read's failure is the result.
platform::TResult AnalyseSource(platform::TSource& source, TVoxAnalysis& analysis);

} // namespace lamprel
