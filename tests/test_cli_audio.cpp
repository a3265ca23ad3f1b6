// quendle-cli play and record: on the fake device layer, where every byte
// that reaches a device can be checked, and on ALSA's "null" device, through
// the real backend.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "cli_runner.h"
#include "components/lamprel/g711.h"
#include "null_device.h"
#include "platform/wave/fake/FakeWave.h"
#include "testutil.h"
#include "voice.h"
#include "wave_fixtures.h"

using namespace testutil;
using namespace fixtures;
using platform::TFakeWaveBackend;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The whole tool: these commands are not among the converters alone.
CliResult RunAudioCli(std::vector<std::string> args) {
    return RunCli(std::move(args), cli::Run);
}

// The range constructor keeps zero bytes, which sample data is full of; building the string from a
// bare pointer would stop at the first one.
std::string AsText(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A fake that answers every device at once, as a program needs.
struct AnsweringFake : TFakeWaveBackend {
    // Blocks are completed as soon as they are handed over, so a program that waits for its
    // buffers gets on. The tests that use a plain TFakeWaveBackend, or the two derived fakes
    // below, leave this off on purpose of their scenario: blocks then stay with the device.
    AnsweringFake() { autoComplete = true; }
};

TEST(Play, VoxIsDecodedAsDecodeWouldAndPlayedAtItsRate) {
    ScratchDir dir;
    const Bytes vox = Pattern(3001);
    WriteAll(dir / "prompt.vox", vox);
    // The fake is not an argument of the command, so it has to exist before the run. It also has
    // to outlive the checks, since device below refers to an object that the fake holds.
    AnsweringFake fake;
    const CliResult result = RunAudioCli({"play", "--rate", "6000", dir / "prompt.vox"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto& device = *fake.Devices().at(0);
    EXPECT_EQ(device.name, "default");
    EXPECT_EQ(device.format.channels, 1);
    EXPECT_EQ(device.format.samplesPerSec, 6000);
    EXPECT_EQ(device.format.bitsPerSample, 8);
    // Two samples come out of each VOX byte, so 3001 bytes make 6002 one-byte samples. The
    // expected text is decoded in a single call; a player that lost its codec state between blocks
    // would differ from it.
    EXPECT_EQ(device.written, AsText(DecodeInOnePiece(vox)));
    EXPECT_TRUE(device.closed);
}

// Read as decode reads it: raw PCM as it stands, G.711 expanded into 16-bit
// samples; auto finds each kind and says so, as decode does.
TEST(Play, EveryKindIsReadAsDecodeReadsIt) {
    const std::vector<double> speech = voice::Voice(1);
    const Bytes pcm = voice::Pcm(speech);
    const Bytes mu = voice::MuLaw(speech);
    const Bytes a = voice::ALaw(speech);
    // Builds what a 16-bit device should receive, low byte first. The cast to unsigned comes
    // before the shift so that negative samples split cleanly: -2 becomes 0xFFFE and is written as
    // FE FF.
    auto expanded = [](const Bytes& codes, std::int16_t (*linear)(std::uint8_t)) {
        std::string samples;
        for (const std::uint8_t code : codes) {
            const auto sample = static_cast<std::uint16_t>(linear(code));
            samples += static_cast<char>(sample & 0xFF);
            samples += static_cast<char>(sample >> 8);
        }
        return samples;
    };
    // One way to name a kind and what must follow from it. err holds just the end of the message;
    // left empty, it means that nothing at all may be printed.
    struct Row {
        const char* kind;
        Bytes vox;
        int bits;
        std::string written;
        std::string err;
    };
    // The same bytes appear under their own kind and under auto: the sound must be equal, and the
    // note on stderr is the one difference. ALAW in capitals shows that the kind is matched
    // without regard to case.
    const Row rows[] = {
        {"pcm", pcm, 8, AsText(pcm), ""},
        {"auto", pcm, 8, AsText(pcm), "read as raw 8-bit PCM"},
        {"mulaw", mu, 16, expanded(mu, lamprel::MuLawToLinear), ""},
        {"auto", mu, 16, expanded(mu, lamprel::MuLawToLinear), "read as G.711 mu-law"},
        {"ALAW", a, 16, expanded(a, lamprel::ALawToLinear), ""},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        WriteAll(dir / "in.vox", row.vox);
        AnsweringFake fake;
        const CliResult result = RunAudioCli({"play", "--kind", row.kind, dir / "in.vox"});
        EXPECT_EQ(result.status, 0) << row.kind << result.err;
        const std::string said =
            row.err.empty() ? ""
                            : "quendle-cli: " + std::string(dir / "in.vox") + ": " + row.err + "\n";
        EXPECT_EQ(result.err, said) << row.kind;
        // at(0) throws if the command opened no device, so such a failure ends the test instead of
        // reading past an empty list.
        const auto& device = *fake.Devices().at(0);
        EXPECT_EQ(device.format.bitsPerSample, row.bits) << row.kind;
        // Compared inside EXPECT_TRUE, a mismatch prints the kind and not two long strings of
        // binary samples.
        EXPECT_TRUE(device.written == row.written) << row.kind;
    }
}

// name becomes the end of the test's name, so it has to be unique and made of letters and digits.
// format is the body of the fmt chunk; wantWritten differs from samples where a cut frame is
// dropped or the samples are converted.
struct WaveRow {
    const char* name;
    Bytes format;
    Bytes samples;
    platform::TPcmFormat want;
    Bytes wantWritten;
};

class PlayWave : public ::testing::TestWithParam<WaveRow> {};

// Two things are tried on each row besides the format. --rate 6000 is given though no row expects
// it, so the header's rate must win over the option. A LIST chunk follows the data, so a player
// that read on to the end of the file would send its bytes to the device as sound.
TEST_P(PlayWave, PlaysTheDataChunkInItsOwnFormat) {
    const WaveRow& row = GetParam();
    ScratchDir dir;
    WriteAll(dir / "in.wav", Cat({Wave(row.format, row.samples), Chunk("LIST", Pattern(9))}));
    AnsweringFake fake;
    const CliResult result = RunAudioCli({"play", "--rate", "6000", dir / "in.wav"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto& device = *fake.Devices().at(0);
    EXPECT_EQ(device.format.channels, row.want.channels);
    EXPECT_EQ(device.format.samplesPerSec, row.want.samplesPerSec);
    EXPECT_EQ(device.format.bitsPerSample, row.want.bitsPerSample);
    EXPECT_EQ(device.written, AsText(row.wantWritten));
}

// Copies the bit pattern with memcpy, as reading a float through an integer pointer is undefined
// behaviour, and stores it low byte first: 0.5f is 0x3F000000 and is written as 00 00 00 3F.
Bytes Float32(std::initializer_list<float> values) {
    Bytes out;
    for (float value : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        AppendLe(out, bits, 4);
    }
    return out;
}

// The integer rows go to the device unchanged, 24-bit samples included. In the cut row a frame is
// 4 bytes, so 43 bytes hold 10 whole frames and the last 3 bytes are dropped. In the float row the
// two channels are averaged and scaled by 32768: (0.5, 0.5) gives 16384, (-1, -1) gives -32768 and
// (0, 1) gives 16384 again.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlayWave,
    ::testing::Values(
        WaveRow{"Mono8", Format(1, 1, 11025, 8), Pattern(7000), {1, 11025, 8}, Pattern(7000)},
        WaveRow{"Stereo16",
                Format(1, 2, 44100, 16),
                Pattern(4 * 30000),
                {2, 44100, 16},
                Pattern(4 * 30000)},
        WaveRow{"Mono24Extensible",
                ExtensibleFormat(1, 1, 48000, 24),
                Pattern(3 * 100),
                {1, 48000, 24},
                Pattern(3 * 100)},
        // A frame cut short at the end is not played.
        WaveRow{"Stereo16CutFrame",
                Format(1, 2, 8000, 16),
                Pattern(4 * 10 + 3),
                {2, 8000, 16},
                Pattern(4 * 10)},
        WaveRow{"FloatMixedTo16BitMono",
                Format(3, 2, 8000, 32),
                Float32({0.5f, 0.5f, -1.0f, -1.0f, 0.0f, 1.0f}),
                {1, 8000, 16},
                Le16Samples({16384, -32768, 16384})}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// No fake is made here, so the device name in the last row goes to the real backend and has to be
// refused there. movie.vox is a RIFF file of another form under a VOX name, which auto must not
// take for samples.
TEST(Play, RefusedFilesAndDevicesFailWithStatusOne) {
    ScratchDir dir;
    WriteAll(dir / "nodata.wav", Form("WAVE", {Chunk("fmt ", Format(1, 1, 8000, 8))}));
    WriteAll(dir / "a.vox", Pattern(100));
    WriteAll(dir / "movie.vox", Form("AVI ", {Chunk("data", Pattern(100))}));
    const struct {
        std::vector<std::string> args;
        // Just the end of the message is given, since the line on stderr also holds the path of
        // the scratch directory, which is not fixed.
        std::string wantError;
    } rows[] = {
        {{"play", dir / "missing.vox"}, "missing.vox: File not found"},
        {{"play", dir / "nodata.wav"}, "nodata.wav: cant find data"},
        {{"play", "--kind", "auto", dir / "movie.vox"},
         "movie.vox: Input file is not a dialogic kind VOX"},
        {{"play", "--device", "no-such-device", dir / "a.vox"},
         "a.vox: cannot open audio device \"no-such-device\": no such device"},
    };
    for (const auto& row : rows) {
        const CliResult result = RunAudioCli(row.args);
        EXPECT_EQ(result.status, 1) << row.wantError;
        EXPECT_THAT(result.err, HasSubstr(row.wantError));
    }
}

TEST(Play, ABusyDeviceIsAClearError) {
    ScratchDir dir;
    WriteAll(dir / "a.vox", Pattern(100));
    // The plain fake is enough: the open is refused, so no block is ever queued that would need an
    // answer.
    TFakeWaveBackend fake;
    fake.Fail("waveOutOpen", 1, platform::MMSYSERR_ALLOCATED);
    // A bare number is turned into an ALSA name, and the message shows the name that was tried: 3
    // becomes plughw:3.
    const CliResult result = RunAudioCli({"play", "--device", "3", dir / "a.vox"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err,
                HasSubstr("cannot open audio device \"plughw:3\": device already allocated"));
}

// Ctrl-C, pressed once, when the first block has reached the device (a
// second would end the process, as it should).
struct InterruptingFake : TFakeWaveBackend {
    // std::raise returns after the handler has run, so the program already knows of the signal
    // when the intercepted call goes on. The call is then passed to the base class and takes its
    // usual course; it is not made to fail.
    std::optional<platform::MMRESULT> Intercept(std::string_view call, std::int32_t handle,
                                                const platform::WAVEHDR* header) override {
        if (call == interruptAt && !interrupted) {
            // Set before the signal is raised, so that later calls of the same name do not raise
            // it again.
            interrupted = true;
            std::raise(SIGINT);
        }
        return TFakeWaveBackend::Intercept(call, handle, header);
    }
    // The name of the call at which to press Ctrl-C, to be set before the command runs.
    std::string interruptAt;
    bool interrupted = false;
};

TEST(Play, CtrlCStopsAtOnceAndClosesTheDevice) {
    ScratchDir dir;
    WriteAll(dir / "long.vox", Pattern(40000)); // ten seconds, never reported played
    InterruptingFake fake;
    fake.interruptAt = "waveOutWrite";
    const CliResult result = RunAudioCli({"play", dir / "long.vox"});
    // The shell's convention for an end by signal: 128 plus the signal's number, and SIGINT is 2.
    EXPECT_EQ(result.status, 130);
    const auto names = fake.CallNames();
    // Blocks are still queued at this point, and a wave device refuses to close while it holds
    // any. waveOutReset hands them back, so it has to come before waveOutClose, which must be the
    // last call of all.
    EXPECT_THAT(names, Contains("waveOutReset"));
    EXPECT_EQ(names.back(), "waveOutClose");
    EXPECT_TRUE(fake.Devices().at(0)->closed);
}

TEST(Record, EncodesExactlyRateTimesSecondsSamplesWithOneCodecState) {
    ScratchDir dir;
    AnsweringFake fake;
    // This value lies far below 0x80, the silence of 8-bit PCM, so the codec has to climb down to
    // it from its starting state. A recorder that began afresh with each buffer would repeat that
    // climb and give other codes.
    fake.fillByte = 0x30;
    const CliResult result =
        RunAudioCli({"record", "--rate", "6000", "--seconds", "1.25", dir / "out.vox"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto& device = *fake.Devices().at(0);
    EXPECT_EQ(device.format.channels, 1);
    EXPECT_EQ(device.format.samplesPerSec, 6000);
    EXPECT_EQ(device.format.bitsPerSample, 8);
    EXPECT_TRUE(device.closed);

    // 7500 samples arrive in buffers of 600: the codec runs on across them.
    const Bytes samples(7500, 0x30);
    // 6000 samples a second for 1.25 seconds are 7500 samples, and two of them share a byte.
    Bytes want(3750);
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::EncodeBlock(samples.data(), want.data(), stepIndex, predictor, 7500);
    EXPECT_EQ(ReadAll(dir / "out.vox"), want);
    // The finished file must stand alone: no temporary file may be left beside it.
    EXPECT_THAT(dir.Names(), ElementsAre("out.vox"));
}

TEST(Record, AnOddSampleCountLeavesTheLastSampleOut) {
    ScratchDir dir;
    AnsweringFake fake;
    const CliResult result =
        RunAudioCli({"record", "--rate", "1000", "--seconds", "0.003", dir / "out.vox"});
    EXPECT_EQ(result.status, 0) << result.err;
    // 1000 samples a second for 0.003 seconds are 3 samples. The first two fill one byte, and the
    // third has no partner to share a byte with.
    EXPECT_EQ(ReadAll(dir / "out.vox").size(), 1u); // 3 samples
}

TEST(Record, CtrlCKeepsWhatWasRecorded) {
    ScratchDir dir;
    // The old content matters: an interrupted recording still counts as a recording, so these ten
    // bytes must give way to the new, empty one. Compare the device that cannot open, where the
    // old file stays.
    WriteAll(dir / "out.vox", Pattern(10));
    InterruptingFake fake;
    fake.interruptAt = "waveInStart";
    const CliResult result = RunAudioCli({"record", dir / "out.vox"});
    EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
    EXPECT_THAT(fake.CallNames(), Contains("waveInClose"));
    EXPECT_TRUE(ReadAll(dir / "out.vox").empty()); // nothing came before Ctrl-C
    EXPECT_THAT(dir.Names(), ElementsAre("out.vox"));
}

// A recording that a signal ends while the device is part way through a
// buffer: two buffers come full, then the signal, then the stop hands back
// the third with 123 samples in it.
struct SignalledRecording : TFakeWaveBackend {
    // Each step is taken before the base class sees the call. At the fourth waveInAddBuffer the
    // fake therefore holds the three earlier buffers and not yet the new one; the loop completes
    // two of them, which leaves the third at the front for waveInStop to hand back part filled.
    std::optional<platform::MMRESULT> Intercept(std::string_view call, std::int32_t handle,
                                                const platform::WAVEHDR* header) override {
        if (call == "waveInStart") Last().PostOpen();
        if (call == "waveInAddBuffer" && ++addCount == 4) {
            for (int i = 0; i < 2; ++i)
                Fill(Last().held.front()->dwBufferLength);
            std::raise(signal);
        }
        if (call == "waveInStop") Fill(123);
        return TFakeWaveBackend::Intercept(call, handle, header);
    }
    // The samples are 8-bit mono, so the count serves as a number of bytes as well. The memory is
    // written before Complete, which gives the buffer back to the program with that count.
    void Fill(std::uint32_t sampleCount) {
        std::memset(Last().held.front()->lpData, 0x50, sampleCount);
        Last().Complete(sampleCount);
    }
    int signal = SIGTERM;
    // Runs on for the life of the object, so each recording needs a fake of its own.
    int addCount = 0;
};

TEST(Record, ASignalKeepsEverySampleCapturedThePartFilledBufferIncluded) {
    // No --seconds is given, so the recording has no end but the signal, and the status must tell
    // which signal it was.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        SignalledRecording fake;
        fake.signal = signal;
        const CliResult result = RunAudioCli({"record", dir / "out.vox"});
        EXPECT_EQ(result.status, 128 + signal) << result.err;
        // Two buffers of a tenth of a second at 8000 Hz, and 123 samples.
        const Bytes samples(2 * 800 + 123, 0x50);
        // 1723 samples fill 861 bytes; the odd one at the end is left out.
        Bytes want(samples.size() / 2);
        std::int32_t stepIndex = 0, predictor = 2048;
        lamprel::EncodeBlock(samples.data(), want.data(), stepIndex, predictor,
                             static_cast<std::int32_t>(samples.size()));
        EXPECT_EQ(ReadAll(dir / "out.vox"), want) << signal;
        EXPECT_THAT(dir.Names(), ElementsAre("out.vox"));
        EXPECT_TRUE(fake.Devices().at(0)->closed);
    }
}

TEST(Record, ADeviceThatCannotOpenLeavesTheOldFileAndNoTrace) {
    ScratchDir dir;
    const Bytes old = Pattern(10);
    WriteAll(dir / "out.vox", old);
    const CliResult result =
        RunAudioCli({"record", "--device", "no-such-device", "--seconds", "1", dir / "out.vox"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err,
                HasSubstr("cannot open audio device \"no-such-device\": no such device"));
    // The output may not be touched before the device is open: both the old bytes and the list of
    // names must be as they were.
    EXPECT_EQ(ReadAll(dir / "out.vox"), old);
    EXPECT_THAT(dir.Names(), ElementsAre("out.vox"));
}

// ---------------------------------------------------------------- ALSA null

class NullDevice : public ::testing::Test {
  protected:
    // A skip in SetUp keeps the test body from running, so a machine without ALSA's null device
    // reports a skip and not a failure. Both directions are tried, as the tests below need one
    // each.
    void SetUp() override {
        if (!NullDeviceOpens(platform::TWaveDirection::Output) ||
            !NullDeviceOpens(platform::TWaveDirection::Input))
            GTEST_SKIP() << kNoNullDevice;
    }
    ScratchDir dir;
};

TEST_F(NullDevice, PlaysOneSecondOfVoxAndOfWave) {
    // Both files last one second: 4000 VOX bytes are 8000 samples at the default 8000 Hz, and
    // 64000 bytes are 16000 stereo frames of 4 bytes at 16000 Hz.
    WriteAll(dir / "one.vox", Pattern(4000));
    WriteAll(dir / "one.wav", Wave(Format(1, 2, 16000, 16), Pattern(64000)));
    for (const char* file : {"one.vox", "one.wav"}) {
        const CliResult result = RunAudioCli({"play", "--device", "null", dir / file});
        EXPECT_EQ(result.status, 0) << file << ": " << result.err;
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(NullDevice, RecordsOneSecond) {
    const CliResult result =
        RunAudioCli({"record", "--device", "null", "--seconds", "1", dir / "one.vox"});
    EXPECT_EQ(result.status, 0) << result.err;
    // 8000 samples at the default rate, two to a byte. What the samples hold is not checked here,
    // just that none is lost or added.
    EXPECT_EQ(ReadAll(dir / "one.vox").size(), 4000u);
    EXPECT_THAT(dir.Names(), ElementsAre("one.vox"));
}

} // namespace
