#pragma once

// The converters of the batch runner for each converting command: an entry
// converted exactly as quendle-cli decode, encode and convert convert a
// file, with the notes and warnings they print about it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "components/lamprel/batchrun.h"
#include "components/lamprel/convert.h"
#include "components/lamprel/voxreading.h"

namespace lamprel {

struct TDecodeEntries {
    TReadingRequest reading;
    std::int32_t rate = 8000; // written into the header
    int bits = 8;
    bool quiet = false; // no note of what was chosen
};
TMakeEntryConverter DecodeEntries(const TDecodeEntries& request);

struct TEncodeEntries {
    TArithmetic arithmetic = TArithmetic::Reference;
    std::uint32_t rate = 0; // resampled to first; 0 keeps the file's
    bool strict = false;    // a WAVE file with no sample fails
};
TMakeEntryConverter EncodeEntries(const TEncodeEntries& request);

// convert's options as their names and numbers come from a caller of the
// library (the C interface, the Python package), each checked as quendle-cli
// checks it.
struct TConvertSettings {
    std::string_view to = "wav";
    std::uint32_t rate = 0; // 0: a VOX input's own, else 8000
    std::uint32_t inRate = kDefaultRate;
    std::optional<double> levelDb;
    bool trim = false;
    std::uint32_t padMs = 200;
    bool telephone = false;
    std::string_view arith = "reference";
    bool strict = false;
};
// The request, or errInvalidArgument with what is wrong as its detail.
platform::TResult ConvertRequestOf(const TConvertSettings& settings, TConvertRequest& request);

struct TConvertEntries {
    TConvertRequest convert;
    bool quiet = false;   // no note of how a VOX input was read
    bool verbose = false; // a note of each file's level before and after
};
TMakeEntryConverter ConvertEntries(const TConvertEntries& request);

} // namespace lamprel
