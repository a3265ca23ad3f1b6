// quendle-cli convert and the signal processing under it: G.711 encoding,
// the speech level meter, the band filter, every output format, every input
// container, the exact paths, and the level and trim targets on speech.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <sstream>
#include <tuple>

#include <sndfile.h>

#include "cli_runner.h"
#include "components/lamprel/bandfilter.h"
#include "components/lamprel/codec.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/speechlevel.h"
#include "components/lamprel/waveformat.h"
#include "platform/core/Riff.h"
#include "platform/core/Sink.h"
#include "platform/core/Source.h"
#include "testutil.h"
#include "wave_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using lamprel::TSpeechLevelMeter;
using testutil::RunCli;
using testutil::ScratchDir;
using testutil::Bytes;
using Signal = std::vector<float>;

// --- helpers ------------------------------------------------------------

double Num(std::uint64_t n) {
    // Makes the conversion from a 64-bit count to double explicit; counts up to 2^53 come through
    // exactly, far more than a test signal has.
    return static_cast<double>(n);
}

struct Audio {
    std::uint32_t rate = 0;
    // The tag from the format chunk: 1 for PCM, 6 for A-law, 7 for mu-law.
    std::uint16_t formatTag = 0;
    Signal samples; // mono
};

// A WAVE file through the project's own reader.
Audio ReadWave(const std::string& name) {
    platform::TFileSource source(name);
    platform::TRiffReader reader(source);
    lamprel::TWaveFormat format;
    platform::TChunkInfo data;
    // An EXPECT and not an ASSERT, because googletest's ASSERT macros return without a value and
    // so cannot be used in a function that returns one.
    EXPECT_TRUE(lamprel::FindWaveData(reader, format, data).Ok()) << name;
    Audio a{format.samplesPerSec, format.formatTag, {}};
    std::vector<std::uint8_t> frames(data.size);
    // Shrinks the buffer to the bytes that really came, so a file shorter than its header claims
    // gives fewer samples and not a tail of zeros.
    frames.resize(reader.Read(frames.data(), frames.size()).byteCount);
    // One float per frame, whatever the number of channels; the integer division leaves out a
    // frame that is not whole.
    a.samples.resize(frames.size() / format.blockAlign);
    lamprel::FramesToFloat(format, frames.data(), a.samples.size(), a.samples.data());
    return a;
}

// Any file libsndfile reads; info names the format of a headerless one.
Signal ReadSndfile(const std::string& name, SF_INFO info = {}) {
    // For a headerless file libsndfile needs the format, rate and channels in info beforehand. For
    // the others info goes in zeroed and sf_open fills it from the header.
    SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
    // With no handle to ask, sf_strerror takes null and tells why the last open failed.
    EXPECT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
    if (!file) return {};
    Signal frames(static_cast<std::size_t>(info.frames * info.channels)), mono;
    // sf_readf_float returns the frames it decoded, which may be fewer than the header announced,
    // so the buffer is cut to what was read before it is mixed.
    frames.resize(static_cast<std::size_t>(
        sf_readf_float(file, frames.data(), info.frames) * info.channels));
    sf_close(file);
    // Mixes to mono by the mean of each frame: a stereo frame of 0.2 and 0.4 becomes 0.3.
    for (std::size_t i = 0; i < frames.size(); i += info.channels)
        mono.push_back(std::accumulate(frames.begin() + i, frames.begin() + i + info.channels,
                                       0.0f) /
                       static_cast<float>(info.channels));
    return mono;
}

// Writes the mono signal into each of the channels, two unless told otherwise, so mixing the file
// down again gives the signal back. It returns nothing, which is what allows the ASSERT inside.
void WriteSndfile(const std::string& name, int format, int rate, const Signal& mono,
                  int channels = 2) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(name.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
    Signal frames;
    for (float x : mono)
        for (int c = 0; c < channels; ++c)
            frames.push_back(x);
    // The count is in frames, hence the length of the mono signal and not of the interleaved
    // buffer, which is longer by the number of channels.
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(mono.size()));
    // Closing finishes the file, header and buffered data included; until then it is not fit to be
    // read back.
    sf_close(file);
}

// 16-bit PCM WAVE of a mono signal, written by hand.
Bytes Wave16(const Signal& x, std::uint32_t rate, std::uint16_t channels = 1) {
    Bytes data;
    // Full scale is 32768, so -1.0 becomes -32768 exactly, while 1.0 would become 32768, one more
    // than 16 bits hold, and is clamped to 32767. The same value goes into each channel.
    for (float v : x)
        for (int c = 0; c < channels; ++c)
            AppendLe(data,
                     static_cast<std::uint16_t>(static_cast<std::int16_t>(
                         std::clamp(std::lround(v * 32768.0), -32768L, 32767L))),
                     2);
    return Wave(Format(1, channels, rate, 16), data);
}

// espeak-ng's speech, at its own rate (22050 Hz).
Signal Speak(const std::string& text, const fs::path& scratch, std::uint32_t& rate) {
    const std::string wave = scratch / "espeak.wav";
    // The text goes through the shell in single quotes, so it must not contain one itself.
    const std::string command = "espeak-ng -w '" + wave + "' '" + text + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "espeak-ng is needed";
    Audio a = ReadWave(wave);
    // The caller's rate is set here, from the file and not from an assumption about espeak-ng;
    // callers pass a variable they have not initialised.
    rate = a.rate;
    return a.samples;
}

// Measures the signal in a single block. It does not look at whether the meter found activity, so
// it is meant for signals that hold speech or a tone.
double LevelOf(const Signal& x, double rate) {
    TSpeechLevelMeter meter(rate);
    meter.Add(x);
    return meter.Result().levelDb;
}

// The normalised correlation of two signals over their common length.
double Correlation(const Signal& a, const Signal& b) {
    // Sample i is compared with sample i: a delay between the signals lowers the result, and a
    // caller that expects one has to shift first. A difference in gain does not count, as the
    // division by both energies removes it: a signal and its half give 1. If one is silent the
    // result is 0 / 0, a NaN, which fails a greater-than check.
    const std::size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += double{a[i]} * b[i];
        aa += double{a[i]} * a[i];
        bb += double{b[i]} * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

Signal Sine(double frequency, double amplitude, double rate, double seconds) {
    // The length is cut to whole samples and the phase starts at 0. The amplitude is the peak, so
    // the RMS value is lower by the square root of 2.
    Signal x(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * Num(i) / rate));
    return x;
}

// --- G.711 --------------------------------------------------------------

// The code's decision interval in the magnitudes the standard quantises
// (14 bits biased by 33 for mu-law, 13 bits for A-law), found from the
// expansion: the level lies in the middle of an interval as wide as the
// code's segment says.
struct Interval {
    int low, high; // [low, high)
};

