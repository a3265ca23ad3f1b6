// quendle-cli over an archive: folder trees (-R), runs stopped and started
// again (--skip-existing), the record of a run (--manifest), junk refused
// (--strict), and what a run says on a terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "cli_runner.h"
#include "components/lamprel/outputpath.h"
#include "json_line.h"
#include "process.h"
#include "testutil.h"
#include "voice.h"
#include "wave_fixtures.h"

namespace {

using namespace testutil;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Every file under folder, hidden ones and temporary ones included, by its
// path below it, sorted.
std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> names;
    // The iterator doesn't enter linked folders, so a loop of links ends. is_directory looks
    // through a link, hence the second test, which keeps a link to a folder in the list under its
    // own name.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory() || entry.is_symlink())
            names.push_back(entry.path().lexically_relative(folder).string());
    // The order in which a folder is walked is unspecified, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<JsonObject> ManifestLines(const std::string& text) {
    std::vector<JsonObject> lines;
    std::istringstream in(text);
    // A line end after the last object yields no extra empty line, so the number of objects equals
    // the number of lines in the manifest.
    for (std::string line; std::getline(in, line);)
        lines.push_back(ParseJsonLine(line));
    return lines;
}

// A run's lines by the file name of their input: lines come as inputs
// finish, in any order.
std::map<std::string, JsonObject> LinesByFileName(const std::string& text) {
    std::map<std::string, JsonObject> byName;
    for (auto& line : ManifestLines(text))
        byName[fs::path(line.at("input").Text()).filename()] = line;
    return byName;
}

std::string TextOf(const std::string& file) {
    const Bytes bytes = ReadAll(file);
    return {bytes.begin(), bytes.end()};
}

// What a single conversion of input writes, as the reference for a run's
// outputs.
Bytes Converted(const ScratchDir& dir, const std::string& command, const std::string& input) {
    const std::string reference = dir / "reference";
    // Written to a fixed name directly in the scratch folder, outside the trees under test, so no
    // other file there may be called reference.
    const CliResult r = RunCli({command, "-q", "-o", reference, input});
    EXPECT_EQ(r.status, 0) << input << r.err;
    Bytes bytes = ReadAll(reference);
    // Removed at once, so the next call starts clean and no later listing of the folder shows it.
    fs::remove(reference);
    return bytes;
}

// Encoded with the settings decode uses by default, so a plain run reads it correctly and has
// nothing to warn about.
const Bytes kSpeech = voice::Adpcm(voice::Voice(1.5), lamprel::TArithmetic::Reference,
                                   lamprel::TNibbleOrder::HighFirst);

// Makes the missing parent folders first, so a test can lay out a tree by naming its files alone.
void Put(const std::string& file, const Bytes& bytes) {
    fs::create_directories(fs::path(file).parent_path());
    WriteAll(file, bytes);
}

// ------------------------------------------------------------------- trees

// A tree with what archives hold besides recordings: a hidden file and
// folder, links to a file inside and outside, a link to a folder, a loop.
class Tree : public testing::Test {
  protected:
    void SetUp() override {
        // Length and seed both come from the name, so the contents differ: tree/a.vox has 3010
        // bytes seeded with 'a'. sub/c.vox and sub/deeper/d.vox share the seed 's' but have 3014
        // and 3021 bytes. An output made from the wrong input is therefore noticed.
        for (const char* file : {"tree/a.vox", "tree/b", "tree/sub/c.vox", "tree/sub/deeper/d.vox",
                                 "tree/.hidden.vox", "tree/.cache/e.vox"})
            Put(dir / file, Pattern(3000 + std::string(file).size(), file[5]));
        Put(elsewhere / "far.vox", kSpeech);
        // A relative target is resolved from the folder that holds the link, so this one means
        // tree/sub/c.vox, and the ".." below leads from tree/sub back to tree.
        fs::create_symlink("sub/c.vox", dir / "tree/link.vox");
        fs::create_symlink(elsewhere / "far.vox", dir / "tree/outside.vox");
        fs::create_symlink("sub", dir / "tree/link-to-folder");
        fs::create_symlink("..", dir / "tree/sub/loop");
    }

    // Two separate folders, so that a link into the second really leaves the one that holds the
    // tree.
    ScratchDir dir, elsewhere;
};

