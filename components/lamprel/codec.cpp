#include "components/lamprel/codec.h"

#include <algorithm>
#include <type_traits>

namespace lamprel {

namespace {

constexpr int kIndexCount = static_cast<int>(StepSizeTable.size());

// The size of a code's difference: the terms step/8, step/4, step/2 and step
// each rounded down (reference), or their sum as one product (product).
constexpr int Magnitude(TArithmetic arithmetic, int step, int code) {
    if (arithmetic == TArithmetic::Product) return ((2 * (code & 7) + 1) * step) >> 3;
    int magnitude = step >> 3;
    if (code & 1) magnitude += step >> 2;
    if (code & 2) magnitude += step >> 1;
    if (code & 4) magnitude += step;
    return magnitude;
}

constexpr int Difference(TArithmetic arithmetic, int stepIndex, int code) {
    const int magnitude = Magnitude(arithmetic, StepSizeTable[stepIndex], code);
    return (code & 8) ? -magnitude : magnitude;
}

// A StepIndex outside the table on entry is taken as the nearest end of it.
constexpr std::int32_t ClampIndex(std::int32_t stepIndex) {
    return std::clamp(stepIndex, 0, kIndexCount - 1);
}

constexpr int NextIndex(int stepIndex, int code) {
    return std::clamp(stepIndex + IndexAdjustTable[code & 7], 0, kIndexCount - 1);
}

// Everything a byte does depends only on the StepIndex before it, so the
// decoder reads it from tables indexed by StepIndex * 256 + byte: byte gives
// the two codes' differences and the bounds the second one needs (see
// DecodeStream); byteNext gives the StepIndex after both codes times 256, so
// that the chain from one byte to the next is a single load from a table
// small enough to stay in the first-level cache.
struct ByteEntry {
    std::int16_t first; // difference of the high nibble's code
    std::int16_t both;  // the two differences together
    std::int16_t low;   // max(second difference, 0)
    std::int16_t high;  // min(4095 + second difference, 4095)
};

struct DecodeTables {
    std::array<ByteEntry, kIndexCount * 256> byte{};
    std::array<std::uint16_t, kIndexCount * 256> byteNext{};
};

constexpr DecodeTables MakeDecodeTables(TArithmetic arithmetic) {
    // Each code's work first, then the bytes from it, to stay well inside
    // the compilers' limits on compile-time evaluation.
    int diff[kIndexCount][16]{};
    int next[kIndexCount][16]{};
    for (int index = 0; index < kIndexCount; ++index)
        for (int code = 0; code < 16; ++code) {
            diff[index][code] = Difference(arithmetic, index, code);
            next[index][code] = NextIndex(index, code);
        }
    DecodeTables t;
    for (int index = 0; index < kIndexCount; ++index) {
        for (int byte = 0; byte < 256; ++byte) {
            const int high = byte >> 4, low = byte & 15;
            const int first = diff[index][high];
            const int middle = next[index][high];
            const int second = diff[middle][low];
            t.byte[index * 256 + byte] = {
                static_cast<std::int16_t>(first), static_cast<std::int16_t>(first + second),
                static_cast<std::int16_t>(second > 0 ? second : 0),
                static_cast<std::int16_t>(second < 0 ? 4095 + second : 4095)};
            t.byteNext[index * 256 + byte] = static_cast<std::uint16_t>(next[middle][low] * 256);
        }
    }
    return t;
}

constexpr DecodeTables kReferenceDecode = MakeDecodeTables(TArithmetic::Reference);
constexpr DecodeTables kProductDecode = MakeDecodeTables(TArithmetic::Product);

constexpr const DecodeTables& DecodeTablesOf(TArithmetic arithmetic) {
    return arithmetic == TArithmetic::Product ? kProductDecode : kReferenceDecode;
}

// The encoder's StepIndex chain, one load per code: indexed by
// StepIndex * 8 + (code & 7), the next StepIndex's step and the next
// StepIndex * 8, ready to index the table again.
struct EncodeEntry {
    std::uint16_t step;
    std::uint16_t row;
};

constexpr std::array<EncodeEntry, kIndexCount * 8> MakeEncodeTable() {
    std::array<EncodeEntry, kIndexCount * 8> t{};
    for (int index = 0; index < kIndexCount; ++index)
        for (int low = 0; low < 8; ++low) {
            const int next = NextIndex(index, low);
            t[index * 8 + low] = {StepSizeTable[next], static_cast<std::uint16_t>(next * 8)};
        }
    return t;
}

constexpr std::array<EncodeEntry, kIndexCount* 8> kEncode = MakeEncodeTable();

// Checks the tables against the edge cases Dialogic's reference gives, and
// the product arithmetic against the same sums taken at once.
constexpr auto kReference = TArithmetic::Reference;
constexpr auto kProduct = TArithmetic::Product;
static_assert(Difference(kReference, 2, 7) == 34, "terms are rounded down one by one");
static_assert(Difference(kReference, 48, 7) == 2910 && Difference(kReference, 48, 8) == -194);
static_assert(Difference(kReference, 2, 3) == 15 && Difference(kProduct, 2, 3) == 16 &&
              Difference(kProduct, 2, 7) == 35 && Difference(kProduct, 48, 15) == -2910);
static_assert(StepSizeTable[0] == 16 && StepSizeTable[8] == 34 && StepSizeTable[16] == 73 &&
              StepSizeTable[24] == 157 && StepSizeTable[32] == 337 && StepSizeTable[40] == 724 &&
              StepSizeTable[48] == 1552);

// Decodes count bytes. The limit on the Predictor would put two compares on
// the serial chain of every sample; instead each byte moves the Predictor in
// one step. Adding d1 and limiting, then adding d2 and limiting, is for any
// Predictor in 0..4095 the same as adding d1 + d2 and limiting to
// [max(d2, 0), min(4095 + d2, 4095)]; the first sample of the byte is worked
// out beside the chain.
//
// A stream written low nibble first has its bytes' nibbles swapped on the
// way in, beside the chain.
template <TNibbleOrder Order> constexpr unsigned Arranged(std::uint8_t byte) {
    if constexpr (Order == TNibbleOrder::LowFirst)
        return (byte >> 4 | byte << 4) & 0xFFu;
    else
        return byte;
}

template <TNibbleOrder Order, class Emit>
void DecodeStream(const DecodeTables& tables, const std::uint8_t* source, std::int32_t& StepIndex,
                  std::int32_t& Predictor, std::size_t byteCount, Emit emit) {
    if (byteCount == 0) return;
    unsigned row = static_cast<unsigned>(ClampIndex(StepIndex)) * 256;
    std::int32_t p = Predictor;
    std::size_t i = 0;
    if (p < 0 || p > 4095) {
        // A Predictor that enters outside the range is limited by the first
        // code, from whichever side it lies.
        const unsigned at = row + Arranged<Order>(source[0]);
        const ByteEntry& e = tables.byte[at];
        p = std::clamp(p + e.first, 0, 4095);
        const std::int32_t first = p;
        p = std::clamp(p + (e.both - e.first), 0, 4095);
        emit(0, first, p);
        row = tables.byteNext[at];
        i = 1;
    }
    for (; i < byteCount; ++i) {
        const unsigned at = row + Arranged<Order>(source[i]);
        const ByteEntry& e = tables.byte[at];
        std::int32_t first = p + e.first;
        first = first < 0 ? 0 : first;
        first = first > 4095 ? 4095 : first;
        std::int32_t second = p + e.both;
        second = second < e.low ? e.low : second;
        p = second > e.high ? e.high : second;
        emit(i, first, p);
        row = tables.byteNext[at];
    }
    StepIndex = static_cast<std::int32_t>(row / 256);
    Predictor = p;
}

// The encoder's state: the step of the current StepIndex and the row of
// kEncode that it selects, and the Predictor.
struct EncodeState {
    std::int32_t step;
    std::uint32_t row;
    std::int32_t predictor;

