// The RIFF reader and the encoder on any bytes: a file and the same bytes in
// memory give the same result and the same VOX bytes; a refused input hands
// over no output; an output never holds more than half as many bytes as its
// input.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "components/lamprel/conversions.h"
#include "fuzz_check.h"
#include "platform/core/Riff.h"

namespace {

struct Outcome {
    int code;
    std::string text;
    std::vector<std::uint8_t> vox;
    bool operator==(const Outcome&) const = default;
};

Outcome Encode(platform::TSource& source, TConversionBuffers& buffers) {
    platform::TMemorySink sink;
    const platform::TResult result = lamprel::EncodeWave(source, sink, {}, buffers);
    FUZZ_CHECK(result.Ok() == sink.Committed());
    return {result.Code, result.Text, sink.TakeBytes()};
}

// Every chunk id that the reader meets in the form, searched for in turn:
// each search must end, and positions only move forward.
void WalkChunks(const std::uint8_t* data, std::size_t size) {
    platform::TMemorySource source({data, size});
    platform::TRiffReader reader(source);
    platform::TChunkInfo form, chunk;
    if (reader.DescendToForm(form, platform::MakeFourCC("WAVE")) != platform::TRiffStatus::Found)
        return;
    using platform::MakeFourCC;
    for (const auto id : {MakeFourCC("fmt "), MakeFourCC("LIST"), MakeFourCC("data"),
                          MakeFourCC("fact"), MakeFourCC("RIFF")}) {
        std::uint64_t last = reader.Position();
        for (int i = 0; i < 64; ++i) {
            if (reader.DescendToChunk(chunk, id, form) != platform::TRiffStatus::Found) break;
            FUZZ_CHECK(chunk.dataOffset >= last + 8);
            FUZZ_CHECK(chunk.dataOffset <= size);
            std::uint8_t buffer[16];
            const auto got = reader.Read(buffer, sizeof buffer);
            FUZZ_CHECK(got.byteCount <= sizeof buffer && got.error == 0);
            reader.Ascend(chunk);
            FUZZ_CHECK(reader.Position() >= chunk.dataOffset + chunk.size);
            last = chunk.dataOffset;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WalkChunks(data, size);

    TConversionBuffers buffers;
    platform::TMemorySource memory({data, size});
    const Outcome fromMemory = Encode(memory, buffers);
    const fuzz::TMemoryFile file(data, size);
    platform::TFileSource source(file.Name());
    FUZZ_CHECK(source.IsOpen());
    const Outcome fromFile = Encode(source, buffers);

    FUZZ_CHECK(fromFile == fromMemory);
    // Neither source can fail to read here: a conversion or a refusal.
    FUZZ_CHECK(fromFile.code == platform::errNone || platform::IsRefusal(fromFile.code));
    if (fromFile.code != platform::errNone) FUZZ_CHECK(fromFile.vox.empty());
    FUZZ_CHECK(fromFile.vox.size() <= size / 2);
    return 0;
}