TEST_F(Tree, IsMirroredUnderOutDirWithOnlyItsRecordingsConverted) {
    // The outputs' folder inside the tree, two levels of it missing.
    const std::vector<std::string> args{"decode", "-R", "--out-dir", dir / "tree/out/wav",
                                        dir / "tree"};
    // The second pass meets the outputs of the first inside the tree it walks. The list must stay
    // the same, with no out/wav folder repeated below itself.
    for (int run = 0; run < 2; ++run) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Run again, the outputs in the tree are not taken for inputs.
        EXPECT_THAT(FilesUnder(dir / "tree/out/wav"),
                    ElementsAre("a.wav", "b.wav", "link.wav", "outside.wav", "sub/c.wav",
                                "sub/deeper/d.wav"))
            << "run " << run;
    }
    for (const char* input :
         {"a.vox", "b", "link.vox", "outside.vox", "sub/c.vox", "sub/deeper/d.vox"}) {
        // The expected path keeps the folders and changes the extension: sub/c.vox becomes
        // sub/c.wav, and b, which has none, becomes b.wav.
        const std::string output =
            dir / ("tree/out/wav/" + lamprel::ChangeExtension(input, ".wav"));
        EXPECT_EQ(ReadAll(output), Converted(dir, "decode", dir / ("tree/" + std::string(input))))
            << input;
    }
}

