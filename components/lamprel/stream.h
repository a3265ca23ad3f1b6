#pragma once

// One ADPCM stream, fed in blocks of any length: the codec state that runs
// unbroken from the first byte of a file to its last (see codec.h), carried
// from one call to the next, and the memory each call needs. Blocks leave no
// trace: a stream gives the same samples or codes however its input is split.
// Every conversion holds streams of its own, so conversions share no state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "components/lamprel/adpcmvariant.h"

namespace lamprel {

// VOX bytes to samples, two per byte.
class TDecodeStream {
  public:
    // Dialogic's ADPCM unless told another arithmetic or nibble order.
    explicit TDecodeStream(TArithmetic arithmetic = TArithmetic::Reference,
                           TNibbleOrder order = TNibbleOrder::HighFirst)
        : FArithmetic(arithmetic), FOrder(order) {}

    // 8-bit unsigned samples into samples, which has room for 2 * vox.size().
    void Decode(std::span<const std::uint8_t> vox, std::uint8_t* samples);
    // The same into the stream's own memory, valid until its next call.
    std::span<const std::uint8_t> Decode(std::span<const std::uint8_t> vox);
    // 16-bit signed samples that keep the decoder's full precision, into
    // samples, which has room for 2 * vox.size().
    void Decode16(std::span<const std::uint8_t> vox, std::int16_t* samples);
    // The same into the stream's own memory, valid until its next call.
    std::span<const std::int16_t> Decode16(std::span<const std::uint8_t> vox);

    std::int32_t StepIndex() const { return FStepIndex; }
    std::int32_t Predictor() const { return FPredictor; }

  private:
    TArithmetic FArithmetic;
    TNibbleOrder FOrder;
    std::int32_t FStepIndex = 0;
    std::int32_t FPredictor = 2048;
    std::vector<std::uint8_t> FSamples;
    std::vector<std::int16_t> FWideSamples;
};

// Samples to VOX bytes, two samples to a byte. An odd sample at the end of a
// call waits for the first of the next; one still waiting when the stream
// ends is left out, as EncodeBlock leaves out an odd last sample.
class TEncodeStream {
  public:
    // Dialogic's ADPCM unless told another arithmetic or nibble order.
    explicit TEncodeStream(TArithmetic arithmetic = TArithmetic::Reference,
                           TNibbleOrder order = TNibbleOrder::HighFirst)
        : FArithmetic(arithmetic), FOrder(order) {}

    // 8-bit unsigned samples into codes, which has room for
    // (samples.size() + 1) / 2 bytes; returns the count of bytes written.
    std::size_t Encode(std::span<const std::uint8_t> samples, std::uint8_t* codes);
    // The same into the stream's own memory, valid until its next call.
    std::span<const std::uint8_t> Encode(std::span<const std::uint8_t> samples);
    // As Encode, for samples on the 12-bit scale (0..4095), as EncodeBlock12.
    std::size_t Encode12(std::span<const std::uint16_t> samples, std::uint8_t* codes);

    bool HasWaitingSample() const { return FHasWaiting; }
    std::int32_t StepIndex() const { return FStepIndex; }
    std::int32_t Predictor() const { return FPredictor; }

  private:
    template <class Sample, class Block>
    std::size_t EncodeSamples(std::span<const Sample> samples, std::uint8_t* codes, Block block);

    TArithmetic FArithmetic;
    TNibbleOrder FOrder;
    std::int32_t FStepIndex = 0;
    std::int32_t FPredictor = 2048;
    bool FHasWaiting = false;
    std::uint16_t FWaiting = 0; // on the 12-bit scale
    std::vector<std::uint8_t> FCodes;
};

} // namespace lamprel
