#pragma once

// A reader of RIFF files (WAVE among them), navigated chunk by chunk as the
// Windows multimedia reader is: descend into a form, descend into a chunk of
// that form, read, ascend past a chunk. A RIFF chunk is a four-character id,
// a 32-bit little-endian size and that many bytes of data, followed by a pad
// byte when the size is odd; a form is a chunk "RIFF" whose data begins with
// a four-character form type and holds further chunks.
//
// Nothing in a file is trusted: sizes may point past its end, headers may be
// cut short, forms may nest. Every search advances by at least a header per
// step and stops at the end of the file, no read goes outside it, and nothing
// is allocated by a size that the file states. Failures are result values,
// never exceptions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Source.h"

namespace platform {

using TFourCC = std::array<char, 4>;

constexpr TFourCC MakeFourCC(const char (&text)[5]) {
    return {text[0], text[1], text[2], text[3]};
}

// A chunk found by a descent. dataOffset is where its data begins (for a
// form, that is its form type); size counts the data without the pad byte.
struct TChunkInfo {
    TFourCC id{};
    std::uint32_t size = 0;
    TFourCC formType{}; // forms only
    std::uint64_t dataOffset = 0;
};

enum class TRiffStatus {
    Found,
    NotFound, // also a header cut short by the end of the file
    ReadError,
};

class TRiffReader {
  public:
    // Positioned at the start of the source.
    explicit TRiffReader(TSource& source) : FSource(source) {}

    // Looks, from the current position on, through the chunks at the top
    // level for a form "RIFF" of the given type, stepping over every other
    // chunk whole. When found, the reader stands just after the form type.
    TRiffStatus DescendToForm(TChunkInfo& form, TFourCC formType);

    // Looks, from the current position to the end of parent, for a chunk with
    // the given id among parent's own chunks. When found, the reader stands
    // at the start of its data.
    TRiffStatus DescendToChunk(TChunkInfo& chunk, TFourCC id, const TChunkInfo& parent);

    // Up to byteCount bytes from the current position on, not limited to the
    // current chunk; fewer only at the end of the source.
    TReadResult Read(void* buffer, std::size_t byteCount);

    // Moves just past chunk and its pad byte, whatever was read of it.
    void Ascend(const TChunkInfo& chunk);

    std::uint64_t Position() const { return FPosition; }
    // The input/output error code of the last ReadError.
    int LastError() const { return FLastError; }

  private:
    // Reads a header of headerBytes (8, or 12 for a form) at FPosition.
    TRiffStatus ReadHeader(unsigned char* header, std::size_t headerBytes);

    TSource& FSource;
    std::uint64_t FPosition = 0;
    int FLastError = 0;
};

// Where a chunk's data ends, the pad byte not counted. A size of 0xFFFFFFFF
// (or 0x7FFFF000, as espeak-ng writes it into a pipe) is the mark of a stream
// that was never finished: its data runs to the end of the file, however
// long.
std::uint64_t ChunkDataEnd(const TChunkInfo& chunk);

} // namespace platform
