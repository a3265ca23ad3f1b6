// libquendle's sources and sinks: a caller's stream (with and without seek),
// memory and a path give the same bytes out of every conversion, the same as
// quendle-cli gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "quendle/quendle.h"
#include "testutil.h"
#include "voice.h"
#include "wave_fixtures.h"

namespace {

using testutil::Bytes;
using testutil::ScratchDir;

// A caller's stream over bytes: it stands at at, gives at most piece bytes a
// call, and fails with errno failWith once it reaches failAt.
struct Stream {
    // Not owned: the vector must outlive the stream and whatever source reads through it.
    const Bytes* bytes;
    std::size_t at = 0;
    std::size_t piece = 1000;
    // The default is a position no test reaches, so a stream fails only when this is set.
    std::size_t failAt = SIZE_MAX;
    int failWith = EIO;
};

// Follows the convention of read(): the count of bytes given, 0 at the end, -1 with errno on
// failure. It may give fewer bytes than asked for, so the reader has to call again until it gets
// 0.
int64_t StreamRead(void* user, void* buffer, size_t byteCount) {
    Stream& s = *static_cast<Stream*>(user);
    // The check looks at where a call starts, not where it would end. A piece that begins below
    // failAt is given whole, and the failure comes on the next call.
    if (s.at >= s.failAt) {
        errno = s.failWith;
        return -1;
    }
    // A seek may have put at beyond the last byte. Without the min the unsigned subtraction would
    // wrap to a huge count; with it left is 0, which reads as the end.
    const std::size_t left = s.bytes->size() - std::min(s.at, s.bytes->size());
    const std::size_t take = std::min({byteCount, s.piece, left});
    std::memcpy(buffer, s.bytes->data() + s.at, take);
    s.at += take;
    return static_cast<int64_t>(take);
}

// Gives the new position, as lseek() does. A whence other than SEEK_SET or SEEK_CUR counts from
// the end, so an offset of 0 with SEEK_END gives the size of the bytes.
int64_t StreamSeek(void* user, int64_t offset, int whence) {
    Stream& s = *static_cast<Stream*>(user);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(s.at)
                                              : static_cast<int64_t>(s.bytes->size());
    // A position before the first byte is refused and at stays as it was. One past the end is
    // accepted, and the next read then gives 0 bytes.
    if (base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    s.at = static_cast<std::size_t>(base + offset);
    return static_cast<int64_t>(s.at);
}

// unique_ptr skips its deleter for a null pointer, so a Source made from a refused call frees
// nothing.
struct SourceFree {
    void operator()(quendle_source* s) const { quendle_source_free(s); }
};
struct SinkFree {
    void operator()(quendle_sink* s) const { quendle_sink_free(s); }
};
using Source = std::unique_ptr<quendle_source, SourceFree>;
using Sink = std::unique_ptr<quendle_sink, SinkFree>;

// The order matters: NameOf uses the value as an index into its names, so a new kind needs a name
// at the same place there and an entry in kFroms to be tested.
enum class From { Path, Memory, Seekable, Forward };
constexpr From kFroms[] = {From::Path, From::Memory, From::Seekable, From::Forward};
const char* NameOf(From from) {
    constexpr const char* names[] = {"path", "memory", "stream with seek", "stream without seek"};
    return names[static_cast<int>(from)];
}

// A source of the bytes of the file at path, as from says; a stream stands
// after a few bytes that are not its own, and gives them in odd pieces.
struct MadeSource {
    // The file is read whole for every kind, even Path, so tests can compare against bytes
    // whichever way the source gets its data.
    MadeSource(From from, const std::string& path) : bytes(testutil::ReadAll(path)) {
        // These seven bytes belong to no input. A source that went back to position 0 instead of
        // to where the stream stood would read them, and the output would differ.
        padded.assign(7, 0xAB);
        padded.insert(padded.end(), bytes.begin(), bytes.end());
        // Starts past the padding. 777 is odd, so a piece can end in the middle of a 16-bit sample
        // and the reader must join the halves.
        stream = {&padded, 7, 777};
        // io ends with this constructor, but the stream it points to is a member and lasts as long
        // as source. A null seek function is what makes a stream forward only.
        const quendle_io io{StreamRead, from == From::Seekable ? StreamSeek : nullptr, &stream};
        source.reset(from == From::Path     ? quendle_source_path(path.c_str())
                     : from == From::Memory ? quendle_source_memory(bytes.data(), bytes.size())
                                            : quendle_source_io(&io));
    }
    // Members are destroyed in reverse order, so source, declared last, goes before the bytes and
    // the stream it reads. The stream points at padded in this very object, so a MadeSource must
    // not be moved.
    Bytes bytes, padded;
    Stream stream{};
    Source source;
};

// The bytes a memory sink holds after a conversion.
Bytes Taken(quendle_sink* sink) {
    // Starting from null and 0 makes the result empty if the take fails without setting them, as
    // EXPECT_EQ does not stop the test. On success the buffer is the caller's, to be given back
    // with quendle_free.
    std::uint8_t* bytes = nullptr;
    std::size_t byteCount = 0;
    EXPECT_EQ(quendle_sink_take(sink, &bytes, &byteCount), QUENDLE_OK);
    Bytes out(bytes, bytes + byteCount);
    quendle_free(bytes);
    return out;
}

using Conversion = std::function<int(quendle_source*, quendle_sink*)>;

// One conversion said twice: as arguments to the program and as a library call. Both must ask for
// the same thing, since the program's output is the expected value.
struct ConversionCase {
    const char* what;
    std::string input; // a file name in the scratch folder
    // Command and options only; the test adds the output and input paths.
    std::vector<std::string> cli;
    Conversion convert;
};

class Sources : public testing::Test {
  protected:
    // Writes one input of each sort anew for each test: 4-bit ADPCM with the low nibble first,
    // mu-law, and a 16-bit mono WAVE file at 11025 Hz.
    void SetUp() override {
        const auto speech = voice::Voice(1.5);
        testutil::WriteAll(dir / "in.vox", voice::Adpcm(speech, lamprel::TArithmetic::Product,
                                                        lamprel::TNibbleOrder::LowFirst));
        testutil::WriteAll(dir / "in.ulaw", voice::MuLaw(speech));
        Bytes data;
        // Scales a value in -1 to 1 to 16 bits. The cast to unsigned keeps the two's complement
        // bits, so -1 becomes 0xFFFF when written as two bytes.
        for (double v : voice::Voice(1.0, 0.5))
            fixtures::AppendLe(data, static_cast<std::uint16_t>(std::lround(v * 32767)), 2);
        testutil::WriteAll(dir / "in.wav", fixtures::Wave(fixtures::Format(1, 1, 11025, 16), data));
    }
    ScratchDir dir;
};

// The program runs once per case. Its output is then compared with eight conversions: four kinds
// of source, each into memory and into a path.
TEST_F(Sources, EveryKindGivesTheBytesOfTheProgramIntoAPathAndIntoMemory) {
    // The options are static so that the lambdas below can use them without a capture.
    static const quendle_options sixteen{nullptr, nullptr, nullptr, 6000, 16};
    static const quendle_options product{nullptr, nullptr, "product", 8000, 0};
    // The format is in capitals here and in small letters in the program's arguments. Equal bytes
    // show that case does not matter.
    static const quendle_convert_options wav16k{"WAV", 16000, 0, 0, 0, 0, 0, 0, nullptr, 0};
    // Field by field the same as the arguments of its case: level on, -26 dB, trim on, no padding
    // given, telephone on.
    static const quendle_convert_options prompt{"wav-mulaw", 0, 0, 1, -26, 1, 0, 1, nullptr, 0};
    // A null format has to mean what --to vox means.
    static const quendle_convert_options vox{nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, 0};
    const ConversionCase cases[] = {
        {"decode --kind auto", "in.vox", {"decode", "--kind", "auto"},
         [](quendle_source* in, quendle_sink* out) {
             // Null options must act as --kind auto does. This differs from the program's own
             // default, which is to decode as ADPCM.
             return quendle_decode_source(in, out, nullptr, nullptr);
         }},
        {"decode G.711 --bits 16 --rate 6000", "in.ulaw",
         {"decode", "--kind", "auto", "--bits", "16", "--rate", "6000"},
         [](quendle_source* in, quendle_sink* out) {
             return quendle_decode_source(in, out, &sixteen, nullptr);
         }},
        {"encode --arith product --rate 8000", "in.wav",
         {"encode", "--arith", "product", "--rate", "8000"},
         [](quendle_source* in, quendle_sink* out) {
             return quendle_encode_source(in, out, &product);
         }},
        {"convert --to wav --rate 16000 of VOX", "in.vox",
         {"convert", "--to", "wav", "--rate", "16000"},
         [](quendle_source* in, quendle_sink* out) {
             return quendle_convert(in, nullptr, out, &wav16k, nullptr);
         }},
        {"convert --to wav-mulaw --level -26 --trim --telephone of WAVE", "in.wav",
         {"convert", "--to", "wav-mulaw", "--level", "-26", "--trim", "--telephone"},
         [](quendle_source* in, quendle_sink* out) {
             return quendle_convert(in, nullptr, out, &prompt, nullptr);
         }},
        {"convert --to vox of WAVE", "in.wav", {"convert", "--to", "vox"},
         [](quendle_source* in, quendle_sink* out) {
             return quendle_convert(in, nullptr, out, &vox, nullptr);
         }},
    };
    for (const ConversionCase& c : cases) {
        std::vector<std::string> args = c.cli;
        args.insert(args.end(), {"-q", "-o", dir / "cli.out", dir / c.input});
        const auto run = testutil::RunCli(args);
        // Stops here on failure, because without the program's output there is nothing to compare
        // with.
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        const Bytes expected = testutil::ReadAll(dir / "cli.out");
        for (From from : kFroms) {
            SCOPED_TRACE(std::string(c.what) + " from a " + NameOf(from));
            MadeSource in(from, dir / c.input);
            ASSERT_TRUE(in.source);
            const Sink memory(quendle_sink_memory());
            ASSERT_EQ(c.convert(in.source.get(), memory.get()), QUENDLE_OK)
                << quendle_last_failure();
            EXPECT_EQ(Taken(memory.get()), expected);
            // A stream that can seek is left where reading ended.
            if (from == From::Seekable) {
                // The position counts the seven bytes of padding too, so the end is the size of
                // padded, not of bytes.
                EXPECT_EQ(in.stream.at, in.padded.size());
            }
            // A second source is needed: the first conversion has used up the stream, and a
            // forward one cannot be taken back.
            MadeSource again(from, dir / c.input);
            const Sink file(quendle_sink_path((dir / "api.out").c_str()));
            ASSERT_EQ(c.convert(again.source.get(), file.get()), QUENDLE_OK)
                << quendle_last_failure();
            // Read while the sink still exists, so the file must be complete when the conversion
            // returns, not only once the sink is freed.
            EXPECT_EQ(testutil::ReadAll(dir / "api.out"), expected);
        }
    }
}

TEST_F(Sources, AnalysisOfEveryKindIsThatOfTheBytes) {
    const Bytes vox = testutil::ReadAll(dir / "in.vox");
    quendle_analysis expected{};
    ASSERT_EQ(quendle_analyse(vox.data(), vox.size(), &expected), QUENDLE_OK);
    // Ties the expected value to the nibble order SetUp wrote. Otherwise answers that are equal
    // but wrong would pass the loop below.
    EXPECT_STREQ(expected.order, "low");
    for (From from : kFroms) {
        SCOPED_TRACE(NameOf(from));
        MadeSource in(from, dir / "in.vox");
        quendle_analysis found{};
        ASSERT_EQ(quendle_analyse_source(in.source.get(), &found), QUENDLE_OK);
        // The macro compares text, not pointers, so the two results need not share their strings.
        EXPECT_STREQ(found.kind, expected.kind);
        EXPECT_STREQ(found.order, expected.order);
        EXPECT_STREQ(found.arith, expected.arith);
        EXPECT_EQ(found.rate, expected.rate);
        EXPECT_EQ(found.kind_margin, expected.kind_margin);
        EXPECT_EQ(found.band_margin, expected.band_margin);
        // A stream that can seek is put back where it stood.
        if (from == From::Seekable) {
            // Seven is where MadeSource left the stream, not 0: the position to restore is the one
            // found on entry.
            EXPECT_EQ(in.stream.at, 7u);
        }
    }
}

TEST_F(Sources, ConvertReportsWhatItDid) {
    MadeSource in(From::Forward, dir / "in.vox");
    const Sink out(quendle_sink_memory());
    // Asks for VOX at 6000 Hz with the level set to -20 dB; the checks on rate and level_after
    // below follow from these values.
    const quendle_convert_options options{"vox", 6000, 0, 1, -20, 0, 0, 0, nullptr, 0};
    quendle_convert_report report{};
    ASSERT_EQ(quendle_convert(in.source.get(), "calls/in.vox", out.get(), &options, &report),
              QUENDLE_OK)
        << quendle_last_failure();
    EXPECT_STREQ(report.input, "vox");
    EXPECT_STREQ(report.reading.kind, "adpcm");
    EXPECT_STREQ(report.reading.order, "low");
    EXPECT_STREQ(report.reading.arith, "product");
    EXPECT_EQ(report.rate, 6000);
    // A VOX byte holds two samples, and going from 8000 to 6000 Hz keeps three quarters of them: 2
    // * 6000 / 8000 = 1.5 samples a byte. The tolerance of 2 allows for rounding at the ends.
    EXPECT_NEAR(static_cast<double>(report.sample_count), 1.5 * static_cast<double>(in.bytes.size()), 2);
    EXPECT_EQ(report.reading.sample_count, report.sample_count);
    EXPECT_NEAR(report.level_after, -20, 0.5);
    EXPECT_FALSE(std::isnan(report.level_before));
    ASSERT_EQ(report.note_count, 1u);
    EXPECT_NE(std::string(report.notes[0]).find("read as"), std::string::npos) << report.notes[0];
    // Two 4-bit samples to a byte.
    EXPECT_EQ(Taken(out.get()).size(), report.sample_count / 2);

    // Sink and report are used again on purpose. The sink was emptied by the take, and the report
    // still holds the first run's kind and note, which the second must replace with null and 0.
    MadeSource wave(From::Memory, dir / "in.wav");
    const quendle_convert_options wav{"wav", 0, 0, 0, 0, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(quendle_convert(wave.source.get(), nullptr, out.get(), &wav, &report), QUENDLE_OK);
    EXPECT_STREQ(report.input, "wave");
    EXPECT_EQ(report.reading.kind, nullptr);
    // With no rate asked for, the 11025 Hz input comes out at 8000 Hz.
    EXPECT_EQ(report.rate, 8000);
    EXPECT_EQ(report.note_count, 0u);
}

TEST_F(Sources, AStreamThatFailsFailsWithItsErrorAndWritesNothing) {
    const Bytes vox = testutil::ReadAll(dir / "in.vox");
    for (const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "with seek" : "without seek");
        // Fails halfway through, when some input has already been read. ENXIO is not the default
        // of Stream, so the code checked below must come from errno and not from a fixed I/O
        // error.
        Stream stream{&vox, 0, 4096, vox.size() / 2, ENXIO};
        const quendle_io io{StreamRead, seekable ? StreamSeek : nullptr, &stream};
        const Source in(quendle_source_io(&io));
        const Sink out(quendle_sink_path((dir / "out.wav").c_str()));
        EXPECT_EQ(quendle_decode_source(in.get(), out.get(), nullptr, nullptr),
                  QUENDLE_ERROR_SYSTEM_BASE + ENXIO);
        // The half that was read must not leave a partial output file behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        // A refusal leaves a memory sink with nothing to take.
        const Sink memory(quendle_sink_memory());
        // The source keeps pointing at this object, so assigning to it rewinds the stream and
        // takes the failure away: failAt is back at its default. The same source then has to work
        // again after its error.
        stream = {&vox, 0, 4096};
        // The bytes are raw VOX with no RIFF header, so encoding refuses them.
        EXPECT_EQ(quendle_encode_source(in.get(), memory.get(), nullptr), QUENDLE_ERROR_NOT_WAVE);
        std::uint8_t* bytes = nullptr;
        std::size_t byteCount = 0;
        EXPECT_EQ(quendle_sink_take(memory.get(), &bytes, &byteCount),
                  QUENDLE_ERROR_INVALID_ARGUMENT);
    }
}

// What quendle-cli printed about one file: its warnings, or its failure,
// each as it stands after "quendle-cli: FILE: ".
struct Said {
    std::vector<std::string> warnings;
    std::string failure;
};

// Splits what the program printed into lines and expects each to be about this file. A line such
// as "quendle-cli: FILE: warning: x" adds "x" to the warnings. Any other is the failure, and a
// later one replaces it.
Said SaidAbout(const std::string& file, const std::string& err) {
    Said said;
    const std::string prefix = "quendle-cli: " + file + ": ", warning = "warning: ";
    std::size_t at = 0;
    // Handles only lines that end in a newline; text after the last one is not looked at.
    for (std::size_t end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = err.substr(at, end - at);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        line.erase(0, prefix.size());
        if (line.rfind(warning, 0) == 0)
            said.warnings.push_back(line.substr(warning.size()));
        else
            said.failure = line;
    }
    return said;
}

TEST_F(Sources, EncodeWaveSaysWhatEncodeSaysAndFailsWhereItFails) {
    const Bytes whole = fixtures::Wave8Mono(testutil::Pattern(4000));
    Bytes unfinished = fixtures::Wave8Mono(testutil::Pattern(3000));
    // Bytes 40 to 43 of the 44-byte header hold the size of the data chunk.
    std::fill(unfinished.begin() + 40, unfinished.begin() + 44, 0xFF);
    struct Case {
        const char* what;
        Bytes wave;
        bool strict;
        int code;
        // Counts are given as well as compared with the program, so that both going silent would
        // not pass.
        std::size_t warningCount;
        std::uint64_t missingBytes;
    };
    const Case cases[] = {
        {"cut short", Bytes(whole.begin(), whole.end() - 1000), false, QUENDLE_OK, 1, 1000},
        {"cut short by one byte", Bytes(whole.begin(), whole.end() - 1), false, QUENDLE_OK, 1, 1},
        {"cut short, strict", Bytes(whole.begin(), whole.end() - 1000), true,
         QUENDLE_ERROR_AUDIO_CUT_SHORT, 0, 0},
        // Streams write 0xFFFFFFFF for "to the end": no promise broken.
        {"a stream's size, strict", unfinished, true, QUENDLE_OK, 0, 0},
        {"no samples, strict", fixtures::Wave8Mono({}), true, QUENDLE_ERROR_NO_DATA, 0, 0},
        {"at 11025 Hz", fixtures::Wave8Mono(testutil::Pattern(3000), 11025), false, QUENDLE_OK, 1, 0},
        {"whole", whole, true, QUENDLE_OK, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wave = dir / "in.wav";
        testutil::WriteAll(wave, c.wave);
        // Outputs of the case before would otherwise satisfy the comparison, or break the check
        // that a failure writes no file.
        std::filesystem::remove(dir / "cli.vox");
        std::filesystem::remove(dir / "api.vox");
        std::vector<std::string> args = {"encode", "-o", dir / "cli.vox", wave};
        // Goes in after the command name, which must stay first.
        if (c.strict) args.insert(args.begin() + 1, "--strict");
        const auto run = testutil::RunCli(args);
        const Said said = SaidAbout(wave, run.err);

        const Source in(quendle_source_path(wave.c_str()));
        const Sink out(quendle_sink_path((dir / "api.vox").c_str()));
        const quendle_encode_options options{nullptr, 0, c.strict};
        quendle_encode_report report{};
        ASSERT_EQ(quendle_encode_wave(in.get(), out.get(), &options, &report), c.code)
            << quendle_last_failure();
        EXPECT_EQ(run.status, c.code == QUENDLE_OK ? 0 : 1);
        if (c.code != QUENDLE_OK) {
            // The library's message must be the program's line without its "quendle-cli: FILE: "
            // start, word for word.
            EXPECT_EQ(quendle_last_failure(), said.failure);
            EXPECT_FALSE(std::filesystem::exists(dir / "api.vox"));
            continue;
        }
        EXPECT_EQ(std::vector<std::string>(report.warnings, report.warnings + report.warning_count),
                  said.warnings);
        EXPECT_EQ(report.warning_count, c.warningCount);
        EXPECT_EQ(testutil::ReadAll(dir / "api.vox"), testutil::ReadAll(dir / "cli.vox"));
        // Each output byte packs two samples.
        EXPECT_EQ(report.sample_count, 2 * testutil::ReadAll(dir / "api.vox").size());
        EXPECT_EQ(report.missing_bytes, c.missingBytes);
    }
}

TEST_F(Sources, EncodeSourceEncodesAFileCutShortAsFarAsItGoes) {
    const Bytes whole = fixtures::Wave8Mono(testutil::Pattern(4000));
    // The header still promises 4000 bytes of samples while 3000 are there.
    const Bytes cut(whole.begin(), whole.end() - 1000);
    const Source in(quendle_source_memory(cut.data(), cut.size()));
    const Sink out(quendle_sink_memory());
    ASSERT_EQ(quendle_encode_source(in.get(), out.get(), nullptr), QUENDLE_OK);
    // 3000 samples at two to a byte make 1500 bytes.
    EXPECT_EQ(Taken(out.get()).size(), 1500u);
    // The last field asks for strictness: the bytes accepted just above are now refused.
    const quendle_encode_options product{"product", 0, 1};
    EXPECT_EQ(quendle_encode_wave(in.get(), out.get(), &product, nullptr),
              QUENDLE_ERROR_AUDIO_CUT_SHORT);
    // "auto" is no arithmetic to encode with, as there is nothing to detect it from, and a rate
    // cannot be negative.
    const quendle_encode_options bad[] = {{"auto", 0, 0}, {nullptr, -1, 0}};
    for (const auto& options : bad)
        EXPECT_EQ(quendle_encode_wave(in.get(), out.get(), &options, nullptr),
                  QUENDLE_ERROR_INVALID_ARGUMENT);
}

TEST(SourcesAndSinks, BadArgumentsAreRefused) {
    // Cleared first, so that EINVAL can only come from the call below.
    errno = 0;
    EXPECT_EQ(quendle_source_path(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(quendle_source_memory(nullptr, 1), nullptr);
    const quendle_io noRead{nullptr, nullptr, nullptr};
    EXPECT_EQ(quendle_source_io(&noRead), nullptr);
    EXPECT_EQ(quendle_source_io(nullptr), nullptr);
    EXPECT_EQ(quendle_sink_path(nullptr), nullptr);
    // Null is refused with a size of 1 above but accepted with a size of 0: an empty input is a
    // valid source.
    const Source empty(quendle_source_memory(nullptr, 0));
    ASSERT_TRUE(empty);
    const Sink file(quendle_sink_path("/nonexistent/x"));
    std::uint8_t* bytes = nullptr;
    std::size_t byteCount = 0;
    EXPECT_EQ(quendle_sink_take(file.get(), &bytes, &byteCount), QUENDLE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quendle_decode_source(nullptr, file.get(), nullptr, nullptr),
              QUENDLE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quendle_convert(empty.get(), nullptr, nullptr, nullptr, nullptr),
              QUENDLE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quendle_analyse_source(empty.get(), nullptr), QUENDLE_ERROR_INVALID_ARGUMENT);
    // Called directly because the unique_ptr deleters never pass null on, so no other test reaches
    // this.
    quendle_source_free(nullptr);
    quendle_sink_free(nullptr);
}

TEST(Convert, RefusesOptionsConvertRefuses) {
    const Bytes vox = testutil::Pattern(4000, 3);
    const Source in(quendle_source_memory(vox.data(), vox.size()));
    const Sink out(quendle_sink_memory());
    // Each row spoils one setting. Where a level or padding is at fault its flag is set to 1, so
    // the value is in use. NAN needs its own row because it compares false with any limit, and a
    // plain "too low or too high" test would let it through.
    const quendle_convert_options cases[] = {
        {"flac", 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
        {"wav", 999, 0, 0, 0, 0, 0, 0, nullptr, 0},
        {"wav", 384001, 0, 0, 0, 0, 0, 0, nullptr, 0},
        {"wav", 0, -8000, 0, 0, 0, 0, 0, nullptr, 0},
        {"wav", 0, 0, 1, 3, 0, 0, 0, nullptr, 0},
        {"wav", 0, 0, 1, -61, 0, 0, 0, nullptr, 0},
        {"wav", 0, 0, 1, NAN, 0, 0, 0, nullptr, 0},
        {"wav", 0, 0, 0, 0, 1, 10001, 0, nullptr, 0},
        {"wav", 0, 0, 0, 0, 1, -2, 0, nullptr, 0},
        {"vox", 0, 0, 0, 0, 0, 0, 0, "auto", 0},
    };
    for (const auto& options : cases)
        EXPECT_EQ(quendle_convert(in.get(), nullptr, out.get(), &options, nullptr),
                  QUENDLE_ERROR_INVALID_ARGUMENT)
            << options.to << " " << options.rate << " " << options.in_rate << " "
            << options.level_db << " " << options.pad_ms;
}

} // namespace