Interval MuLawInterval(std::uint8_t code) {
    // Mu-law codes are stored with their bits inverted, so the segment number is read from the
    // complement.
    const int segment = (~code >> 4) & 7;
    // Division by 4 takes the 16-bit expansion to 14 bits, and 33 adds the bias. Code 0xFF expands
    // to 0, in segment 0, and gives [32, 34); code 0x80 expands to 32124, in segment 7, and gives
    // 8064 with 128 to either side, [7936, 8192).
    const int centre = std::abs(lamprel::MuLawToLinear(code)) / 4 + 33;
    return {centre - (1 << segment), centre + (1 << segment)};
}

Interval ALawInterval(std::uint8_t code) {
    // A-law inverts every other bit of the code; XOR with 0x55 undoes that.
    const int segment = ((code ^ 0x55) >> 4) & 7;
    const int centre = std::abs(lamprel::ALawToLinear(code)) / 8;
    // The first two segments have the same step, so segments 0 and 1 both get a half width of 1;
    // from there it doubles, to 64 in segment 7. Code 0xD5 expands to 8, thus centre 1 and the
    // interval [0, 2).
    const int half = segment == 0 ? 1 : 1 << (segment - 1);
    return {centre - half, centre + half};
}

TEST(G711Encode, InvertsTheExpansionForEveryCode) {
    // Counted in an int, since an 8-bit counter would wrap from 255 to 0 and never end the loop.
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<std::uint8_t>(c);
        // Mu-law's negative zero expands to 0, which is positive zero.
        const std::uint8_t mu = code == 0x7F ? 0xFF : code;
        EXPECT_EQ(lamprel::LinearToMuLaw(lamprel::MuLawToLinear(code)), mu) << c;
        // A-law has no level at zero, its smallest being 8 and -8, so it needs no exception like
        // the one for mu-law.
        EXPECT_EQ(lamprel::LinearToALaw(lamprel::ALawToLinear(code)), code) << c;
    }
}

TEST(G711Encode, PutsEveryValueIntoItsDecisionInterval) {
    // Goes through all 65536 inputs. The checks are ASSERTs so that a wrong table stops at its
    // first value instead of reporting thousands.
    for (int x = -32768; x <= 32767; ++x) {
        const auto value = static_cast<std::int16_t>(x);
        const bool negative = x < 0;
        // The complement folds the negative half onto the positive one without overflow: -1 goes
        // to 0 and -32768 to 32767. Plain negation of -32768 would not fit 16 bits.
        const int mu14 = negative ? (~x) >> 2 : x >> 2;
        const std::uint8_t mu = lamprel::LinearToMuLaw(value);
        const Interval m = MuLawInterval(mu);
        // Mu-law clips: the magnitude is held to 8158, which with the bias is 8191, the last value
        // inside the top interval [7936, 8192). Unclipped, 8191 + 33 = 8224 would lie outside.
        const int biased = std::min(mu14, 8158) + 33;
        ASSERT_TRUE(biased >= m.low && biased < m.high) << x;
        // The top bit of a mu-law code is set for positive values, the reverse of the sign bit of
        // a two's complement number.
        ASSERT_EQ((mu & 0x80) == 0, negative) << x;

        // No clipping is needed for A-law: the largest magnitude, 32767 >> 3 = 4095, still lies in
        // its top interval, [3968, 4096).
        const int a13 = negative ? (~x) >> 3 : x >> 3;
        const std::uint8_t a = lamprel::LinearToALaw(value);
        const Interval i = ALawInterval(a);
        ASSERT_TRUE(a13 >= i.low && a13 < i.high) << x;
        // XOR with 0x55 leaves the top bit alone, so here too a set bit means positive.
        ASSERT_EQ(((a ^ 0x55) & 0x80) == 0, negative) << x;
    }
}

// --- the speech level meter -----------------------------------------------

TEST(SpeechLevel, ASteadyToneIsItsPowerOverItsActiveStretch) {
    // 0 dBov is a full-scale square wave: a sine of amplitude A stands at
    // 20 log10(A / sqrt 2). A second of silence before it is not active;
    // silence after it is, for the hangover and while the envelope decays.
    for (double amplitude : {0.9, 0.1, 0.003}) {
        for (const double trailingSeconds : {0.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << amplitude << " " << trailingSeconds);
            // The second of silence ahead of the tone, 8000 samples, so the speech is expected to
            // begin at sample 8000 and to end at 24000.
            Signal x(8000, 0.0f);
            const Signal tone = Sine(440, amplitude, 8000, 2);
            x.insert(x.end(), tone.begin(), tone.end());
            x.resize(x.size() + static_cast<std::size_t>(trailingSeconds * 8000), 0.0f);
            TSpeechLevelMeter meter(8000);
            meter.Add(x);
            const lamprel::TSpeechLevel r = meter.Result();
            EXPECT_TRUE(r.active);
            // The tone's power by the formula above: an amplitude of 0.9 gives about -3.9 dBov,
            // 0.1 gives about -23.0.
            const double power = 20 * std::log10(amplitude / std::sqrt(2));
            // The whole length, silence included, which is what the activity factor is a share of:
            // 3 or 5 seconds.
            const double seconds = 3 + trailingSeconds;
            if (trailingSeconds == 0) {
                // The envelope takes some 25 ms to rise to the threshold.
                EXPECT_NEAR(r.levelDb, power, 0.1);
                EXPECT_NEAR(r.activityFactor, 1.975 / seconds, 0.005);
            } else {
                // The 2 s of tone count as 2.2 to 2.3 s, the excess being hangover and decay. Of 5
                // s in total that is a factor between 0.44 and 0.46.
                EXPECT_GT(r.activityFactor, 2.2 / seconds);
                EXPECT_LT(r.activityFactor, 2.3 / seconds);
                // The energy is the same but is spread over a longer active time, so the level
                // drops by the ratio of the two: for 2.25 s active, 10 log10(2 / 2.25) is about
                // -0.5 dB.
                EXPECT_NEAR(r.levelDb, power + 10 * std::log10(2 / (r.activityFactor * seconds)),
                            0.05);
            }
            // The threshold stands at a fixed margin of 15.9 dB under the active level, whatever
            // the amplitude.
            EXPECT_NEAR(r.levelDb - r.thresholdDb, 15.9, 0.01);
            // The reported stretch is that of the tone, to within 1 ms, and leaves out the
            // hangover that the activity factor includes.
            EXPECT_NEAR(Num(r.speechBegin), 8000, 8);
            EXPECT_NEAR(Num(r.speechEnd), 24000, 8);
        }
    }
}

