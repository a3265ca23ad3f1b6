// libquendle's C interface on any bytes: the analysis refuses only a RIFF
// file and otherwise reports fields that hang together; every reading
// decodes the bytes to as many samples as it promises, the same in two
// pieces as in one, within the range its kind can reach; and encoding those
// samples again writes what it promises.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quendle/quendle.h"

namespace {

struct TReading {
    const char* kind;
    const char* order;
    const char* arith;
};

constexpr TReading kReadings[] = {
    {"adpcm", "high", "reference"}, {"adpcm", "high", "product"}, {"adpcm", "low", "reference"},
    {"adpcm", "low", "product"},    {"pcm", "high", "reference"}, {"mulaw", "high", "reference"},
    {"alaw", "high", "reference"},
};

void Check(bool holds) {
    if (!holds) std::abort();
}

bool Is(const char* text, const char* name) {
    return text != nullptr && std::strcmp(text, name) == 0;
}

void CheckAnalysis(const std::uint8_t* data, std::size_t size) {
    quendle_analysis a{};
    const int code = quendle_analyse(data, size, &a);
    const bool riff = size >= 4 && std::memcmp(data, "RIFF", 4) == 0;
    if (riff) {
        Check(code == QUENDLE_ERROR_NOT_VOX);
        return;
    }
    Check(code == QUENDLE_OK);
    const bool adpcm = Is(a.kind, "adpcm");
    const bool known = !Is(a.kind, "unknown");
    Check(adpcm || Is(a.kind, "pcm") || Is(a.kind, "mulaw") || Is(a.kind, "alaw") || !known);
    Check(adpcm == (a.order != nullptr) && adpcm == (a.arith != nullptr));
    Check(!adpcm || Is(a.order, "high") || Is(a.order, "low"));
    Check(!adpcm || Is(a.arith, "reference") || Is(a.arith, "product") || Is(a.arith, "unsure"));
    Check(a.rate == 0 || a.rate == 6000 || a.rate == 8000);
    Check(known || a.rate == 0);
    Check(std::isfinite(a.kind_margin));
    Check(adpcm ? std::isfinite(a.order_margin) && std::isfinite(a.arith_margin)
                : std::isnan(a.order_margin) && std::isnan(a.arith_margin));
    Check(known ? std::isfinite(a.band_margin) : std::isnan(a.band_margin));
    Check(a.skipped_bytes <= size);
}

std::vector<std::int16_t> Decode(const TReading& r, const std::uint8_t* data, std::size_t size,
                                 std::size_t split) {
    quendle_decoder* decoder = quendle_decoder_new(r.kind, r.order, r.arith);
    Check(decoder != nullptr);
    const std::size_t perByte = Is(r.kind, "adpcm") ? 2 : 1;
    std::vector<std::int16_t> samples(size * perByte);
    const std::size_t first = quendle_decode(decoder, data, split, samples.data());
    const std::size_t second =
        quendle_decode(decoder, data + split, size - split, samples.data() + first);
    Check(first == split * perByte && second == (size - split) * perByte);
    quendle_decoder_free(decoder);
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckAnalysis(data, size);
    if (size == 0) return 0;
    // The first byte chooses the reading and where the stream is cut.
    const TReading& r = kReadings[data[0] % std::size(kReadings)];
    const std::size_t split = (data[0] / std::size(kReadings)) * size / 37 % (size + 1);
    const std::vector<std::int16_t> whole = Decode(r, data, size, size);
    Check(Decode(r, data, size, split) == whole);
    if (Is(r.kind, "adpcm"))
        for (const std::int16_t s : whole)
            Check(s % 16 == 0); // the codec's 12 bits, shifted up

    quendle_encoder* encoder = quendle_encoder_new(r.kind, r.arith);
    Check(encoder != nullptr);
    std::vector<std::uint8_t> bytes(whole.size() + 1);
    const std::size_t n = quendle_encode(encoder, whole.data(), whole.size(), bytes.data());
    Check(n == (Is(r.kind, "adpcm") ? whole.size() / 2 : whole.size()));
    if (!Is(r.kind, "adpcm") && !Is(r.kind, "mulaw"))
        Check(std::memcmp(bytes.data(), data, size) == 0); // raw PCM and A-law come back whole
    Check(quendle_encode_flush(encoder, nullptr) == 0);
    quendle_encoder_free(encoder);
    return 0;
}
