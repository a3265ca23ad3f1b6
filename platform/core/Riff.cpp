#include "platform/core/Riff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace platform {
namespace {

constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kFormHeaderBytes = 12; // id, size, form type
constexpr TFourCC kRiff = MakeFourCC("RIFF");
// The sizes that the writer of a stream puts in a header it cannot go back
// to, for "to the end": 0xFFFFFFFF, and 0x7FFFF000 from espeak-ng --stdout.
constexpr std::array<std::uint32_t, 2> kUnfinishedSizes{0xFFFFFFFFu, 0x7FFFF000u};

std::uint32_t ReadLe32(const unsigned char* p) {
    // Each byte is widened before its shift, since a plain unsigned char would become a signed int
    // and a high byte shifted by 24 could reach the sign bit. Bytes 24 08 00 00 (hex) give 0x824,
    // or 2084.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

TFourCC FourCCAt(const unsigned char* p) {
    TFourCC id;
    std::memcpy(id.data(), p, id.size());
    return id;
}

// Where the chunk whose header starts at headerStart ends, its pad byte
// included. Positions are 64-bit, so no size in a file can wrap them.
std::uint64_t NextChunkAt(std::uint64_t headerStart, std::uint32_t size) {
    // A header at 12 with size 5 puts the next one at 12 + 8 + 5 + 1 = 26.
    return headerStart + kChunkHeaderBytes + size + (size & 1u);
}

} // namespace

// ---------------------------------------------------------------------------

std::uint64_t ChunkDataEnd(const TChunkInfo& chunk) {
    if (std::find(kUnfinishedSizes.begin(), kUnfinishedSizes.end(), chunk.size) !=
        kUnfinishedSizes.end())
        return std::numeric_limits<std::uint64_t>::max();
    return chunk.dataOffset + chunk.size;
}

TRiffStatus TRiffReader::ReadHeader(unsigned char* header, std::size_t headerBytes) {
    const TReadResult got = FSource.ReadAt(FPosition, header, headerBytes);
    if (got.error != 0) {
        FLastError = got.error;
        return TRiffStatus::ReadError;
    }
    return got.byteCount == headerBytes ? TRiffStatus::Found : TRiffStatus::NotFound;
}

TRiffStatus TRiffReader::DescendToForm(TChunkInfo& form, TFourCC formType) {
    // Each step moves on by a whole header at least, and a header cut short
    // by the end of the source ends the search.
    for (;;) {
        unsigned char header[kFormHeaderBytes];
        const TRiffStatus status = ReadHeader(header, kChunkHeaderBytes);
        if (status != TRiffStatus::Found) return status;
        const TFourCC id = FourCCAt(header);
        const std::uint32_t size = ReadLe32(header + 4);
        if (id == kRiff) {
            // The form type is read apart from the header, because a last chunk of another kind
            // may be shorter than 12 bytes and must still be stepped over.
            const TReadResult got =
                FSource.ReadAt(FPosition + kChunkHeaderBytes, header + kChunkHeaderBytes, 4);
            if (got.error != 0) {
                FLastError = got.error;
                return TRiffStatus::ReadError;
            }
            if (got.byteCount != 4) return TRiffStatus::NotFound;
            if (FourCCAt(header + kChunkHeaderBytes) == formType) {
                form.id = id;
                form.size = size;
                form.formType = formType;
                form.dataOffset = FPosition + kChunkHeaderBytes;
                FPosition += kFormHeaderBytes;
                return TRiffStatus::Found;
            }
        }
        FPosition = NextChunkAt(FPosition, size);
    }
}

TRiffStatus TRiffReader::DescendToChunk(TChunkInfo& chunk, TFourCC id, const TChunkInfo& parent) {
    const std::uint64_t parentEnd = ChunkDataEnd(parent);
    // A search never starts before the parent's first chunk.
    const std::uint64_t firstChunk = parent.dataOffset + (parent.id == kRiff ? 4 : 0);
    if (FPosition < firstChunk) FPosition = firstChunk;
    // The first test keeps the unsigned subtraction from wrapping when a child's size has carried
    // the position past the parent's end. With an unfinished parent the end is the largest 64-bit
    // value, so a header cut short is what ends the search.
    while (FPosition <= parentEnd && parentEnd - FPosition >= kChunkHeaderBytes) {
        unsigned char header[kChunkHeaderBytes];
        const TRiffStatus status = ReadHeader(header, kChunkHeaderBytes);
        if (status != TRiffStatus::Found) return status;
        const std::uint32_t size = ReadLe32(header + 4);
        if (FourCCAt(header) == id) {
            chunk.id = id;
            chunk.size = size;
            chunk.formType = {};
            chunk.dataOffset = FPosition + kChunkHeaderBytes;
            FPosition = chunk.dataOffset;
            return TRiffStatus::Found;
        }
        FPosition = NextChunkAt(FPosition, size);
    }
    return TRiffStatus::NotFound;
}

TReadResult TRiffReader::Read(void* buffer, std::size_t byteCount) {
    const TReadResult got = FSource.ReadAt(FPosition, buffer, byteCount);
    if (got.error != 0) FLastError = got.error;
    FPosition += got.byteCount;
    return got;
}

void TRiffReader::Ascend(const TChunkInfo& chunk) {
    // Reckoned from the chunk, not from FPosition, so it holds after a partial read or one that
    // ran too far. It suits a form too, whose size counts the form type at dataOffset.
    FPosition = chunk.dataOffset + chunk.size + (chunk.size & 1u);
}

} // namespace platform
