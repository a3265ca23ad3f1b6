#pragma once

// The converters of the batch runner for each converting command: an entry
// converted exactly as quendle-cli decode, encode and convert convert a
// file, with the notes and warnings they print about it.

#include <cstdint>

#include "components/lamprel/batchrun.h"
#include "components/lamprel/conversions.h"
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

struct TConvertEntries {
    TConvertRequest convert;
    bool quiet = false;   // no note of how a VOX input was read
    bool verbose = false; // a note of each file's level before and after
};
TMakeEntryConverter ConvertEntries(const TConvertEntries& request);

} // namespace lamprel
