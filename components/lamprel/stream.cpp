#include "components/lamprel/stream.h"

#include <algorithm>
#include <array>

#include "components/lamprel/codec.h"

namespace lamprel {
namespace {

// The codec counts in 32 bits; longer inputs go to it in pieces of this many
// bytes or samples (even, so that no piece splits a byte's pair of samples).
constexpr std::size_t kPieceCount = std::size_t{1} << 30;

std::int32_t PieceCount(std::size_t count) {
    return static_cast<std::int32_t>(std::min(count, kPieceCount));
}

// The codec's block functions by the kind of sample.
void DecodeBlockOf(const std::uint8_t* vox, std::uint8_t* samples, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::int32_t count) {
    DecodeBlock(vox, samples, StepIndex, Predictor, count);
}

void DecodeBlockOf(const std::uint8_t* vox, std::int16_t* samples, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::int32_t count) {
    DecodeBlock16(vox, samples, StepIndex, Predictor, count);
}

void EncodeBlockOf(const std::uint8_t* samples, std::uint8_t* codes, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::int32_t count) {
    EncodeBlock(samples, codes, StepIndex, Predictor, count);
}

void EncodeBlockOf(const std::uint16_t* samples, std::uint8_t* codes, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::int32_t count) {
    EncodeBlock12(samples, codes, StepIndex, Predictor, count);
}

} // namespace

template <class Sample>
void TDecodeStream::DecodeSamples(std::span<const std::uint8_t> vox, Sample* samples) {
    while (!vox.empty()) {
        const std::int32_t count = PieceCount(vox.size());
        DecodeBlockOf(vox.data(), samples, FStepIndex, FPredictor, count);
        vox = vox.subspan(static_cast<std::size_t>(count));
        samples += 2 * static_cast<std::size_t>(count);
    }
}

void TDecodeStream::Decode(std::span<const std::uint8_t> vox, std::uint8_t* samples) {
    DecodeSamples(vox, samples);
}

std::span<const std::uint8_t> TDecodeStream::Decode(std::span<const std::uint8_t> vox) {
    FSamples.resize(2 * vox.size());
    DecodeSamples(vox, FSamples.data());
    return FSamples;
}

std::span<const std::int16_t> TDecodeStream::Decode16(std::span<const std::uint8_t> vox) {
    FWideSamples.resize(2 * vox.size());
    DecodeSamples(vox, FWideSamples.data());
    return FWideSamples;
}

template <class Sample>
std::size_t TEncodeStream::EncodeSamples(std::span<const Sample> samples, std::uint8_t* codes) {
    std::size_t byteCount = 0;
    if (FHasWaiting && !samples.empty()) {
        const std::array<std::uint16_t, 2> pair{
            FWaiting, static_cast<std::uint16_t>(EncoderValue(samples.front()))};
        EncodeBlock12(pair.data(), codes, FStepIndex, FPredictor, 2);
        FHasWaiting = false;
        samples = samples.subspan(1);
        byteCount = 1;
    }
    while (samples.size() >= 2) {
        const std::int32_t count = PieceCount(samples.size() & ~std::size_t{1});
        EncodeBlockOf(samples.data(), codes + byteCount, FStepIndex, FPredictor, count);
        samples = samples.subspan(static_cast<std::size_t>(count));
        byteCount += static_cast<std::size_t>(count) / 2;
    }
    if (!samples.empty()) {
        FWaiting = static_cast<std::uint16_t>(EncoderValue(samples.front()));
        FHasWaiting = true;
    }
    return byteCount;
}

std::size_t TEncodeStream::Encode(std::span<const std::uint8_t> samples, std::uint8_t* codes) {
    return EncodeSamples(samples, codes);
}

std::span<const std::uint8_t> TEncodeStream::Encode(std::span<const std::uint8_t> samples) {
    FCodes.resize((samples.size() + 1) / 2);
    return {FCodes.data(), EncodeSamples(samples, FCodes.data())};
}

std::size_t TEncodeStream::Encode12(std::span<const std::uint16_t> samples, std::uint8_t* codes) {
    return EncodeSamples(samples, codes);
}

} // namespace lamprel
