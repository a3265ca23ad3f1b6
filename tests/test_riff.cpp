/*
 * Checks how RIFF forms and chunks are found in a byte source, and how a file source reads and
 * reports a failed open. Walk descends to the WAVE form, then to fmt and data, ascending after
 * each, and folds what it met into one string. The parameterised suite sends every fixture, many
 * with cut or false sizes, through a memory source and a file source and expects the same string
 * from both. The other tests drive the reader step by step, since each search goes on from where
 * the last step left the position.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/core/FileIO.h"
#include "platform/core/Riff.h"
#include "wave_fixtures.h"

using namespace fixtures;
using namespace std::literals;
using platform::MakeFourCC;
using platform::TChunkInfo;
using platform::TRiffReader;
using platform::TRiffStatus;

namespace {

// Walks a source the way the WAVE encoder does and tells what it met:
// "WAVE@8 fmt @20+16 data@44+4" gives each find's data offset and size.
std::string Walk(platform::TSource& source) {
    TRiffReader reader(source);
    TChunkInfo form, chunk;
    std::string trail;
    auto status = reader.DescendToForm(form, MakeFourCC("WAVE"));
    if (status == TRiffStatus::ReadError) return "read error";
    if (status != TRiffStatus::Found) return "no WAVE";
    trail = "WAVE@" + std::to_string(form.dataOffset);
    // The order is fixed, and the search for data starts where Ascend left off after fmt. A data
    // chunk ahead of fmt is therefore stepped over in the first search and not found in the
    // second.
    for (const char* id : {"fmt ", "data"}) {
        // Both literals are arrays of five chars, so the conditional keeps the array type, which
        // the pointer id no longer has.
        status = reader.DescendToChunk(chunk, MakeFourCC(id[0] == 'f' ? "fmt " : "data"), form);
        if (status == TRiffStatus::ReadError) return trail + " read error";
        // The id carries its own trailing space, so a missing fmt gives "no fmt " with a space at
        // the end, and the expected strings must have it too.
        if (status != TRiffStatus::Found) return trail + " no " + id;
        trail += std::string(" ") + id + "@" + std::to_string(chunk.dataOffset) + "+" +
                 std::to_string(chunk.size);
        // Also done after data, where no search follows; the trail is already complete by then.
        reader.Ascend(chunk);
    }
    return trail;
}

// One fixture: the bytes to walk and the trail expected. The name becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct WalkCase {
    const char* name;
    Bytes bytes;
    const char* trail;
};

// Takes a view so that zero bytes inside a literal survive. The callers need the sv suffix: a
// plain literal would be cut at its first zero.
Bytes Text(std::string_view text) {
    Bytes out;
    AppendText(out, text);
    return out;
}

// Both chunks have even sizes, so no pad byte follows. In the canonical form the RIFF header takes
// 12 bytes and fmt's header 8, which puts fmt's data at 20. It ends at 36, and another 8-byte
// header puts data's bytes at 44.
const Bytes kFmt = Chunk("fmt ", Format(1, 1, 8000, 8));
const Bytes kData = Chunk("data", {1, 2, 3, 4});

// The optional last argument of Form and Chunk is the size written in the header in place of the
// true one. A form's size counts from its type field, so 4 + 24 covers the type and the whole fmt
// chunk and leaves data outside.
std::vector<WalkCase> WalkCases() {
    Bytes zeroChunks;
    // An empty chunk is a bare 8-byte header, so 200 of them move fmt's data from 20 to 20 + 1600
    // = 1620.
    for (int i = 0; i < 200; ++i)
        Append(zeroChunks, Chunk("JUNK", {}));
    // Offsets are absolute in the source, and a form's is that of its type field. In
    // JunkBeforeForm the junk takes 8 + 3 + 1 pad = 12 bytes, so the form's offset is 12 + 8 = 20.
    // A pad byte is never part of a reported size: OddFmt shows 17, and data's header starts at
    // 38, not 37. A chunk that claims to run past the end hides all that follows it, but data
    // itself is found with its stated size, 1000, though only two bytes are there.
    return {
        {"Canonical", Form("WAVE", {kFmt, kData}), "WAVE@8 fmt @20+16 data@44+4"},
        {"Empty", {}, "no WAVE"},
        {"NotRiff", Text("MThd\0\0\0\6\0\1\0\2"sv), "no WAVE"},
        {"FormHeaderCut", Text("RIFF\x24\0\0\0WAV"sv), "no WAVE"},
        {"SizeFieldCut", Text("RIF"sv), "no WAVE"},
        {"OtherFormType", Form("AVI ", {kFmt, kData}), "no WAVE"},
        // Top-level chunks before the form are stepped over, pad byte included.
        {"JunkBeforeForm", Cat({Chunk("JUNK", {9, 9, 9}), Form("WAVE", {kFmt, kData})}),
         "WAVE@20 fmt @32+16 data@56+4"},
        {"SecondForm", Cat({Form("AVI ", {kData}), Form("WAVE", {kFmt, kData})}),
         "WAVE@32 fmt @44+16 data@68+4"},
        {"OtherFormPastEnd", Cat({Form("AVI ", {kData}, 0xFFFFFFF0u), Form("WAVE", {kFmt, kData})}),
         "no WAVE"},
        {"OddChunkBeforeFmt", Form("WAVE", {Chunk("LIST", {7, 7, 7}), kFmt, kData}),
         "WAVE@8 fmt @32+16 data@56+4"},
        {"OddFmt", Form("WAVE", {Chunk("fmt ", Cat({Format(1, 1, 8000, 8), {0}})), kData}),
         "WAVE@8 fmt @20+17 data@46+4"},
        {"ZeroSizeChunks", Form("WAVE", {zeroChunks, kFmt, kData}),
         "WAVE@8 fmt @1620+16 data@1644+4"},
        {"ChunkPastEnd", Form("WAVE", {Chunk("LIST", {1, 2}, 0x7FFFFFFFu), kFmt, kData}),
         "WAVE@8 no fmt "},
        {"HugeChunk", Form("WAVE", {Chunk("LIST", {1, 2}, 0xFFFFFFFFu), kFmt, kData}),
         "WAVE@8 no fmt "},
        {"SubHeaderCut", Cat({Form("WAVE", {}, 20), Text("fmt \x10"sv)}), "WAVE@8 no fmt "},
        {"DataBeforeFmt", Form("WAVE", {kData, kFmt}), "WAVE@8 fmt @32+16 no data"},
        // A form inside the form is one chunk of it, stepped over whole.
        {"FormInForm", Form("WAVE", {Form("WAVE", {kFmt, kData})}), "WAVE@8 no fmt "},
        {"FormInFormThenFmt", Form("WAVE", {Form("WAVE", {kData}), kFmt, kData}),
         "WAVE@8 fmt @44+16 data@68+4"},
        // The search stays inside the form's stated size...
        {"FormTooSmall", Form("WAVE", {kFmt, kData}, 4), "WAVE@8 no fmt "},
        {"FormSizeZero", Form("WAVE", {kFmt, kData}, 0), "WAVE@8 no fmt "},
        {"FormEndsAfterFmt", Form("WAVE", {kFmt, kData}, 4 + 24), "WAVE@8 fmt @20+16 no data"},
        // ...which may run past the end of the file.
        {"UnfinishedForm", Form("WAVE", {kFmt, kData}, 0xFFFFFFFFu), "WAVE@8 fmt @20+16 data@44+4"},
        {"DataPastEnd", Form("WAVE", {kFmt, Chunk("data", {1, 2}, 1000)}),
         "WAVE@8 fmt @20+16 data@44+1000"},
        {"DataHeaderOnly", Form("WAVE", {kFmt, Text("data\0\0\0\0"sv)}),
         "WAVE@8 fmt @20+16 data@44+0"},
        {"DataHeaderCut", Form("WAVE", {kFmt, Text("data\4\0"sv)}), "WAVE@8 fmt @20+16 no data"},
    };
}

class RiffWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(RiffWalk, MemoryAndFileSourcesAgree) {
    const WalkCase& c = GetParam();
    platform::TMemorySource memory(c.bytes);
    EXPECT_EQ(Walk(memory), c.trail);

    // Declared before the file source and so destroyed after it, which keeps the folder in place
    // while the file is open.
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "f.wav", c.bytes);
    platform::TFileSource file(dir / "f.wav");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(Walk(file), c.trail);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RiffWalk, ::testing::ValuesIn(WalkCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Read knows nothing of the chunk it stands in; a caller that wants only the chunk's bytes has to
// count them against chunk.size itself.
TEST(RiffReader, ReadIsNotLimitedToTheChunk) {
    const Bytes bytes = Form("WAVE", {Chunk("data", {1, 2, 3}), Chunk("LIST", {4, 5})});
    platform::TMemorySource source(bytes);
    TRiffReader reader(source);
    TChunkInfo form, chunk;
    ASSERT_EQ(reader.DescendToForm(form, MakeFourCC("WAVE")), TRiffStatus::Found);
    ASSERT_EQ(reader.DescendToChunk(chunk, MakeFourCC("data"), form), TRiffStatus::Found);
    std::uint8_t buffer[64];
    const auto got = reader.Read(buffer, sizeof buffer);
    EXPECT_EQ(got.error, 0);
    // Three samples, the pad byte, then the whole next chunk.
    ASSERT_EQ(got.byteCount, 3u + 1 + 10);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 0}));
    // At the end of the source a read brings zero bytes.
    EXPECT_EQ(reader.Read(buffer, sizeof buffer).byteCount, 0u);
}

TEST(RiffReader, AscendPassesThePadByteWhateverWasRead) {
    const Bytes bytes = Form("WAVE", {Chunk("odd ", {1, 2, 3}), Chunk("next", {})});
    platform::TMemorySource source(bytes);
    TRiffReader reader(source);
    TChunkInfo form, chunk;
    ASSERT_EQ(reader.DescendToForm(form, MakeFourCC("WAVE")), TRiffStatus::Found);
    ASSERT_EQ(reader.DescendToChunk(chunk, MakeFourCC("odd "), form), TRiffStatus::Found);
    std::uint8_t one;
    // Leaves the position at 21, in the middle of the chunk. Ascend works from the chunk's offset
    // and size, not from here: 20 + 3 + 1 pad = 24.
    reader.Read(&one, 1);
    reader.Ascend(chunk);
    EXPECT_EQ(reader.Position(), 12u + 8 + 4);
    EXPECT_EQ(reader.DescendToChunk(chunk, MakeFourCC("next"), form), TRiffStatus::Found);
}

TEST(RiffReader, AscendPastTheEndLeavesNothingToFindOrRead) {
    // LIST's data starts at 20 and claims an odd 0xFFFFFFFF bytes, so with its pad byte it ends at
    // 2^32 + 20. In 32 bits that would wrap to 20 and lead back into LIST's own data, from where
    // the real data chunk might be found.
    const Bytes bytes = Form("WAVE", {Chunk("LIST", {1}, 0xFFFFFFFFu), kData}, 0xFFFFFFFFu);
    platform::TMemorySource source(bytes);
    TRiffReader reader(source);
    TChunkInfo form, chunk;
    ASSERT_EQ(reader.DescendToForm(form, MakeFourCC("WAVE")), TRiffStatus::Found);
    ASSERT_EQ(reader.DescendToChunk(chunk, MakeFourCC("LIST"), form), TRiffStatus::Found);
    reader.Ascend(chunk);
    // Running out of bytes is NotFound, not ReadError, even though the form's stated size reaches
    // far beyond the source.
    EXPECT_EQ(reader.DescendToChunk(chunk, MakeFourCC("data"), form), TRiffStatus::NotFound);
    std::uint8_t buffer[4];
    EXPECT_EQ(reader.Read(buffer, sizeof buffer).byteCount, 0u);
}

TEST(RiffReader, ReadErrorsAreResultsWithTheirCode) {
    const Bytes bytes = Form("WAVE", {Chunk("LIST", {1, 2}), kFmt, kData});
    // LIST's 10 bytes move fmt's header to 22 and data's to 46. An error at 4 hits the form
    // header, one at 20 stops the way to fmt, and one at 50 falls inside data's header. The trail
    // keeps what was found before the error.
    for (const auto& [failAt, trail] : std::vector<std::pair<std::uint64_t, std::string>>{
             {4, "read error"}, {20, "WAVE@8 read error"}, {50, "WAVE@8 fmt @30+16 read error"}}) {
        FailingSource source(bytes, failAt);
        EXPECT_EQ(Walk(source), trail) << "failing at " << failAt;
    }
    // Byte 10 lies within the form type at 8 to 12. The status tells only that a read failed;
    // LastError has the code.
    FailingSource source(bytes, 10);
    TRiffReader reader(source);
    TChunkInfo form;
    EXPECT_EQ(reader.DescendToForm(form, MakeFourCC("WAVE")), TRiffStatus::ReadError);
    EXPECT_EQ(reader.LastError(), platform::IoErrorFromErrno(EIO));
}

TEST(FileSource, ReadsAtAnyPositionAcrossItsBuffer) {
    const Bytes bytes = testutil::Pattern(300000);
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "big", bytes);
    platform::TFileSource file(dir / "big");
    ASSERT_TRUE(file.IsOpen());
    // Sizes and positions that straddle the 64 KiB buffer, reach the end,
    // start past it, and exceed the buffer.
    const std::vector<std::pair<std::uint64_t, std::size_t>> reads{
        {0, 10},      {65530, 20},  {65536, 70000}, {12, 65536}, {299990, 100},
        {300000, 10}, {400000, 10}, {131000, 3},    {5, 0},      {299999, 1},
    };
    for (const auto& [position, count] : reads) {
        Bytes got(count);
        const auto result = file.ReadAt(position, got.data(), count);
        ASSERT_EQ(result.error, 0);
        // A read is cut at the end of the file and is no error: 100 bytes at 299990 give 10, and a
        // start at or past 300000 gives 0.
        const std::size_t expected =
            position >= bytes.size() ? 0 : std::min<std::size_t>(count, bytes.size() - position);
        ASSERT_EQ(result.byteCount, expected) << position << "+" << count;
        // The start is limited to the file's size, because an iterator past end() may not even be
        // formed, though nothing is compared there.
        EXPECT_TRUE(std::equal(
            got.begin(), got.begin() + static_cast<long>(expected),
            bytes.begin() + static_cast<long>(std::min<std::size_t>(position, bytes.size()))))
            << position << "+" << count;
    }
}

TEST(FileSource, OpenFailureIsAResult) {
    testutil::ScratchDir dir;
    platform::TFileSource missing(dir / "missing.wav");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.OpenError(), platform::ioFileNotFound);
    // Whatever reads it learns why.
    std::uint8_t byte;
    std::span<const std::uint8_t> bytes;
    std::uint64_t size = 0;
    // Reads, Peek and Size all answer with the error of the failed open, so a caller may skip
    // IsOpen and still learn the cause.
    EXPECT_EQ(missing.Read(&byte, 1).error, platform::ioFileNotFound);
    EXPECT_EQ(missing.ReadAt(0, &byte, 1).error, platform::ioFileNotFound);
    EXPECT_EQ(missing.Peek(1, bytes).error, platform::ioFileNotFound);
    EXPECT_EQ(missing.Size(size), platform::ioFileNotFound);
    // POSIX lets a folder be opened for reading, so a successful open() alone would not be enough
    // to refuse it.
    platform::TFileSource folder(dir.path().string());
    EXPECT_FALSE(folder.IsOpen());
}

} // namespace