TEST_F(Tree, BesideItsInputsEachOutputIsLeftOutOfTheNextRun) {
    for (int run = 0; run < 2; ++run) {
        // Nor is the manifest in the tree.
        const CliResult r =
            RunCli({"decode", "-R", "--manifest", dir / "tree/run.jsonl", dir / "tree"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    // The hidden files have no outputs, the links to files have theirs, and the links to folders
    // stand as mere names with nothing converted through them.
    EXPECT_THAT(FilesUnder(dir / "tree"),
                ElementsAre(".cache/e.vox", ".hidden.vox", "a.vox", "a.wav", "b", "b.wav",
                            "link-to-folder", "link.vox", "link.wav", "outside.vox", "outside.wav",
                            "run.jsonl", "sub/c.vox", "sub/c.wav", "sub/deeper/d.vox",
                            "sub/deeper/d.wav", "sub/loop"));
}

// detect -R takes the files decode -R takes, in the walk's order.
TEST_F(Tree, DetectWalksItAsDecodeDoes) {
    const CliResult detected = RunCli({"detect", "-R", "--json", dir / "tree"});
    EXPECT_EQ(detected.status, 0) << detected.err;
    std::vector<std::string> files;
    for (const auto& line : ManifestLines(detected.out))
        files.push_back(fs::path(line.at("file").Text()).lexically_relative(dir / "tree"));
    EXPECT_THAT(files, ElementsAre("a.vox", "b", "link.vox", "outside.vox", "sub/c.vox",
                                   "sub/deeper/d.vox"));
    const CliResult decoded = RunCli(
        {"decode", "-R", "--out-dir", dir / "out", "--manifest", dir / "run.jsonl", dir / "tree"});
    std::vector<std::string> inputs;
    for (const auto& line : ManifestLines(TextOf(dir / "run.jsonl")))
        inputs.push_back(fs::path(line.at("input").Text()).lexically_relative(dir / "tree"));
    std::sort(inputs.begin(), inputs.end());
    EXPECT_EQ(inputs, files);
}

// A folder named without -R is refused as a folder, by every command, with
// nothing written.
TEST(FolderNamed, WithoutRecursiveItIsRefusedAsAFolder) {
    ScratchDir dir;
    Put(dir / "calls/a.vox", Pattern(3000));
    Put(dir / "calls/b.wav", fixtures::Wave8Mono(Pattern(300)));
    const std::string calls = dir / "calls";
    const std::string converting = ": is a folder (use -R to convert the files under it)\n";
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const Row rows[] = {
        {{"decode", calls}, converting},
        {{"encode", calls}, converting},
        {{"convert", "--to", "wav", calls}, converting},
        {{"decode", "--out-dir", dir / "out", "--manifest", dir / "run.jsonl", calls}, converting},
        {{"detect", calls}, ": is a folder (use -R to read the files under it)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        const CliResult r = RunCli(row.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quendle-cli: " + calls + row.err);
        EXPECT_THAT(FilesUnder(calls), ElementsAre("a.vox", "b.wav"));
    }
    const auto lines = ManifestLines(TextOf(dir / "run.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("status").Text(), "failed");
    EXPECT_EQ(lines[0].at("error").Text() + "\n", "quendle-cli: " + calls + converting);
}

// An error that has no text of its own in the table says what the system
// says of it: a link that leads to itself.
TEST(SystemErrors, AnErrorWithoutATextOfItsOwnNamesTheSystemsReason) {
    ScratchDir dir;
    fs::create_symlink("self.vox", dir / "self.vox");
    const std::string line = "quendle-cli: " + (dir / "self.vox") +
                             ": I/O error 1040 (too many levels of symbolic links)";
    for (const char* command : {"decode", "detect"}) {
        const CliResult r = RunCli({command, dir / "self.vox"});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, line + "\n") << command;
    }
    // Walked as a file of a tree, it is one failed input with that line.
    const CliResult r =
        RunCli({"convert", "-R", "--to", "wav", "--manifest", dir / "run.jsonl", dir.path()});
    EXPECT_EQ(r.status, 1);
    const auto lines = ManifestLines(TextOf(dir / "run.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("error").Text(), line);
}

// encode takes the WAVE files of a tree by what they hold, whatever their
// names, and no other file.
TEST(TreeEncode, TakesWaveFilesByTheirContent) {
    ScratchDir dir;
    const Bytes wave = fixtures::Wave8Mono(Pattern(4000));
    // Two real WAVE files, one under a .dat name, beside a text file and raw VOX bytes. The choice
    // has to follow the content, as the extension would miss take2.dat.
    Put(dir / "tree/prompt.wav", wave);
    Put(dir / "tree/sub/take2.dat", wave);
    Put(dir / "tree/notes.txt", Bytes{'h', 'i'});
    Put(dir / "tree/sub/raw.vox", Pattern(2000));
    // The second pass finds the .vox outputs of the first in the tree. They aren't WAVE files, so
    // they must neither be encoded nor make the run fail.
    for (int run = 0; run < 2; ++run) {
        const CliResult r = RunCli({"encode", "-R", dir / "tree"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_THAT(FilesUnder(dir / "tree"),
                ElementsAre("notes.txt", "prompt.vox", "prompt.wav", "sub/raw.vox", "sub/take2.dat",
                            "sub/take2.vox"));
    EXPECT_EQ(ReadAll(dir / "tree/sub/take2.vox"),
              Converted(dir, "encode", dir / "tree/sub/take2.dat"));
}

// Root reads any folder: the folder is taken away from an unprivileged
// user's run instead.
TEST(TreeUnreadable, AFolderThatCannotBeReadFailsAloneAndTheRestGoesOn) {
    ScratchDir dir;
    Put(dir / "tree/a.vox", Pattern(3000, 1));
    Put(dir / "tree/locked/b.vox", Pattern(3000, 2));
    Put(dir / "tree/z/c.vox", Pattern(3000, 3));
    // The run has another user's rights and must be able to create the output folder and the
    // manifest here.
    chmod(dir.path().c_str(), 0777);
    // With mode 0 the folder can be neither listed nor entered, while its neighbours stay
    // readable.
    chmod((dir / "tree/locked").c_str(), 0);
    const auto r = RunCliProcess(
        {"decode", "-R", "--out-dir", dir / "out", "--manifest", dir / "run.jsonl", dir / "tree"},
        Unprivileged());
    // Access is given back before the checks, so the folder doesn't stay locked whatever their
    // result; an ordinary user couldn't empty it otherwise.
    chmod((dir / "tree/locked").c_str(), 0755);
    // One unreadable folder makes the whole run end with 1, even though both files outside it are
    // converted.
    EXPECT_EQ(r.ExitCode(), 1) << r.err;
    const std::string line =
        "quendle-cli: " + (dir / "tree/locked") + ": cannot read the folder: File access denied";
    EXPECT_EQ(r.err, line + "\n");
    EXPECT_THAT(FilesUnder(dir / "out"), ElementsAre("a.wav", "z/c.wav"));
    // Lines come as inputs finish: in any order.
    std::map<std::string, JsonObject> byInput;
    for (auto& json : ManifestLines(TextOf(dir / "run.jsonl")))
        byInput[json.at("input").Text()] = json;
    // Two files and the folder itself. The folder stands as the failed input, and b.vox inside it,
    // which the run couldn't see, has no line.
    ASSERT_EQ(byInput.size(), 3u);
    const JsonObject& locked = byInput.at(dir / "tree/locked");
    // A folder that can't be read leads to no output file, so there is no name to give, unlike a
    // file that fails.
    EXPECT_TRUE(locked.at("output").IsNull());
    EXPECT_EQ(locked.at("status").Text(), "failed");
    EXPECT_EQ(locked.at("error").Text(), line);
    for (const char* input : {"tree/a.vox", "tree/z/c.vox"})
        EXPECT_EQ(byInput.at(dir / input).at("status").Text(), "converted") << input;
}

// ---------------------------------------------------------------- restarts

// A run stopped by a signal and started again with the same command ends
// with the outputs of a run never stopped. Deterministically stopped halfway:
// one job, and the input after the first tree a FIFO that gives some bytes
// and then waits.
TEST(Restart, AStoppedRunStartedAgainConvertsWhatIsMissingAndEndsAsARunNeverStopped) {
    ScratchDir dir;
    Put(dir / "t1/a.vox", kSpeech);
    Put(dir / "t1/sub/b.vox", Pattern(5000, 2));
    Put(dir / "t2/c.vox", Pattern(7000, 3));
    Put(dir / "t2/sub/d.vox", kSpeech);
    const std::string fifo = dir / "fifo.vox";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes streamed = Pattern(9000, 4);
    // The order of the inputs is what stops the run halfway: with one job, t1 is finished before
    // the FIFO is opened, and t2 waits behind it. Both runs into out use this same command.
    auto command = [&](const std::string& out) {
        return std::vector<std::string>{"decode",
                                        "-R",
                                        "-j",
                                        "1",
                                        "--skip-existing",
                                        "--manifest",
                                        dir / (out + ".jsonl"),
                                        "--out-dir",
                                        dir / out,
                                        dir / "t1",
                                        fifo,
                                        dir / "t2"};
    };
    // Feeds the FIFO whole, to a run that opens it.
    auto runFed = [&](const std::vector<std::string>& args) {
        // Opening a FIFO for writing blocks until a reader opens it, so the feeding needs its own
        // thread beside the run. The writer's close gives the run its end of input. A run that
        // never opened the FIFO would leave the join waiting.
        std::thread writer([&] { WriteAll(fifo, streamed); });
        const auto r = RunCliProcess(args);
        writer.join();
        return r;
    };

    // Opened for reading and writing, which on Linux doesn't wait for another party. As long as
    // this descriptor is open the run sees no end of input, so it blocks after the first bytes.
    const int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // Small enough for the pipe's buffer, so the write returns at once although nobody reads yet.
    // It is a third of the 9000 bytes of the full input.
    ASSERT_EQ(write(writer, streamed.data(), 3000), 3000);
    {
        CliProcess stopped(command("out"));
        // Waits up to ten seconds, 1000 times 10 ms, for the last output of t1. If it never comes,
        // the listing further down fails.
        for (int i = 0; i < 1000 && !fs::exists(dir / "out/sub/b.wav"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Time to read what the FIFO holds and wait for more.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stopped.Signal(SIGINT);
        const ProcessResult r = stopped.Wait();
        // The run must be seen to die of the signal itself, not to end with an exit code, so that
        // a calling shell can tell it was interrupted.
        EXPECT_EQ(r.Signal(), SIGINT) << r.err;
    }
    // Closed only after the run is gone: an earlier close would have ended the input and let the
    // run finish the FIFO from 3000 bytes. With the last descriptor closed, unread bytes are
    // dropped too, and the next run gets the 9000 alone.
    close(writer);
    // Neither a partial fifo.wav nor a temporary file may be left, and the interrupted input has
    // no line in the manifest.
    EXPECT_THAT(FilesUnder(dir / "out"), ElementsAre("a.wav", "sub/b.wav"));
    EXPECT_EQ(ManifestLines(TextOf(dir / "out.jsonl")).size(), 2u);

    const auto restarted = runFed(command("out"));
    EXPECT_EQ(restarted.ExitCode(), 0) << restarted.err;
    // The reference run goes to its own folder, without --skip-existing and without a manifest,
    // and reads the FIFO fed whole again.
    const auto plain = runFed(
        {"decode", "-R", "-j", "1", "--out-dir", dir / "plain", dir / "t1", fifo, dir / "t2"});
    ASSERT_EQ(plain.ExitCode(), 0) << plain.err;
    const auto names = FilesUnder(dir / "plain");
    EXPECT_THAT(names, ElementsAre("a.wav", "c.wav", "fifo.wav", "sub/b.wav", "sub/d.wav"));
    EXPECT_EQ(FilesUnder(dir / "out"), names) << "no temporary file";
    for (const auto& name : names)
        EXPECT_EQ(ReadAll(dir / ("out/" + name)), ReadAll(dir / ("plain/" + name))) << name;

    // The run started again appended its lines: each input converted once.
    std::map<std::string, std::vector<std::string>> fates;
    // Lines are collected in file order, so each list tells the input's story over both runs,
    // first fate first.
    for (const auto& line : ManifestLines(TextOf(dir / "out.jsonl")))
        fates[fs::path(line.at("input").Text()).filename()].push_back(line.at("status").Text());
    using Fates = std::vector<std::string>;
    // The files of t1 were converted by the first run and skipped by the second. The FIFO and the
    // files of t2 have a single entry, as the stopped run finished none of them.
    EXPECT_EQ(fates, (std::map<std::string, Fates>{{"a.vox", {"converted", "skipped"}},
                                                   {"b.vox", {"converted", "skipped"}},
                                                   {"c.vox", {"converted"}},
                                                   {"d.vox", {"converted"}},
                                                   {"fifo.vox", {"converted"}}}));
}

// An output older than its input is made again; one as new is left alone.
TEST(Restart, AnOutputOlderThanItsInputIsConvertedAgain) {
    ScratchDir dir;
    Put(dir / "new.vox", Pattern(3000, 1));
    Put(dir / "old.vox", Pattern(3000, 2));
    ASSERT_EQ(RunCli({"decode", dir / "new.vox", dir / "old.vox"}).status, 0);
    // Three marker bytes take the place of both real outputs. Whether they survive the next run
    // shows which file was converted again.
    WriteAll(dir / "new.wav", {1, 2, 3});
    WriteAll(dir / "old.wav", {1, 2, 3});
    // Dated one hour before its input explicitly, so the result doesn't hang on how finely the
    // file system records times.
    const auto past = fs::last_write_time(dir / "old.vox") - std::chrono::hours(1);
    fs::last_write_time(dir / "old.wav", past);
    const CliResult r = RunCli({"decode", "--skip-existing", dir / "new.vox", dir / "old.vox"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(dir / "new.wav"), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadAll(dir / "old.wav"), Converted(dir, "decode", dir / "old.vox"));
}

// A run of many small outputs in several folders killed outright (SIGKILL)
// at moments spread over its course, again and again: whatever it left is a
// part of what a run never stopped writes, each output whole, no temporary
// file beside them, and every output that its manifest line says converted
// is there, since the line is written only once the output is in place.
TEST(Restart, ARunKilledAtAnyMomentLeavesOnlyWholeOutputsAndTheirLines) {
    ScratchDir dir;
    constexpr int kInputs = 90;
    for (int i = 0; i < kInputs; ++i) {
        const std::string name =
            "calls/day" + std::to_string(i % 3) + "/call" + std::to_string(i) + ".vox";
        Put(dir / name, i % 2 == 0 ? kSpeech : Pattern(2000 + 53 * i, i));
    }
    auto command = [&](const std::string& out) {
        const std::string manifest = dir / (out + ".jsonl");
        return std::vector<std::string>{"decode",  "-q",         "-R",     "-j",
                                        "2",       "--manifest", manifest, "--out-dir",
                                        dir / out, dir / "calls"};
    };
    // Timed the second time, its inputs and the program read already, as in
    // the runs killed.
    auto runTime = std::chrono::steady_clock::duration{};
    for (const char* out : {"warm", "plain"}) {
        const auto begun = std::chrono::steady_clock::now();
        const auto plain = RunCliProcess(command(out));
        runTime = std::chrono::steady_clock::now() - begun;
        ASSERT_EQ(plain.ExitCode(), 0) << plain.err;
    }
    const std::vector<std::string> names = FilesUnder(dir / "plain");
    ASSERT_EQ(names.size(), std::size_t{kInputs});
    std::map<std::string, Bytes> expected;
    for (const auto& name : names)
        expected[name] = ReadAll(dir / ("plain/" + name));

    // Moments from the start to a little past the end of a run never
    // stopped, so that some kills find it making folders, some in the
    // middle of its outputs and some after its end.
    std::mt19937 random(24);
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(runTime * 1.1).count());
    for (int kill = 0; kill < 40; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::string out = "killed" + std::to_string(kill);
        {
            CliProcess run(command(out));
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            run.Signal(SIGKILL);
            run.Wait();
        }
        const std::vector<std::string> left =
            fs::exists(dir / out) ? FilesUnder(dir / out) : std::vector<std::string>{};
        for (const auto& name : left) {
            ASSERT_TRUE(expected.contains(name)) << name << ": not an output of the run";
            ASSERT_EQ(ReadAll(dir / (out + "/" + name)), expected.at(name)) << name;
        }
        // The last line may have been cut short by the kill.
        const std::string manifest =
            fs::exists(dir / (out + ".jsonl")) ? TextOf(dir / (out + ".jsonl")) : "";
        for (const auto& line : ManifestLines(manifest.substr(0, manifest.rfind('\n') + 1))) {
            ASSERT_EQ(line.at("status").Text(), "converted");
            const std::string output =
                fs::path(line.at("output").Text()).lexically_relative(dir / out);
            EXPECT_TRUE(std::find(left.begin(), left.end(), output) != left.end())
                << output << ": in the manifest, not on disk";
        }
    }
}

// ---------------------------------------------------------------- manifest

// One line per input, whatever its fate, parsed as a script reads it.
TEST(Manifest, SaysWhatBecameOfEachInputAndHowItWasRead) {
    ScratchDir dir;
    Put(dir / "speech.vox", kSpeech);
    Put(dir / "mulaw.vox", voice::MuLaw(voice::Voice(1.5)));
    Put(dir / "done.vox", Pattern(2000));
    Put(dir / "out/done.wav", Bytes{9});
    Put(dir / "prompt.wav", fixtures::Wave8Mono(Pattern(3001), 6000));
    const std::string manifest = dir / "run.jsonl";
    const CliResult decoded =
        RunCli({"decode", "-q", "--kind", "auto", "--skip-existing", "--manifest", manifest,
                "--out-dir", dir / "out", dir / "speech.vox", dir / "mulaw.vox", dir / "done.vox",
                dir / "missing.vox"});
    EXPECT_EQ(decoded.status, 1);
    const CliResult encoded = RunCli(
        {"encode", "--manifest", manifest, "-o", dir / "out/prompt.vox", dir / "prompt.wav"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;

    const auto byInput = LinesByFileName(TextOf(manifest));
    ASSERT_EQ(byInput.size(), 5u);
    struct Row {
        const char* input;
        const char* status;
        const char* kind; // the reading's, or nullptr for none
        bool hinted;      // a rate hint
        double rate;      // 0: none
        double sampleCount;
    };
    const Row rows[] = {
        {"speech.vox", "converted", "adpcm", true, 8000, 2.0 * static_cast<double>(kSpeech.size())},
        {"mulaw.vox", "converted", "mulaw", true, 8000, 12000},
        {"done.vox", "skipped", nullptr, false, 0, 0},
        {"missing.vox", "failed", nullptr, false, 0, 0},
        {"prompt.wav", "converted", nullptr, false, 6000, 3000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const JsonObject& line = byInput.at(row.input);
        EXPECT_EQ(line.at("status").Text(), row.status);
        EXPECT_FALSE(line.at("output").IsNull());
        if (std::string(row.status) == "failed")
            EXPECT_EQ(line.at("error").Text() + "\n", decoded.err);
        else
            EXPECT_TRUE(line.at("error").IsNull());
        const JsonValue& reading = line.at("reading");
        EXPECT_EQ(reading.IsNull(), row.kind == nullptr);
        if (row.kind) {
            EXPECT_EQ(reading["kind"].Text(), row.kind);
            // Order and arithmetic are ADPCM's alone.
            const bool adpcm = std::string(row.kind) == "adpcm";
            EXPECT_EQ(reading["order"].IsNull(), !adpcm);
            EXPECT_EQ(reading["arith"].IsNull(), !adpcm);
            if (adpcm) {
                EXPECT_EQ(reading["arith"].Text(), "reference");
            }
        }
        EXPECT_EQ(!line.at("rate_hint").IsNull(), row.hinted);
        for (const char* key : {"rate", "samples", "seconds"})
            EXPECT_EQ(line.at(key).IsNull(), row.rate == 0) << key;
        if (row.rate == 0) continue;
        EXPECT_EQ(line.at("rate").Number(), row.rate);
        EXPECT_EQ(line.at("samples").Number(), row.sampleCount);
        EXPECT_NEAR(line.at("seconds").Number(), row.sampleCount / row.rate, 0.001);
    }
    EXPECT_EQ(byInput.at("speech.vox").at("output").Text(), dir / "out/speech.wav");
}

// What a quiet run tells of each input: the warnings printed about it, in
// its line and still on standard error, and the rate hint as text.
TEST(Manifest, EachLineHoldsItsWarningsAndTheRateHintAsText) {
    ScratchDir dir;
    Put(dir / "speech.vox", kSpeech);
    Put(dir / "junk.txt", Pattern(5000));
    Put(dir / "silence.vox", Bytes(4000, 0x80));
    Put(dir / "done.vox", kSpeech);
    Put(dir / "out/done.wav", Bytes{9});
    const std::string manifest = dir / "run.jsonl";
    const CliResult r =
        RunCli({"convert", "-q", "-j", "1", "--to", "wav", "--skip-existing", "--manifest",
                manifest, "--out-dir", dir / "out", dir / "speech.vox", dir / "junk.txt",
                dir / "silence.vox", dir / "done.vox", dir / "missing.vox"});
    EXPECT_EQ(r.status, 1);
    const auto byInput = LinesByFileName(TextOf(manifest));
    ASSERT_EQ(byInput.size(), 5u);
    struct Row {
        const char* input;
        const char* status;
        const char* warning; // the one warning, or nullptr for none
        bool hinted;
    };
    const Row rows[] = {
        {"speech.vox", "converted", nullptr, true},
        {"junk.txt", "converted",
         "read as Dialogic ADPCM, high nibble first, reference arithmetic, by its first 1024 bytes "
         "(no reading of it is predictable)",
         false},
        {"silence.vox", "converted",
         "read as raw 8-bit PCM, by its first 1024 bytes (one repeated byte: silence)", false},
        {"done.vox", "skipped", nullptr, false},
        {"missing.vox", "failed", nullptr, false},
    };
    std::string err;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const JsonObject& line = byInput.at(row.input);
        EXPECT_EQ(line.at("status").Text(), row.status);
        const JsonArray& warnings = line.at("warnings").Array();
        ASSERT_EQ(warnings.size(), row.warning ? 1u : 0u);
        if (row.warning) {
            EXPECT_EQ(warnings[0].Text(), row.warning);
            err += "quendle-cli: " + (dir / row.input) + ": warning: " + row.warning + "\n";
        }
        const JsonValue& hint = line.at("rate_hint");
        EXPECT_EQ(!hint.IsNull(), row.hinted);
        if (row.hinted) {
            EXPECT_THAT(hint.Text(), testing::AnyOf("8000", "6000-or-wideband"));
        }
    }
    err += byInput.at("missing.vox").at("error").Text() + "\n";
    EXPECT_EQ(r.err, err);
}

// convert's lines: the reading of a VOX input, none for other audio, and
// the rate and samples of what it wrote.
TEST(Manifest, ConvertSaysHowAVoxInputWasReadAndWhatWasWritten) {
    ScratchDir dir;
    Put(dir / "tree/speech.vox", kSpeech);
    Put(dir / "tree/sub/prompt.wav", fixtures::Wave8Mono(Pattern(3000), 8000));
    // Inside the --out-dir that the run makes.
    const std::string manifest = dir / "out/run.jsonl";
    // Both inputs are at 8000 Hz and are written at 16000, so the sample counts below are twice
    // those of the inputs.
    const CliResult r = RunCli({"convert", "-q", "-R", "--to", "wav", "--rate", "16000",
                                "--manifest", manifest, "--out-dir", dir / "out", dir / "tree"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, JsonObject> byOutput;
    // Keyed by the output's path below the output folder, which also checks that the folder sub is
    // mirrored there.
    for (auto& line : ManifestLines(TextOf(manifest)))
        byOutput[fs::path(line.at("output").Text()).lexically_relative(dir / "out")] = line;
    ASSERT_EQ(byOutput.size(), 2u);
    const JsonObject& speech = byOutput.at("speech.wav");
    EXPECT_EQ(speech.at("reading")["kind"].Text(), "adpcm");
    // One factor of two for the two samples in each ADPCM byte, the other for the doubled rate.
    EXPECT_EQ(speech.at("samples").Number(), 2.0 * 2 * static_cast<double>(kSpeech.size()));
    const JsonObject& prompt = byOutput.at("sub/prompt.wav");
    EXPECT_TRUE(prompt.at("reading").IsNull());
    EXPECT_EQ(prompt.at("samples").Number(), 6000);
    for (const JsonObject* line : {&speech, &prompt}) {
        EXPECT_EQ(line->at("status").Text(), "converted");
        EXPECT_EQ(line->at("rate").Number(), 16000);
    }
}

TEST(Manifest, OnStandardOutputItIsAllThatGoesThere) {
    ScratchDir dir;
    Put(dir / "a.vox", Pattern(3000));
    const auto r = RunCliProcess({"decode", "--manifest", "-", "--out-dir", dir / "out",
                                  dir / "a.vox", dir / "missing.vox"});
    EXPECT_EQ(r.ExitCode(), 1);
    // The failure goes to standard error alone, with nothing about the file that was converted.
    EXPECT_EQ(r.err, "quendle-cli: " + (dir / "missing.vox") + ": File not found\n");
    // Each line of standard output has to parse as JSON, so a stray message among them would break
    // the test.
    const auto lines = ManifestLines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        EXPECT_EQ(line.at("status").Text(),
                  line.at("input").Text() == dir / "a.vox" ? "converted" : "failed");
}

// ------------------------------------------------------------------ strict

// Junk in an archive: read as asked by default, a failure under --strict,
// with nothing written.
TEST(Strict, JunkFailsInsteadOfBeingConverted) {
    Bytes wave = fixtures::Wave8Mono(Pattern(100));
    // Drops the 100 sample bytes at the end and leaves the header, a WAVE file with nothing to
    // encode.
    Bytes cut = wave;
    cut.resize(cut.size() - 100);
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Bytes input;
        // A text that begins with a parenthesis is the tail of the common message above and is
        // joined to it further down; any other is the whole reason.
        const char* reason;
    };
    const char* const unreadable =
        "Input file is not a dialogic kind VOX: the analysis cannot tell what it holds ";
    // The third noise row gives the reading in full, and --strict must refuse it all the same:
    // settings that leave nothing open don't switch off that check.
    const Row rows[] = {
        {"noise", {"decode"}, Pattern(20000), "(no reading of it is predictable)"},
        {"nothing", {"decode"}, Bytes{}, "(empty)"},
        {"silence",
         {"decode", "--kind", "auto"},
         Bytes(5000, 0x80),
         "(one repeated byte: silence)"},
        {"noise, read in full as given",
         {"decode", "--kind", "adpcm", "--order", "high", "--arith", "reference"},
         Pattern(20000, 5),
         "(no reading of it is predictable)"},
        {"a WAVE file",
         {"decode", "--kind", "pcm"},
         wave,
         "Input file is not a dialogic kind VOX: a RIFF WAVE file (encode converts WAVE files)"},
        {"a WAVE file with no sample", {"encode"}, cut, "no data"},
        {"noise to convert",
         {"convert", "--to", "wav"},
         Pattern(20000),
         "(no reading of it is predictable)"},
        {"nothing to convert", {"convert", "--to", "vox-pcm"}, Bytes{}, "(empty)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        WriteAll(dir / "in", row.input);
        // The two runs of a row differ in --strict alone, so the flag must account for the
        // difference in result. With -q, notes and warnings stay out of the error text compared
        // below.
        auto run = [&](bool strict) {
            std::vector<std::string> args = row.args;
            args.insert(args.end(), {"-q", "-o", dir / "out"});
            if (strict) args.push_back("--strict");
            args.push_back(dir / "in");
            return RunCli(args);
        };
        // Without the flag even an empty input succeeds and leaves an output file.
        const CliResult lenient = run(false);
        EXPECT_EQ(lenient.status, 0) << lenient.err;
        EXPECT_TRUE(fs::exists(dir / "out"));
        // Taken away so that an output found after the strict run could only be its own.
        fs::remove(dir / "out");
        const CliResult strict = run(true);
        EXPECT_EQ(strict.status, 1);
        const std::string reason = std::string(row.reason).starts_with("(")
                                       ? unreadable + std::string(row.reason)
                                       : row.reason;
        EXPECT_EQ(strict.err, "quendle-cli: " + (dir / "in") + ": " + reason + "\n");
        // The input is all that is left, so the refusal leaves neither an output nor a temporary
        // file behind.
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
    }
}

// The analysis, the largest cost of a small file, runs only where something
// is left to it or checked by it: a reading given in full is neither.
TEST(Analysis, ARunOfAReadingGivenInFullNeverAnalyses) {
    ScratchDir dir;
    // Mu-law data read as PCM in every row, so an analysis that runs has something to object to
    // and gives itself away by its warning.
    Put(dir / "mulaw.vox", voice::MuLaw(voice::Voice(1.5)));
    struct Row {
        std::vector<std::string> reading;
        bool analysed;
    };
    // Any setting omitted, or given as auto, is left to the analysis. Only the last row fixes all
    // three, even though order and arithmetic don't bear on PCM.
    const Row rows[] = {
        {{"--kind", "pcm"}, true},
        {{"--kind", "pcm", "--order", "high"}, true},
        {{"--kind", "pcm", "--order", "high", "--arith", "auto"}, true},
        {{"--kind", "pcm", "--order", "high", "--arith", "reference"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.reading));
        std::vector<std::string> args{"decode", "-o", dir / "out.wav", "--manifest",
                                      dir / "run.jsonl"};
        args.insert(args.end(), row.reading.begin(), row.reading.end());
        args.push_back(dir / "mulaw.vox");
        // Runs append to a manifest, so the file of the row before has to go for the count of one
        // line to hold. On the first pass there is nothing to remove, which is no error.
        fs::remove(dir / "run.jsonl");
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // What only the analysis knows: the kind the file holds, the rate hint.
        EXPECT_EQ(r.err.find("would fit") != std::string::npos, row.analysed) << r.err;
        const auto lines = ManifestLines(TextOf(dir / "run.jsonl"));
        ASSERT_EQ(lines.size(), 1u);
        // The rate hint comes from the analysis, so without one it must be null, though the
        // conversion itself succeeds.
        EXPECT_EQ(!lines[0].at("rate_hint").IsNull(), row.analysed);
    }
}

// --------------------------------------------------------------- terminal

TEST(Terminal, ARunOfManyFilesEndsWithASummaryUnlessQuiet) {
    ScratchDir dir;
    Put(dir / "a.vox", Pattern(3000, 1));
    Put(dir / "b.vox", Pattern(3000, 2));
    // Newer than b.vox, so the first run skips that input, and each of the three counts in the
    // summary comes to one.
    Put(dir / "b.wav", Bytes{1});
    // Calls the converters in process with string streams and the terminal flag set, so the
    // terminal's messages can be read without a terminal.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "quendle-cli");
        std::vector<const char*> argv;
        // The pointers refer to the strings in args, which must not change from here on; that is
        // why the program's name is inserted first.
        for (const auto& a : args)
            argv.push_back(a.c_str());
        std::ostringstream out, err;
        const int status =
            cli::RunConverters(static_cast<int>(argv.size()), argv.data(), {out, err, true});
        return std::make_pair(status, err.str());
    };
    const auto [status, err] =
        run({"decode", "--skip-existing", dir / "a.vox", dir / "b.vox", dir / "missing.vox"});
    EXPECT_EQ(status, 1);
    // The line break in front requires other output before the summary, here the message on the
    // missing file, and the end anchor requires that nothing follows. The time varies, so only its
    // form with one decimal is checked.
    EXPECT_TRUE(std::regex_search(
        err, std::regex("\nquendle-cli: 1 converted, 1 skipped, 1 failed in [0-9]+\\.[0-9] s\n$")))
        << err;
    // Quiet drops the summary but not the failure.
    EXPECT_EQ(run({"decode", "-q", dir / "a.vox", dir / "missing.vox"}).second,
              "quendle-cli: " + (dir / "missing.vox") + ": File not found\n");
    // A single file that succeeds says nothing at all, even on a terminal.
    EXPECT_EQ(run({"decode", dir / "a.vox"}).second, "");
}

} // namespace
