/*
 * Converts between 4-bit ADPCM codes and samples on a 12-bit scale. Encoder and decoder share
 * Difference and the same state update, so with equal settings and start state both reach the same
 * predictor. Callers carry StepIndex and Predictor from one block to the next.
 */
#include "components/lamprel/adpcmvariant.h"

#include <algorithm>

#include "components/lamprel/codec.h"

namespace lamprel {
namespace {

// For step 19 and code 7, Product gives 285 >> 3 = 35 and Reference gives 2 + 4 + 9 + 19 = 34.
int Difference(TArithmetic arithmetic, int step, int code) {
    int magnitude;
    if (arithmetic == TArithmetic::Product) {
        magnitude = ((2 * (code & 7) + 1) * step) >> 3;
    } else {
        magnitude = step >> 3;
        if (code & 1) magnitude += step >> 2;
        if (code & 2) magnitude += step >> 1;
        if (code & 4) magnitude += step;
    }
    return (code & 8) ? -magnitude : magnitude;
}

// The code that brings the Predictor nearest to value: successive
// approximation against step, step/2 and step/4 with exact thresholds (4|d|
// against 4, 2 and 1 times step).
int ProductCode(int d, int step) {
    const int code = std::min(7, 4 * (d < 0 ? -d : d) / step);
    return d < 0 ? code | 8 : code;
}

// Thresholds are rounded down like the terms in Difference: for d 14 and step 19 this gives 3,
// where ProductCode gives 2.
int ReferenceCode(int d, int step) {
    int a = d < 0 ? -d : d;
    int code = 0;
    if (a >= step) code |= 4, a -= step;
    if (a >= step >> 1) code |= 2, a -= step >> 1;
    if (a >= step >> 2) code |= 1;
    return d < 0 ? code | 8 : code;
}

} // namespace

void DecodeBlock16(const std::uint8_t* source, std::int16_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::int32_t count, TArithmetic arithmetic,
                   TNibbleOrder order) {
    std::int32_t index = std::clamp(StepIndex, 0, 48), p = Predictor;
    for (std::int32_t i = 0; i < 2 * count; ++i) {
        const int byte = source[i / 2];
        const bool first = i % 2 == 0;
        // Byte 0xA3 yields 10 then 3 with HighFirst, and 3 then 10 with LowFirst.
        const int code = (first == (order == TNibbleOrder::HighFirst)) ? byte >> 4 : byte & 15;
        p = std::clamp(p + Difference(arithmetic, StepSizeTable[index], code), 0, 4095);
        index = std::clamp(index + IndexAdjustTable[code & 7], 0, 48);
        // Maps 0 to -32768 and 4095 to 32752, so the cast cannot overflow.
        destination[i] = static_cast<std::int16_t>((p - 2048) * 16);
    }
    if (count > 0) StepIndex = index, Predictor = p;
}

void EncodeBlock12(const std::uint16_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::int32_t count, TArithmetic arithmetic,
                   TNibbleOrder order) {
    std::int32_t index = std::clamp(StepIndex, 0, 48), p = Predictor;
    // count is in samples here; an odd last one is neither written nor reflected in the state.
    for (std::int32_t i = 0; i + 1 < count; i += 2) {
        int codes[2];
        for (int k = 0; k < 2; ++k) {
            const int step = StepSizeTable[index];
            const int d = std::min<int>(source[i + k], 4095) - p;
            const int code =
                arithmetic == TArithmetic::Product ? ProductCode(d, step) : ReferenceCode(d, step);
            // Tracks the decoder's value, not the source sample, so rounding errors do not build
            // up.
            p = std::clamp(p + Difference(arithmetic, step, code), 0, 4095);
            index = std::clamp(index + IndexAdjustTable[code & 7], 0, 48);
            codes[k] = code;
        }
        if (order == TNibbleOrder::LowFirst) std::swap(codes[0], codes[1]);
        destination[i / 2] = static_cast<std::uint8_t>(codes[0] << 4 | codes[1]);
    }
    if (count >= 2) StepIndex = index, Predictor = p;
}

} // namespace lamprel
