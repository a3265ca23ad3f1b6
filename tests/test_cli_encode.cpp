// quendle-cli encode, detect and decode --kind auto, as scripts use them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "components/lamprel/codec.h"
#include "components/lamprel/lamprel.h"
#include "testutil.h"
#include "wave_fixtures.h"

namespace {

using namespace fixtures;
using testutil::ScratchDir;

using Result = testutil::CliResult;
using testutil::RunCli;

// A sine of the given frequency, 16-bit mono, one second long.
Bytes Sine16(std::uint32_t rate, double frequency) {
    // The peak of 12000 stays well inside 16 bits. Going through int16_t and then uint16_t keeps
    // the two's complement pattern of negative samples, so -12000 is stored as 0xD120. As many
    // samples as the rate make exactly one second.
    Bytes data;
    for (std::uint32_t i = 0; i < rate; ++i)
        AppendLe(data,
                 static_cast<std::uint16_t>(static_cast<std::int16_t>(
                     std::lround(12000 * std::sin(2 * M_PI * frequency * i / rate)))),
                 2);
    return Wave(Format(1, 1, rate, 16), data);
}

// The VOX file decoded at full precision, and how often it crosses zero.
int ZeroCrossings(const Bytes& vox) {
    // Each VOX byte holds two samples, and the two variables below are the codec's starting state.
    // The whole file is decoded in one call, so that state needs no carrying over.
    std::vector<std::int16_t> pcm(2 * vox.size());
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::DecodeBlock16(vox.data(), pcm.data(), stepIndex, predictor,
                           static_cast<std::int32_t>(vox.size()));
    // A crossing is a change between negative and not negative. Zero counts as not negative, so
    // -5, 0, 5 is one crossing and not two. The first pair compared is samples 100 and 101, which
    // skips 12.5 ms at 8000 Hz; the callers allow for that in the counts they expect.
    int crossings = 0;
    // The first few milliseconds hold the encoder's attack and the
    // resampler's start.
    for (std::size_t i = 101; i < pcm.size(); ++i)
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    return crossings;
}

class CliEncode : public testing::Test {
  protected:
    ScratchDir dir;