TEST(SpeechLevel, MovesWithTheGainAndIgnoresSilence) {
    std::uint32_t rate;
    ScratchDir dir;
    const Signal speech = Speak("Please hold while we connect you.", dir.path(), rate);
    const double level = LevelOf(speech, rate);
    // A broad check that the speech is neither near silence nor near overload, so the gains below
    // move it within the range that the meter measures.
    EXPECT_GT(level, -40);
    EXPECT_LT(level, -6);
    for (double gainDb : {-30.0, -6.0, 6.0}) {
        Signal louder(rate, 0.0f); // a second of silence first
        for (float v : speech)
            louder.push_back(v * static_cast<float>(std::pow(10, gainDb / 20)));
        // Two things are tested at once: the level follows the gain decibel for decibel, and the
        // second of silence in front does not pull it down. The samples are floats, so nothing is
        // clipped at 6 dB more.
        EXPECT_NEAR(LevelOf(louder, rate), level + gainDb, 0.05) << gainDb;
    }
}

TEST(SpeechLevel, SilenceAndTheFloorBelowItAreNotActive) {
    // An amplitude of 0.0015 is about -59.5 dBov and must count as silence, whereas the tone test
    // above finds 0.003, about -53.5 dBov, active. The meter's floor therefore lies between the
    // two.
    for (float amplitude : {0.0f, 0.0015f}) {
        TSpeechLevelMeter meter(8000);
        meter.Add(Sine(300, amplitude, 8000, 1));
        EXPECT_FALSE(meter.Result().active) << amplitude;
    }
}

// --- the band filter --------------------------------------------------------

TEST(BandFilter, PassesTheBandAndStopsTheRestWithoutDelay) {
    struct Row {
        // A lowestGain of 0 marks a frequency that is to be stopped; above 0 the tone is in the
        // band, and its delay is checked as well.
        double rate, frequency, lowestGain, highestGain;
    };
    // The bounds are ratios of amplitudes: 0.001 is 60 dB down, and 0.98 to 1.02 is within 0.18
    // dB. For the low rates the edge at 0.45 times the rate is 2700 Hz at 6000 and 1800 Hz at
    // 4000, and the rows stand a little to either side of it.
    const Row rows[]{
        {8000, 1000, 0.99, 1.01}, {8000, 400, 0.98, 1.02},  {8000, 3300, 0.98, 1.02},
        {8000, 150, 0, 0.001},    {8000, 3600, 0, 0.001},   {8000, 50, 0, 0.001},
        {6000, 1000, 0.99, 1.01}, {6000, 150, 0, 0.001},    {16000, 6000, 0, 0.001},
        {16000, 2000, 0.99, 1.01},
        // Below 8000 Hz the upper edge comes down to 0.45 times the rate.
        {6000, 2600, 0.98, 1.02}, {6000, 2900, 0, 0.001},   {4000, 1700, 0.98, 1.02},
        {4000, 1950, 0, 0.001},
    };
    for (const Row& row : rows) {
        // A new filter for each row, since the filter is made for one rate and band and keeps
        // samples between blocks.
        lamprel::TBandFilter filter(row.rate, lamprel::TelephoneBand(row.rate));
        const Signal in = Sine(row.frequency, 0.5, row.rate, 1);
        Signal out;
        // In uneven blocks: the output does not depend on them.
        for (std::size_t at = 0; at < in.size(); at += 777)
            filter.Process(std::span(in).subspan(at, std::min<std::size_t>(777, in.size() - at)),
                           out);
        // Gives out what the filter still holds back. The output reaches the length of the input
        // only after this call.
        filter.Finish(out);
        // An ASSERT, because the loop below indexes both signals by the same range.
        ASSERT_EQ(out.size(), in.size());
        // Away from the ends, where the filter sees the whole tone.
        const std::size_t from = filter.TapCount(), to = in.size() - filter.TapCount();
        double outSquares = 0, inSquares = 0, aligned = 0;
        for (std::size_t i = from; i < to; ++i) {
            outSquares += double{out[i]} * out[i];
            inSquares += double{in[i]} * in[i];
            aligned = std::max(aligned, std::fabs(double{out[i]} - in[i]));
        }
        // The ratio of RMS values says nothing about time, so a delayed tone would pass it. That
        // is why the largest difference between samples is taken along.
        const double gain = std::sqrt(outSquares / inSquares);
        EXPECT_GE(gain, row.lowestGain) << row.rate << " " << row.frequency;
        EXPECT_LE(gain, row.highestGain) << row.rate << " " << row.frequency;
        // In the band the output lies on the input: no delay.
        if (row.lowestGain > 0) {
            // With an amplitude of 0.5, a delay of a single sample at 1000 Hz and a rate of 8000
            // would already differ by up to 0.38. Stopped tones are left out, as there the
            // difference is the tone itself.
            EXPECT_LT(aligned, 0.02) << row.rate << " " << row.frequency;
        }
    }
}

TEST(BandFilter, TheTelephoneBandKeepsBelowHalfTheRate) {
    for (const double rate : {8000.0, 11025.0, 16000.0, 48000.0})
        EXPECT_EQ(lamprel::TelephoneBand(rate).highHz, 3400) << rate;
    // The limit of 3400 Hz gives way to 0.45 times the rate: 0.45 * 6000 = 2700.
    EXPECT_EQ(lamprel::TelephoneBand(6000).highHz, 2700);
    for (double rate = 1000; rate < 8000; rate += 250) {
        const lamprel::TBand band = lamprel::TelephoneBand(rate);
        EXPECT_EQ(band.lowHz, 300) << rate;
        EXPECT_LT(band.highHz, rate / 2) << rate;
        // The band must not be upside down: its upper edge lies above the lower one, or else is 0.
        EXPECT_TRUE(band.highHz == 0 || band.highHz > band.lowHz) << rate;
    }
}

// --- the command ------------------------------------------------------------

class Convert : public testing::Test {
  protected:
    // googletest builds a new fixture for each test, and with it a new folder, so tests can use
    // the same file names without meeting each other's files.
    ScratchDir dir;

    std::string Path(const std::string& name) { return dir / name; }
    // Returns the full path, so a call can stand where the command line needs the name of the
    // file.
    std::string Write(const std::string& name, const Bytes& bytes) {
        testutil::WriteAll(dir / name, bytes);
        return dir / name;
    }
    // Speech at 44.1 kHz, as a studio would hand it over.
    Signal Speech44k(const std::string& text) {
        std::uint32_t rate;
        const Signal x = Speak(text, dir.path(), rate);
        Signal y;
        // Linear interpolation is enough to make test material at a rate.
        const double step = static_cast<double>(rate) / 44100;
        // The loop ends while t + 1 is still inside the signal, because x[i + 1] is read. At t =
        // 2.5 the result lies halfway between x[2] and x[3].
        for (double t = 0; t + 1 < static_cast<double>(x.size()); t += step) {
            const auto i = static_cast<std::size_t>(t);
            y.push_back(static_cast<float>(x[i] + (t - Num(i)) * (x[i + 1] - x[i])));
        }
        return y;
    }
};

