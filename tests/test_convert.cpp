// The library's conversions between a source and a sink: memory in and out
// gives the very bytes that files do, a sink that cannot grow fails the
// conversion with nothing handed over, a refused input begins no output; and
// the rules that choose a file's reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "components/lamprel/conversions.h"
#include "components/lamprel/resample.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/Sink.h"
#include "platform/core/Source.h"
#include "testutil.h"
#include "voice.h"
#include "wave_fixtures.h"

namespace {

using lamprel::TArithmetic;
using lamprel::TNibbleOrder;
using lamprel::TVoxKind;
using lamprel::TVoxReading;
using platform::TResult;
using testutil::Bytes;

using Convert = std::function<TResult(platform::TSource&, platform::TSink&)>;

// The same conversion from a file into a file, and from memory into memory.
struct BothWays {
    // The results are kept rather than asserted inside the helper, so a test can expect success or
    // a given error code from both runs.
    TResult fileResult, memoryResult;
    // Output bytes of the two runs. They stay empty when nothing was handed over, so for the file
    // run a missing output and an empty one look the same here.
    Bytes fromFile, fromMemory;
};

// Calls convert twice on the same input, first on files in a scratch folder, then on memory. The
// callable therefore must not carry state from the first call to the second, or the two outputs
// would differ for that reason alone.
BothWays ConvertBothWays(const Bytes& input, const Convert& convert) {
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "in", input);
    BothWays both;
    {
        // The source and the sink live in a block of their own, so both are destroyed, and their
        // files closed, before the folder is searched for the output.
        platform::TFileSource source(dir / "in");
        platform::TFileSink sink(dir / "out");
        both.fileResult = convert(source, sink);
    }
    // A refused conversion leaves no file, which is an expected outcome and not an error of the
    // test, so the file is read only if it exists.
    if (std::filesystem::exists(dir / "out")) both.fromFile = testutil::ReadAll(dir / "out");
    platform::TMemorySource source(input);
    platform::TMemorySink sink;
    both.memoryResult = convert(source, sink);
    // Taken after a failure as well: a sink that never committed is expected to give empty bytes,
    // which is what the refusal tests compare.
    both.fromMemory = sink.TakeBytes();
    return both;
}

// The reading and the width are captured by value, since the callable is used after this function
// has returned. The rate is fixed at 8000 Hz, and the buffers are made afresh per call, so neither
// run sees what the other left in them.
Convert Decoding(const TVoxReading& reading, int bits) {
    return [=](platform::TSource& source, platform::TSink& sink) {
        TConversionBuffers buffers;
        return lamprel::DecodeVox(source, sink, {reading, 8000, bits}, buffers);
    };
}

// A rate of 0 asks for no resampling: the options then carry a null filter and the samples keep
// the rate of the input. With refuseEmpty set, an input without one sample is an error.
Convert Encoding(TArithmetic arithmetic, std::uint32_t rate = 0, bool refuseEmpty = false) {
    return [=](platform::TSource& source, platform::TSink& sink) {
        TConversionBuffers buffers;
        // Built inside the callable, so that the file run and the memory run both start with a
        // filter that has seen no samples. The options hold a pointer to it, which is good for the
        // length of the call below.
        lamprel::TRateFilter filter(rate, {});
        return lamprel::EncodeWave(source, sink,
                                   {arithmetic, rate ? &filter : nullptr, refuseEmpty}, buffers);
    };
}

// A WAVE file whose data chunk claims samples that the file does not hold.
Bytes WaveCutBeforeItsSamples() {
    Bytes wave = fixtures::Wave8Mono(testutil::Pattern(100));
    // Takes off the 100 sample bytes at the end and leaves the header as it was, still claiming
    // 100. An even count needs no RIFF pad byte, so the cut falls exactly where the samples begin.
    wave.resize(wave.size() - 100);
    return wave;
}

struct DecodeRow {
    const char* name;
    TVoxReading reading;
    int bits;
    // Bytes of WAVE data that come from one VOX byte. An ADPCM byte holds two samples, so it gives
    // 2 bytes at 8 bits and 4 at 16; a PCM or G.711 byte holds one sample, and G.711 always widens
    // it to 2 bytes.
    std::size_t wavePerVoxByte;
};

