// The analyser's targets, measured on the speech corpus that make_corpus
// writes (the Corpus.Generate fixture): kind, nibble order, arithmetic and
// rate hint, as fractions over the clips, and what decoding with the
// arithmetic it picks costs against the matched decode. Each test prints its
// figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/codec.h"
#include "testutil.h"

namespace {

using lamprel::TArithmetic;
using lamprel::TArithmeticFinding;
using lamprel::TNibbleOrder;
using lamprel::TRateHint;
using lamprel::TVoxAnalysis;
using lamprel::TVoxKind;

const std::string kFolder = QUENDLE_CORPUS_DIR;

// One row of corpus.tsv. `lead` is the silence in seconds before the sound starts, which the kind
// test uses to pick out clips that open quietly. Any `type` other than "speech" counts as not
// speech.
struct Clip {
    std::string name, type;
    int rate = 0;
    double seconds = 0, lead = 0;
    bool Speech() const { return type == "speech"; }
};

// The files of each clip and what they hold.
struct Variant {
    const char* suffix;
    TVoxKind kind;
    // `order` and `arithmetic` are expected values for the ADPCM rows only. The tests that compare
    // them skip the other kinds, so in the PCM, mu-law and A-law rows they are just fillers.
    TNibbleOrder order;
    TArithmetic arithmetic;
    bool dithered; // cut to 8 bits with dither before
};

constexpr auto kHigh = TNibbleOrder::HighFirst, kLow = TNibbleOrder::LowFirst;
constexpr auto kRef = TArithmetic::Reference, kProd = TArithmetic::Product;
// A row added here makes TheCorpus analyse one more file per clip, so a file with that suffix has
// to exist for each clip, speech or not.
const std::vector<Variant> kVariants{
    {"ref-high", TVoxKind::Adpcm, kHigh, kRef, false},
    {"ref-low", TVoxKind::Adpcm, kLow, kRef, false},
    {"prod-high", TVoxKind::Adpcm, kHigh, kProd, false},
    {"prod-low", TVoxKind::Adpcm, kLow, kProd, false},
    {"pcm", TVoxKind::Pcm, kHigh, kRef, false},
    {"mulaw", TVoxKind::MuLaw, kHigh, kRef, false},
    {"alaw", TVoxKind::ALaw, kHigh, kRef, false},
    {"dith", TVoxKind::Pcm, kHigh, kRef, true},
    {"dith-adpcm", TVoxKind::Adpcm, kHigh, kRef, true},
};

// `suffix` includes the extension: clip "a" with "ref-low.vox" gives kFolder + "/a.ref-low.vox",
// and with "src" the source samples. The same string opens the file and keys its analysis, so
// storing and looking up must both build it here.
std::string PathOf(const Clip& clip, const std::string& suffix) {
    return kFolder + "/" + clip.name + "." + suffix;
}

// Each speech clip also set to a peak and cut to 8 bits before it was encoded
// (Dialogic ADPCM), rounded or with triangular dither.
struct EightBitVariant {
    // Kept positive: 6 means a peak 6 dB below full scale, and the printout adds the minus sign.
    int peakDb; // below full scale
    bool dithered;
    // Has to match the names in the corpus folder: peakDb 6 with dither gives "8bit-p6-dith",
    // without it "8bit-p6".
    std::string Suffix() const {
        return "8bit-p" + std::to_string(peakDb) + (dithered ? "-dith" : "");
    }
};

// Two treatments at five peaks give ten variants, the five rounded ones first. The lambda runs at
// once so that the list can be filled by loops and still be const.
const std::vector<EightBitVariant> kEightBitVariants = [] {
    std::vector<EightBitVariant> v;
    for (const bool dithered : {false, true})
        for (const int peakDb : {3, 6, 10, 15, 20})
            v.push_back({peakDb, dithered});
    return v;
}();

struct Corpus {
    std::vector<Clip> clips;
    // Keyed by file name.
    std::map<std::string, TVoxAnalysis> analyses;
    // Empty when the list was read. Otherwise it holds the message that SetUp fails each test
    // with.
    std::string problem;
};

const Corpus& TheCorpus() {
    // Built on the first call and shared by the tests that run in this process, so each file is
    // analysed once however many tests look at it. The variant tables at namespace scope are
    // already set up by then, as the first call comes from SetUp.
    static const Corpus corpus = [] {
        Corpus c;
        std::ifstream list(kFolder + "/corpus.tsv");
        std::string line;
        // This also consumes the first line, which is not taken as a clip. A missing or an empty
        // list fails here; a list with nothing after its first line passes and is caught by
        // SetUp's check for clips.
        if (!std::getline(list, line)) {
            c.problem = "no corpus in " + kFolder +
                        ": run ctest (its Corpus.Generate fixture) "
                        "or tests/make_corpus " +
                        kFolder;
            return c;
        }
        while (std::getline(list, line)) {
            std::istringstream fields(line);
            Clip clip;
            fields >> clip.name >> clip.type >> clip.rate >> clip.seconds >> clip.lead;
            c.clips.push_back(clip);
            for (const Variant& v : kVariants)
                c.analyses[PathOf(clip, std::string(v.suffix) + ".vox")] =
                    lamprel::AnalyseVoxFile(PathOf(clip, std::string(v.suffix) + ".vox"));
            // The 8-bit variants are analysed for speech alone. A speech clip thus has 9 + 10 = 19
            // entries in the map, any other clip 9.
            if (!clip.Speech()) continue;
            for (const EightBitVariant& v : kEightBitVariants)
                c.analyses[PathOf(clip, v.Suffix() + ".vox")] =
                    lamprel::AnalyseVoxFile(PathOf(clip, v.Suffix() + ".vox"));
        }
        return c;
    }();
    return corpus;
}

class CorpusTest : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on having
    // clips and their analyses.
    void SetUp() override {
        if (!TheCorpus().problem.empty()) FAIL() << TheCorpus().problem;
        ASSERT_FALSE(TheCorpus().clips.empty());
    }
    static const TVoxAnalysis& Analysis(const Clip& clip, const Variant& v) {
        return TheCorpus().analyses.at(PathOf(clip, std::string(v.suffix) + ".vox"));
    }
    // For speech clips only: other clips have no entry for these variants, and at() would throw.
    static const TVoxAnalysis& Analysis(const Clip& clip, const EightBitVariant& v) {
        return TheCorpus().analyses.at(PathOf(clip, v.Suffix() + ".vox"));
    }
    // `fn` is called once per clip, so a return inside it, including the one a failed ASSERT
    // makes, ends that clip and not the loop.
    template <class Fn> static void ForEachSpeech(Fn fn) {
        for (const Clip& clip : TheCorpus().clips)
            if (clip.Speech()) fn(clip);
    }
};