    // Returns the path so that a file can be written inside the argument list of the command that
    // reads it: arguments are evaluated before RunCli is entered.
    std::string Write(const std::string& name, const Bytes& bytes) {
        testutil::WriteAll(dir / name, bytes);
        return dir / name;
    }
};

TEST_F(CliEncode, EncodesBesideTheInputAsTheLibraryDoes) {
    const Bytes wave = Wave8Mono(testutil::Pattern(5001), 8000);
    // No output is named, so the result goes beside the input with the extension replaced, whether
    // that was written in capitals or not. The odd number of samples, 5001, leaves one without a
    // partner at the end.
    const Result r = RunCli({"encode", Write("Prompt.WAV", wave)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    TLamprel lamprel(nullptr);
    // The library writes its own file for comparison, so this test follows the codec if its output
    // changes and checks just that the command adds nothing of its own.
    lamprel.EncodeFile(dir / "Prompt.WAV", dir / "expected.vox");
    EXPECT_EQ(testutil::ReadAll(dir / "Prompt.vox"), testutil::ReadAll(dir / "expected.vox"));
}

TEST_F(CliEncode, WarnsOfARateThatVoxEquipmentDoesNotPlay) {
    // From the second pass on, a.vox is left from the pass before, so encode also has to replace
    // an existing file without complaint.
    for (std::uint32_t rate : {6000u, 8000u, 11025u, 44100u}) {
        const Result r = RunCli({"encode", Write("a.wav", Wave8Mono({1, 2, 3, 4}, rate))});
        EXPECT_EQ(r.status, 0);
        // The other rates are encoded all the same: the message is a warning, and the status stays
        // 0.
        if (rate == 6000 || rate == 8000) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err, "quendle-cli: " + (dir / "a.wav") + ": warning: the samples are at " +
                                 std::to_string(rate) +
                                 " Hz, but a VOX file records no rate and will play too fast or "
                                 "too slow on 6 or 8 kHz equipment; use --rate 8000 (or 6000) to "
                                 "resample\n");
        }
        EXPECT_TRUE(std::filesystem::exists(dir / "a.vox"));
    }
}

TEST_F(CliEncode, RateResamplesAndKeepsThePitch) {
    // One second of 1 kHz at 16 kHz, resampled to 8 kHz: 8000 samples, and
    // still 2000 zero crossings a second.
    const Result r = RunCli(
        {"encode", "--rate", "8000", "-o", dir / "out.vox", Write("a.wav", Sine16(16000, 1000))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Bytes vox = testutil::ReadAll(dir / "out.vox");
    // 8000 samples make 4000 bytes. Had the rate been ignored, the 16000 samples of the input
    // would have made 8000. The tolerance leaves room for a few samples at the resampler's ends.
    EXPECT_NEAR(static_cast<double>(vox.size()), 4000, 2);
    // A sine crosses zero twice in each period, so 1 kHz gives 2000 a second. ZeroCrossings passes
    // over the first 100 of the 8000 samples, which leaves 1975 to expect.
    EXPECT_NEAR(ZeroCrossings(vox), 2000 * 7900 / 8000, 25);
}

TEST_F(CliEncode, RateDownFromCdQualityKeepsThePitch) {
    const Result r = RunCli(
        {"encode", "--rate", "6000", "-o", dir / "out.vox", Write("a.wav", Sine16(44100, 440))});
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes vox = testutil::ReadAll(dir / "out.vox");
    EXPECT_NEAR(static_cast<double>(vox.size()), 3000, 2);
    // 440 Hz gives 880 crossings a second, of which 5900 / 6000 are counted: 865 in whole numbers.
    // Here the ratio of the rates, 44100 to 6000, is not a whole number, unlike the 2 to 1 of the
    // test before.
    EXPECT_NEAR(ZeroCrossings(vox), 880 * 5900 / 6000, 20);
}

TEST_F(CliEncode, RateOfTheFileItselfEncodesItAsItStands) {
    const Bytes wave = Wave8Mono(testutil::Pattern(3000), 6000);
    RunCli({"encode", "-o", dir / "plain.vox", Write("a.wav", wave)});
    // Reads the a.wav that the run before was given. The bytes must be equal, not merely close, so
    // a file already at the wanted rate may not pass through the resampler.
    const Result r = RunCli({"encode", "--rate", "6000", "-o", dir / "same.vox", dir / "a.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testutil::ReadAll(dir / "same.vox"), testutil::ReadAll(dir / "plain.vox"));
}

TEST_F(CliEncode, RateIsNotTakenFromAnImplausibleHeader) {
    // A header that claims 1 Hz once turned 200 kB into 800 MB.
    struct Row {
        // fileRate is what the header claims, target is the option as typed, and why is the end of
        // the one line expected on stderr.
        std::uint32_t fileRate;
        const char* target;
        std::string why;
    };
    // Two limits are tried: the header's rate must lie from 1000 to 384000 Hz, and the length may
    // change by a factor of 48 at most, either way. 2000 to 384000 Hz would be 192 times as long,
    // and 96000 to 1000 Hz a 96th, so both fail though each rate alone is allowed.
    const std::vector<Row> rows{
        {0, "8000",
         "the WAVE file gives a sample rate of 0 Hz, below the 1000 Hz that can be "
         "resampled"},
        {1, "8000",
         "the WAVE file gives a sample rate of 1 Hz, below the 1000 Hz that can be "
         "resampled"},
        {999, "8000",
         "the WAVE file gives a sample rate of 999 Hz, below the 1000 Hz that can "
         "be resampled"},
        {2000, "384000",
         "resampling 2000 Hz to 384000 Hz would make the output more than 48 "
         "times as long"},
        // A header that claims 4294967295 Hz once gave no sample and no word.
        {4294967295u, "8000",
         "the WAVE file gives a sample rate of 4294967295 Hz, above the 384000 Hz that can "
         "be resampled"},
        {384001, "8000",
         "the WAVE file gives a sample rate of 384001 Hz, above the 384000 Hz that can be "
         "resampled"},
        {96000, "1000",
         "resampling 96000 Hz to 1000 Hz would make the output less than 1/48 as long"},
    };
    // These rows come before the accepted ones because they check that a.vox does not exist, and
    // an accepted row leaves one behind.
    for (const Row& row : rows) {
        const std::string in = Write("a.wav", Wave8Mono(testutil::Pattern(2000), row.fileRate));
        const Result r = RunCli({"encode", "--rate", row.target, in});
        EXPECT_EQ(r.status, 1) << row.fileRate;
        EXPECT_EQ(r.err, "quendle-cli: " + in + ": " + row.why + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "a.vox"));
    }
    // The lowest rate that is taken, and a large but bounded step up.
    for (const auto& [fileRate, target] :
         {std::pair{1000u, "8000"}, {8000u, "384000"}, {384000u, "8000"}, {48000u, "1000"}}) {
        // The limits themselves are allowed: 8000 to 384000 Hz is exactly 48 times, and both
        // 384000 to 8000 and 48000 to 1000 Hz are exactly a 48th.
        const std::string in = Write("a.wav", Wave8Mono(testutil::Pattern(2000), fileRate));
        EXPECT_EQ(RunCli({"encode", "-q", "--rate", target, in}).status, 0) << fileRate;
    }
}

TEST_F(CliEncode, RateOutOfRangeIsAUsageError) {
    // Status 2 and not 1: the option is wrong whatever the file holds. 999 and 384001 lie just
    // outside the range on either side, and the last is no number at all.
    for (const char* rate : {"0", "999", "384001", "fast"})
        EXPECT_EQ(RunCli({"encode", "--rate", rate, Write("a.wav", Wave8Mono({1, 2}))}).status, 2);
}

TEST_F(CliEncode, RefusedFilesFailAndTheRestAreEncoded) {
    const std::string good = Write("good.wav", Wave8Mono(testutil::Pattern(100)));
    const std::string adpcm = Write("adpcm.wav", Wave(Format(2, 1, 8000, 4, 256), Bytes(64)));
    const std::string missing = dir / "missing.wav";
    // One job at a time keeps the messages in the order of the arguments, so that stderr can be
    // compared as a whole. The good file comes last: it is encoded just when the failures before
    // it do not end the run.
    const Result r = RunCli({"encode", "-j", "1", "--out-dir", dir / "", adpcm, missing, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quendle-cli: " + adpcm + ": WAVE format 2 is not supported\n" +
                         "quendle-cli: " + missing + ": Could not open: File not found\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "good.vox"));
    EXPECT_FALSE(std::filesystem::exists(dir / "adpcm.vox"));
}

TEST_F(CliEncode, AFileCutShortIsEncodedAsFarAsItGoesUnlessStrict) {
    // The data chunk declares 1000 bytes more than follow.
    const Bytes whole = Wave8Mono(testutil::Pattern(4000));
    // Taking 1000 bytes off the end leaves the header as it was, so it still promises 4000 samples
    // where 3000 follow.
    const std::string cut = Write("cut.wav", Bytes(whole.begin(), whole.end() - 1000));
    const Result r = RunCli({"encode", "-o", dir / "cut.vox", cut});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "quendle-cli: " + cut +
                         ": warning: the file is cut short: 1000 bytes of its samples are "
                         "missing; what is there is encoded\n");
    // The 3000 samples that are there, two to a byte.
    EXPECT_EQ(testutil::ReadAll(dir / "cut.vox").size(), 1500u);
    const Result strict = RunCli({"encode", "--strict", "-o", dir / "strict.vox", cut});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "quendle-cli: " + cut +
                              ": The audio file ends before its header says: 1000 bytes of its "
                              "samples are missing\n");
    // Under --strict the same input is an error, and an error may leave no output, not even the
    // part that could be encoded.
    EXPECT_FALSE(std::filesystem::exists(dir / "strict.vox"));
    // Streams write 0 or a mark for "to the end" (0xFFFFFFFF; espeak-ng
    // --stdout 0x7FFFF000, its RIFF size 36 more): no promise broken, for
    // encode as for convert.
    struct Mark {
        // The two sizes in the header that a stream's writer cannot know in advance: that of the
        // RIFF form and that of the data chunk.
        std::uint32_t riffBytes, dataBytes;
    };
    for (const Mark mark : {Mark{0xFFFFFFFFu, 0xFFFFFFFFu}, Mark{0x7FFFF024u, 0x7FFFF000u}}) {
        SCOPED_TRACE(mark.dataBytes);
        Bytes unfinished = Wave8Mono(testutil::Pattern(3000));
        // Overwrites both sizes in place, low byte first. The header is 44 bytes long: the RIFF
        // size is at offset 4, and the data size is at offset 40, right before the samples.
        for (int i = 0; i < 4; ++i) {
            unfinished[static_cast<std::size_t>(4 + i)] =
                static_cast<std::uint8_t>(mark.riffBytes >> (8 * i));
            unfinished[static_cast<std::size_t>(40 + i)] =
                static_cast<std::uint8_t>(mark.dataBytes >> (8 * i));
        }
        const std::string stream = Write("stream.wav", unfinished);
        // Run with --strict, so that a mark mistaken for a real size would show as a failure and
        // not just as a warning.
        const Result encoded = RunCli({"encode", "--strict", "-o", dir / "stream.vox", stream});
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        EXPECT_EQ(encoded.err, "");
        EXPECT_EQ(testutil::ReadAll(dir / "stream.vox").size(), 1500u);
        const Result converted =
            RunCli({"convert", "--to", "vox-pcm", "-o", dir / "stream.pcm", stream});
        EXPECT_EQ(converted.status, 0) << converted.err;
        // The raw output keeps one byte per sample, so the same 3000 samples take twice the room
        // they take as VOX.
        EXPECT_EQ(testutil::ReadAll(dir / "stream.pcm").size(), 3000u);
    }
}

// --- detect ---------------------------------------------------------------

TEST_F(CliEncode, DetectNamesTheContainerOfAnAudioFile) {
    // Three MPEG-1 layer III frames of 128 kbit/s at 44.1 kHz, 417 bytes
    // each, under a name that says nothing.
    Bytes mp3;
    // The length follows from the MPEG formula: 144 * 128000 / 44100 is 417.96, rounded down to
    // 417, of which the header takes 4 bytes and the filler 413. With exact lengths each further
    // header stands where the one before it says.
    for (int frame = 0; frame < 3; ++frame) {
        Append(mp3, {0xFF, 0xFB, 0x90, 0x00});
        mp3.resize(mp3.size() + 413, 0x55);
    }
    // The rows set name against content. tagged.vox and renamed.wav are known by their bytes in
    // spite of their names, while named.mp3 holds plain pattern bytes and is known by its name
    // alone.
    const struct {
        std::string name;
        Bytes bytes;
        std::string container;
    } rows[] = {
        {"song.flac", Cat({Bytes{'f', 'L', 'a', 'C'}, testutil::Pattern(3000)}), "a FLAC file"},
        {"song.ogg", Cat({Bytes{'O', 'g', 'g', 'S'}, testutil::Pattern(3000)}), "an Ogg file"},
        {"song.aiff", Cat({Bytes{'F', 'O', 'R', 'M'}, testutil::Pattern(3000)}), "an AIFF file"},
        {"tagged.vox", Cat({Bytes{'I', 'D', '3'}, testutil::Pattern(3000)}), "an MP3 file"},
        {"named.mp3", testutil::Pattern(3000), "an MP3 file"},
        {"renamed.wav", mp3, "an MP3 file"},
    };
    for (const auto& row : rows) {
        const std::string file = Write(row.name, row.bytes);
        // The refusal must read the same with --json and leave stdout empty, so a script that
        // parses stdout gets no half-made answer.
        for (const bool json : {false, true}) {
            const Result r = RunCli(json ? std::vector<std::string>{"detect", "--json", file}
                                         : std::vector<std::string>{"detect", file});
            EXPECT_EQ(r.status, 1) << row.name;
            EXPECT_EQ(r.out, "") << row.name;
            EXPECT_EQ(r.err, "quendle-cli: " + file + ": Input file is not a dialogic kind VOX: " +
                                 row.container + " (convert reads it)\n");
        }
    }
}

TEST_F(CliEncode, DetectPrintsALinePerFileAndFailsOnRiff) {
    const std::string silent = Write("silent.vox", Bytes(2000, 128));
    const std::string noise = Write("noise.vox", testutil::Pattern(2000));
    const std::string shortFile = Write("short.vox", Bytes(10, 128));
    const std::string wave = Write("wave.vox", Wave8Mono(Bytes(2000, 128)));
    // The refused and the missing file stand among good ones. Results go to stdout in the order of
    // the arguments, with no line for the two that failed; those appear on stderr and make the
    // status 1.
    const Result r = RunCli({"detect", silent, wave, noise, shortFile, dir / "none.vox"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, silent + ": unknown (one repeated byte: silence)\n" + noise +
                         ": unknown (no reading of it is predictable)\n" + shortFile +
                         ": unknown (one repeated byte: silence)\n");
    EXPECT_EQ(r.err, "quendle-cli: " + wave + ": Input file is not a dialogic kind VOX\n" +
                         "quendle-cli: " + (dir / "none.vox") + ": File not found\n");
}

TEST_F(CliEncode, DetectOfVoxFilesOnlySucceeds) {
    // An answer of unknown is no failure, and neither is an empty file: the status tells whether
    // the files could be examined, not what was found.
    const Result r = RunCli({"detect", Write("a.vox", Bytes(1024, 9)), Write("b.vox", {})});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(CliEncode, DecodeKindAutoDecidesPerFile) {
    // A run of one value counts as silence whatever the value is; 140 is not the 128 at which
    // 8-bit PCM rests. Both files are longer than the 1024 bytes that the analysis looks at, which
    // is why the warnings name that number.
    const Bytes smooth(1500, 140);
    const Bytes noisy = testutil::Pattern(1500);
    const std::string wave = Write("w.vox", Wave8Mono(Bytes(100, 128)));
    // One job keeps the messages in order. The RIFF file makes the status 1, yet the two before it
    // are still decoded.
    const Result r = RunCli({"decode", "-q", "-j", "1", "--kind", "AUTO", "--out-dir", dir / "",
                             Write("s.vox", smooth), Write("n.vox", noisy), wave});
    EXPECT_EQ(r.status, 1);
    // What the analysis could not tell is a warning, which -q keeps.
    EXPECT_EQ(r.err, "quendle-cli: " + (dir / "s.vox") +
                         ": warning: read as raw 8-bit PCM, by its first 1024 bytes (one repeated "
                         "byte: silence)\nquendle-cli: " +
                         (dir / "n.vox") +
                         ": warning: read as Dialogic ADPCM, high nibble first, reference "
                         "arithmetic, by its first 1024 bytes (no reading of it is predictable)\n"
                         "quendle-cli: " +
                         wave + ": Input file is not a dialogic kind VOX\n");
    const Bytes s = testutil::ReadAll(dir / "s.wav");
    // Past the 44 bytes of header the samples must be the input itself, as raw PCM needs no
    // decoding.
    EXPECT_EQ(Bytes(s.begin() + 44, s.end()), smooth);
    // Read as ADPCM, 1500 bytes give 3000 samples of one byte each.
    EXPECT_EQ(std::filesystem::file_size(dir / "n.wav"), 44u + 3000);
    EXPECT_FALSE(std::filesystem::exists(dir / "w.wav"));
}

} // namespace
