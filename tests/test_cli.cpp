// quendle-cli as scripts use it: outputs, options, exit statuses and the
// lines it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "components/lamprel/codec.h"
#include "testutil.h"
#include "wave_fixtures.h"

namespace {

using testutil::Bytes;
using testutil::ScratchDir;

using Result = testutil::CliResult;
using testutil::RunCli;

// The samples of a WAVE file whose header is the plain 44 bytes with no further chunks. A file too
// short to hold the header gives no bytes, so a comparison fails instead of reading past the end.
Bytes DataOf(const std::string& wave) {
    const Bytes b = testutil::ReadAll(wave);
    return b.size() < 44 ? Bytes{} : Bytes(b.begin() + 44, b.end());
}

class CliTest : public testing::Test {
  protected:
    ScratchDir dir;
    // The same 3000 bytes stand behind every name Vox writes, so expected sizes and samples can be
    // worked out from this one member.
    const Bytes vox = testutil::Pattern(3000);

    // Writes the file and gives its path, so a call can stand directly among the arguments of
    // RunCli.
    std::string Vox(const std::string& name) {
        testutil::WriteAll(dir / name, vox);
        return dir / name;
    }
};

TEST_F(CliTest, DecodeDefaultsToAdpcmAt8000BesideTheInput) {
    // The ending is in capitals to show that it is still replaced, not added to.
    const Result r = RunCli({"decode", Vox("Greeting.VOX")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Bytes wave = testutil::ReadAll(dir / "Greeting.wav");
    // 3000 bytes hold 6000 4-bit samples, each of which becomes one 8-bit sample after the header.
    ASSERT_EQ(wave.size(), 44 + 6000u);
    // In a WAVE header the sample rate is the 32-bit value at offset 24, and the bits per sample
    // the 16-bit value at 34.
    EXPECT_EQ(testutil::U32At(wave, 24), 8000u);
    EXPECT_EQ(testutil::U16At(wave, 34), 8);
    EXPECT_EQ(DataOf(dir / "Greeting.wav"), testutil::DecodeInOnePiece(vox));
}

TEST_F(CliTest, DecodeOptionsReachTheHeaderAndSamples) {
    struct Case {
        std::vector<std::string> options;
        std::uint32_t rate;
        std::uint16_t bits;
        // Follows from the 3000 input bytes: ADPCM gives two samples a byte and PCM one, and 16
        // bits double the size. So ADPCM at 16 bits is 3000 * 2 * 2 = 12000.
        std::size_t dataBytes;
    };
    const std::vector<Case> cases{
        {{"--rate", "6000"}, 6000, 8, 6000},
        {{"-r", "11025", "--kind", "PCM"}, 11025, 8, 3000},
        {{"--bits", "16"}, 8000, 16, 12000},
        {{"--kind", "pcm", "--bits", "16"}, 8000, 16, 6000},
    };
    for (const auto& c : cases) {
        auto args = c.options;
        args.insert(args.begin(), "decode");
        // Each case writes over the in.wav of the one before it; the status is checked first, so
        // an old file is not taken for a new result.
        args.push_back(Vox("in.vox"));
        const Result r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes wave = testutil::ReadAll(dir / "in.wav");
        EXPECT_EQ(testutil::U32At(wave, 24), c.rate);
        EXPECT_EQ(testutil::U16At(wave, 34), c.bits);
        // Offset 40 is the size of the data chunk.
        EXPECT_EQ(testutil::U32At(wave, 40), c.dataBytes);
    }
    // 8-bit PCM passes through unchanged, so the output samples are the input bytes.
    RunCli({"decode", "--kind", "pcm", Vox("in.vox")});
    EXPECT_EQ(DataOf(dir / "in.wav"), vox);
}

TEST_F(CliTest, OutputNameAndOutDir) {
    std::filesystem::create_directory(dir / "out");
    EXPECT_EQ(RunCli({"decode", "-o", dir / "named.wav", Vox("a.vox")}).status, 0);
    EXPECT_EQ(DataOf(dir / "named.wav"), testutil::DecodeInOnePiece(vox));
    // Two inputs share one folder. The file named c has no ending to replace and gets .wav added.
    EXPECT_EQ(RunCli({"decode", "--out-dir", dir / "out", Vox("b.vox"), Vox("c")}).status, 0);
    EXPECT_EQ(DataOf(dir / "out/b.wav"), testutil::DecodeInOnePiece(vox));
    EXPECT_EQ(DataOf(dir / "out/c.wav"), testutil::DecodeInOnePiece(vox));
    // With a folder given, nothing may appear beside the input as well.
    EXPECT_FALSE(std::filesystem::exists(dir / "b.wav"));
}

TEST_F(CliTest, EveryFileIsTriedAndFailuresAreNamed) {
    const std::string missing = dir / "missing.vox";
    // The name already ends in .wav, so the output path worked out for it is the input itself.
    const std::string same = Vox("same.wav");
    // One job keeps the messages in the order of the files, which the exact comparison below
    // needs. --kind stands between the files yet holds for all of them: a.vox, given before it,
    // also comes out as PCM.
    const Result r =
        RunCli({"decode", "-j", "1", Vox("a.vox"), missing, "--kind", "pcm", same, Vox("b.vox")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quendle-cli: " + missing + ": File not found\n" + "quendle-cli: " + same +
                         ": I/O error 32 (input and output are the same file)\n");
    // Files before and after the two failures are converted all the same.
    EXPECT_EQ(DataOf(dir / "a.wav"), vox);
    EXPECT_EQ(DataOf(dir / "b.wav"), vox);
    // The refused file must still hold what it held.
    EXPECT_EQ(testutil::ReadAll(same), vox);
}

TEST_F(CliTest, ManyFilesAreAllWritten) {
    // More files than one sync batch holds.
    std::vector<std::string> args{"decode", "--kind", "pcm"};
    for (int i = 0; i < 150; ++i) {
        // The index goes into the pattern, so an output written under another file's name would
        // show.
        testutil::WriteAll(dir / ("f" + std::to_string(i) + ".vox"), testutil::Pattern(100, i));
        args.push_back(dir / ("f" + std::to_string(i) + ".vox"));
    }
    EXPECT_EQ(RunCli(args).status, 0);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(DataOf(dir / ("f" + std::to_string(i) + ".wav")), testutil::Pattern(100, i)) << i;
    // 150 inputs and 150 outputs; a leftover temporary file would raise the count.
    EXPECT_EQ(dir.Names().size(), 300u) << "no temporary file left";
}

TEST_F(CliTest, AnInputWrittenEarlierInTheSameRunIsSeenInItsNewForm) {
    std::filesystem::create_directory(dir / "out");
    // The second input does not exist when the run starts. It comes into being as the output of
    // the first.
    const Result r = RunCli({"decode", "--out-dir", dir / "out", Vox("a.vox"), dir / "out/a.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quendle-cli: " + (dir / "out/a.wav") +
                         ": not converted: it is the output of " + (dir / "a.vox") +
                         " in this run\n");
    // Still the first conversion's result: the refused second input has not been written over.
    EXPECT_EQ(DataOf(dir / "out/a.wav"), testutil::DecodeInOnePiece(vox));
}

TEST_F(CliTest, AFailedOutputIsNamedAsTheOutput) {
    const std::string in = Vox("in.vox");
    // The folder nodir is never made, so it is the output that cannot be opened. The message has
    // to name both files, or the reader would look for the error in the input.
    const Result r = RunCli({"decode", "-o", dir / "nodir/x.wav", in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quendle-cli: " + in + ": cannot write " + (dir / "nodir/x.wav") +
                         ": File not found\n");
}

TEST_F(CliTest, AWaveFileDecodedAsRawVoxIsConvertedWithAWarning) {
    // RIFF ... WAVE, then anything: the user may mean it.
    Bytes wave{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // The twelve bytes of the signature are enough to bring the warning; the rest is filler.
    wave.resize(1000, 0x80);
    testutil::WriteAll(dir / "in.wav", wave);
    // A kind asked for by name is obeyed, so the status is 0 and the warning repeats that kind.
    for (const char* kind : {"adpcm", "pcm"}) {
        const Result r = RunCli({"decode", "--kind", kind, "-o", dir / "out.wav", dir / "in.wav"});
        EXPECT_EQ(r.status, 0) << kind;
        EXPECT_EQ(r.err,
                  "quendle-cli: " + (dir / "in.wav") +
                      ": warning: this is a RIFF WAVE file, not VOX data; it is decoded as " +
                      kind + " as asked (encode converts WAVE files to VOX)\n");
        EXPECT_TRUE(std::filesystem::exists(dir / "out.wav"));
    }
    // The other side of the check: data without the signature brings no warning.
    EXPECT_EQ(RunCli({"decode", "-o", dir / "plain.wav", Vox("plain.vox")}).err, "");
}

TEST_F(CliTest, UsageErrorsExitWith2AndConvertNothing) {
    const std::string in = Vox("in.vox");
    // Each row is a command line to be turned down before any file is converted. 4294967296 is
    // 2^32, which would become 0 if it were cut to 32 bits. The folder under in cannot be made
    // because in is a file. A manifest and an output both sent to "-" would mix on standard
    // output.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"decode"},
        {"decode", "--rate", "0", in},
        {"decode", "--rate", "-8000", in},
        {"decode", "--rate", "8k", in},
        {"decode", "--rate", "4294967296", in},
        {"decode", "--bits", "12", in},
        {"decode", "--kind", "mp3", in},
        {"decode", "-o", dir / "x.wav", in, in},
        // A folder that cannot be made, a manifest that cannot be opened:
        // the run cannot begin.
        {"decode", "--out-dir", in + "/below", in},
        {"decode", "--manifest", dir / "nowhere/run.jsonl", in},
        {"decode", "--manifest", "-", "-o", "-", in},
        {"decode", "--manifest", "-", "-"},
        {"decode", "-R", "-o", dir / "x.wav", in},
        // An empty name (a variable left unset) names no file: it is not
        // taken as no option, which would write beside the input.
        {"decode", "-o", "", in},
        {"convert", "--to", "wav", "--out-dir", "", in},
        {"encode", "--manifest", "", in},
        {"frobnicate", in},
    };
    for (const auto& args : cases) {
        const Result r = RunCli(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_NE(r.err, "") << testing::PrintToString(args);
    }
    // Only the input is left, so no output, folder or manifest was made on the way to the error.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.vox"});
}

// ---------------------------------------------------------------------- jobs

// A run of files of every fate, converted one after another and four at a
// time: the same outputs byte for byte, the same lines (in any order) and the
// same status.
struct JobsRow {
    // Becomes part of the test's name, so it must be unique and made of letters and digits only.
    const char* name;
    const char* command;
    std::vector<std::string> options;
};

class Jobs : public testing::TestWithParam<JobsRow> {};

TEST_P(Jobs, GiveTheSameOutputsLinesAndStatusAsOneAfterAnother) {
    const JobsRow& row = GetParam();
    const bool decode = std::string(row.command) == "decode";
    const std::string ext = decode ? ".vox" : ".wav";
    ScratchDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 24; ++i) {
        // Sizes across the block seams; stereo 16-bit and 8-bit mono WAVE.
        const Bytes samples = testutil::Pattern(500 + 3001 * i, i);
        const Bytes wave = i % 2 ? fixtures::Wave(fixtures::Format(1, 2, 8000, 16), samples)
                                 : fixtures::Wave8Mono(samples);
        files.push_back(dir / ("f" + std::to_string(i) + ext));
        testutil::WriteAll(files.back(), decode ? samples : wave);
    }
    // A WAVE file (decode warns, or refuses it under --kind auto), one that
    // encode refuses, one at a rate that encode warns about or resamples, a
    // missing file and one whose output another input of the run writes.
    std::filesystem::create_directory(dir / "other");
    // The names decide the fate too: other/f3 has the same stem as f3 in the main folder, so in a
    // shared output folder both lead to one path.
    const std::vector<std::pair<std::string, Bytes>> odd{
        {"odd/wave.wav", fixtures::Wave8Mono(testutil::Pattern(4000))},
        {"odd/msadpcm" + ext, fixtures::Wave(fixtures::Format(2, 1, 8000, 4), Bytes(400, 7))},
        {"odd/fast" + ext, fixtures::Wave8Mono(testutil::Pattern(9000), 11025)},
        {"other/f3" + ext, testutil::Pattern(3000, 99)},
    };
    std::filesystem::create_directory(dir / "odd");
    for (std::size_t i = 0; i < odd.size(); ++i) {
        testutil::WriteAll(dir / odd[i].first, odd[i].second);
        // Puts the odd files at places 5, 9, 13 and 17, among ordinary ones, so that with four
        // jobs they are handled while good conversions are under way.
        files.insert(files.begin() + 5 + 4 * i, dir / odd[i].first);
    }
    files.insert(files.begin() + 7, dir / ("missing" + ext));

    // Runs the whole list into a folder of its own and gives back the status and the messages in a
    // form that two runs can be compared by.
    auto run = [&](const std::string& jobs) {
        const std::string out = dir / ("out" + jobs);
        std::filesystem::create_directory(out);
        std::vector<std::string> args{row.command, "-j", jobs, "--out-dir", out};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.insert(args.end(), files.begin(), files.end());
        const Result r = RunCli(args);
        std::vector<std::string> lines;
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);) {
            // The folder is out1 in one run and out4 in the other, so its path is replaced by the
            // same word in both.
            if (const auto at = line.find(out); at != std::string::npos)
                line.replace(at, out.size(), "OUT");
            lines.push_back(line);
        }
        // With several jobs the order of the messages depends on timing; sorting leaves only their
        // content to compare.
        std::sort(lines.begin(), lines.end());
        return std::make_pair(r.status, lines);
    };
    const auto [oneStatus, oneLines] = run("1");
    const auto [fourStatus, fourLines] = run("4");
    // Some inputs always fail, so the expected status is 1, not 0.
    EXPECT_EQ(oneStatus, 1);
    EXPECT_EQ(fourStatus, oneStatus);
    EXPECT_EQ(fourLines, oneLines);
    const std::string allLines = testing::PrintToString(oneLines);
    // Makes sure that these two fates really occurred; two runs that both said nothing about them
    // would also be equal.
    for (const char* fate : {"File not found", "is also the output of"})
        EXPECT_NE(allLines.find(fate), std::string::npos) << fate;

    const std::vector<std::string> names = ScratchDir::NamesIn(dir / "out1");
    EXPECT_EQ(ScratchDir::NamesIn(dir / "out4"), names) << "the same outputs, no temporary file";
    // f0 to f23 give 24 names, with f3 counted once although two inputs lead to it. How many the
    // odd files add depends on the command.
    EXPECT_GE(names.size(), 24u);
    for (const auto& name : names)
        EXPECT_EQ(testutil::ReadAll(dir / ("out4/" + name)),
                  testutil::ReadAll(dir / ("out1/" + name)))
            << name;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Jobs,
    testing::Values(
        JobsRow{"Decode", "decode", {}},
        JobsRow{"DecodeAutoSixteenBits", "decode", {"--kind", "auto", "--bits", "16"}},
        JobsRow{"DecodeLowFirstProduct", "decode", {"--order", "low", "--arith", "product"}},
        JobsRow{"Encode", "encode", {}}, JobsRow{"EncodeResampled", "encode", {"--rate", "6000"}}),
    [](const testing::TestParamInfo<JobsRow>& row) { return row.param.name; });

TEST_F(CliTest, HelpAndVersion) {
    const Result help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Dialogic"), std::string::npos);
    EXPECT_NE(help.out.find("EXAMPLES"), std::string::npos);
    const Result decodeHelp = RunCli({"decode", "--help"});
    EXPECT_EQ(decodeHelp.status, 0);
    EXPECT_NE(decodeHelp.out.find("--rate"), std::string::npos);
    const Result version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the start is checked, so the test does not change with the version number.
    EXPECT_EQ(version.out.rfind("quendle-cli ", 0), 0u);
}

// The text each converting command shares follows the command's own, which
// ends its last sentence first ("...with --bits 8 or 16. A FILE of -").
TEST_F(CliTest, EachCommandsOwnHelpEndsItsSentenceBeforeTheSharedText) {
    for (const char* command : {"decode", "encode", "convert"}) {
        const Result help = RunCli({command, "--help"});
        ASSERT_EQ(help.status, 0) << command;
        std::string words; // line breaks and indents as single spaces
        std::istringstream in(help.out);
        // Reading word by word drops line breaks and indents, so the search below works however
        // the help text is wrapped.
        for (std::string word; in >> word;)
            words += (words.empty() ? "" : " ") + word;
        const std::size_t shared = words.find(" A FILE of - reads standard input");
        ASSERT_NE(shared, std::string::npos) << command;
        // The text found begins with a space, so the character before it is the last one of the
        // command's own help. On failure the message shows the 40 characters before the seam and
        // 20 after it.
        EXPECT_EQ(words[shared - 1], '.') << command << ": " << words.substr(shared - 40, 60);
    }
}

} // namespace
