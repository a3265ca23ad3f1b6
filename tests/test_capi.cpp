// libquendle's C interface against the command line: the same samples as
// `decode --bits 16`, the same bytes as `encode` of a 16-bit WAVE file, the
// same findings as `detect --json`, whatever the pieces a stream comes in;
// and an error, never a crash, for whatever it is handed.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "cli_runner.h"
#include "quendle/quendle.h"
#include "testutil.h"
#include "voice.h"
#include "wave_fixtures.h"

namespace {

using testutil::Bytes;
using testutil::ScratchDir;

using Samples = std::vector<std::int16_t>;

// A unique_ptr calls its deleter only for a non-null pointer, so a Decoder made from a refused
// quendle_decoder_new holds null and frees nothing. The same goes for EncoderFree.
struct DecoderFree {
    void operator()(quendle_decoder* d) const { quendle_decoder_free(d); }
};
struct EncoderFree {
    void operator()(quendle_encoder* e) const { quendle_encoder_free(e); }
};
using Decoder = std::unique_ptr<quendle_decoder, DecoderFree>;
using Encoder = std::unique_ptr<quendle_encoder, EncoderFree>;

// One way to read a stream, as the three names that go both to the program's options and to
// quendle_decoder_new. Handing the same strings to both sides is what makes their outputs
// comparable. The pointers are to literals, so nothing owns them.
struct Reading {
    const char* kind;
    const char* order;
    const char* arith;
};

// The result becomes part of a gtest test name, so it has to be unique among the readings and hold
// only letters, digits and underscores: the first entry gives adpcm_high_reference.
std::string Name(const Reading& r) {
    return std::string(r.kind) + "_" + r.order + "_" + r.arith;
}

// ADPCM appears with both orders and both arithmetics, four readings. The kinds of one byte a
// sample appear once each, with high and reference filling the two places that a decoder still
// takes.
constexpr Reading kReadings[] = {
    {"adpcm", "high", "reference"}, {"adpcm", "high", "product"}, {"adpcm", "low", "reference"},
    {"adpcm", "low", "product"},    {"pcm", "high", "reference"}, {"mulaw", "high", "reference"},
    {"alaw", "high", "reference"},
};

// An ADPCM byte holds two 4-bit codes. The comparison is by text but exact in case, so "ADPCM"
// would give 1; callers pass the lower-case names.
std::size_t SamplesPerByte(const char* kind) {
    return std::string(kind) == "adpcm" ? 2 : 1;
}

// Reads the bytes after the first from as 16-bit samples: 50 bytes with from at 44 give 3 samples,
// and a last odd byte is left out. The subtraction is unsigned, so bytes must be at least from
// long. The copy goes through memcpy because a byte buffer need not be aligned for 16-bit access,
// and it keeps the byte order as stored.
Samples LeSamples(const Bytes& bytes, std::size_t from) {
    Samples out((bytes.size() - from) / 2);
    std::memcpy(out.data(), bytes.data() + from, out.size() * 2);
    return out;
}

// What `quendle-cli decode --bits 16` writes for vox read as r.
Samples CliDecode(const Bytes& vox, const Reading& r) {
    ScratchDir dir;
    testutil::WriteAll(dir / "in.vox", vox);
    const auto result =
        testutil::RunCli({"decode", "-q", "--bits", "16", "--kind", r.kind, "--order", r.order,
                          "--arith", r.arith, "-o", dir / "out.wav", dir / "in.vox"});
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value and so can't stand in
    // a function that returns one.
    EXPECT_EQ(result.status, 0) << result.err;
    // A plain WAVE header is 44 bytes: 12 of RIFF and WAVE, 24 of the format chunk, 8 of the data
    // chunk's name and size. The samples start right after it.
    return LeSamples(testutil::ReadAll(dir / "out.wav"), 44);
}

// What `quendle-cli encode` writes for a mono WAVE file of samples: 16-bit
// integers, or 32-bit floats.
template <class Sample> Bytes CliEncode(const std::vector<Sample>& samples, const char* arith) {
    // The sample type alone settles the header: floats give format tag 3 with 32 bits, 16-bit
    // integers give tag 1 with 16 bits. A mismatch between the tag and the data would have the
    // program read other samples than the ones given.
    constexpr bool floats = std::is_floating_point_v<Sample>;
    ScratchDir dir;
    Bytes data(samples.size() * sizeof(Sample));
    std::memcpy(data.data(), samples.data(), data.size());
    testutil::WriteAll(dir / "in.wav", fixtures::Wave(fixtures::Format(floats ? 3 : 1, 1, 8000,
                                                                       8 * sizeof(Sample)),
                                                      data));
    const auto result =
        testutil::RunCli({"encode", "-q", "--arith", arith, "-o", dir / "out.vox", dir / "in.wav"});
    EXPECT_EQ(result.status, 0) << result.err;
    return testutil::ReadAll(dir / "out.vox");
}

// Makes one call, and whatever the stream carries from byte to byte stays in d, so calling again
// with the same decoder continues the stream. The buffer has exactly the room the count predicts,
// and a failed call shows up as a wrong count. An empty vox is fine and gives no samples.
Samples Decode(quendle_decoder* d, const Bytes& vox, std::size_t perByte) {
    Samples out(vox.size() * perByte);
    const std::size_t n = quendle_decode(d, vox.data(), vox.size(), out.data());
    EXPECT_EQ(n, out.size());
    return out;
}

// Cut points for a stream of n items: random, with empty pieces and pieces
// of one among them.
std::vector<std::size_t> RandomSplits(std::size_t n, unsigned seed) {
    // The generator's sequence is fixed by the standard, so a seed named in a failure message
    // gives the same cuts again. The result starts at 0, never goes down and ends at n; neighbours
    // cuts[i - 1] and cuts[i] bound one piece. For n of 0 it is just {0}, which is no piece at
    // all.
    std::mt19937 random(seed);
    std::vector<std::size_t> cuts{0};
    while (cuts.back() < n) {
        // About one step in four is 0 or 1, the empty pieces and the single items; the others run
        // from 0 to 3000.
        const std::size_t step = random() % 4 == 0 ? random() % 2 : random() % 3001;
        // The clamp makes the last cut land exactly on n: with n at 5000, a step of 2500 from 4000
        // gives 5000 and ends the loop. Without it the last piece would reach past the data.
        cuts.push_back(std::min(n, cuts.back() + step));
    }
    return cuts;
}

// Speech in every kind, noise, and the rails: what a decoder meets.
Bytes Material(const char* kind, unsigned seed) {
    const auto voice = voice::Voice(1.5);
    Bytes bytes;
    const std::string k = kind;
    // The ADPCM speech is made with product arithmetic and the low nibble first whatever reading
    // is under test. A reading with other settings decodes it to something else than speech, which
    // does no harm: the tests compare two decodings of the same bytes, not the decoding with the
    // speech.
    if (k == "adpcm")
        bytes = voice::Adpcm(voice, lamprel::TArithmetic::Product, lamprel::TNibbleOrder::LowFirst);
    else if (k == "mulaw")
        bytes = voice::MuLaw(voice);
    else if (k == "alaw")
        bytes = voice::ALaw(voice);
    else
        bytes = voice::Pcm(voice);
    const Bytes noise = testutil::Pattern(3001, seed);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    // Both nibbles are 7, so the run is the same in either order: 1000 codes in a row that each
    // ask for the largest step up.
    bytes.insert(bytes.end(), 500, 0x77); // drives ADPCM into the rail
    return bytes;
}

// Holds nothing of its own; it lets the tests below share one list of readings.
class DecodeReading : public testing::TestWithParam<Reading> {};

TEST_P(DecodeReading, GivesTheSamplesOfDecodeBits16WholeAndInAnyPieces) {
    const Reading r = GetParam();
    const Bytes vox = Material(r.kind, 7);
    const Samples expected = CliDecode(vox, r);
    // Checked first, and fatally, so that a header of another length or a truncated output is told
    // as a wrong length and not as a long list of differing samples.
    ASSERT_EQ(expected.size(), vox.size() * SamplesPerByte(r.kind));

    Decoder whole(quendle_decoder_new(r.kind, r.order, r.arith));
    ASSERT_TRUE(whole);
    EXPECT_EQ(Decode(whole.get(), vox, SamplesPerByte(r.kind)), expected);

    // Each seed needs a decoder of its own: a used one would go on from the state at the end of
    // the previous pass, and ADPCM samples depend on that state. The pieces joined together must
    // equal the one-call result, so nothing may be lost or reset at a cut.
    for (unsigned seed : {1u, 2u, 3u}) {
        Decoder pieces(quendle_decoder_new(r.kind, r.order, r.arith));
        Samples got;
        const auto cuts = RandomSplits(vox.size(), seed);
        for (std::size_t i = 1; i < cuts.size(); ++i) {
            // Two equal cuts give an empty piece, which has to pass through the decoder without a
            // trace.
            const Bytes piece(vox.begin() + static_cast<std::ptrdiff_t>(cuts[i - 1]),
                              vox.begin() + static_cast<std::ptrdiff_t>(cuts[i]));
            const Samples s = Decode(pieces.get(), piece, SamplesPerByte(r.kind));
            got.insert(got.end(), s.begin(), s.end());
        }
        EXPECT_EQ(got, expected) << "split with seed " << seed;
    }
}

// Floats are the 16-bit samples over 32768, bit for bit, from the decoder
// in any pieces and from a reader whatever its room.
TEST_P(DecodeReading, GivesFloatsThatAreTheSixteenBitSamplesOver32768) {
    const Reading r = GetParam();
    const Bytes vox = Material(r.kind, 5);
    // The expected floats come from the library's own 16-bit decoding, which the test above holds
    // against the program. The division is by a power of two and so exact in a float: 16384 gives
    // 0.5 and -32768 gives -1.0. That is why a comparison of bits is fair.
    Decoder ints(quendle_decoder_new(r.kind, r.order, r.arith));
    std::vector<float> expected;
    for (std::int16_t s : Decode(ints.get(), vox, SamplesPerByte(r.kind)))
        expected.push_back(static_cast<float>(s) / 32768.0f);
    // Comparing floats with == would take 0.0 and -0.0 for equal and a NaN for unequal to itself.
    // The bit patterns as integers have neither exception.
    const auto bits = [](const std::vector<float>& floats) {
        std::vector<std::uint32_t> out(floats.size());
        std::memcpy(out.data(), floats.data(), floats.size() * sizeof(float));
        return out;
    };

    Decoder pieces(quendle_decoder_new(r.kind, r.order, r.arith));
    std::vector<float> got(expected.size());
    std::size_t written = 0;
    const auto cuts = RandomSplits(vox.size(), 4);
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        const std::size_t n = quendle_decode_float(pieces.get(), vox.data() + cuts[i - 1],
                                                   cuts[i] - cuts[i - 1], got.data() + written);
        // Must come before the addition: QUENDLE_FAILED added to written would send the next piece
        // to an address outside got.
        ASSERT_NE(n, QUENDLE_FAILED);
        written += n;
    }
    EXPECT_EQ(written, expected.size());
    EXPECT_EQ(bits(got), bits(expected));

