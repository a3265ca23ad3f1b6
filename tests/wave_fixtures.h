#pragma once

// Builders of RIFF and WAVE bytes for tests.

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/FileIO.h"
#include "platform/core/Riff.h"
#include "platform/core/Source.h"
#include "testutil.h"

namespace fixtures {

using testutil::Bytes;

inline void Append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

inline void AppendText(Bytes& to, std::string_view text) {
    to.insert(to.end(), text.begin(), text.end());
}

inline void AppendLe(Bytes& to, std::uint64_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i)
        to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A chunk: id, size (the data's own, unless stated), data, and a pad byte
// when the data's length is odd.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        Append(out, p);
    return out;
}

inline Bytes Chunk(std::string_view id, const Bytes& data,
                   std::optional<std::uint32_t> statedSize = std::nullopt) {
    Bytes out;
    AppendText(out, id);
    AppendLe(out, statedSize.value_or(static_cast<std::uint32_t>(data.size())), 4);
    Append(out, data);
    if (data.size() % 2 != 0) out.push_back(0);
    return out;
}

// A form "RIFF" of formType holding the given chunks.
inline Bytes Form(std::string_view formType, std::initializer_list<Bytes> chunks,
                  std::optional<std::uint32_t> statedSize = std::nullopt) {
    Bytes body;
    AppendText(body, formType);
    for (const auto& c : chunks)
        Append(body, c);
    Bytes out;
    AppendText(out, "RIFF");
    AppendLe(out, statedSize.value_or(static_cast<std::uint32_t>(body.size())), 4);
    Append(out, body);
    return out;
}

// The 16-byte format record.
inline Bytes Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                    std::uint16_t bits, std::optional<std::uint16_t> blockAlign = std::nullopt) {
    const std::uint16_t align =
        blockAlign.value_or(static_cast<std::uint16_t>(channels * ((bits + 7) / 8)));
    Bytes out;
    AppendLe(out, tag, 2);
    AppendLe(out, channels, 2);
    AppendLe(out, rate, 4);
    AppendLe(out, std::uint64_t{rate} * align, 4);
    AppendLe(out, align, 2);
    AppendLe(out, bits, 2);
    return out;
}

// The 40-byte extensible record with the sub-format of the given tag.
inline Bytes ExtensibleFormat(std::uint16_t subTag, std::uint16_t channels, std::uint32_t rate,
                              std::uint16_t bits) {
    Bytes out = Format(0xFFFE, channels, rate, bits);
    AppendLe(out, 22, 2);   // extra bytes
    AppendLe(out, bits, 2); // valid bits
    AppendLe(out, 0, 4);    // channel mask
    AppendLe(out, subTag, 4);
    Append(out, {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return out;
}

// A plain WAVE file: a format chunk and a data chunk.
inline Bytes Wave(const Bytes& format, const Bytes& samples) {
    return Form("WAVE", {Chunk("fmt ", format), Chunk("data", samples)});
}

inline Bytes Wave8Mono(const Bytes& samples, std::uint32_t rate = 8000) {
    return Wave(Format(1, 1, rate, 8), samples);
}

inline Bytes Le16Samples(std::initializer_list<int> samples) {
    Bytes out;
    for (int s : samples)
        AppendLe(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

struct HeldBytes {
    Bytes held;
};

// Bytes in memory, its own, that fail to be read once reads reach a given
// position.
class FailingSource : private HeldBytes, public platform::TMemorySource {
  public:
    FailingSource(Bytes bytes, std::uint64_t failAt)
        : HeldBytes{std::move(bytes)}, platform::TMemorySource(held), FFailAt(failAt) {}
    platform::TReadResult ReadAt(std::uint64_t position, void* buffer, std::size_t n) override {
        if (position + n > FFailAt) return {0, platform::IoErrorFromErrno(EIO)};
        return platform::TMemorySource::ReadAt(position, buffer, n);
    }

  private:
    std::uint64_t FFailAt;
};

} // namespace fixtures
