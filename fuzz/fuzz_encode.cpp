// The RIFF reader and EncodeFile on any bytes: a file and the same bytes in
// memory must give the same message or the same VOX bytes; a refused or
// failed input leaves no output; an output never holds more than half as
// many bytes as its input.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/lamprel/lamprel.h"
#include "platform/core/FileIO.h"
#include "platform/core/MessageHook.h"
#include "platform/core/Riff.h"
#include "scratch.h"

namespace {

struct Outcome {
    std::vector<std::string> messages;
    std::optional<int> errorCode;
    std::optional<std::vector<std::uint8_t>> vox;
};

template <class Encode> Outcome Run(const std::string& outName, Encode encode) {
    Outcome outcome;
    platform::ScopedMessageSink sink(
        [&](std::string_view text) { outcome.messages.emplace_back(text); });
    try {
        encode();
    } catch (const platform::EInOutError& e) {
        outcome.errorCode = e.ErrorCode;
    }
    if (fuzz::Exists(outName)) {
        outcome.vox = fuzz::ReadBytes(outName);
        std::remove(outName.c_str());
    }
    return outcome;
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

    const std::string inName = fuzz::ScratchFile("in.wav");
    const std::string outName = fuzz::ScratchFile("out.vox");
    fuzz::WriteBytes(inName, data, size);
    TLamprel lamprel(nullptr);

    const Outcome fromFile = Run(outName, [&] { lamprel.EncodeFile(inName, outName); });
    platform::TMemorySource memory({data, size});
    const Outcome fromMemory = Run(outName, [&] { lamprel.EncodeSource(memory, outName); });
    FUZZ_CHECK(fuzz::ScratchEntries() == 1);

    // Neither source can fail to read here.
    FUZZ_CHECK(!fromFile.errorCode && !fromMemory.errorCode);
    FUZZ_CHECK(fromFile.messages == fromMemory.messages);
    FUZZ_CHECK(fromFile.vox == fromMemory.vox);
    FUZZ_CHECK(fromFile.messages.size() + (fromFile.vox ? 1 : 0) == 1);
    if (fromFile.vox) FUZZ_CHECK(fromFile.vox->size() <= size / 2);
    return 0;
}