struct FormatRow {
    const char* name;
    std::uint16_t formatTag; // 0: headerless
    int sndfileFormat;       // how libsndfile reads a headerless one
};

TEST_F(Convert, WritesEveryFormatAsItsReadersTakeIt) {
    const Signal speech = Speech44k("Welcome to the voice mail system.");
    const std::string in = Write("in.wav", Wave16(speech, 44100, 2));
    // The plain 16-bit output serves as the reference for the rest of the test, so that resampling
    // and mixing are the same on both sides of a comparison and the coding alone differs.
    ASSERT_EQ(RunCli({"convert", "-q", "--to", "wav", "-o", Path("ref.wav"), in}).status, 0);
    const Audio reference = ReadWave(Path("ref.wav"));
    ASSERT_EQ(reference.rate, 8000u);
    // The reference is checked against the input by its length: 44100 input samples make 8000. Two
    // samples of slack allow for rounding at the ends.
    ASSERT_NEAR(static_cast<double>(reference.samples.size()), Num(speech.size()) * 8000.0 / 44100,
                2);

    const FormatRow rows[]{
        {"vox", 0, SF_FORMAT_RAW | SF_FORMAT_VOX_ADPCM},
        {"vox-pcm", 0, SF_FORMAT_RAW | SF_FORMAT_PCM_U8},
        {"vox-mulaw", 0, SF_FORMAT_RAW | SF_FORMAT_ULAW},
        {"vox-alaw", 0, SF_FORMAT_RAW | SF_FORMAT_ALAW},
        {"wav", 1, 0},
        {"wav8", 1, 0},
        {"wav-mulaw", 7, 0},
        {"wav-alaw", 6, 0},
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The headerless formats carry no tag, so 0 tells the two ways of reading back apart.
        const bool vox = row.formatTag == 0;
        const std::string out = Path(std::string("out.") + row.name);
        // libsndfile decodes ADPCM with the product arithmetic.
        const std::vector<std::string> arith =
            std::string(row.name) == "vox" ? std::vector<std::string>{"--arith", "product"}
                                           : std::vector<std::string>{};
        std::vector<std::string> args{"convert", "-q", "--to", row.name, "-o", out};
        args.insert(args.end(), arith.begin(), arith.end());
        args.push_back(in);
        const testutil::CliResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Under -q a conversion that succeeds must be silent, so a warning that is out of place
        // would fail the row.
        EXPECT_EQ(r.err, "");
        const Bytes bytes = testutil::ReadAll(out);

        // The project's own reader: WAVE directly, VOX as decode reads it.
        Signal own;
        if (vox) {
            // No kind, order or arithmetic is given on the way back. The command has to find them
            // from the content, for the ADPCM row including the product arithmetic.
            std::vector<std::string> back{"convert",  "-q", "--to", "wav", "-o",
                                          out + ".wav", out};
            ASSERT_EQ(RunCli(back).status, 0);
            own = ReadWave(out + ".wav").samples;
        } else {
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
            const Audio a = ReadWave(out);
            EXPECT_EQ(a.formatTag, row.formatTag);
            EXPECT_EQ(a.rate, 8000u);
            own = a.samples;
            if (row.formatTag != 1) {
                // The layout telephone systems read: an 18-byte format
                // chunk with an extra size of 0, then the fact chunk with
                // the count of samples.
                EXPECT_EQ(testutil::U32At(bytes, 16), 18u);
                EXPECT_EQ(testutil::U16At(bytes, 36), 0u);
                EXPECT_EQ(std::string(bytes.begin() + 38, bytes.begin() + 42), "fact");
                // Counting from the start: the fact chunk's name is at 38, its size at 42 and its
                // value at 46. The count must equal that of the reference, as both come from the
                // same input.
                EXPECT_EQ(testutil::U32At(bytes, 46), reference.samples.size());
            }
        }
        // The 8-bit linear outputs must lie closer to the reference; the other rows, the 16-bit
        // one among them, are held to 0.97.
        const double ownMinimum = std::string(row.name).find("pcm") != std::string::npos ||
                                          std::string(row.name) == "wav8"
                                      ? 0.995
                                      : 0.97;
        EXPECT_GT(Correlation(own, reference.samples), ownMinimum);
        // One sample of difference is allowed, because ADPCM packs two to a byte and cannot end on
        // an odd count.
        EXPECT_NEAR(Num(own.size()), Num(reference.samples.size()), 1);

        // libsndfile, from Debian.
        SF_INFO info{};
        // The raw formats have to be described in full. For WAVE the structure stays zeroed, so
        // that libsndfile relies on the header that was written.
        if (vox) {
            info.format = row.sndfileFormat;
            info.samplerate = 8000;
            info.channels = 1;
        }
        const Signal theirs = ReadSndfile(out, info);
        EXPECT_GT(Correlation(theirs, reference.samples), 0.95);
        EXPECT_NEAR(Num(theirs.size()), Num(reference.samples.size()), 1);
    }
}