    EncodeState(std::int32_t stepIndex, std::int32_t p)
        : step(StepSizeTable[ClampIndex(stepIndex)]),
          row(static_cast<std::uint32_t>(ClampIndex(stepIndex)) * 8), predictor(p) {}
    std::int32_t StepIndex() const { return static_cast<std::int32_t>(row / 8); }
};

// The encoder tracks the decoder: its Predictor is limited to 0..4095 after
// each code, as the decoder's is. Unlimited, it would part from the
// decoder's whenever the signal reaches the rails, for good.
// A branch rather than two conditional moves: the limit is seldom reached, so
// the branch is predicted and keeps the limit off the serial chain, which
// stays as short as the unlimited encoder's.
inline std::int32_t Limited(std::int32_t predictor) {
    if (static_cast<std::uint32_t>(predictor) > 4095u) [[unlikely]]
        predictor = predictor < 0 ? 0 : 4095;
    return predictor;
}

// What every code does last, whatever the arithmetic: the new Predictor,
// limited, and one load for the next step on the StepIndex chain.
inline std::uint8_t Advance(EncodeState& st, std::int32_t predictor, bool negative, unsigned low) {
    st.predictor = Limited(predictor);
    const EncodeEntry& next = kEncode[st.row | low];
    st.step = next.step;
    st.row = next.row;
    return static_cast<std::uint8_t>((negative ? 8u : 0u) | low);
}

// The serial chain runs from Predictor to code to Predictor, and from
// StepIndex to step to code to StepIndex; both are kept short. The code's
// bits take the step, half and quarter off |d| in turn, leaving rest; the
// terms taken add up to |d| - rest, and since Predictor + |d| is value (or
// Predictor - |d| when d < 0), the new Predictor is value +- (step/8 - rest).
inline std::uint8_t EncodeReference(std::int32_t value, EncodeState& st) {
    const std::int32_t half = st.step >> 1;
    const std::int32_t quarter = st.step >> 2;
    const std::int32_t eighth = st.step >> 3;
    const std::int32_t d = value - st.predictor;
    const std::int32_t negD = st.predictor - value;
    const bool negative = d < 0;
    const std::int32_t a0 = negative ? negD : d;
    const bool full = a0 >= st.step;
    const std::int32_t a1 = full ? a0 - st.step : a0;
    const bool halfBit = a1 >= half;
    const std::int32_t a2 = halfBit ? a1 - half : a1;
    const bool quarterBit = a2 >= quarter;
    const std::int32_t rest = quarterBit ? a2 - quarter : a2;
    const std::int32_t move = eighth - rest;
    return Advance(st, negative ? value - move : value + move, negative,
                   unsigned(full) * 4 + unsigned(halfBit) * 2 + unsigned(quarterBit));
}

// The product arithmetic reconstructs code c at (2c + 1) * step / 8, the
// middle of [c * step / 4, (c + 1) * step / 4): the code whose difference
// brings the Predictor nearest to the value is min(7, 4|d| / step). It is
// found as the reference encoder finds its code, by successive
// approximation against step, step/2 and step/4, but with exact thresholds
// (4|d| against 4, 2 and 1 times step) in place of rounded-down halves;
// the common audio tools encode the same way and then rebuild the Predictor
// with the product formula. Here the Predictor comes from what is left:
// with 4|d| = code * step + rest, the difference (2 * code * step + step) >> 3
// is |d| + ((step - 2 * rest) >> 3), so the new Predictor is value plus or
// minus that last term, and no load sits on the chain.
inline std::uint8_t EncodeProduct(std::int32_t value, EncodeState& st) {
    const std::int32_t d = value - st.predictor;
    const std::int32_t negD = st.predictor - value;
    const bool negative = d < 0;
    const std::int32_t a0 = 4 * (negative ? negD : d);
    const std::int32_t step2 = 2 * st.step;
    const std::int32_t step4 = 4 * st.step;
    const bool full = a0 >= step4;
    const std::int32_t a1 = full ? a0 - step4 : a0;
    const bool halfBit = a1 >= step2;
    const std::int32_t a2 = halfBit ? a1 - step2 : a1;
    const bool quarterBit = a2 >= st.step;
    const std::int32_t rest = quarterBit ? a2 - st.step : a2;
    const std::int32_t move = (st.step - 2 * rest) >> 3;
    return Advance(st, negative ? value - move : value + move, negative,
                   unsigned(full) * 4 + unsigned(halfBit) * 2 + unsigned(quarterBit));
}

template <TArithmetic Arithmetic> std::uint8_t EncodeOne(std::int32_t value, EncodeState& st) {
    if constexpr (Arithmetic == TArithmetic::Product)
        return EncodeProduct(value, st);
    else
        return EncodeReference(value, st);
}

template <TArithmetic Arithmetic, TNibbleOrder Order, class Load>
void EncodeStream(std::uint8_t* destination, std::int32_t& StepIndex, std::int32_t& Predictor,
                  std::size_t sampleCount, Load load) {
    EncodeState st(StepIndex, Predictor);
    const std::size_t pairs = sampleCount / 2;
    constexpr int kFirstShift = Order == TNibbleOrder::HighFirst ? 4 : 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::uint8_t first = EncodeOne<Arithmetic>(load(2 * i), st);
        const std::uint8_t second = EncodeOne<Arithmetic>(load(2 * i + 1), st);
        destination[i] =
            static_cast<std::uint8_t>(first << kFirstShift | second << (4 - kFirstShift));
    }
    if (pairs > 0) {
        StepIndex = st.StepIndex();
        Predictor = st.predictor;
    }
}

// Calls fn with the variant as compile-time constants.
template <class Fn> void WithVariant(TArithmetic arithmetic, TNibbleOrder order, Fn fn) {
    using A = TArithmetic;
    using O = TNibbleOrder;
    constexpr auto high = std::integral_constant<O, O::HighFirst>{};
    constexpr auto low = std::integral_constant<O, O::LowFirst>{};
    if (arithmetic == A::Product) {
        constexpr auto product = std::integral_constant<A, A::Product>{};
        order == O::LowFirst ? fn(product, low) : fn(product, high);
    } else {
        constexpr auto reference = std::integral_constant<A, A::Reference>{};
        order == O::LowFirst ? fn(reference, low) : fn(reference, high);
    }
}

// A decoded Predictor as an 8-bit unsigned sample, or as a 16-bit signed one
// that keeps its full precision.
inline void Put(std::uint8_t* to, std::int32_t predictor) {
    *to = static_cast<std::uint8_t>(predictor >> 4);
}
inline void Put(std::int16_t* to, std::int32_t predictor) {
    *to = static_cast<std::int16_t>((predictor - 2048) * 16);
}

template <class Sample>
void Decode(const std::uint8_t* source, Sample* destination, std::int32_t& StepIndex,
            std::int32_t& Predictor, std::size_t byteCount, TArithmetic arithmetic,
            TNibbleOrder order) {
    WithVariant(arithmetic, order, [&](auto, auto o) {
        DecodeStream<decltype(o)::value>(
            DecodeTablesOf(arithmetic), source, StepIndex, Predictor, byteCount,
            [destination](std::size_t i, std::int32_t first, std::int32_t second) {
                Put(destination + 2 * i, first);
                Put(destination + 2 * i + 1, second);
            });
    });
}

template <class Sample>
void Encode(const Sample* source, std::uint8_t* destination, std::int32_t& StepIndex,
            std::int32_t& Predictor, std::size_t sampleCount, TArithmetic arithmetic,
            TNibbleOrder order) {
    WithVariant(arithmetic, order, [&](auto a, auto o) {
        EncodeStream<decltype(a)::value, decltype(o)::value>(
            destination, StepIndex, Predictor, sampleCount,
            [source](std::size_t i) { return EncoderValue(source[i]); });
    });
}

} // namespace

void DecodeBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                 std::int32_t& Predictor, std::size_t byteCount) {
    Decode(source, destination, StepIndex, Predictor, byteCount, kReference,
           TNibbleOrder::HighFirst);
}

void DecodeBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                 std::int32_t& Predictor, std::size_t byteCount, TArithmetic arithmetic,
                 TNibbleOrder order) {
    Decode(source, destination, StepIndex, Predictor, byteCount, arithmetic, order);
}

void DecodeBlock16(const std::uint8_t* source, std::int16_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::size_t byteCount) {
    Decode(source, destination, StepIndex, Predictor, byteCount, kReference,
           TNibbleOrder::HighFirst);
}

void DecodeBlock16(const std::uint8_t* source, std::int16_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::size_t byteCount, TArithmetic arithmetic,
                   TNibbleOrder order) {
    Decode(source, destination, StepIndex, Predictor, byteCount, arithmetic, order);
}

void EncodeBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                 std::int32_t& Predictor, std::size_t sampleCount) {
    Encode(source, destination, StepIndex, Predictor, sampleCount, kReference,
           TNibbleOrder::HighFirst);
}

void EncodeBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                 std::int32_t& Predictor, std::size_t sampleCount, TArithmetic arithmetic,
                 TNibbleOrder order) {
    Encode(source, destination, StepIndex, Predictor, sampleCount, arithmetic, order);
}

void EncodeBlock12(const std::uint16_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::size_t sampleCount) {
    Encode(source, destination, StepIndex, Predictor, sampleCount, kReference,
           TNibbleOrder::HighFirst);
}

void EncodeBlock12(const std::uint16_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::size_t sampleCount, TArithmetic arithmetic,
                   TNibbleOrder order) {
    Encode(source, destination, StepIndex, Predictor, sampleCount, arithmetic, order);
}

std::uint8_t EncodeSample(std::int32_t value, std::int32_t& StepIndex, std::int32_t& Predictor) {
    EncodeState st(StepIndex, Predictor);
    const std::uint8_t code = EncodeReference(std::clamp(value, 0, 4095), st);
    StepIndex = st.StepIndex();
    Predictor = st.predictor;
    return code;
}

} // namespace lamprel