class MemoryDecode : public testing::TestWithParam<DecodeRow> {};

TEST_P(MemoryDecode, GivesTheBytesAFileGives) {
    const DecodeRow& row = GetParam();
    // The rows share this ADPCM input even where they read it as PCM or G.711. Any byte is a valid
    // code in those readings, and the test compares sizes and bytes, not sound.
    const Bytes vox = voice::Adpcm(voice::Voice(1), TArithmetic::Product, TNibbleOrder::LowFirst);
    const BothWays both = ConvertBothWays(vox, Decoding(row.reading, row.bits));
    ASSERT_TRUE(both.fileResult.Ok()) << both.fileResult.Text;
    ASSERT_TRUE(both.memoryResult.Ok()) << both.memoryResult.Text;
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the head of
    // the data chunk. With 1000 VOX bytes the Dialogic16 row would expect 44 + 4 * 1000 = 4044.
    EXPECT_EQ(both.fromFile.size(), 44 + row.wavePerVoxByte * vox.size());
    // Compared as a bool, so that a mismatch does not print thousands of bytes.
    EXPECT_TRUE(both.fromMemory == both.fromFile);
}

// Rows that name just a kind take the order and the arithmetic from the defaults of the reading.
// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Readings, MemoryDecode,
    testing::Values(DecodeRow{"Dialogic8", {TVoxKind::Adpcm}, 8, 2},
                    DecodeRow{"Dialogic16", {TVoxKind::Adpcm}, 16, 4},
                    DecodeRow{"ProductLowFirst8",
                              {TVoxKind::Adpcm, TNibbleOrder::LowFirst, TArithmetic::Product},
                              8,
                              2},
                    DecodeRow{"ProductLowFirst16",
                              {TVoxKind::Adpcm, TNibbleOrder::LowFirst, TArithmetic::Product},
                              16,
                              4},
                    DecodeRow{"Pcm8", {TVoxKind::Pcm}, 8, 1},
                    DecodeRow{"Pcm16", {TVoxKind::Pcm}, 16, 2},
                    // G.711 is 16-bit whatever was asked.
                    DecodeRow{"MuLaw8", {TVoxKind::MuLaw}, 8, 2},
                    DecodeRow{"ALaw16", {TVoxKind::ALaw}, 16, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MemoryEncode, GivesTheBytesAFileGives) {
    using fixtures::Format;
    using fixtures::Wave;
    const Bytes samples = voice::Pcm(voice::Voice(1));
    struct Row {
        const char* name;
        Bytes wave;
        Convert encode;
    };
    // The stereo row's 20000 bytes are 5000 frames of four bytes. The last row brings in the rate
    // filter, from 11025 to 8000 Hz, so its output too is compared between file and memory.
    const Row rows[] = {
        {"8-bit mono", fixtures::Wave8Mono(samples), Encoding(TArithmetic::Reference)},
        {"16-bit stereo, product", Wave(Format(1, 2, 8000, 16), testutil::Pattern(20000)),
         Encoding(TArithmetic::Product)},
        {"resampled", fixtures::Wave8Mono(samples, 11025), Encoding(TArithmetic::Reference, 8000)},
    };
    for (const Row& row : rows) {
        const BothWays both = ConvertBothWays(row.wave, row.encode);
        ASSERT_TRUE(both.fileResult.Ok()) << row.name << both.fileResult.Text;
        ASSERT_TRUE(both.memoryResult.Ok()) << row.name << both.memoryResult.Text;
        // Two empty outputs would be equal and pass the next check, so emptiness is ruled out
        // first.
        EXPECT_FALSE(both.fromFile.empty()) << row.name;
        EXPECT_TRUE(both.fromMemory == both.fromFile) << row.name;
    }
}

// Running out of memory halfway is a failure like any other: the sink hands
// over nothing, not even the part it held.
TEST(MemorySink, ThatCannotGrowFailsTheConversionWithNothingHandedOver) {
    const Bytes vox = testutil::Pattern(10000);
    const Bytes wave = fixtures::Wave8Mono(testutil::Pattern(10000));
    struct Row {
        const char* name;
        Bytes input;
        Convert convert;
        // The exact size of the complete output, from which the limits are worked out. Decoding
        // 10000 bytes to 8 bits gives 44 + 20000 = 20044; encoding 10000 mono samples, two to a
        // byte, gives 5000.
        std::size_t outputBytes;
    };
    const Row rows[] = {
        {"decode", vox, Decoding({TVoxKind::Adpcm}, 8), 44 + 2 * vox.size()},
        {"encode", wave, Encoding(TArithmetic::Reference), 5000},
    };
    for (const Row& row : rows) {
        // The sink gives out at the first write, in midstream, and one byte before the end. For
        // the encoder these limits are 0, 2500 and 4999 bytes.
        for (const std::size_t limit : {std::size_t{0}, row.outputBytes / 2, row.outputBytes - 1}) {
            // A new source for each limit, because the failed run before it has already read from
            // the old one.
            platform::TMemorySource source(row.input);
            platform::TMemorySink sink(limit);
            const TResult result = row.convert(source, sink);
            EXPECT_EQ(result.Code, platform::errOutOfMemory) << row.name << " " << limit;
            EXPECT_EQ(result.Text, "Out of memory");
            // The sink is asked in three ways, by its flag, by looking at its bytes and by taking
            // them, as a caller might use any of these after a failure.
            EXPECT_FALSE(sink.Committed());
            EXPECT_TRUE(sink.Bytes().empty());
            EXPECT_TRUE(sink.TakeBytes().empty());
        }
        platform::TMemorySource source(row.input);
        // A limit equal to the output's size must be enough. This also proves the row's size
        // right: if it were too small, the failures above would not show what happens one byte
        // short.
        platform::TMemorySink exactly(row.outputBytes);
        EXPECT_TRUE(row.convert(source, exactly).Ok()) << row.name;
        EXPECT_EQ(exactly.Bytes().size(), row.outputBytes) << row.name;
    }
}

// What a conversion says it wrote: the rate of its samples (a VOX file's is
// the rate it was encoded at) and their count, one channel, which is what
// the output holds.
TEST(Written, SaysTheRateAndTheSamplesTheOutputHolds) {
    // An odd count on purpose. Read as 8-bit PCM it makes a data chunk of 3001 bytes, whose size
    // field must give the count of samples without the pad byte; read as ADPCM it makes 6002
    // samples.
    const Bytes vox = testutil::Pattern(3001);
    const Bytes samples = voice::Pcm(voice::Voice(1));
    using Run =
        std::function<TResult(platform::TSource&, platform::TSink&, lamprel::TWrittenAudio&)>;
    // Shared by the rows, so a conversion also has to cope with buffers that an earlier one has
    // used. It is declared ahead of the callables because they hold a reference to it.
    TConversionBuffers buffers;
    auto decoding = [&](TVoxReading reading, std::int32_t rate, int bits) -> Run {
        // The reading, rate and width are copied into the inner callable, since the parameters of
        // the outer one are gone when the row runs.
        return [&buffers, reading, rate, bits](platform::TSource& in, platform::TSink& out,
                                               lamprel::TWrittenAudio& written) {
            return lamprel::DecodeVox(in, out, {reading, rate, bits}, buffers, &written);
        };
    };
    lamprel::TRateFilter resampler(8000, {});
    // A null filter leaves the samples at the rate of the WAVE file; otherwise the written rate
    // must be that of the filter.
    auto encoding = [&](TEncodeFilter* filter) -> Run {
        return [&buffers, filter](platform::TSource& in, platform::TSink& out,
                                  lamprel::TWrittenAudio& written) {
            return lamprel::EncodeWave(in, out, {TArithmetic::Reference, filter}, buffers,
                                       &written);
        };
    };
    // Counts the samples from the output itself: offset 40 of the 44-byte header holds the size of
    // the data chunk. The 16-bit ADPCM row has 12004 there, which over 2 bytes gives 6002 samples.
    auto waveSamples = [](unsigned bytesPerSample) {
        return [=](const Bytes& wave) { return testutil::U32At(wave, 40) / bytesPerSample; };
    };
    // VOX has no header to ask, so the count comes from the length, with two 4-bit codes to a
    // byte.
    auto voxSamples = [](const Bytes& out) { return 2 * out.size(); };
    struct Row {
        const char* name;
        Bytes input;
        Run run;
        std::uint32_t rate;
        std::function<std::uint64_t(const Bytes&)> samplesIn;
    };
    // The rates vary between rows, among them 6000 and 11025 Hz, so a report that simply named
    // 8000 would fail. The two WAVE rows tell the input's rate from the filter's.
    const Row rows[] = {
        {"ADPCM to 8 bits", vox, decoding({TVoxKind::Adpcm}, 6000, 8), 6000, waveSamples(1)},
        {"ADPCM to 16 bits", vox, decoding({TVoxKind::Adpcm}, 8000, 16), 8000, waveSamples(2)},
        {"PCM", vox, decoding({TVoxKind::Pcm}, 11025, 8), 11025, waveSamples(1)},
        {"mu-law, 16 bits whatever is asked", vox, decoding({TVoxKind::MuLaw}, 8000, 8), 8000,
         waveSamples(2)},
        {"WAVE at its rate", fixtures::Wave8Mono(samples, 6000), encoding(nullptr), 6000,
         voxSamples},
        {"WAVE resampled", fixtures::Wave8Mono(samples, 16000), encoding(&resampler), 8000,
         voxSamples},
    };
    for (const Row& row : rows) {
        platform::TMemorySource in(row.input);
        platform::TMemorySink out;
        lamprel::TWrittenAudio written;
        ASSERT_TRUE(row.run(in, out, written).Ok()) << row.name;
        EXPECT_EQ(written.rate, row.rate) << row.name;
        // A count of 0 beside an empty output would satisfy the comparison below, so it is
        // excluded here.
        EXPECT_GT(written.sampleCount, 0u) << row.name;
        EXPECT_EQ(written.sampleCount, row.samplesIn(out.TakeBytes())) << row.name;
    }
}

// An input refused, or a request that makes no sense, begins no output: no
// file appears, and an output of that name stays as it was.
TEST(Refusals, BeginNoOutput) {
    struct Row {
        const char* name;
        Bytes input;
        Convert convert;
        int code;
    };
    // The two rows that expect errNoData differ: one file has an empty data chunk, the other
    // claims 100 bytes and holds none. The latter is run with refuseEmpty set.
    const Row rows[] = {
        {"not a WAVE file", testutil::Pattern(500), Encoding(TArithmetic::Reference),
         platform::errNotWave},
        {"WAVE format not read",
         fixtures::Wave(fixtures::Format(2, 1, 8000, 4), testutil::Pattern(50)),
         Encoding(TArithmetic::Reference), platform::errWaveFormatUnsupported},
        {"no data", fixtures::Wave8Mono({}), Encoding(TArithmetic::Reference), platform::errNoData},
        {"rate not resampled", fixtures::Wave8Mono(testutil::Pattern(50), 100),
         Encoding(TArithmetic::Reference, 8000), platform::errCannotResample},
        {"width not written", testutil::Pattern(500), Decoding({TVoxKind::Adpcm}, 12),
         platform::errInvalidArgument},
        {"no sample where one is asked for", WaveCutBeforeItsSamples(),
         Encoding(TArithmetic::Reference, 0, true), platform::errNoData},
    };
    for (const Row& row : rows) {
        const BothWays both = ConvertBothWays(row.input, row.convert);
        EXPECT_EQ(both.fileResult.Code, row.code) << row.name;
        EXPECT_EQ(both.memoryResult.Code, row.code) << row.name;
        EXPECT_TRUE(both.fromFile.empty()) << row.name;
        EXPECT_TRUE(both.fromMemory.empty()) << row.name;
    }
    testutil::ScratchDir dir;
    // Second half of the promise: an output that already exists. Two known bytes stand in its
    // place, so any change to them would show.
    testutil::WriteAll(dir / "out.vox", {7, 7});
    const Bytes noise = testutil::Pattern(500); // outlives the source that reads it
    platform::TMemorySource source(noise);
    platform::TFileSink sink(dir / "out.vox");
    EXPECT_EQ(Encoding(TArithmetic::Reference)(source, sink).Code, platform::errNotWave);
    EXPECT_EQ(testutil::ReadAll(dir / "out.vox"), (Bytes{7, 7}));
    // Read while the sink is still open, so a temporary file beside the output would be seen here
    // too.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.vox"});
}

// --- Choosing the reading -------------------------------------------------

struct ChoiceRow {
    const char* name;
    Bytes vox;
    lamprel::TReadingRequest request;
    // The expected result code, 0 for success. The test stops after a refusal, so rows that expect
    // one may leave the fields below at their defaults.
    int code;
    TVoxReading reading{};
    // Whether the content was analysed to reach the choice, as opposed to taking the request at
    // its word.
    bool analysed = false;
    // Set when the analysis found another kind than the one asked for; the reading still follows
    // the request.
    bool otherKind = false;
    std::vector<std::string> notes{};
    std::vector<std::string> warnings{};
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the row type. A failure then names the row instead of dumping the object's bytes.
void PrintTo(const ChoiceRow& row, std::ostream* os) {
    *os << row.name;
}

class ChooseReading : public testing::TestWithParam<ChoiceRow> {};

TEST_P(ChooseReading, FollowsTheRequestAndTheFile) {
    const ChoiceRow& row = GetParam();
    platform::TMemorySource source(row.vox);
    TConversionBuffers buffers;
    lamprel::TReadingChoice choice;
    const TResult result = lamprel::ChooseReading(source, row.request, buffers, choice);
    ASSERT_EQ(result.Code, row.code) << result.Text;
    if (!result.Ok()) return;
    EXPECT_EQ(choice.reading.kind, row.reading.kind);
    EXPECT_EQ(choice.reading.order, row.reading.order);
    EXPECT_EQ(choice.reading.arithmetic, row.reading.arithmetic);
    EXPECT_EQ(choice.analysed, row.analysed);
    EXPECT_EQ(choice.otherKind, row.otherKind);
    EXPECT_EQ(choice.notes, row.notes);
    EXPECT_EQ(choice.warnings, row.warnings);
    // Nothing was read away: the conversion starts from the first byte.
    std::uint8_t first = 0;
    // One byte is read through the same source that ChooseReading has looked at. For an empty
    // input the count must be 0, and there is no first byte to compare.
    EXPECT_EQ(platform::ReadOrRaise(source, &first, 1), row.vox.empty() ? 0u : 1u);
    if (!row.vox.empty()) {
        EXPECT_EQ(first, row.vox[0]);
    }
}

// One voice for the speech rows, so that they differ in coding and request and not in what is
// said.
const std::vector<double> kSpeech = voice::Voice(2);
// The first three fields are kind, order and arithmetic; one left without a value is for the
// analysis to find. The fourth switches the check of a given reading, the fifth asks for
// strictness.
const lamprel::TReadingRequest kAllAuto{};
const lamprel::TReadingRequest kPcm{TVoxKind::Pcm, TNibbleOrder::HighFirst, TArithmetic::Reference};
const lamprel::TReadingRequest kPcmUnchecked{TVoxKind::Pcm, TNibbleOrder::HighFirst,
                                             TArithmetic::Reference, false};
const lamprel::TReadingRequest kAdpcmAsFound{TVoxKind::Adpcm, std::nullopt, std::nullopt};
const lamprel::TReadingRequest kStrictAuto{std::nullopt, std::nullopt, std::nullopt, true, true};
// Check off but strict on: the rows that use it show that strictness brings the analysis back even
// for a reading given in full.
const lamprel::TReadingRequest kStrictPcmUnchecked{TVoxKind::Pcm, TNibbleOrder::HighFirst,
                                                   TArithmetic::Reference, false, true};
const TVoxReading kProductLow{TVoxKind::Adpcm, TNibbleOrder::LowFirst, TArithmetic::Product};

// The same WAVE file comes up three times: refused when the kind is left to the analysis, read
// with a warning when a kind is asked for, and refused again under a strict request. Likewise the
// 3000 bytes of 0x80 are silence that falls back on PCM in one row and is refused in the strict
// one.
INSTANTIATE_TEST_SUITE_P(
    Requests, ChooseReading,
    testing::Values(
        ChoiceRow{"RiffLeftToTheAnalysisIsRefused",
                  fixtures::Wave8Mono(testutil::Pattern(3000)),
                  kAllAuto,
                  platform::errNotDialogicVox,
                  {},
                  false,
                  false,
                  {},
                  {}},
        ChoiceRow{"SilenceFallsBackOnTheFirstBlock",
                  Bytes(3000, 0x80),
                  kAllAuto,
                  0,
                  {TVoxKind::Pcm},
                  true,
                  false,
                  {},
                  {"read as raw 8-bit PCM, by its first 1024 bytes (one repeated byte: silence)"}},
        ChoiceRow{"AutoFindsTheKind",
                  voice::MuLaw(kSpeech),
                  kAllAuto,
                  0,
                  {TVoxKind::MuLaw},
                  true,
                  false,
                  {"read as G.711 mu-law"},
                  {}},
        ChoiceRow{"OrderAndArithmeticAsFound",
                  voice::Adpcm(kSpeech, TArithmetic::Product, TNibbleOrder::LowFirst),
                  kAdpcmAsFound,
                  0,
                  kProductLow,
                  true,
                  false,
                  {},
                  {}},
        ChoiceRow{"AKindGivenIsReadAndContradicted",
                  voice::MuLaw(kSpeech),
                  kPcm,
                  0,
                  {TVoxKind::Pcm},
                  true,
                  true,
                  {},
                  {"decoded as raw 8-bit PCM, as asked, but it reads as G.711 mu-law: --kind "
                   "mulaw would fit"}},
        ChoiceRow{"NothingLeftAndNoCheckNeedsNoAnalysis",
                  voice::MuLaw(kSpeech),
                  kPcmUnchecked,
                  0,
                  {TVoxKind::Pcm},
                  false,
                  false,
                  {},
                  {}},
        ChoiceRow{"AWaveFileIsReadAsAskedWithAWarning",
                  fixtures::Wave8Mono(testutil::Pattern(3000)),
                  kPcm,
                  0,
                  {TVoxKind::Pcm},
                  false,
                  false,
                  {},
                  {"this is a RIFF WAVE file, not VOX data; it is decoded as pcm as asked "
                   "(encode converts WAVE files to VOX)"}},
        // Refusing what is plainly no VOX data: the analysis looks even at a
        // reading given in full, and what it cannot tell is refused.
        ChoiceRow{"StrictRefusesNoise", testutil::Pattern(30000), kStrictAuto,
                  platform::errNotDialogicVox},
        ChoiceRow{"StrictRefusesSilence", Bytes(3000, 0x80), kStrictPcmUnchecked,
                  platform::errNotDialogicVox},
        ChoiceRow{"StrictRefusesNothing", Bytes{}, kStrictAuto, platform::errNotDialogicVox},
        ChoiceRow{"StrictRefusesAWaveFileWhateverWasAsked",
                  fixtures::Wave8Mono(testutil::Pattern(3000)), kStrictPcmUnchecked,
                  platform::errNotDialogicVox},
        ChoiceRow{"StrictReadsSpeechAsAskedAndSaysWhatItFound",
                  voice::MuLaw(kSpeech),
                  kStrictPcmUnchecked,
                  0,
                  {TVoxKind::Pcm},
                  true,
                  true,
                  {},
                  {"decoded as raw 8-bit PCM, as asked, but it reads as G.711 mu-law: --kind "
                   "mulaw would fit"}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