struct Tally {
    int right = 0, count = 0;
    void Add(bool ok) { right += ok, ++count; }
    // With nothing counted the fraction is 1, which avoids dividing by zero and lets an empty
    // group meet any lower bound.
    double Fraction() const { return count == 0 ? 1 : double(right) / count; }
};

TEST_F(CorpusTest, KindIsRightOnSpeechAndAlwaysPastLeadingSilence) {
    for (const Variant& v : kVariants) {
        Tally all, silentStart;
        ForEachSpeech([&](const Clip& clip) {
            const bool ok = Analysis(clip, v).kind == v.kind;
            all.Add(ok);
            if (clip.lead >= 1) silentStart.Add(ok);
        });
        std::printf("kind %-10s %3d/%3d right; opening with >= 1 s of silence %d/%d\n", v.suffix,
                    all.right, all.count, silentStart.right, silentStart.count);
        // At 0.99, one miss is allowed only from 100 clips up: 99/100 passes, 98/99 (0.9899) does
        // not. Clips with a second or more of leading silence get no such allowance.
        EXPECT_GE(all.Fraction(), 0.99) << v.suffix;
        EXPECT_EQ(silentStart.right, silentStart.count) << v.suffix;
    }
}

TEST_F(CorpusTest, NibbleOrderIsRightOnEveryAdpcmSpeechClip) {
    for (const Variant& v : kVariants) {
        if (v.kind != TVoxKind::Adpcm) continue;
        Tally order;
        ForEachSpeech([&](const Clip& clip) { order.Add(Analysis(clip, v).order == v.order); });
        std::printf("order %-10s %3d/%3d right\n", v.suffix, order.right, order.count);
        EXPECT_EQ(order.right, order.count) << v.suffix;
    }
}