TEST_F(Convert, ReadsEveryContainerThatLibsndfileReads) {
    const Signal speech = Speech44k("Press one for sales.");
    const std::string wave = Write("in.wav", Wave16(speech, 44100, 2));
    // As in the test before, the project's own output from the WAVE file is what the other
    // containers are measured against.
    ASSERT_EQ(RunCli({"convert", "-q", "--to", "wav", "-o", Path("ref.wav"), wave}).status, 0);
    const Signal reference = ReadWave(Path("ref.wav")).samples;

    struct Row {
        const char* name;
        int format;
        int rate;
        double minimum; // correlation: lossy codecs shift and smear a little
    };
    const Row rows[]{
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 0.999},
        {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, 0.999},
        {"a.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 44100, 0.999},
        {"a.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, 0.999},
        {"a.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 0.999},
        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 0.9},
        {"a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 0.7},
        {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 0.7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Signal x = speech;
        // Opus does not take 44100 Hz, so its row is brought to 48000 by repeating samples: output
        // sample 48000 is input sample 44100. That is crude, but the row asks for a correlation of
        // just 0.7.
        if (row.rate != 44100) {
            x.clear();
            for (std::size_t i = 0; i * 44100 / row.rate + 1 < speech.size(); ++i)
                x.push_back(speech[i * 44100 / row.rate]);
        }
        WriteSndfile(Path(row.name), row.format, row.rate, x);
        const std::string out = Path(std::string(row.name) + ".wav");
        const testutil::CliResult r =
            RunCli({"convert", "-q", "--to", "wav", "-o", out, Path(row.name)});
        ASSERT_EQ(r.status, 0) << r.err;
        const Signal got = ReadWave(out).samples;
        // Encoders add their own delay: the best alignment within 50 ms.
        double best = 0;
        // Drops samples from the front of the output, one more each time, up to 399 at 8000 Hz. A
        // codec that delays the signal is lined up this way; one that advanced it would not be.
        for (std::size_t shift = 0; shift < 400; ++shift)
            best = std::max(best, Correlation(Signal(got.begin() + static_cast<long>(shift),
                                                     got.end()),
                                              reference));
        EXPECT_GT(best, row.minimum);
        // A tenth of the length is allowed for, since lossy encoders may pad the signal at both
        // ends.
        EXPECT_NEAR(Num(got.size()), Num(reference.size()), 0.1 * Num(reference.size()));
    }

    // An MPEG stream with no tag is audio by its name alone: under another
    // name it is VOX.
    fs::copy_file(Path("a.mp3"), Path("untagged.vox"));
    // Run without -q, so that the note naming the reading appears on standard error. That note is
    // the sign that the bytes were taken for VOX data and not decoded as MP3.
    const testutil::CliResult r =
        RunCli({"convert", "--to", "wav", "-o", Path("as-vox.wav"), Path("untagged.vox")});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("read as"), std::string::npos) << r.err;
}

TEST_F(Convert, ChangesNothingWhereNothingIsAsked) {
    // A WAVE file to Dialogic ADPCM: encode's bytes, for the classic 8-bit
    // mono file and for every other format encode mixes.
    const Signal tone = Sine(440, 0.6, 8000, 1.5);
    struct WaveRow {
        const char* name;
        Bytes wave;
        std::vector<std::string> options;
    };
    // The first file has an odd count, 8001 samples, so its last code has no partner in the byte,
    // and both commands must fill that byte alike. The others cover stereo, the second arithmetic
    // and a rate other than 8000 Hz.
    const WaveRow waves[]{
        {"pcm8.wav", Wave8Mono(testutil::Pattern(8001), 8000), {}},
        {"pcm16-stereo.wav", Wave16(tone, 8000, 2), {}},
        {"product.wav", Wave8Mono(testutil::Pattern(3000, 4), 8000), {"--arith", "product"}},
        {"at6000.wav", Wave16(tone, 6000), {}},
    };
    for (const WaveRow& row : waves) {
        SCOPED_TRACE(row.name);
        const std::string in = Write(row.name, row.wave);
        std::vector<std::string> encode{"encode", "-q", "-o", Path("encoded.vox")};
        std::vector<std::string> convert{"convert", "-q", "--to", "vox", "-o",
                                         Path("converted.vox")};
        encode.insert(encode.end(), row.options.begin(), row.options.end());
        convert.insert(convert.end(), row.options.begin(), row.options.end());
        // encode keeps the rate of the file, while convert would go to its default. Only with the
        // rate named does it have nothing to change.
        if (std::string(row.name) == "at6000.wav")
            convert.insert(convert.end(), {"--rate", "6000"});
        encode.push_back(in);
        convert.push_back(in);
        ASSERT_EQ(RunCli(encode).status, 0);
        ASSERT_EQ(RunCli(convert).status, 0);
        EXPECT_EQ(testutil::ReadAll(Path("converted.vox")), testutil::ReadAll(Path("encoded.vox")));
    }

    // A VOX file to WAVE: decode --kind auto's bytes, at the rate it names.
    const std::vector<double> voice = [] {
        // A 180 Hz tone that swells and fades once over 12000 samples. The kind of the files made
        // from it is left to the analysis, so they need the shape of a signal and not of noise.
        std::vector<double> v(12000);
        for (std::size_t n = 0; n < v.size(); ++n)
            v[n] = 0.4 * std::sin(2 * M_PI * 180 * Num(n) / 8000.0) * std::sin(M_PI * Num(n) / 12000.0);
        return v;
    }();
    // The 12-bit samples are the common origin of the ADPCM files and the PCM file.
    std::vector<std::uint16_t> twelve;
    for (double v : voice)
        twelve.push_back(lamprel::FloatTo12Bit(v));
    auto adpcm = [&](lamprel::TArithmetic arithmetic, lamprel::TNibbleOrder order) {
        Bytes vox(twelve.size() / 2);
        // The coder starts from step index 0 and the middle of the 12-bit range. EncodeBlock12
        // updates both variables, so they are local, and each file starts from the same state.
        std::int32_t stepIndex = 0, predictor = 2048;
        lamprel::EncodeBlock12(twelve.data(), vox.data(), stepIndex, predictor, twelve.size(),
                               arithmetic, order);
        return vox;
    };
    // Keeps the upper 8 of 12 bits, so the middle value 2048 becomes 128, the middle of unsigned
    // 8-bit PCM.
    Bytes pcm;
    for (std::uint16_t t : twelve)
        pcm.push_back(static_cast<std::uint8_t>(t >> 4));
    struct VoxRow {
        const char* name;
        Bytes vox;
        // Given to decode as --rate and to convert as --in-rate. As decode merely labels its
        // output with the rate, equal bytes show that convert did not resample either.
        const char* rate;
    };
    const VoxRow voxes[]{
        {"dialogic.vox", adpcm(lamprel::TArithmetic::Reference, lamprel::TNibbleOrder::HighFirst),
         "8000"},
        {"product-low.vox", adpcm(lamprel::TArithmetic::Product, lamprel::TNibbleOrder::LowFirst),
         "6000"},
        {"pcm.vox", pcm, "11025"},
    };
    for (const VoxRow& row : voxes) {
        SCOPED_TRACE(row.name);
        const std::string in = Write(row.name, row.vox);
        // Pairs convert's name for the format with decode's width in bits. The first pair spells
        // out the type, and the braced one after it takes the same.
        for (const auto& [format, bits] : {std::pair{"wav8", "8"}, {"wav", "16"}}) {
            ASSERT_EQ(RunCli({"decode", "-q", "--kind", "auto", "--bits", bits, "--rate",
                              row.rate, "-o", Path("decoded.wav"), in})
                          .status,
                      0);
            ASSERT_EQ(RunCli({"convert", "-q", "--to", format, "--in-rate", row.rate, "-o",
                              Path("converted.wav"), in})
                          .status,
                      0);
            EXPECT_EQ(testutil::ReadAll(Path("converted.wav")),
                      testutil::ReadAll(Path("decoded.wav")))
                << format;
        }
    }
}

TEST_F(Convert, SetsTheLevelAndTrimsSpeechOfAnyLevelAndLength) {
    struct Row {
        const char* text;
        double gainDb;     // applied to espeak-ng's speech
        double leadSeconds; // silence before it
        const char* target;
        bool telephone;
    };
    // Gains from -35 to 0 dB and pauses from 0.1 to 3 s, so the level is both raised and lowered.
    // In the last row the pause is shorter than the 0.2 s that trimming keeps.
    const Row rows[]{
        {"Thank you.", -20, 1.5, "-26", false},
        {"Your call is important to us. The estimated waiting time is four minutes.", 0, 0.7,
         "-26", true},
        {"Press one for sales, two for support.", -35, 3.0, "-30", true},
        {"Please hold.", -8, 0.1, "-24", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Signal speech = Speech44k(row.text);
        // Some line noise at -75 dBFS under it all.
        Signal x(static_cast<std::size_t>(row.leadSeconds * 44100), 0.0f);
        for (float v : speech)
            x.push_back(v * static_cast<float>(std::pow(10, row.gainDb / 20)));
        // Two seconds of silence at the end, far more than trimming may leave.
        x.resize(x.size() + 2 * 44100, 0.0f);
        // A fixed seed, so the noise is the same on every run and a failure can be repeated.
        std::uint32_t seed = 7;
        for (float& v : x) {
            // The product is meant to overflow: unsigned arithmetic wraps modulo 2^32. The next
            // line takes the upper 24 bits as a fraction from 0 up to 1 and centres it on zero.
            seed = seed * 1664525u + 1013904223u;
            v += static_cast<float>((seed >> 8) / double(1 << 24) - 0.5) * 0.0003f;
        }
        const std::string in = Write("in.wav", Wave16(x, 44100, 2));
        std::vector<std::string> args{"convert", "-q",   "--to", "wav", "--level", row.target,
                                      "--trim",  "-o", Path("out.wav")};
        if (row.telephone) args.push_back("--telephone");
        args.push_back(in);
        const testutil::CliResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Audio out = ReadWave(Path("out.wav"));
        TSpeechLevelMeter meter(8000);
        meter.Add(out.samples);
        const lamprel::TSpeechLevel level = meter.Result();
        // The output is measured anew, after trimming and rounding to 16 bits, and not taken from
        // what the command reports.
        EXPECT_NEAR(level.levelDb, std::stod(row.target), 0.5);

        // The first active speech: the first sample above the activity
        // threshold, found plainly here, in the output and in the input
        // (where the threshold is lower by the gain).
        const auto threshold = static_cast<float>(std::pow(10, level.thresholdDb / 20));
        // Returns the length of the signal when no sample reaches the limit, so the result can
        // always be turned into a time.
        auto firstAbove = [](const Signal& y, float limit) {
            std::size_t first = 0;
            while (first < y.size() && std::fabs(y[first]) < limit)
                ++first;
            return first;
        };
        // The gain that was really applied, as the difference of the measured levels. The output's
        // threshold divided by it is the matching limit in the input: with 20 dB of gain, a tenth.
        const double gainDb = level.levelDb - LevelOf(x, 44100);
        const double onset =
            Num(firstAbove(x, threshold * static_cast<float>(std::pow(10, -gainDb / 20)))) /
            44100;
        const double kept = Num(firstAbove(out.samples, threshold)) / 8000.0;
        // Up to 0.2 s is kept before the speech, but no more than the input had there, hence the
        // smaller of the two.
        EXPECT_NEAR(kept, std::min(0.2, onset), 0.02);
        // The end is trimmed too, but never into the speech.
        std::size_t last = out.samples.size();
        while (last > 0 && std::fabs(out.samples[last - 1]) < threshold)
            --last;
        const double after = Num(out.samples.size() - last) / 8000.0;
        // The bounds are wider than at the start, since the last sample above the threshold can
        // come a good deal earlier than the end of the active stretch.
        EXPECT_GE(after, 0.18);
        EXPECT_LT(after, 0.6);
    }
}

TEST_F(Convert, LimitsTheGainAtThePeakAndSaysSo) {
    // The tone is at about -43 dBov, so the -10 asked for would take some 33 dB. With that gain
    // the click would go past full scale, so the peak decides.
    Signal x = Sine(300, 0.01, 44100, 2);
    x[44100] = 0.5f; // a click far above the speech-like tone
    const std::string in = Write("in.wav", Wave16(x, 44100));
    // Without -q, because the test reads the warning; it must name both the level asked for and
    // where the peak was left.
    const testutil::CliResult r =
        RunCli({"convert", "--to", "wav", "--level", "-10", "-v", "-o", Path("out.wav"), in});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(": warning: the level is "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("dBov, not -10.0: the peak would clip, and stands at -1.0 dBFS"),
              std::string::npos)
        << r.err;
    const Signal out = ReadWave(Path("out.wav")).samples;
    float peak = 0;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    // Checked on the written samples as well as in the message: -1 dBFS is a peak of about 0.89.
    EXPECT_NEAR(20 * std::log10(peak), -1, 0.2);
}

TEST_F(Convert, TelephoneBandStaysBelowHalfTheOutputRateAndVerboseSaysWhich) {
    struct Row {
        const char* rate;
        double frequency;
        bool kept;
        const char* band;
    };
    // The rows at 6000 Hz lie on either side of the upper edge, 0.45 * 6000 = 2700 Hz.
    const Row rows[]{
        {"8000", 3300, true, "300-3400 Hz"},
        {"6000", 2500, true, "300-2700 Hz"},
        // Above the band at 6000 Hz, though below half the rate.
        {"6000", 2900, false, "300-2700 Hz"},
    };
    for (const Row& row : rows) {
        const std::string in = Write("in.wav", Wave16(Sine(row.frequency, 0.5, 44100, 1), 44100));
        const testutil::CliResult r = RunCli({"convert", "--to", "wav", "--rate", row.rate,
                                              "--telephone", "-v", "-o", Path("out.wav"), in});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(in + ": filtered to the telephone band, " + row.band + "\n"),
                  std::string::npos)
            << r.err;
        const Signal out = ReadWave(Path("out.wav")).samples;
        double squares = 0;
        // Takes the middle half, away from the ends where the filters do not yet see the whole
        // tone. Of 6000 samples these are 1500 to 4499, matching the division by half the length
        // below.
        for (std::size_t i = out.size() / 4; i < 3 * out.size() / 4; ++i)
            squares += double{out[i]} * out[i];
        const double rms = std::sqrt(squares / Num(out.size() / 2));
        // A kept tone has the RMS value of a sine with amplitude 0.5, about 0.354; a stopped one
        // must be practically gone.
        if (row.kept)
            EXPECT_NEAR(rms, 0.5 / std::sqrt(2), 0.02) << row.rate << " " << row.frequency;
        else
            EXPECT_LT(rms, 0.001) << row.rate << " " << row.frequency;
    }
}

TEST_F(Convert, ConvertsASilentFileWholeWithAWarning) {
    const std::string in = Write("silent.wav", Wave16(Signal(16000, 0.0f), 8000));
    const testutil::CliResult r = RunCli(
        {"convert", "--to", "wav-alaw", "--level", "-26", "--trim", "-o", Path("out.wav"), in});
    EXPECT_EQ(r.status, 0);
    // The whole of standard error is compared, so the one warning stands for both requests, level
    // and trim, and nothing comes with it.
    EXPECT_EQ(r.err, "quendle-cli: " + in +
                         ": warning: silent throughout: converted whole, its level left as it "
                         "is\n");
    // Although --trim was given, the count is that of the input: where no speech is found, no end
    // of it can be cut to.
    EXPECT_EQ(ReadWave(Path("out.wav")).samples.size(), 16000u);
}

TEST_F(Convert, FailsFileByFileAndLeavesNothingPartial) {
    const Signal speech = Sine(440, 0.3, 44100, 0.5);
    WriteSndfile(Path("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100,
                 Sine(440, 0.3, 44100, 3));
    // FLAC cut short inside a frame: the decoder loses its way.
    const Bytes flac = testutil::ReadAll(Path("whole.flac"));
    const std::string cut = Write("cut.flac", Bytes(flac.begin(), flac.begin() + flac.size() / 2));
    // Cut where its last frame begins: every frame left decodes cleanly,
    // and only the count tells.
    std::size_t lastFrame = flac.size() - 2;
    while (lastFrame > 0 && !(flac[lastFrame] == 0xFF && flac[lastFrame + 1] == 0xF8))
        --lastFrame;
    const std::string cutAtFrame =
        Write("cut-at-frame.flac", Bytes(flac.begin(), flac.begin() + static_cast<long>(lastFrame)));
    // Begins with the FLAC marker, so it is taken for FLAC, and goes on with bytes that are no
    // FLAC header.
    const std::string notFlac = Write("fake.flac", Cat({Bytes{'f', 'L', 'a', 'C'},
                                                        testutil::Pattern(3000)}));
    // An MP3 file of a few dozen bytes, which libsndfile takes for a pipe.
    WriteSndfile(Path("whole.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, speech);
    const Bytes mp3 = testutil::ReadAll(Path("whole.mp3"));
    const std::string shortMp3 = Write("short.mp3", Bytes(mp3.begin(), mp3.begin() + 40));
    // A WAVE file whose data chunk declares 1000 bytes more than follow.
    const Bytes wave = Wave16(speech, 44100);
    // The header still declares the 44100 bytes of half a second, of which 43100 are left.
    const std::string cutWave =
        Write("short-data.wav", Bytes(wave.begin(), wave.end() - 1000));
    const std::string good = Write("good.wav", wave);
    const std::string missing = Path("missing.wav");
    fs::create_directory(Path("out"));
    // One job, so that the messages come in the order of the arguments. The good file stands last,
    // which shows that six failures before it did not end the batch.
    const testutil::CliResult r =
        RunCli({"convert", "-q", "-j", "1", "--to", "wav", "--out-dir", Path("out"), cut,
                cutAtFrame, notFlac, shortMp3, cutWave, missing, good});
    // 1 means that some file failed; a wrong command line gives 2.
    EXPECT_EQ(r.status, 1);
    // How the lines must begin after the program and file name. Three seconds are 132300 samples,
    // and the cut at the last frame loses the final 1228. An entry that ends in a newline fixes
    // its line to the end; the others leave room for more, such as the words of libsndfile.
    const std::vector<std::pair<std::string, std::string>> failures{
        {cut, "Cannot read this audio file: it is cut short or damaged (libsndfile: "},
        {cutAtFrame, "The audio file ends before its header says: 131072 of its 132300 "
                     "samples came"},
        {notFlac, "Cannot read this audio file: it is too short or damaged"},
        {shortMp3, "Cannot read this audio file: it is too short or damaged\n"},
        {cutWave, "The audio file ends before its header says: 1000 bytes of its samples are "
                  "missing\n"},
        {missing, "File not found"}};
    std::istringstream lines(r.err);
    for (const auto& [file, text] : failures) {
        std::string line;
        std::getline(lines, line);
        // getline drops the newline; it is put back so that entries ending in one can match.
        line += '\n';
        // rfind with position 0 looks at the start alone, so this asks whether the line begins
        // with the text.
        EXPECT_EQ(line.rfind("quendle-cli: " + file + ": " + text, 0), 0u) << line;
    }
    std::string extra;
    EXPECT_FALSE(std::getline(lines, extra)) << r.err;
    // The batch went on, and nothing else is in the folder: no output of a
    // failed file, no temporary file.
    EXPECT_EQ(ScratchDir::NamesIn(Path("out")), std::vector<std::string>{"good.wav"});
}

// libsndfile reads MP3 through libmpg123, whose own notes on damaged frames
// would reach standard error without the program's prefix.
TEST_F(Convert, SaysNothingButItsOwnLinesOfDamagedMp3Files) {
    WriteSndfile(Path("whole.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000,
                 Sine(440, 0.3, 8000, 2));
    const Bytes mp3 = testutil::ReadAll(Path("whole.mp3"));
    // Run through the shell, whose redirection catches all that the process writes to standard
    // error, a library's own output included. The paths are not quoted, so the scratch folder's
    // name must be free of spaces.
    std::string command = std::string(QUENDLE_CLI_PATH) + " convert -q --to wav --out-dir " +
                          Path("") + " ";
    // Two stumps and a half file, so the decoder is stopped both before it has got going and in
    // the middle of the stream.
    for (const std::size_t byteCount : {std::size_t{40}, std::size_t{400}, mp3.size() / 2}) {
        const std::string name = "cut" + std::to_string(byteCount) + ".mp3";
        command += Write(name, Bytes(mp3.begin(), mp3.begin() + static_cast<long>(byteCount))) +
                   " ";
    }
    // Frames of zeros in the middle: libmpg123 resyncs past them.
    Bytes holed = mp3;
    // Overwrites the stretch from a third to half of the file and keeps its length, so intact
    // frames follow the damage.
    std::fill(holed.begin() + static_cast<long>(mp3.size() / 3),
              holed.begin() + static_cast<long>(mp3.size() / 2), 0);
    command += Write("holed.mp3", holed) + " 2> " + Path("err.txt");
    // The stumps cannot be converted, so the command as a whole must report failure.
    EXPECT_NE(std::system(command.c_str()), 0);
    const Bytes err = testutil::ReadAll(Path("err.txt"));
    std::istringstream lines(std::string(err.begin(), err.end()));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("quendle-cli: ", 0), 0u) << line;
    // Without a minimum an empty error file would pass, as the loop would have no line to check.
    EXPECT_GE(count, 3);
}

TEST_F(Convert, GivesTheSameOutputsWhateverTheJobs) {
    // Workers side by side, each with its resampler, filter, meter and
    // spool, and libsndfile opened from several at once.
    std::vector<std::string> inputs;
    // Lengths from 0.4 to 0.9 s, with a pitch and amplitude of its own for each file. Parallel
    // workers can then finish out of order, and an output that went to the wrong name would
    // differ.
    for (int i = 0; i < 6; ++i) {
        const Signal x = Sine(200 + 150 * i, 0.05 * (i + 1), 44100, 0.4 + 0.1 * i);
        const std::string name = Path("in" + std::to_string(i) + (i % 2 ? ".flac" : ".wav"));
        if (i % 2)
            WriteSndfile(name, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, x);
        else
            testutil::WriteAll(name, Wave16(x, 44100, 2));
        inputs.push_back(name);
    }
    // A seventh input that fails, so the status is 1 in both runs, and the six good outputs must
    // not suffer from it.
    inputs.push_back(Write("broken.flac", Cat({Bytes{'f', 'L', 'a', 'C'}, Bytes(64, 1)})));
    std::map<std::string, Bytes> first;
    // The run with one job supplies the outputs against which the run with three is compared.
    for (const char* jobs : {"1", "3"}) {
        const std::string folder = Path(std::string("out") + jobs);
        fs::create_directory(folder);
        std::vector<std::string> args{"convert", "-q",  "--to",  "wav-alaw", "--level", "-26",
                                      "--trim",  "--telephone", "-j", jobs, "--out-dir", folder};
        args.insert(args.end(), inputs.begin(), inputs.end());
        EXPECT_EQ(RunCli(args).status, 1);
        // Keyed by file name without the folder, so the maps of the two runs can be compared
        // directly.
        std::map<std::string, Bytes> outputs;
        for (const auto& name : ScratchDir::NamesIn(folder))
            outputs[name] = testutil::ReadAll(folder + "/" + name);
        EXPECT_EQ(outputs.size(), 6u);
        if (first.empty())
            first = outputs;
        else
            EXPECT_EQ(outputs, first);
    }
}

TEST_F(Convert, RunsFromMemoryIntoMemoryAsFromFileToFile) {
    // What a program calling the library gets: the file's bytes, or nothing
    // at all where the conversion failed.
    WriteSndfile(Path("a.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100,
                 Sine(500, 0.2, 44100, 1));
    // The command's output file is the reference for the library call below, which has to ask for
    // the same format and level.
    ASSERT_EQ(RunCli({"convert", "-q", "--to", "wav-mulaw", "--level", "-20", "-o",
                      Path("a.wav"), Path("a.flac")})
                  .status,
              0);
    lamprel::TConvertRequest request;
    request.format = lamprel::TOutputFormat::WavMuLaw;
    request.levelDb = -20;
    TConversionBuffers buffers;
    lamprel::TConvertReport report;
    // Kept in a variable of its own, since the memory source reads from these bytes during the
    // conversion.
    const Bytes flac = testutil::ReadAll(Path("a.flac"));
    platform::TMemorySource source(flac);
    platform::TMemorySink sink;
    ASSERT_TRUE(lamprel::ConvertAudio(source, "", sink, request, buffers, report).Ok());
    EXPECT_EQ(sink.TakeBytes(), testutil::ReadAll(Path("a.wav")));
    ASSERT_TRUE(report.levelAfter.has_value());
    // The report gives the level reached, and so tells a caller what the command line would print.
    EXPECT_NEAR(*report.levelAfter, -20, 0.1);

    const Bytes cut(flac.begin(), flac.begin() + static_cast<long>(flac.size() / 2));
    platform::TMemorySource cutSource(cut);
    platform::TMemorySink cutSink;
    // Uses the same request, buffers and report as the run that succeeded, so the failure also has
    // to show itself after a good conversion.
    const platform::TResult failed =
        lamprel::ConvertAudio(cutSource, "", cutSink, request, buffers, report);
    EXPECT_EQ(failed.Code, platform::errAudioUnreadable);
    EXPECT_FALSE(cutSink.Committed());
}

TEST_F(Convert, RefusesOutOfRangeOptionsAsUsageErrors) {
    const std::string in = Write("a.wav", Wave8Mono({1, 2, 3, 4}));
    // Numbers outside the range, a word where a number belongs, and names that the option does not
    // know. Each row is appended to a command line that would be valid without it.
    const std::vector<std::vector<std::string>> rows{
        {"--rate", "999"},     {"--rate", "384001"},  {"--in-rate", "0"}, {"--level", "-61"},
        {"--level", "1"},      {"--level", "loud"},   {"--pad", "-5"},    {"--to", "mp3"},
        {"--arith", "auto"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args{"convert", "--to", "wav"};
        args.insert(args.end(), row.begin(), row.end());
        args.push_back(in);
        // 2 is the status for a wrong command line, as opposed to 1 for a file that failed.
        EXPECT_EQ(RunCli(args).status, 2) << row[0] << " " << row[1];
    }
    EXPECT_EQ(RunCli({"convert", in}).status, 2); // --to is required
    // Without --to there is no format to write, and no output may appear beside the input.
    EXPECT_FALSE(fs::exists(Path("a.vox")));
}

TEST_F(Convert, WarnsOfAVoxRateThatEquipmentDoesNotPlay) {
    const std::string in = Write("a.wav", Wave16(Sine(440, 0.3, 44100, 0.2), 44100));
    // The expectation depends on format and rate together: 16000 Hz draws the warning for VOX but
    // not for a WAVE file, which names its own rate.
    for (const auto& [format, rate, warned] :
         {std::tuple{"vox", "11025", true}, {"vox-mulaw", "16000", true},
          {"vox", "6000", false}, {"wav", "16000", false}}) {
        const testutil::CliResult r =
            RunCli({"convert", "--to", format, "--rate", rate, "-o", Path("out"), in});
        EXPECT_EQ(r.status, 0);
        // Whether the text was found is compared with the expected flag, so the row fails for a
        // missing warning as well as for a needless one.
        EXPECT_EQ(r.err.find(std::string("warning: the output is at ") + rate + " Hz") !=
                      std::string::npos,
                  warned)
            << format << " " << rate << ": " << r.err;
    }
}

TEST_F(Convert, DecodeNotesThatItsRateOnlyLabels) {
    const std::string in = Write("a.vox", testutil::Pattern(100));
    // 11025 Hz is among the rates that pass without the note, and 16000 and 44100 are not. The
    // conversion succeeds in each case, as the note does not alter the result.
    for (const auto& [rate, noted] : {std::pair{"16000", true}, {"44100", true},
                                      {"8000", false}, {"6000", false}, {"11025", false}}) {
        const testutil::CliResult r =
            RunCli({"decode", "--rate", rate, "-o", Path("out.wav"), in});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.find("--rate names the rate the VOX file was recorded at and only "
                             "labels the output; convert --rate resamples") != std::string::npos,
                  noted)
            << rate;
    }
}

} // namespace