    const quendle_options options{r.kind, r.order, r.arith, 0, 16};
    // A room of 2 is the samples of a single ADPCM byte, 3001 is odd and so can't be filled
    // exactly by bytes of two samples each, and 1048576 asks for far more at once than the small
    // rooms do. The samples read must not depend on which it is.
    for (const std::size_t room : {std::size_t{2}, std::size_t{3001}, std::size_t{1} << 20}) {
        SCOPED_TRACE(room);
        quendle_source* in = quendle_source_memory(vox.data(), vox.size());
        quendle_reader* reader = nullptr;
        ASSERT_EQ(quendle_reader_open(in, &options, nullptr, nullptr, &reader), QUENDLE_OK);
        std::vector<float> read, piece(room);
        // n starts at 1 only to enter the loop. The end of the stream is not an error: the read
        // returns QUENDLE_OK with n at 0, which appends nothing and ends the loop.
        for (std::size_t n = 1; n != 0;) {
            ASSERT_EQ(quendle_reader_read_float(reader, piece.data(), room, &n), QUENDLE_OK);
            read.insert(read.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
        }
        EXPECT_EQ(bits(read), bits(expected));
        // The reader was opened on the source, so it goes first, while the source still exists.
        quendle_reader_free(reader);
        quendle_source_free(in);
    }
}

// Runs both tests above for each of the seven readings and names them by reading, so that a
// failure tells which one it was.
INSTANTIATE_TEST_SUITE_P(EveryReading, DecodeReading, testing::ValuesIn(kReadings),
                         [](const auto& p) { return Name(p.param); });

// Speech at a loud level with full-scale steps in it, an odd count.
Samples EncoderInput() {
    Samples s;
    // Scaling by 32767 keeps a full-scale +1.0 inside 16 bits, where 32768 would overflow; a value
    // of 0.9 becomes 29490.
    for (double v : voice::Voice(1.0, 0.9))
        s.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
    // A square wave of 25 samples at the lowest value and 25 at the highest, the largest jump 16
    // bits allow. 301 is six periods and one sample more, which makes the whole count odd as long
    // as the speech before it has an even count.
    for (int i = 0; i < 301; ++i)
        s.push_back(i % 50 < 25 ? INT16_MIN : INT16_MAX);
    return s;
}

class EncodeArithmetic : public testing::TestWithParam<const char*> {};

TEST_P(EncodeArithmetic, GivesTheBytesOfEncodeWholeAndInAnyPieces) {
    const char* arith = GetParam();
    const Samples samples = EncoderInput();
    // The odd count is what leaves a sample waiting in the encoder at the end. With an even one
    // the flush below would have nothing to leave out and the test would show less.
    ASSERT_EQ(samples.size() % 2, 1u);
    const Bytes expected = CliEncode(samples, arith);
    // Two samples share a byte and the division rounds down, so the program drops the last odd
    // sample: 301 samples would give 150 bytes. The library has to do the same.
    ASSERT_EQ(expected.size(), samples.size() / 2);

    for (unsigned seed : {0u, 1u, 2u, 3u}) {
        Encoder encoder(quendle_encoder_new("adpcm", arith));
        ASSERT_TRUE(encoder);
        // Seed 0: one call over all of it.
        const auto cuts = seed == 0 ? std::vector<std::size_t>{0, samples.size()}
                                    : RandomSplits(samples.size(), seed);
        Bytes got;
        for (std::size_t i = 1; i < cuts.size(); ++i) {
            const std::size_t count = cuts[i] - cuts[i - 1];
            // Rounded up because a sample left waiting by the call before can complete one byte
            // more: 3 new samples after a waiting one give 2 bytes, while 3 without one give 1. An
            // empty piece gets no room and writes nothing.
            Bytes out((count + 1) / 2);
            const std::size_t n =
                quendle_encode(encoder.get(), samples.data() + cuts[i - 1], count, out.data());
            // Fatal because the next line builds an iterator from n; a count above the room, or a
            // failure value, would take it past the end of out.
            ASSERT_LE(n, out.size());
            got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        }
        // The one sample still waiting makes no whole byte, so the flush writes nothing and a null
        // output is accepted.
        EXPECT_EQ(quendle_encode_flush(encoder.get(), nullptr), 0u);
        EXPECT_EQ(got, expected) << "split with seed " << seed;
    }
}

TEST_P(EncodeArithmetic, FloatSamplesGiveTheBytesOfEncodeOfAFloatWaveFile) {
    const char* arith = GetParam();
    std::vector<float> samples;
    for (double v : voice::Voice(1.0, 0.9))
        samples.push_back(static_cast<float>(v));
    // Past full scale, not a number, and an odd count.
    samples.insert(samples.end(), {1.5f, -2.0f, NAN, 1.0f, -1.0f});
    const Bytes expected = CliEncode(samples, arith);

    Encoder encoder(quendle_encoder_new("adpcm", arith));
    // One byte a sample is about twice what ADPCM needs, so the second call has room enough
    // wherever the first one stopped.
    Bytes got(samples.size());
    const std::size_t half = samples.size() / 2 + 1; // odd: a sample waits between the calls
    // The first count is also the offset for the second call. A sample waiting after the first
    // call joins the first sample of the second in one byte, so the bytes run on without a gap.
    std::size_t n = quendle_encode_float(encoder.get(), samples.data(), half, got.data());
    n += quendle_encode_float(encoder.get(), samples.data() + half, samples.size() - half,
                              got.data() + n);
    got.resize(n);
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(BothArithmetics, EncodeArithmetic,
                         testing::Values("reference", "product"));

TEST(Encode, FlushLeavesOutTheWaitingSampleAndStartsANewStream) {
    const Samples samples = EncoderInput();
    Encoder encoder(quendle_encoder_new("adpcm", "reference"));
    Bytes first(samples.size());
    // Three samples: one byte, the third waiting; the flush drops it.
    ASSERT_EQ(quendle_encode(encoder.get(), samples.data(), 3, first.data()), 1u);
    // Returns 0 although a sample is waiting: it is not padded out to a byte.
    ASSERT_EQ(quendle_encode_flush(encoder.get(), first.data() + 1), 0u);
    Bytes again(samples.size());
    const std::size_t n =
        quendle_encode(encoder.get(), samples.data(), samples.size(), again.data());
    again.resize(n);
    // Equality here needs both halves of the flush. Had the third sample stayed, every pair after
    // it would shift by one; had the encoder's state stayed, the codes would start from another
    // level.
    EXPECT_EQ(again, CliEncode(samples, "reference"));
    EXPECT_EQ(first[0], again[0]);
}

// The kinds of one byte a sample: every sample that the kind can hold comes
// back as it went in, and every byte decodes and encodes back to itself.
class ByteKind : public testing::TestWithParam<const char*> {};

TEST_P(ByteKind, EveryByteDecodesAndEncodesBackToItself) {
    Decoder decoder(quendle_decoder_new(GetParam(), "high", "reference"));
    Encoder encoder(quendle_encoder_new(GetParam(), "reference"));
    Bytes all(256);
    // The counter is an int because a byte would wrap from 255 to 0 and never end the loop. Each
    // byte stands at its own index, so linear[b] is what byte b decodes to.
    for (int b = 0; b < 256; ++b)
        all[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    const Samples linear = Decode(decoder.get(), all, 1);
    Bytes back(256);
    ASSERT_EQ(quendle_encode(encoder.get(), linear.data(), linear.size(), back.data()), 256u);
    if (std::string(GetParam()) == "mulaw") {
        // Codes 0x7F and 0xFF are both zero; zero encodes as 0xFF.
        EXPECT_EQ(linear[0x7F], linear[0xFF]);
        // Without this, back[0x7F] would be 0xFF and the comparison below would fail for a code
        // that can't be told from its twin once decoded. The other 255 bytes still have to come
        // back unaided.
        back[0x7F] = 0x7F;
    }
    EXPECT_EQ(back, all);
}

INSTANTIATE_TEST_SUITE_P(OneByteASample, ByteKind, testing::Values("pcm", "mulaw", "alaw"));

TEST(Names, AreTakenWithoutRegardToCase) {
    Decoder decoder(quendle_decoder_new("ADPCM", "Low", "PRODUCT"));
    ASSERT_TRUE(decoder);
    Decoder same(quendle_decoder_new("adpcm", "low", "product"));
    const Bytes vox = Material("adpcm", 3);
    // Being accepted is not enough: the odd spelling must also select the same reading, and equal
    // samples on the same bytes show it.
    EXPECT_EQ(Decode(decoder.get(), vox, 2), Decode(same.get(), vox, 2));
}

// Every way to hand over what cannot be used: an error, errno set, no crash.
TEST(BadArguments, AreRefusedWithEinval) {
    // made is a void pointer so that decoders and encoders fit in one table. Every entry is
    // expected to be null, which is why nothing in it is freed.
    struct Case {
        const char* what;
        void* made;
    };
    const Case cases[] = {
        {"null kind", quendle_decoder_new(nullptr, "high", "reference")},
        {"null order", quendle_decoder_new("adpcm", nullptr, "reference")},
        {"null arith", quendle_decoder_new("adpcm", "high", nullptr)},
        {"unknown kind", quendle_decoder_new("gsm", "high", "reference")},
        {"auto is no stream's kind", quendle_decoder_new("auto", "high", "reference")},
        {"a name's prefix", quendle_decoder_new("adp", "high", "reference")},
        {"a name with more", quendle_decoder_new("adpcmx", "high", "reference")},
        {"empty name", quendle_decoder_new("", "high", "reference")},
        {"unknown order", quendle_decoder_new("adpcm", "middle", "reference")},
        {"unknown arith", quendle_decoder_new("adpcm", "high", "ima")},
        {"encoder: null kind", quendle_encoder_new(nullptr, "reference")},
        {"encoder: null arith", quendle_encoder_new("adpcm", nullptr)},
        {"encoder: unknown kind", quendle_encoder_new("auto", "reference")},
        {"encoder: unknown arith", quendle_encoder_new("adpcm", "ima")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.made, nullptr) << c.what;
    // Cleared first because a successful call need not reset errno, and an EINVAL left by the
    // table above would make the check below pass by itself.
    errno = 0;
    EXPECT_EQ(quendle_decoder_new("adpcm", "sideways", "reference"), nullptr);
    EXPECT_EQ(errno, EINVAL);

    Decoder decoder(quendle_decoder_new("adpcm", "high", "reference"));
    Encoder encoder(quendle_encoder_new("adpcm", "reference"));
    // One byte decodes to at most two samples, so these buffers are just large enough for a call
    // with a count of 1.
    std::uint8_t byte = 0x12;
    std::int16_t samples[2] = {};
    struct CountCase {
        const char* what;
        std::size_t got;
    };
    // The calls run while the table is being filled; the loop after it only looks at the results.
    // For the huge ADPCM count, SIZE_MAX / 2 bytes would be SIZE_MAX - 1 samples. That number
    // still fits a size_t, but the bytes those samples take do not, so the call has to refuse it.
    const CountCase counts[] = {
        {"decode without a decoder", quendle_decode(nullptr, &byte, 1, samples)},
        {"decode from null", quendle_decode(decoder.get(), nullptr, 1, samples)},
        {"decode into null", quendle_decode(decoder.get(), &byte, 1, nullptr)},
        {"decode of more than memory holds",
         quendle_decode(decoder.get(), &byte, SIZE_MAX / 2, samples)},
        {"decode floats without a decoder", quendle_decode_float(nullptr, &byte, 1, nullptr)},
        {"decode floats into null", quendle_decode_float(decoder.get(), &byte, 1, nullptr)},
        {"encode without an encoder", quendle_encode(nullptr, samples, 2, &byte)},
        {"encode from null", quendle_encode(encoder.get(), nullptr, 2, &byte)},
        {"encode into null", quendle_encode(encoder.get(), samples, 2, nullptr)},
        {"encode floats without an encoder", quendle_encode_float(nullptr, nullptr, 0, &byte)},
        {"flush without an encoder", quendle_encode_flush(nullptr, &byte)},
    };
    for (const CountCase& c : counts)
        EXPECT_EQ(c.got, QUENDLE_FAILED) << c.what;
    errno = 0;
    EXPECT_EQ(quendle_decode(decoder.get(), nullptr, 1, samples), QUENDLE_FAILED);
    EXPECT_EQ(errno, EINVAL);

    quendle_analysis analysis{};
    EXPECT_EQ(quendle_analyse(nullptr, 10, &analysis), QUENDLE_ERROR_INVALID_ARGUMENT);

    // A count whose output room does not fit a size_t, for every kind: refused
    // before any byte is touched (ADPCM's (n + 1) / 2 would wrap to 0).
    for (const char* kind : {"adpcm", "pcm", "mulaw", "alaw"}) {
        Decoder each(quendle_decoder_new(kind, "high", "reference"));
        Encoder eachEncoder(quendle_encoder_new(kind, "reference"));
        const float floats[2] = {};
        // The control for the refusals that follow: an ordinary count is answered, 3 bytes being 6
        // samples of ADPCM and 3 of the other kinds.
        EXPECT_EQ(quendle_decode_sample_count(each.get(), 3), 3 * SamplesPerByte(kind)) << kind;
        // The second count is the smallest whose double wraps, to exactly 0. For the byte kinds
        // that double is the size in bytes of the 16-bit output, for ADPCM already the number of
        // samples. A check made after the multiplication would see a harmless small number.
        for (const std::size_t count : {SIZE_MAX, SIZE_MAX / 2 + 1}) {
            EXPECT_EQ(quendle_decode_sample_count(each.get(), count), QUENDLE_FAILED) << kind;
            errno = 0;
            EXPECT_EQ(quendle_decode(each.get(), &byte, count, samples), QUENDLE_FAILED) << kind;
            EXPECT_EQ(errno, EINVAL) << kind;
            float decoded[2];
            EXPECT_EQ(quendle_decode_float(each.get(), &byte, count, decoded), QUENDLE_FAILED)
                << kind;
            // The encoder is refused the same counts: SIZE_MAX / 2 + 1 samples of two bytes each
            // could not exist as an input either.
            EXPECT_EQ(quendle_encode(eachEncoder.get(), samples, count, &byte), QUENDLE_FAILED)
                << kind << " " << count;
            EXPECT_EQ(quendle_encode_float(eachEncoder.get(), floats, count, &byte), QUENDLE_FAILED)
                << kind << " " << count;
        }
    }
    EXPECT_EQ(quendle_analyse(&byte, 1, nullptr), QUENDLE_ERROR_INVALID_ARGUMENT);

    // Null is allowed in both free functions, as with free itself, so a caller may release the
    // result of a refused call without a check.
    quendle_decoder_free(nullptr);
    quendle_encoder_free(nullptr);
}

TEST(EmptyInput, IsNothingAndLeavesTheStreamAsItWas) {
    Decoder decoder(quendle_decoder_new("adpcm", "high", "reference"));
    // Null pointers are accepted here because the count is 0; with a count of 1 the same nulls are
    // refused.
    EXPECT_EQ(quendle_decode(decoder.get(), nullptr, 0, nullptr), 0u);
    Encoder encoder(quendle_encoder_new("adpcm", "reference"));
    EXPECT_EQ(quendle_encode(encoder.get(), nullptr, 0, nullptr), 0u);
    const Bytes vox = Material("adpcm", 5);
    Decoder fresh(quendle_decoder_new("adpcm", "high", "reference"));
    // The decoder that was given nothing must agree with a fresh one from the first sample on,
    // which it would not if the empty call had moved its state.
    EXPECT_EQ(Decode(decoder.get(), vox, 2), Decode(fresh.get(), vox, 2));
}

// The fields as detect --json names them; NaN where it writes null.
std::string AsJson(const quendle_analysis& a) {
    // A null pointer becomes the bare word null, while a found value gets quotes, as JSON tells
    // the two apart.
    const auto text = [](const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; };
    const auto number = [](double v) {
        if (std::isnan(v)) return std::string("null");
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", v);
        return std::string(buffer);
    };
    // 8000 is written as a number, 6000 as a quoted phrase, and any other value as null. That
    // follows the program's output, since the text is compared as a whole.
    const std::string rate = a.rate == 8000   ? "8000"
                             : a.rate == 6000 ? "\"6000-or-wideband\""
                                              : "null";
    // The order of the keys, the spaces and the three decimals are all part of what is compared.
    // The opening brace and the file name are put in front by the caller, so the text here begins
    // in the middle of the object and closes it.
    return "\"kind\": " + text(a.kind) + ", \"order\": " + text(a.order) +
           ", \"arith\": " + text(a.arith) + ", \"rate\": " + rate +
           ", \"margins\": {\"kind\": " + number(a.kind_margin) +
           ", \"order\": " + number(a.order_margin) + ", \"arith\": " + number(a.arith_margin) +
           ", \"band\": " + number(a.band_margin) +
           "}, \"skipped_bytes\": " + std::to_string(a.skipped_bytes) + "}";
}

TEST(Analyse, FindsWhatDetectJsonPrints) {
    const auto speech = voice::Voice(3.0);
    // 3000 bytes of the codes 0 and 8, the smallest step up and down in turn, so that the analysis
    // meets near silence before any speech and skipped_bytes has something to count.
    Bytes silentStart(3000, 0x08);
    const Bytes adpcm = voice::Adpcm(speech, lamprel::TArithmetic::Reference,
                                     lamprel::TNibbleOrder::HighFirst);
    silentStart.insert(silentStart.end(), adpcm.begin(), adpcm.end());
    // The last entries hold little or nothing to go by. They are here so that nulls and missing
    // findings are compared as well, and for them too the program must end with status 0.
    const std::pair<const char*, Bytes> files[] = {
        {"adpcm after silence", silentStart},
        {"adpcm low product",
         voice::Adpcm(speech, lamprel::TArithmetic::Product, lamprel::TNibbleOrder::LowFirst)},
        {"pcm", voice::Pcm(speech)},
        {"mulaw", voice::MuLaw(speech)},
        {"alaw", voice::ALaw(speech)},
        {"noise", testutil::Pattern(5000, 3)},
        {"silence", Bytes(4000, 0x80)},
        {"three bytes", Bytes{1, 2, 3}},
        {"empty", Bytes{}},
    };
    ScratchDir dir;
    for (const auto& [what, bytes] : files) {
        testutil::WriteAll(dir / "f.vox", bytes);
        const auto cli = testutil::RunCli({"detect", "--json", dir / "f.vox"});
        ASSERT_EQ(cli.status, 0) << what << cli.err;
        quendle_analysis a{};
        ASSERT_EQ(quendle_analyse(bytes.data(), bytes.size(), &a), QUENDLE_OK) << what;
        // The program repeats the path it was given, so the expected line is built from the same
        // path; the file is overwritten on each round and the path stays the same.
        const std::string prefix = "{\"file\": \"" + (dir / "f.vox") + "\", ";
        EXPECT_EQ(prefix + AsJson(a) + "\n", cli.out) << what;
    }
}

TEST(Analyse, RefusesARiffFileAsDetectDoes) {
    const Bytes wave = fixtures::Wave8Mono(testutil::Pattern(4000, 1));
    // The second input is nothing but the four letters, so the refusal rests on the start of the
    // data and not on a whole WAVE header.
    for (const Bytes& bytes : {wave, Bytes{'R', 'I', 'F', 'F'}}) {
        quendle_analysis a{};
        // A marker that a refused call must leave in place: the result is written only on success.
        a.kind = "untouched";
        EXPECT_EQ(quendle_analyse(bytes.data(), bytes.size(), &a), QUENDLE_ERROR_NOT_VOX);
        EXPECT_STREQ(a.kind, "untouched");
    }
}

// Files of each kind the analysis tells apart, and one it cannot.
std::vector<std::pair<std::string, Bytes>> VoxFiles() {
    const auto speech = voice::Voice(2.0);
    // The order matters: the test of the reported reading takes the second entry and expects
    // ADPCM, low, product.
    return {
        {"reference high", voice::Adpcm(speech, lamprel::TArithmetic::Reference,
                                        lamprel::TNibbleOrder::HighFirst)},
        {"product low", voice::Adpcm(speech, lamprel::TArithmetic::Product,
                                     lamprel::TNibbleOrder::LowFirst)},
        {"mulaw", voice::MuLaw(speech)},
        {"pcm", voice::Pcm(speech)},
        {"noise", testutil::Pattern(3000, 9)},
        // 8-bit data of odd length, followed by its pad byte.
        {"noise of odd length", testutil::Pattern(3001, 9)},
    };
}

// Only the negative rate is wrong here. Nulls and zeros leave a choice open and are accepted, so a
// refusal can come from nothing else.
const quendle_options kBadRate{nullptr, nullptr, nullptr, -1, 0};

// The same choices twice, as the struct for the library and as arguments for the program. The two
// must say the same thing, or the files compared would differ for no fault of either.
struct FileCase {
    const char* what;
    quendle_options options;
    std::vector<std::string> cliOptions;
};

TEST(DecodeFile, WritesTheBytesOfDecodeWithTheSameOptions) {
    // Null, "auto" in either case and 0 all leave a choice to the library. Where the struct names
    // a rate of 8000 or 8 bits and the arguments don't, the values are the ones the program must
    // arrive at by itself for the files to be equal.
    const FileCase cases[] = {
        {"all auto", {}, {"--kind", "auto"}},
        {"auto, 16 bits at 6000 Hz", {nullptr, nullptr, nullptr, 6000, 16},
         {"--kind", "auto", "--bits", "16", "--rate", "6000"}},
        {"kind given, order and arith auto", {"adpcm", "auto", "AUTO", 0, 0},
         {"--kind", "adpcm", "--order", "auto", "--arith", "auto"}},
        {"all given", {"adpcm", "low", "product", 8000, 8},
         {"--kind", "adpcm", "--order", "low", "--arith", "product"}},
        {"G.711 given", {"mulaw", "high", "reference", 0, 8}, {"--kind", "mulaw"}},
        {"raw PCM given", {"pcm", nullptr, nullptr, 0, 8}, {"--kind", "pcm"}},
    };
    ScratchDir dir;
    // Six files under six sets of options. Both output paths are used again each time, so from the
    // second round on both sides also have to replace a file that is already there.
    for (const auto& [name, vox] : VoxFiles()) {
        testutil::WriteAll(dir / "in.vox", vox);
        for (const FileCase& c : cases) {
            std::vector<std::string> args{"decode", "-q", "-o", dir / "cli.wav"};
            args.insert(args.end(), c.cliOptions.begin(), c.cliOptions.end());
            args.push_back(dir / "in.vox");
            ASSERT_EQ(testutil::RunCli(args).status, 0) << name << ", " << c.what;
            quendle_report report{};
            ASSERT_EQ(quendle_decode_file((dir / "in.vox").c_str(), (dir / "api.wav").c_str(),
                                          &c.options, &report),
                      QUENDLE_OK)
                << name << ", " << c.what << ": " << quendle_last_failure();
            const Bytes wave = testutil::ReadAll(dir / "api.wav");
            EXPECT_EQ(wave, testutil::ReadAll(dir / "cli.wav")) << name << ", " << c.what;
            // The report tells the reading used and the samples written.
            const std::size_t bytesPerSample = testutil::U16At(wave, 34) / 8;
            EXPECT_EQ(report.sample_count, testutil::U32At(wave, 40) / bytesPerSample) << name;
            // Asking for the reading of the same bytes in memory has to give the answer the file
            // call acted on, given the same options.
            quendle_report chosen{};
            ASSERT_EQ(quendle_choose_reading(vox.data(), vox.size(), &c.options, &chosen),
                      QUENDLE_OK);
            EXPECT_STREQ(chosen.kind, report.kind) << name << ", " << c.what;
            // order can be null, so first both must agree on whether there is one; the names are
            // compared only when there is.
            EXPECT_EQ(chosen.order == nullptr, report.order == nullptr);
            if (chosen.order) {
                EXPECT_STREQ(chosen.order, report.order);
                EXPECT_STREQ(chosen.arith, report.arith);
            }
        }
    }
}

TEST(DecodeFile, ReportsTheReadingTheAnalysisChose) {
    ScratchDir dir;
    const auto files = VoxFiles();
    testutil::WriteAll(dir / "in.vox", files[1].second);
    quendle_report report{};
    ASSERT_EQ(quendle_decode_file((dir / "in.vox").c_str(), (dir / "out.wav").c_str(), nullptr,
                                  &report),
              QUENDLE_OK);
    // Without options everything is left to the analysis, which has to find the settings the file
    // was made with.
    EXPECT_STREQ(report.kind, "adpcm");
    EXPECT_STREQ(report.order, "low");
    EXPECT_STREQ(report.arith, "product");
    EXPECT_EQ(report.rate_hint, 8000);
    EXPECT_EQ(report.sample_count, 2 * files[1].second.size());
    // A success leaves an empty text and not the message of some earlier failure.
    EXPECT_STREQ(quendle_last_failure(), "");
}

TEST(DecodeFile, FailsWithTheProgramsCodesAndLeavesNothingBehind) {
    ScratchDir dir;
    testutil::WriteAll(dir / "in.vox", testutil::Pattern(2000, 4));
    testutil::WriteAll(dir / "in.wav", fixtures::Wave8Mono(testutil::Pattern(2000, 4)));
    testutil::WriteAll(dir / "kept.wav", Bytes{1, 2, 3});
    const quendle_options unknownKind{"gsm", nullptr, nullptr, 0, 0};
    const quendle_options badBits{nullptr, nullptr, nullptr, 0, 12};
    struct Case {
        const char* what;
        std::string in, out;
        const quendle_options* options;
        int code;
        std::string failure;
    };
    // An empty failure text means that the text is not compared, only the code. The input given as
    // its own output is such a case, and there the file's three bytes must survive.
    const Case cases[] = {
        {"a WAVE file under auto", dir / "in.wav", dir / "out.wav", nullptr,
         QUENDLE_ERROR_NOT_VOX, "Input file is not a dialogic kind VOX"},
        {"a missing input", dir / "missing.vox", dir / "out.wav", nullptr, 2, "File not found"},
        {"an output in a missing folder", dir / "in.vox", dir / "no/out.wav", nullptr, 2,
         "cannot write " + (dir / "no/out.wav") + ": File not found"},
        {"the input as output", dir / "kept.wav", dir / "kept.wav", nullptr, 32, ""},
        {"an unknown kind", dir / "in.vox", dir / "out.wav", &unknownKind,
         QUENDLE_ERROR_INVALID_ARGUMENT, "Invalid argument"},
        {"12 bits", dir / "in.vox", dir / "out.wav", &badBits, QUENDLE_ERROR_INVALID_ARGUMENT,
         "Invalid argument"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quendle_decode_file(c.in.c_str(), c.out.c_str(), c.options, nullptr), c.code)
            << c.what;
        if (!c.failure.empty()) {
            EXPECT_EQ(quendle_last_failure(), c.failure) << c.what;
        }
        // The full list of names is compared, so a partly written output or a temporary file under
        // any name would show up, not only out.wav.
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.vox", "in.wav", "kept.wav"}))
            << c.what;
        EXPECT_EQ(testutil::ReadAll(dir / "kept.wav"), (Bytes{1, 2, 3})) << c.what;
    }
    EXPECT_EQ(quendle_decode_file(nullptr, "x", nullptr, nullptr), QUENDLE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quendle_decode_file("x", nullptr, nullptr, nullptr), QUENDLE_ERROR_INVALID_ARGUMENT);
}

TEST(EncodeFile, WritesTheBytesOfEncodeWithTheSameOptions) {
    ScratchDir dir;
    Samples samples;
    for (double v : voice::Voice(1.0, 0.5))
        samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
    Bytes data(samples.size() * 2);
    std::memcpy(data.data(), samples.data(), data.size());
    // 11025 Hz is neither of the telephone rates, so the case that asks for 8000 Hz really has to
    // resample.
    testutil::WriteAll(dir / "in.wav", fixtures::Wave(fixtures::Format(1, 1, 11025, 16), data));
    const FileCase cases[] = {
        {"the defaults", {}, {}},
        {"product, resampled to 8000 Hz", {nullptr, nullptr, "product", 8000, 0},
         {"--arith", "product", "--rate", "8000"}},
    };
    for (const FileCase& c : cases) {
        std::vector<std::string> args{"encode", "-q", "-o", dir / "cli.vox"};
        args.insert(args.end(), c.cliOptions.begin(), c.cliOptions.end());
        args.push_back(dir / "in.wav");
        ASSERT_EQ(testutil::RunCli(args).status, 0) << c.what;
        ASSERT_EQ(quendle_encode_file((dir / "in.wav").c_str(), (dir / "api.vox").c_str(),
                                      &c.options),
                  QUENDLE_OK)
            << c.what << ": " << quendle_last_failure();
        EXPECT_EQ(testutil::ReadAll(dir / "api.vox"), testutil::ReadAll(dir / "cli.vox"))
            << c.what;
    }
    testutil::WriteAll(dir / "not.wav", testutil::Pattern(100, 1));
    EXPECT_EQ(quendle_encode_file((dir / "not.wav").c_str(), (dir / "out.vox").c_str(), nullptr),
              QUENDLE_ERROR_NOT_WAVE);
    EXPECT_STREQ(quendle_last_failure(), "This is not a WAVE file.");
    // The refusal must come without an output file, not with an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.vox"));
}

TEST(WriteSamples, GiveTheBytesOfEncodeOfAWaveFileOfThemInAFileAndInMemory) {
    ScratchDir dir;
    Samples samples;
    for (double v : voice::Voice(0.5, 0.5))
        samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
    Bytes data(samples.size() * 2);
    std::memcpy(data.data(), samples.data(), data.size());
    testutil::WriteAll(dir / "in.wav", fixtures::Wave(fixtures::Format(1, 1, 22050, 16), data));
    ASSERT_EQ(testutil::RunCli({"encode", "-q", "--rate", "8000", "-o", dir / "cli.vox",
                                dir / "in.wav"})
                  .status,
              0);
    const Bytes expected = testutil::ReadAll(dir / "cli.vox");
    // The samples are given through exactly one of the two pointers, 16-bit or float, followed by
    // their count and their rate.
    const quendle_samples in{samples.data(), nullptr, samples.size(), 22050};
    const quendle_options toEightThousand{nullptr, nullptr, nullptr, 8000, 0};
    ASSERT_EQ(quendle_write_file((dir / "api.vox").c_str(), &in, &toEightThousand), QUENDLE_OK);
    EXPECT_EQ(testutil::ReadAll(dir / "api.vox"), expected);
    std::uint8_t* bytes = nullptr;
    std::size_t byteCount = 0;
    ASSERT_EQ(quendle_write_memory(&in, &toEightThousand, &bytes, &byteCount), QUENDLE_OK);
    // The bytes are copied into a vector for the comparison, since the block belongs to the caller
    // from the call on and has to be released with quendle_free.
    EXPECT_EQ(Bytes(bytes, bytes + byteCount), expected);
    quendle_free(bytes);

    const float floats[1] = {0.5f};
    const quendle_samples both{samples.data(), floats, 1, 8000};
    const quendle_samples neither{nullptr, nullptr, 1, 8000};
    const quendle_samples noRate{samples.data(), nullptr, 1, 0};
    // Each breaks one rule: both pointers set, none set, a rate of 0. The file call and the memory
    // call must refuse them alike, and the file call before it creates anything.
    for (const quendle_samples* bad : {&both, &neither, &noRate}) {
        EXPECT_EQ(quendle_write_memory(bad, nullptr, &bytes, &byteCount),
                  QUENDLE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(quendle_write_file((dir / "bad.vox").c_str(), bad, nullptr),
                  QUENDLE_ERROR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(quendle_write_memory(nullptr, nullptr, &bytes, &byteCount),
              QUENDLE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quendle_write_memory(&in, nullptr, nullptr, &byteCount),
              QUENDLE_ERROR_INVALID_ARGUMENT);
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.vox"));

    // To 1 Hz, 22050 times fewer samples: once 0 bytes and success.
    const quendle_options toOneHertz{nullptr, nullptr, nullptr, 1, 0};
    // Too few samples would remain to make a single byte, so the call has to say that it can't
    // resample, and leave no file.
    EXPECT_EQ(quendle_write_file((dir / "slow.vox").c_str(), &in, &toOneHertz),
              QUENDLE_ERROR_CANNOT_RESAMPLE);
    EXPECT_FALSE(std::filesystem::exists(dir / "slow.vox"));
}

TEST(TelephoneRate, IsSixOrEightKilohertzAsEncodeTellsThem) {
    for (const std::int32_t rate : {6000, 8000})
        EXPECT_NE(quendle_is_telephone_rate(rate), 0) << rate;
    // Near misses: the right size with the wrong sign, one below 8000, the common audio rates and
    // the largest value. Only an exact match counts.
    for (const std::int32_t rate : {0, -8000, 7999, 11025, 16000, INT32_MAX})
        EXPECT_EQ(quendle_is_telephone_rate(rate), 0) << rate;
}

TEST(FileCalls, AMissingInputIsFileNotFoundForDecodeAndEncodeAlike) {
    ScratchDir dir;
    const std::string missing = dir / "missing.in";
    // A braced list is evaluated from left to right, so the encode is the later call and the
    // failure read below is the one it left.
    const int codes[] = {
        quendle_decode_file(missing.c_str(), (dir / "out.wav").c_str(), nullptr, nullptr),
        quendle_encode_file(missing.c_str(), (dir / "out.vox").c_str(), nullptr),
    };
    for (const int code : codes)
        EXPECT_EQ(code, 2);
    EXPECT_STREQ(quendle_last_failure(), "File not found");
    EXPECT_EQ(quendle_last_failure_file(), missing);
    EXPECT_EQ(quendle_last_failure_errno(), ENOENT);
    EXPECT_TRUE(dir.Names().empty());
}

TEST(FileCalls, EveryFailureAboutAFileNamesItAndTheSystemsErrno) {
    ScratchDir dir;
    testutil::WriteAll(dir / "in.wav", fixtures::Wave8Mono(testutil::Pattern(2000, 4)));
    testutil::WriteAll(dir / "in.vox", testutil::Pattern(2000, 4));
    std::filesystem::create_directory(dir / "folder");
    static const quendle_options adpcm{"adpcm", nullptr, nullptr, 0, 0};
    const auto decode = [](const std::string& in, const std::string& out,
                           const quendle_options* options) {
        return quendle_decode_file(in.c_str(), out.c_str(), options, nullptr);
    };
    // call is a function and not a result, so that each case runs inside the loop directly before
    // its checks. Calls made while the table is filled would leave only the last one's failure to
    // look at.
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
        std::string file;
        int err;
    };
    // Where the contents are at fault the file is named but errno is 0, as no system call failed.
    // The folders give EISDIR whether read or written. Bad options concern no file, so the name is
    // empty.
    const Case cases[] = {
        {"a WAVE file as VOX", [&] { return decode(dir / "in.wav", dir / "o.wav", nullptr); },
         QUENDLE_ERROR_NOT_VOX, dir / "in.wav", 0},
        {"VOX as WAVE",
         [&] {
             return quendle_encode_file((dir / "in.vox").c_str(), (dir / "o.vox").c_str(), nullptr);
         },
         QUENDLE_ERROR_NOT_WAVE, dir / "in.vox", 0},
        {"a folder read", [&] { return decode(dir / "folder", dir / "o.wav", &adpcm); }, 3,
         dir / "folder", EISDIR},
        {"a folder written", [&] { return decode(dir / "in.vox", dir / "folder", &adpcm); }, 3,
         dir / "folder", EISDIR},
        {"bad options", [&] { return decode(dir / "in.vox", dir / "o.wav", &kBadRate); },
         QUENDLE_ERROR_INVALID_ARGUMENT, "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.what;
        EXPECT_EQ(quendle_last_failure_file(), c.file) << c.what;
        EXPECT_EQ(quendle_last_failure_errno(), c.err) << c.what;
    }
}

// Whatever failed before, each call that returns a code leaves its own
// outcome: a refused argument and an analysis too, a success "".
TEST(LastFailure, IsTheOutcomeOfTheLastCallThatReturnedACode) {
    ScratchDir dir;
    const std::string missing = dir / "missing.wav";
    const Bytes wave = fixtures::Wave8Mono(testutil::Pattern(4000, 1));
    const Bytes vox = testutil::Pattern(3000, 2);
    const std::int16_t sample = 0;
    const quendle_samples noRate{&sample, nullptr, 1, 0};
    // Shared by several cases and must stay empty throughout: the refused convert is handed this
    // sink too, and had it written anything, taking the sink later would no longer be refused.
    std::unique_ptr<quendle_sink, void (*)(quendle_sink*)> empty(quendle_sink_memory(),
                                                                 quendle_sink_free);
    std::unique_ptr<quendle_source, void (*)(quendle_source*)> riff(
        quendle_source_memory(wave.data(), wave.size()), quendle_source_free);
    quendle_analysis analysis{};
    quendle_report report{};
    std::uint8_t* bytes = nullptr;
    std::size_t byteCount = 0;
    std::int16_t samples[2];
    // Copied into a string, so the cases compare with the text itself and can add to it, as the
    // one about missing entries does.
    const std::string invalid = quendle_strerror(QUENDLE_ERROR_INVALID_ARGUMENT);
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
        std::string failure;
    };
    const Case cases[] = {
        {"an analysis of a RIFF file",
         [&] { return quendle_analyse(wave.data(), wave.size(), &analysis); },
         QUENDLE_ERROR_NOT_VOX, "Input file is not a dialogic kind VOX"},
        {"an analysis of a RIFF source",
         [&] { return quendle_analyse_source(riff.get(), &analysis); }, QUENDLE_ERROR_NOT_VOX,
         "Input file is not a dialogic kind VOX"},
        {"an analysis without bytes", [&] { return quendle_analyse(nullptr, 5, &analysis); },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"a decode without a path",
         [&] { return quendle_decode_file(nullptr, "o.wav", nullptr, nullptr); },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"an encode without a sink",
         [&] { return quendle_encode_source(riff.get(), nullptr, nullptr); },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"a convert without a source",
         [&] { return quendle_convert(nullptr, "in.vox", empty.get(), nullptr, nullptr); },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"a reading without its report",
         [&] { return quendle_choose_reading(vox.data(), vox.size(), nullptr, nullptr); },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"a reader without a source",
         [&] {
             quendle_reader* reader = nullptr;
             return quendle_reader_open(nullptr, nullptr, nullptr, nullptr, &reader);
         },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"a read without a reader",
         [&] {
             std::size_t got = 0;
             return quendle_reader_read(nullptr, samples, 2, &got);
         },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"a sink taken before it was filled",
         [&] { return quendle_sink_take(empty.get(), &bytes, &byteCount); },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"samples without a rate",
         [&] { return quendle_write_memory(&noRate, nullptr, &bytes, &byteCount); },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"samples without a rate to a file",
         [&] { return quendle_write_file((dir / "o.vox").c_str(), &noRate, nullptr); },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid},
        {"a run without its entries",
         [&] { return quendle_run_planned(nullptr, 1, nullptr, nullptr, nullptr); },
         QUENDLE_ERROR_INVALID_ARGUMENT, invalid + ": no entries"},
        {"an analysis that succeeds",
         [&] { return quendle_analyse(vox.data(), vox.size(), &analysis); }, QUENDLE_OK, ""},
        {"a reading that succeeds",
         [&] { return quendle_choose_reading(vox.data(), vox.size(), nullptr, &report); },
         QUENDLE_OK, ""},
    };
    for (const Case& c : cases) {
        // An earlier failure about a file, with the system's errno.
        ASSERT_EQ(quendle_encode_file(missing.c_str(), (dir / "o.vox").c_str(), nullptr), 2);
        // Makes sure that there is something to clear. Only with a file name and an errno set just
        // before do the empty name and the 0 below show that the case replaced them.
        ASSERT_EQ(quendle_last_failure_file(), missing);
        EXPECT_EQ(c.call(), c.code) << c.what;
        EXPECT_EQ(quendle_last_failure(), c.failure) << c.what;
        EXPECT_STREQ(quendle_last_failure_file(), "") << c.what;
        EXPECT_EQ(quendle_last_failure_errno(), 0) << c.what;
    }
    // Neither the refused calls nor the failed encodes may leave a file.
    EXPECT_TRUE(dir.Names().empty());
}

TEST(ChooseReading, RefusesTheOptionsDecodeFileRefuses) {
    const Bytes vox = testutil::Pattern(3000, 2);
    ScratchDir dir;
    testutil::WriteAll(dir / "in.vox", vox);
    const quendle_options badBits{nullptr, nullptr, nullptr, 0, 12};
    // Neither the rate nor the bits play a part in telling the kind of a stream, yet both calls
    // refuse them, so that options accepted for the reading are also good for the decode.
    for (const quendle_options* options : {&kBadRate, &badBits}) {
        quendle_report reading{};
        EXPECT_EQ(quendle_choose_reading(vox.data(), vox.size(), options, &reading),
                  QUENDLE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(quendle_decode_file((dir / "in.vox").c_str(), (dir / "o.wav").c_str(), options,
                                      nullptr),
                  QUENDLE_ERROR_INVALID_ARGUMENT);
    }
}

// Every code the header lists, with the text the programs print for it.
constexpr std::pair<int, const char*> kCodeTexts[] = {
    {QUENDLE_OK, "No error"},
    {2, "File not found"},
    {3, "Invalid filename"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {32, "I/O error 32"},
    {100, "Read beyond end of file"},
    {101, "Disk full"},
    {103, "I/O error 103"},
    {106, "Invalid numeric input"},
    {QUENDLE_ERROR_NOT_VOX, "Input file is not a dialogic kind VOX"},
    {QUENDLE_ERROR_COULD_NOT_OPEN, "Could not open"},
    {QUENDLE_ERROR_NOT_WAVE, "This is not a WAVE file."},
    {QUENDLE_ERROR_NO_FORMAT_CHUNK, "WAVE has not fmt chunk"},
    {QUENDLE_ERROR_FORMAT_CHUNK_UNREADABLE, "Failed to read format chunk."},
    {QUENDLE_ERROR_NO_DATA_CHUNK, "cant find data"},
    {QUENDLE_ERROR_NO_DATA, "no data"},
    {QUENDLE_ERROR_WAVE_FORMAT_UNSUPPORTED, "WAVE format not supported"},
    {QUENDLE_ERROR_VOX_TOO_LARGE, "VOX file too large for a WAVE file"},
    {QUENDLE_ERROR_CANNOT_RESAMPLE, "Cannot resample"},
    {QUENDLE_ERROR_OUT_OF_MEMORY, "Out of memory"},
    {QUENDLE_ERROR_STOPPED, "Stopped by a signal"},
    {QUENDLE_ERROR_INVALID_ARGUMENT, "Invalid argument"},
    {QUENDLE_ERROR_INTERNAL, "Internal error"},
    {QUENDLE_ERROR_AUDIO_UNREADABLE, "Cannot read this audio file"},
    {QUENDLE_ERROR_AUDIO_CUT_SHORT, "The audio file ends before its header says"},
    {QUENDLE_ERROR_WAVE_TOO_LARGE, "Too large for a WAVE file"},
};

TEST(Strerror, EveryListedCodeHasItsTextAtOnePointerAcrossCallsAndThreads) {
    // Keeps the pointers and not copies of the texts: the test is about whether they stay the same
    // and whether what they point to stays as it was. Index i matches kCodeTexts[i] throughout.
    std::vector<const char*> first;
    for (const auto& [code, text] : kCodeTexts) {
        first.push_back(quendle_strerror(code));
        EXPECT_STREQ(first.back(), text) << code;
    }
    // Codes outside the table, on this thread and others, move none of them.
    std::vector<std::thread> threads;
    // Sized before the first thread starts, so the elements never move, and each thread touches
    // only its own; no lock is needed. The index is captured by value because the loop goes on
    // changing it.
    std::vector<std::vector<const char*>> seen(4);
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] {
            for (int round = 0; round < 100; ++round) {
                // A code outside the table has its number in its text, so the text can't be a
                // fixed one. If it were built in storage shared with the listed texts, this would
                // disturb them.
                quendle_strerror(1000 + round);
                // Each round starts the list again, so what is compared in the end is the last
                // round, after all the codes outside the table.
                seen[t].clear();
                for (const auto& entry : kCodeTexts)
                    seen[t].push_back(quendle_strerror(entry.first));
            }
        });
    for (int code = 1000; code < 1100; ++code)
        quendle_strerror(code);
    // The joins must come before the comparison, which reads what the threads wrote.
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Reads through the old pointer once more: an unchanged address would not show that its
        // text had been overwritten.
        EXPECT_STREQ(first[i], kCodeTexts[i].second);
        EXPECT_EQ(quendle_strerror(kCodeTexts[i].first), first[i]) << kCodeTexts[i].first;
        for (const auto& pointers : seen)
            EXPECT_EQ(pointers[i], first[i]) << kCodeTexts[i].first;
    }
}

TEST(Strerror, GivesTheProgramsTexts) {
    const std::pair<int, const char*> cases[] = {
        {2, "File not found"},
        {5, "File access denied"},
        {101, "Disk full"},
        {1005, "I/O error 1005"},
        {QUENDLE_ERROR_NOT_VOX, "Input file is not a dialogic kind VOX"},
        {QUENDLE_ERROR_INVALID_ARGUMENT, "Invalid argument"},
        {QUENDLE_ERROR_OUT_OF_MEMORY, "Out of memory"},
        {QUENDLE_ERROR_NOT_WAVE, "This is not a WAVE file."},
        {QUENDLE_OK, "No error"},
        {-7, "I/O error -7"},
    };
    // A code without a text of its own gets its number after "I/O error", the sign included: 1005
    // and -7 are such codes.
    for (const auto& [code, text] : cases)
        EXPECT_STREQ(quendle_strerror(code), text) << code;
}

TEST(Version, IsTheProjects) {
    EXPECT_STREQ(quendle_version(), QUENDLE_EXPECTED_VERSION);
}

} // namespace
