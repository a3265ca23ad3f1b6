// quendle-cli on VOX files of every kind: detect's lines and JSON, decode
// with --kind, --order and --arith (auto or given), its warnings, and
// encode --arith.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "components/lamprel/codec.h"
#include "components/lamprel/g711.h"
#include "testutil.h"
#include "voice.h"
#include "wave_fixtures.h"

namespace {

using namespace voice;
using testutil::CliResult;
using testutil::RunCli;

// Fixture for the tests of this file. GoogleTest builds a new one for each test, so the scratch
// folder starts fresh and files such as in.vox can reuse a name across tests. The tests derive
// their inputs from the same speech, and mostly compare what the command writes with a direct call
// into the codec.
class CliAnalyse : public testing::Test {
  protected:
    testutil::ScratchDir dir;
    const std::vector<double> speech = Voice(3);

    // Hands back the full path, so that a call can stand right inside an argument list.
    std::string Write(const std::string& name, const Bytes& bytes) {
        testutil::WriteAll(dir / name, bytes);
        return dir / name;
    }
    // The sample bytes of a WAVE file, taken as what follows a 44-byte header; this holds only for
    // files with no extra chunk before the data. A shorter file gives no bytes instead of an
    // iterator past its end, so the comparison fails rather than the test crashing.
    static Bytes DataOf(const std::string& wave) {
        const Bytes b = testutil::ReadAll(wave);
        return b.size() < 44 ? Bytes{} : Bytes(b.begin() + 44, b.end());
    }
};

// The expected 16-bit decode, made by one codec call over the whole input. Each byte holds two
// 4-bit codes, hence two samples a byte and four output bytes. Step index 0 and predictor 2048 are
// the starting state, which the command must share for the bytes to match.
Bytes Decoded16(const Bytes& vox, TArithmetic arithmetic, TNibbleOrder order) {
    std::vector<std::int16_t> samples(2 * vox.size());
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::DecodeBlock16(vox.data(), samples.data(), stepIndex, predictor,
                           static_cast<std::int32_t>(vox.size()), arithmetic, order);
    // Views the samples in the host's byte order; WAVE data is little-endian, so the comparison
    // relies on a little-endian host.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    return Bytes(bytes, bytes + 2 * samples.size());
}

Bytes Expanded(const Bytes& g711, std::int16_t (*expand)(std::uint8_t)) {
    Bytes out;
    for (std::uint8_t code : g711) {
        // Unsigned before it is split, so that the shift brings in no sign bits: -2 becomes 0xFFFE
        // and is written as FE, then FF.
        const auto v = static_cast<std::uint16_t>(expand(code));
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

TEST_F(CliAnalyse, DetectSaysHowEachFileReads) {
    const std::vector<std::pair<Bytes, std::string>> cases{
        {Adpcm(speech, TArithmetic::Reference, TNibbleOrder::HighFirst),
         "Dialogic ADPCM, high nibble first, reference arithmetic, 8000 Hz (band above 3.4 kHz "
         "empty)"},
        {Adpcm(speech, TArithmetic::Product, TNibbleOrder::LowFirst),
         "Dialogic ADPCM, low nibble first, product arithmetic, 8000 Hz (band above 3.4 kHz "
         "empty)"},
        {Pcm(speech), "raw 8-bit PCM, 8000 Hz (band above 3.4 kHz empty)"},
        {MuLaw(speech), "G.711 mu-law, 8000 Hz (band above 3.4 kHz empty)"},
        {ALaw(speech), "G.711 A-law, 8000 Hz (band above 3.4 kHz empty)"},
        {{}, "unknown (empty)"},
    };
    std::vector<std::string> args{"detect"};
    std::string expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // All files go to one run, so the expected text also fixes that lines come in argument
        // order and that an empty file does not change the exit status.
        args.push_back(Write("f" + std::to_string(i) + ".vox", cases[i].first));
        expected += args.back() + ": " + cases[i].second + "\n";
    }
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(CliAnalyse, DetectJsonHasEveryFieldAndEscapesTheName) {
    const std::string name = Write("a \"b\"\\c\x01\xff\xc3\xa9.vox",
                                   Adpcm(speech, TArithmetic::Product, TNibbleOrder::HighFirst));
    const std::string pcm = Write("p.vox", Pcm(speech));
    const CliResult r = RunCli({"detect", "--json", name, pcm});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string escapedDir = dir.path().string(); // no special characters
    const auto lines = r.out.substr(0, r.out.find('\n'));
    // rfind from position 0 tests for a prefix. It stops where the margins' numbers begin, so
    // their values are not pinned.
    EXPECT_EQ(lines.rfind("{\"file\": \"" + escapedDir +
                              "/a \\\"b\\\"\\\\c\\u0001\\u00ff\xc3\xa9.vox\", "
                              "\"kind\": \"adpcm\", \"order\": \"high\", \"arith\": \"product\", "
                              "\"rate\": 8000, \"margins\": {\"kind\": ",
                          0),
              0u)
        << lines;
    EXPECT_NE(r.out.find("{\"file\": \"" + pcm +
                         "\", \"kind\": \"pcm\", \"order\": null, "
                         "\"arith\": null, \"rate\": 8000, \"margins\": {"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

TEST_F(CliAnalyse, DecodeAutoReadsEachFileAsFoundAndSaysSo) {
    const Bytes product = Adpcm(speech, TArithmetic::Product, TNibbleOrder::LowFirst);
    const Bytes mu = MuLaw(speech);
    // One repeated byte gives the analysis nothing to tell readings apart, so this input takes the
    // fallback and its warning.
    const Bytes silent(3000, 0x80);
    const std::string p = Write("p.vox", product), m = Write("m.vox", mu),
                      s = Write("s.vox", silent);
    // One job keeps the messages in input order, which the comparison of the whole error text
    // needs.
    const CliResult r = RunCli({"decode", "-j", "1", "--kind", "auto", "--bits", "16", p, m, s});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "quendle-cli: " + p +
                         ": read as Dialogic ADPCM, low nibble first, product arithmetic\n"
                         "quendle-cli: " +
                         m + ": read as G.711 mu-law\nquendle-cli: " + s +
                         ": warning: read as raw 8-bit PCM, by its first 1024 bytes (one repeated "
                         "byte: silence)\n");
    EXPECT_EQ(DataOf(dir / "p.wav"),
              Decoded16(product, TArithmetic::Product, TNibbleOrder::LowFirst));
    EXPECT_EQ(DataOf(dir / "m.wav"), Expanded(mu, lamprel::MuLawToLinear));
    EXPECT_EQ(DataOf(dir / "s.wav").size(), 2 * silent.size());

    // The notice of how a file was read is dropped by -q.
    const CliResult quiet = RunCli({"decode", "-q", "--kind", "auto", p});
    EXPECT_EQ(quiet.err, "");
}

TEST_F(CliAnalyse, DefaultsStayDialogicBitForBitAndQuietOnItsFiles) {
    const Bytes vox = Adpcm(speech, TArithmetic::Reference, TNibbleOrder::HighFirst);
    const CliResult r = RunCli({"decode", Write("d.vox", vox)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(DataOf(dir / "d.wav"), testutil::DecodeInOnePiece(vox));
}

// Each input departs from the reading in force in one respect, so the warning can name a single
// option that would fit. The first case gives no option at all: defaults count as asked too.
TEST_F(CliAnalyse, SettingsTheFileContradictsDecodeAsAskedWithAWarning) {
    struct Case {
        Bytes vox;
        std::vector<std::string> options;
        std::string warning;
    };
    const std::vector<Case> cases{
        {Adpcm(speech, TArithmetic::Product, TNibbleOrder::HighFirst),
         {},
         "decoded as Dialogic ADPCM, high nibble first, reference arithmetic, as asked, but it "
         "reads as Dialogic ADPCM, high nibble first, product arithmetic: --arith product would "
         "fit"},
        {Adpcm(speech, TArithmetic::Reference, TNibbleOrder::LowFirst),
         {"--arith", "reference"},
         "decoded as Dialogic ADPCM, high nibble first, reference arithmetic, as asked, but it "
         "reads as Dialogic ADPCM, low nibble first, reference arithmetic: --order low would "
         "fit"},
        {Pcm(speech),
         {"--kind", "adpcm"},
         "decoded as Dialogic ADPCM, high nibble first, reference arithmetic, as asked, but it "
         "reads as raw 8-bit PCM: --kind pcm would fit"},
        {MuLaw(speech),
         {"--kind", "alaw"},
         "decoded as G.711 A-law, as asked, but it reads as G.711 mu-law: --kind mulaw would fit"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"decode", "--bits", "16"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(Write("in.vox", c.vox));
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "quendle-cli: " + (dir / "in.vox") + ": warning: " + c.warning + "\n");
    }
    // Decoded as asked all the same.
    EXPECT_EQ(DataOf(dir / "in.wav"), Expanded(cases.back().vox, lamprel::ALawToLinear));
}

TEST_F(CliAnalyse, GivenOrderAndArithmeticReachTheSamples) {
    const Bytes vox = Adpcm(speech, TArithmetic::Product, TNibbleOrder::LowFirst);
    // LOW in capitals checks that the value is matched without regard to case.
    const CliResult r = RunCli({"decode", "--order", "LOW", "--arith", "product", "-o",
                                dir / "out.wav", Write("in.vox", vox)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes eight(2 * vox.size());
    const Bytes wide = Decoded16(vox, TArithmetic::Product, TNibbleOrder::LowFirst);
    // Rebuilds the default 8-bit output from the 16-bit one: down to signed 12 bits, shifted to
    // unsigned, then the top 8 bits kept. A sample of 1600 gives 100, then 2148, then 134; silence
    // gives 128.
    for (std::size_t i = 0; i < eight.size(); ++i)
        eight[i] = static_cast<std::uint8_t>(
            (static_cast<std::int16_t>(wide[2 * i] | wide[2 * i + 1] << 8) / 16 + 2048) / 16);
    EXPECT_EQ(DataOf(dir / "out.wav"), eight);
}

TEST_F(CliAnalyse, G711IsAlwaysWrittenAs16Bits) {
    const Bytes a = ALaw(speech);
    const CliResult r = RunCli({"decode", "--kind", "alaw", "--bits", "8", Write("a.vox", a)});
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes wave = testutil::ReadAll(dir / "a.wav");
    // Offset 34 of the header holds the bits per sample and offset 28 the bytes per second: 8000
    // samples of 2 bytes make 16000.
    EXPECT_EQ(testutil::U16At(wave, 34), 16);
    EXPECT_EQ(testutil::U32At(wave, 28), 16000u);
    EXPECT_EQ(DataOf(dir / "a.wav"), Expanded(a, lamprel::ALawToLinear));
}

TEST_F(CliAnalyse, UnknownValuesAreUsageErrors) {
    const std::string in = Write("in.vox", Pcm(speech));
    // The input itself is readable, so status 2 can come only from the option's value. The value
    // auto is refused by encode though decode takes it.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"decode", "--order", "middle", in},
             {"decode", "--arith", "float", in},
             {"decode", "--kind", "ulaw", in},
             {"encode", "--arith", "auto", in},
         }) {
        EXPECT_EQ(RunCli(args).status, 2) << testing::PrintToString(args);
    }
}

TEST_F(CliAnalyse, EncodeArithProductWritesWhatTheProductDecoderReads) {
    std::vector<std::uint8_t> samples(8000);
    // Maps -1..1 to 1..255 with silence at 128; speech must hold at least 8000 samples.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(std::lround(speech[i] * 127 + 128));
    const std::string wave = Write("in.wav", fixtures::Wave8Mono(samples));
    for (TArithmetic arithmetic : {TArithmetic::Reference, TArithmetic::Product}) {
        const char* name = arithmetic == TArithmetic::Product ? "product" : "reference";
        const CliResult r = RunCli({"encode", "--arith", name, "-o", dir / "out.vox", wave});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::uint16_t> twelve(samples.begin(), samples.end());
        // Widens 8 bits to the encoder's 12: silence at 128 becomes 2048, the predictor's starting
        // value.
        for (auto& v : twelve)
            v = static_cast<std::uint16_t>(v * 16);
        Bytes expected(twelve.size() / 2);
        // Declared inside the loop because the encoder advances both; state carried over from the
        // first arithmetic would spoil the second's expected bytes.
        std::int32_t stepIndex = 0, predictor = 2048;
        lamprel::EncodeBlock12(twelve.data(), expected.data(), stepIndex, predictor,
                               static_cast<std::int32_t>(twelve.size()), arithmetic,
                               TNibbleOrder::HighFirst);
        EXPECT_EQ(testutil::ReadAll(dir / "out.vox"), expected) << name;
    }
}

} // namespace
