#pragma once

// The conversions: VOX bytes to a WAVE file and back, each from a source to a
// sink (see platform/core/Source.h and Sink.h), working in the caller's
// buffers. Each returns what happened (see platform/core/Errors.h) and
// raises nothing; nothing of the output is left when it failed.

#include <cstdint>

#include "components/lamprel/adpcmvariant.h"
#include "components/lamprel/buffers.h"
#include "components/lamprel/filter.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/Errors.h"
#include "platform/core/Sink.h"
#include "platform/core/Source.h"

namespace lamprel {

struct TDecodeRequest {
    TVoxReading reading;
    std::int32_t rate = 8000; // written into the header, tested for nothing
    // 8: unsigned samples, in the header record of the buffers (see
    // waveheader.h); 16: signed ones keeping the decoder's full 12-bit
    // precision, (Predictor - 2048) * 16 per ADPCM sample, (s - 128) * 256 per
    // raw PCM sample. G.711 is always written as 16-bit samples: through 8 it
    // would lose most of its quiet levels.
    int bits = 8;
};

// VOX bytes, from where the source stands, to a WAVE file of one channel. A
// sink that cannot go back (a pipe) gets the header first with the sizes the
// source's size gives: a stream is then read to its end first. Fails with
// errVoxTooLarge where the samples would not fit a WAVE file's 32-bit sizes,
// found before the output is begun where the source has a size.
platform::TResult DecodeVox(platform::TSource& source, platform::TSink& sink,
                            const TDecodeRequest& request, TConversionBuffers& buffers);

struct TEncodeRequest {
    TArithmetic arithmetic = TArithmetic::Reference;
    // A stage between the samples and the encoder, such as a resampler.
    TEncodeFilter* filter = nullptr;
};

// A WAVE file to Dialogic ADPCM. 8-bit unsigned mono samples are encoded as
// they stand; integer PCM of up to 32 bits, float, and G.711 mu-law and
// A-law, with any number of channels, are mixed to mono at the codec's full
// 12-bit precision. Only the "data" chunk's bytes are samples. An input that
// is refused (not a WAVE file, a format not read, a filter's refusal) is
// found before the output is begun.
platform::TResult EncodeWave(platform::TSource& source, platform::TSink& sink,
                             const TEncodeRequest& request, TConversionBuffers& buffers);

} // namespace lamprel
