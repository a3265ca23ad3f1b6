// The VOX reader over the speech corpus (the Corpus.Generate fixture): every
// reading, its bytes handed over in pieces of several sizes, as 16-bit and as
// 8-bit samples, against the codec's one-piece decode and the G.711 and PCM
// levels, and close to the speech each file was made from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "components/lamprel/codec.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/voxreader.h"
#include "testutil.h"

namespace {

using lamprel::TArithmetic;
using lamprel::TNibbleOrder;
using lamprel::TVoxKind;
using lamprel::TVoxReading;
using testutil::Bytes;

const std::string kFolder = QUENDLE_CORPUS_DIR;

struct Reading {
    const char* suffix; // the corpus files made this way
    TVoxReading reading;
};

const Reading kReadings[] = {
    {"ref-high", {TVoxKind::Adpcm, TNibbleOrder::HighFirst, TArithmetic::Reference}},
    {"ref-low", {TVoxKind::Adpcm, TNibbleOrder::LowFirst, TArithmetic::Reference}},
    {"prod-high", {TVoxKind::Adpcm, TNibbleOrder::HighFirst, TArithmetic::Product}},
    {"prod-low", {TVoxKind::Adpcm, TNibbleOrder::LowFirst, TArithmetic::Product}},
    {"pcm", {TVoxKind::Pcm}},
    {"mulaw", {TVoxKind::MuLaw}},
    {"alaw", {TVoxKind::ALaw}},
};

// Bytes handed to one call; 0: the whole file at once.
const std::size_t kPieceBytes[] = {1, 3, 1024, 1025, 0};

// The first clips of the corpus, enough speech and silence to reach every
// step size and both rails.
constexpr int kClipCount = 6;

std::string ClipName(int clip, const std::string& suffix) {
    char name[16];
    std::snprintf(name, sizeof name, "c%02d.", clip);
    return kFolder + "/" + name + suffix;
}

// What the file holds, read in one piece by the codec and the level tables.
std::vector<int> Expected(const Reading& r, const Bytes& vox, int bits) {
    std::vector<int> samples;
    if (r.reading.kind == TVoxKind::Adpcm) {
        std::int32_t stepIndex = 0, predictor = 2048;
        if (bits == 8) {
            std::vector<std::uint8_t> out(2 * vox.size());
            lamprel::DecodeBlock(vox.data(), out.data(), stepIndex, predictor, vox.size(),
                                 r.reading.arithmetic, r.reading.order);
            samples.assign(out.begin(), out.end());
        } else {
            std::vector<std::int16_t> out(2 * vox.size());
            lamprel::DecodeBlock16(vox.data(), out.data(), stepIndex, predictor, vox.size(),
                                   r.reading.arithmetic, r.reading.order);
            samples.assign(out.begin(), out.end());
        }
        return samples;
    }
    for (const std::uint8_t byte : vox)
        samples.push_back(r.reading.kind == TVoxKind::MuLaw  ? lamprel::MuLawToLinear(byte)
                          : r.reading.kind == TVoxKind::ALaw ? lamprel::ALawToLinear(byte)
                          : bits == 8                        ? byte
                                                             : (byte - 128) * 256);
    return samples;
}

std::vector<int> ReadInPieces(const TVoxReading& reading, const Bytes& vox, std::size_t pieceBytes,
                              int bits) {
    lamprel::TVoxReader reader(reading);
    std::vector<int> samples;
    const std::size_t step = pieceBytes == 0 ? std::max<std::size_t>(vox.size(), 1) : pieceBytes;
    for (std::size_t at = 0; at < vox.size(); at += step) {
        const std::span<const std::uint8_t> piece(vox.data() + at, std::min(step, vox.size() - at));
        // One sample more than the piece makes: the reader writes no further.
        const std::size_t room = reader.SampleCountOf(piece.size());
        if (bits == 8) {
            std::vector<std::uint8_t> out(room + 1, 0xA5);
            EXPECT_EQ(reader.Read8(piece, out.data()), room);
            EXPECT_EQ(out[room], 0xA5);
            samples.insert(samples.end(), out.begin(), out.end() - 1);
        } else {
            std::vector<std::int16_t> out(room + 1, 0x5A5A);
            EXPECT_EQ(reader.Read(piece, out.data()), room);
            EXPECT_EQ(out[room], 0x5A5A);
            samples.insert(samples.end(), out.begin(), out.end() - 1);
        }
    }
    return samples;
}

std::vector<std::int16_t> SourceSpeech(int clip) {
    const Bytes b = testutil::ReadAll(ClipName(clip, "src"));
    std::vector<std::int16_t> out(b.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return out;
}

double SnrDb(const std::vector<std::int16_t>& source, const std::vector<int>& decoded) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < source.size() && i < decoded.size(); ++i) {
        signal += double(source[i]) * source[i];
        noise += (double(decoded[i]) - source[i]) * (double(decoded[i]) - source[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

class VoxReaderTable : public testing::TestWithParam<std::tuple<Reading, std::size_t, int>> {};

TEST_P(VoxReaderTable, GivesTheSamplesOfTheFileReadInOnePiece) {
    const auto& [r, pieceBytes, bits] = GetParam();
    const lamprel::TVoxReader reader(r.reading);
    const bool eightBits = r.reading.kind == TVoxKind::Adpcm || r.reading.kind == TVoxKind::Pcm;
    ASSERT_EQ(reader.HasSamples8(), eightBits);
    if (bits == 8 && !eightBits) return; // G.711 has none
    for (int clip = 0; clip < kClipCount; ++clip) {
        const std::string name = ClipName(clip, std::string(r.suffix) + ".vox");
        const Bytes vox = testutil::ReadAll(name);
        ASSERT_FALSE(vox.empty()) << name << ": run ctest (its Corpus.Generate fixture)";
        EXPECT_EQ(ReadInPieces(r.reading, vox, pieceBytes, bits), Expected(r, vox, bits)) << name;
    }
}

// Each file read as it was made is closest to the speech it was made from;
// read in another kind or nibble order, it is noise (so the readings of the
// table above are told apart by what they give).
TEST(VoxReader, EachReadingGivesBackTheSpeechItsFilesWereMadeFrom) {
    for (const Reading& made : kReadings) {
        for (int clip = 0; clip < kClipCount; ++clip) {
            const Bytes vox = testutil::ReadAll(ClipName(clip, std::string(made.suffix) + ".vox"));
            const std::vector<std::int16_t> source = SourceSpeech(clip);
            const double own = SnrDb(source, ReadInPieces(made.reading, vox, 1000, 16));
            EXPECT_GT(own, 10) << made.suffix << " clip " << clip;
            for (const Reading& read : kReadings) {
                if (&read == &made) continue;
                const double snr = SnrDb(source, ReadInPieces(read.reading, vox, 1000, 16));
                const bool otherArithmeticOnly = read.reading.kind == made.reading.kind &&
                                                 read.reading.order == made.reading.order;
                EXPECT_LT(snr, otherArithmeticOnly ? own : 3)
                    << made.suffix << " read as " << read.suffix << " clip " << clip;
            }
        }
    }
}

std::string CaseName(const testing::TestParamInfo<VoxReaderTable::ParamType>& info) {
    const auto& [r, pieceBytes, bits] = info.param;
    std::string name = r.suffix;
    for (char& c : name)
        if (c == '-') c = '_';
    return name + "_" + (pieceBytes == 0 ? "whole" : std::to_string(pieceBytes)) + "_" +
           std::to_string(bits) + "bit";
}

INSTANTIATE_TEST_SUITE_P(Corpus, VoxReaderTable,
                         testing::Combine(testing::ValuesIn(kReadings),
                                          testing::ValuesIn(kPieceBytes), testing::Values(8, 16)),
                         CaseName);

} // namespace
