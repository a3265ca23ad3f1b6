// Every WAVE file the programs write, read back by libsndfile: the header and
// layout libsndfile's own writer gives the same samples, a data chunk of odd
// length followed by its pad byte (counted in the RIFF size, not in the data
// size), whether the output is a file or a pipe, which gets the header first.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"
#include "wave_fixtures.h"

namespace {

using testutil::Bytes;
using testutil::ScratchDir;

// What libsndfile makes of a file: its account of the header (without the
// line naming the file) and its samples.
struct SndfileView {
    std::string log;
    sf_count_t frames = 0;
    int format = 0;
    std::vector<short> samples;
};

SndfileView ViewOf(const std::string& name) {
    SndfileView view;
    SF_INFO info{};
    SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
    if (!file) return view;
    char log[4096] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("File :")) view.log += line + "\n";
    view.frames = info.frames;
    view.format = info.format;
    view.samples.resize(static_cast<std::size_t>(info.frames));
    sf_readf_short(file, view.samples.data(), info.frames);
    sf_close(file);
    return view;
}

// The file libsndfile writes itself for frameCount samples at 8000 Hz.
void WriteWithSndfile(const std::string& name, int format, sf_count_t frameCount) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(name.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const std::vector<short> silence(static_cast<std::size_t>(frameCount));
    sf_writef_short(file, silence.data(), frameCount);
    sf_close(file);
}

struct Output {
    const char* what;
    std::vector<std::string> args; // before -o and the input
    bool waveInput;                // else a VOX file
    int sndfileFormat;
    std::size_t headerBytes;
};

const Output kOutputs[] = {
    {"decode, 8 bits", {"decode", "--kind", "pcm"}, false, SF_FORMAT_PCM_U8, 44},
    {"decode, 16 bits", {"decode", "--kind", "pcm", "--bits", "16"}, false, SF_FORMAT_PCM_16, 44},
    {"decode, mu-law", {"decode", "--kind", "mulaw"}, false, SF_FORMAT_PCM_16, 44},
    {"convert --to wav8", {"convert", "--to", "wav8"}, true, SF_FORMAT_PCM_U8, 44},
    {"convert --to wav", {"convert", "--to", "wav"}, true, SF_FORMAT_PCM_16, 44},
    {"convert --to wav-mulaw", {"convert", "--to", "wav-mulaw"}, true, SF_FORMAT_ULAW, 58},
    {"convert --to wav-alaw", {"convert", "--to", "wav-alaw"}, true, SF_FORMAT_ALAW, 58},
};

TEST(WaveWriter, EveryOutputReadsBackAsLibsndfilesOwnWithItsPadByte) {
    ScratchDir dir;
    for (const std::size_t sampleCount : {3001u, 3000u, 1u}) {
        // Raw 8-bit PCM and a WAVE file at 8000 Hz keep their count of
        // samples.
        testutil::WriteAll(dir / "in.vox", testutil::Pattern(sampleCount, 3));
        testutil::WriteAll(dir / "in.wav", fixtures::Wave(fixtures::Format(1, 1, 8000, 16),
                                                          testutil::Pattern(2 * sampleCount, 4)));
        for (const Output& o : kOutputs) {
            const std::string input = dir / (o.waveInput ? "in.wav" : "in.vox");
            const std::string what = std::string(o.what) + ", " + std::to_string(sampleCount);
            for (const bool pipe : {false, true}) {
                std::string command = QUENDLE_CLI_PATH;
                for (const std::string& arg : o.args)
                    command += " " + arg;
                command += " -q -o " + (pipe ? "- " : dir / "out.wav ") + input;
                if (pipe) command += " | cat > " + dir / "out.wav";
                ASSERT_EQ(std::system(command.c_str()), 0) << what;
                const Bytes ours = testutil::ReadAll(dir / "out.wav");
                WriteWithSndfile(dir / "own.wav", o.sndfileFormat,
                                 static_cast<sf_count_t>(sampleCount));
                const Bytes own = testutil::ReadAll(dir / "own.wav");

                const std::uint32_t dataBytes = testutil::U32At(ours, o.headerBytes - 4);
                ASSERT_EQ(ours.size(), o.headerBytes + dataBytes + dataBytes % 2)
                    << what << (pipe ? ", into a pipe" : "");
                EXPECT_EQ(testutil::U32At(ours, 4), ours.size() - 8) << what;
                if (dataBytes % 2 != 0) {
                    EXPECT_EQ(ours.back(), 0) << what;
                }
                ASSERT_EQ(ours.size(), own.size()) << what;
                EXPECT_EQ(Bytes(ours.begin(), ours.begin() + static_cast<long>(o.headerBytes)),
                          Bytes(own.begin(), own.begin() + static_cast<long>(o.headerBytes)))
                    << what;

                const SndfileView back = ViewOf(dir / "out.wav");
                EXPECT_EQ(back.log, ViewOf(dir / "own.wav").log) << what;
                EXPECT_EQ(back.frames, static_cast<sf_count_t>(sampleCount)) << what;
            }
        }
    }
}

} // namespace