TEST_F(CorpusTest, ArithmeticIsRightOnSpeechAndNeverConfidentlyWrong) {
    for (const Variant& v : kVariants) {
        if (v.kind != TVoxKind::Adpcm) continue;
        const TArithmeticFinding want =
            v.arithmetic == kProd ? TArithmeticFinding::Product : TArithmeticFinding::Reference;
        Tally right;
        int unsure = 0, wrong = 0, otherUnsure = 0, otherCount = 0;
        for (const Clip& clip : TheCorpus().clips) {
            const TArithmeticFinding got = Analysis(clip, v).arithmetic;
            // Three outcomes are possible: right, unsure and confidently wrong. Unsure lowers the
            // fraction of right answers but is not an error here. A definite wrong answer fails
            // the test on any clip, tones and noise included.
            const bool confidentlyWrong = got != want && got != TArithmeticFinding::Unsure;
            wrong += confidentlyWrong;
            EXPECT_FALSE(confidentlyWrong) << clip.name << "." << v.suffix;
            if (clip.Speech()) {
                right.Add(got == want);
                unsure += got == TArithmeticFinding::Unsure;
            } else {
                ++otherCount;
                otherUnsure += got == TArithmeticFinding::Unsure;
            }
        }
        std::printf("arithmetic %-10s speech %3d/%3d right, %d unsure; tones and noise %d/%d "
                    "unsure; %d confidently wrong\n",
                    v.suffix, right.right, right.count, unsure, otherUnsure, otherCount, wrong);
        // Dithered files are held only to the rule against confident errors; how many of them are
        // right is just printed.
        if (!v.dithered) {
            EXPECT_GE(right.Fraction(), 0.99) << v.suffix;
        }
    }
}

