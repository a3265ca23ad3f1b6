#pragma once

// How a VOX file is read, in every way the analyser tells apart, and the
// conversion that reads it so.

#include <cstdint>
#include <string>

#include "components/lamprel/adpcmvariant.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/lamprel.h"
#include "platform/core/FileRef.h"

namespace platform {
class TCommitPolicy;
class TInputFile;
} // namespace platform

namespace lamprel {

struct TVoxReading {
    TVoxKind kind = TVoxKind::Adpcm; // never Unknown
    TNibbleOrder order = TNibbleOrder::HighFirst;
    TArithmetic arithmetic = TArithmetic::Reference;
};

// DecodeFile (Bits 8) and DecodeFile16 (Bits 16) for a VOX file read as
// reading says: ADPCM in either order and arithmetic, raw PCM, or G.711
// mu-law or A-law, which is always expanded into 16-bit samples. Dialogic's
// own ADPCM and raw PCM go through DecodeFile and DecodeFile16 themselves.
// The conversion works in buffers (see TLamprel::Buffers).
void DecodeVoxFile(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                   std::int32_t Rate, int Bits, const TVoxReading& reading,
                   platform::TCommitPolicy* Commits = nullptr,
                   TConversionBuffers& buffers = SharedBuffers);
// The same from an input already open, from where it stands.
void DecodeVoxFile(platform::TInputFile& in, const platform::TFileRef& OutName, std::int32_t Rate,
                   int Bits, const TVoxReading& reading, platform::TCommitPolicy* Commits = nullptr,
                   TConversionBuffers& buffers = SharedBuffers);

} // namespace lamprel
