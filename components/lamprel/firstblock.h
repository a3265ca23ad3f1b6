#pragma once

// The first-block rule: whether a VOX file holds Dialogic ADPCM or raw PCM,
// told by how smooth its first 1024 bytes are, a file that begins "RIFF"
// being refused. And whether a file is a WAVE file, by its first 12 bytes.

#include <cstdint>
#include <span>

#include "components/lamprel/buffers.h"
#include "platform/core/Errors.h"
#include "platform/core/FileRef.h"
#include "platform/core/Source.h"

// How DecodeFile reads a VOX file.
enum playmodes : std::uint8_t {
    VT_ADPCM = 0,    // 4-bit Dialogic ADPCM, two samples per byte: decoded
    VT_PCM = 1,      // raw 8-bit unsigned samples: copied unchanged
    VT_EURISTIC = 2, // decided per file by DetectKind
};

namespace lamprel {

// The rule over a file's first bytes (up to 1024 are looked at, through the
// VoxBlock of buffers, whose last byte is the neighbour of the block's last).
// False, with Kind unchanged, when they begin "RIFF".
bool DetectKindIn(std::span<const std::uint8_t> firstBytes, playmodes& Kind,
                  TConversionBuffers& buffers);
// The same over a source, whose first bytes stay to be read (a stream is
// judged without being read twice): success with Kind set, the refusal
// (errNotDialogicVox) with Kind unchanged, or a read's failure.
platform::TResult FirstBlockKind(platform::TSource& source, playmodes& Kind,
                                 TConversionBuffers& buffers);

// Whether bytes begin as a RIFF WAVE file does: "RIFF", four size bytes,
// "WAVE".
bool IsWaveHead(std::span<const std::uint8_t> firstBytes);
// The same for a file by its content, whatever its name; the result is a
// failure when it cannot be opened or read.
platform::TResult IsWaveFile(const platform::TFileRef& file, bool& wave);

} // namespace lamprel