std::vector<std::int16_t> ReadSamples(const std::string& name) {
    const testutil::Bytes b = testutil::ReadAll(name);
    // Two bytes a sample, low byte first: 0x34 0x12 becomes 0x1234. An odd last byte is dropped by
    // the division.
    std::vector<std::int16_t> out(b.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return out;
}

// Ratio of signal energy to error energy over the length both have in common; a longer tail on
// either side is ignored. Source {1000, 1000} against {1010, 990} gives 2000000 / 200, which is 40
// dB. The floor of 1 keeps an exact decode from dividing by zero.
double SnrDb(const std::vector<std::int16_t>& source, const std::vector<std::int16_t>& decoded) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < source.size() && i < decoded.size(); ++i) {
        signal += double(source[i]) * source[i];
        noise += (double(decoded[i]) - source[i]) * (double(decoded[i]) - source[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

std::vector<std::int16_t> DecodeFile(const std::string& name, TArithmetic arithmetic,
                                     TNibbleOrder order) {
    const testutil::Bytes vox = testutil::ReadAll(name);
    // Each byte holds two 4-bit codes and so yields two samples: 100 bytes make 200. The count
    // passed to the decoder below is in bytes, not samples. The decoder state starts afresh in
    // each call, so one file cannot affect the next.
    std::vector<std::int16_t> out(2 * vox.size());
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::DecodeBlock16(vox.data(), out.data(), stepIndex, predictor,
                           static_cast<std::int32_t>(vox.size()), arithmetic, order);
    return out;
}

// The samples of a 16-bit WAVE file that quendle-cli wrote: as many as its
// data size says, so that a pad byte after odd data is never taken for one.
std::vector<std::int16_t> WaveSamples(const std::string& name) {
    const testutil::Bytes b = testutil::ReadAll(name);
    // Samples are taken to start at byte 44. The length check comes first, so the size field is
    // not read from a shorter file, which gives no samples. The size is also capped by what is
    // there: a file of 244 bytes claiming 1000 yields 200 / 2 = 100 samples.
    std::vector<std::int16_t> out(
        b.size() < 44 ? 0 : std::min<std::size_t>(testutil::U32At(b, 40), b.size() - 44) / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(b[44 + 2 * i] | b[44 + 2 * i + 1] << 8);
    return out;
}

TEST_F(CorpusTest, AutoArithmeticDecodesWithinHalfADecibelOfTheMatchedDecode) {
    testutil::ScratchDir scratch;
    for (const Variant& v : kVariants) {
        if (v.kind != TVoxKind::Adpcm || v.dithered) continue;
        double matched = 0, picked = 0, crossed = 0, worst = 0;
        int count = 0;
        ForEachSpeech([&](const Clip& clip) {
            const std::string file = PathOf(clip, std::string(v.suffix) + ".vox");
            const auto source = ReadSamples(PathOf(clip, "src"));
            // The arithmetic the file was not made with. Its result is only printed, to show what
            // a wrong choice would cost.
            const TArithmetic other = v.arithmetic == kRef ? kProd : kRef;
            const double m = SnrDb(source, DecodeFile(file, v.arithmetic, v.order));
            const testutil::CliResult r =
                testutil::RunCli({"decode", "-q", "--arith", "auto", "--order", "auto", "--bits",
                                  "16", "-o", scratch / "auto.wav", file});
            // Checked before reading, because all clips write to the same path: after a failed run
            // the output of an earlier clip could be scored instead. A failed clip is left out of
            // the sums and of `count`.
            ASSERT_EQ(r.status, 0) << r.err;
            const double p = SnrDb(source, WaveSamples(scratch / "auto.wav"));
            matched += m;
            picked += p;
            crossed += SnrDb(source, DecodeFile(file, other, v.order));
            // The loss is positive when the automatic decode is worse. Starting from 0, `worst`
            // stays 0 if no clip loses anything.
            worst = std::max(worst, m - p);
            ++count;
        });
        std::printf("SNR %-10s matched %.2f dB, --arith auto %.2f dB, other arithmetic %.2f dB "
                    "(means over %d clips); largest loss on one clip %.2f dB\n",
                    v.suffix, matched / count, picked / count, crossed / count, count, worst);
        // The bound is on the mean loss: 20.0 dB matched and 19.7 dB picked passes at 0.3. The
        // largest single loss is printed but not tested.
        EXPECT_LE((matched - picked) / count, 0.5) << v.suffix;
    }
}

TEST_F(CorpusTest, RateHintIsSafeAndFindsCleanTelephoneSpeech) {
    for (const Variant& v : kVariants) {
        Tally at8000;
        int sixCalled8000 = 0, sixCount = 0;
        ForEachSpeech([&](const Clip& clip) {
            const bool said8000 = Analysis(clip, v).rate == TRateHint::Rate8000;
            if (clip.rate == 8000) {
                at8000.Add(said8000);
            } else {
                ++sixCount;
                sixCalled8000 += said8000;
            }
        });
        std::printf("rate %-10s \"8000 Hz\" on %2d/%2d clips at 8000 Hz, on %d/%d at 6000 Hz\n",
                    v.suffix, at8000.right, at8000.count, sixCalled8000, sixCount);
        // The two errors are weighed differently. Claiming 8000 Hz for a slower clip is never
        // accepted, while missing the hint on a clip at 8000 Hz is tolerated up to a share: of 20
        // such clips, 18 must be found, or 12 with dither.
        EXPECT_EQ(sixCalled8000, 0) << v.suffix;
        // Dither puts its noise in the band wherever the speech is faint.
        EXPECT_GE(at8000.Fraction(), v.dithered ? 0.6 : 0.9) << v.suffix;
    }
}

TEST_F(CorpusTest, RateHintPassesThroughAnEightBitStage) {
    // ADPCM made from 8-bit samples carries the 8-bit stage's noise in the
    // band, three times as much with dither. "8000 Hz" must stay safe on
    // every file at 6000 Hz; at 8000 Hz it is found on most, fewer as the
    // speech sinks towards that noise, fewer still with dither.
    std::array<Tally, 2> pooled; // rounded, dithered
    for (const EightBitVariant& v : kEightBitVariants) {
        Tally at8000, adpcm;
        int sixCalled8000 = 0, sixCount = 0, wrongReading = 0;
        ForEachSpeech([&](const Clip& clip) {
            const TVoxAnalysis& a = Analysis(clip, v);
            adpcm.Add(a.kind == TVoxKind::Adpcm);
            // Read as ADPCM, it is read as it was made.
            wrongReading += a.kind == TVoxKind::Adpcm &&
                            (a.order != kHigh || a.arithmetic == TArithmeticFinding::Product);
            const bool said8000 = a.rate == TRateHint::Rate8000;
            if (clip.rate == 8000) {
                at8000.Add(said8000);
                // The bool serves as the index: false is 0, rounded, and true is 1, dithered.
                pooled[v.dithered].Add(said8000);
            } else {
                ++sixCount;
                sixCalled8000 += said8000;
            }
        });
        std::printf("rate %-16s peak -%2d dBFS: \"8000 Hz\" on %2d/%2d clips at 8000 Hz, on %d/%d at "
                    "6000 Hz; read as ADPCM %d/%d\n",
                    v.Suffix().c_str(), v.peakDb, at8000.right, at8000.count, sixCalled8000,
                    sixCount, adpcm.right, adpcm.count);
        EXPECT_EQ(sixCalled8000, 0) << v.Suffix();
        EXPECT_EQ(wrongReading, 0) << v.Suffix();
        EXPECT_GE(adpcm.Fraction(), 0.95) << v.Suffix();
    }
    std::printf("rate through 8 bits, -20 to -3 dBFS: \"8000 Hz\" on %d/%d rounded, %d/%d dithered\n",
                pooled[0].right, pooled[0].count, pooled[1].right, pooled[1].count);
    // The bounds apply to all five peaks together, so faint variants may fall below them if louder
    // ones make up for it. With 10 clips at 8000 Hz each pool holds 50 results, of which 38 are
    // needed rounded and 30 dithered.
    EXPECT_GE(pooled[0].Fraction(), 0.75);
    EXPECT_GE(pooled[1].Fraction(), 0.6);
}

} // namespace
