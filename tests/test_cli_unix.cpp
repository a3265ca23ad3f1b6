// quendle-cli among other Unix tools: special files as outputs, signals,
// limits, and runs whose files are in conflict. Most of it runs the real
// program as a process of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>

#include "cli_runner.h"
#include "process.h"
#include "testutil.h"
#include "wave_fixtures.h"

namespace {

using namespace testutil;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// The file type bits alone, or 0 when the name does not exist. lstat does not follow a symbolic
// link, so a special file that had been replaced by a link would be noticed.
mode_t KindOf(const std::string& name) {
    struct stat st {};
    return lstat(name.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

std::string AsText(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The WAVE file that decode writes into a regular file: what any other
// output must receive byte for byte.
Bytes DecodedToFile(const ScratchDir& dir, const std::string& vox) {
    const std::string name = dir / "reference.wav";
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that gives one back.
    EXPECT_EQ(RunCli({"decode", "-o", name, vox}).status, 0);
    Bytes wave = ReadAll(name);
    // Removed again, so that tests which list the folder see only what the tool left there.
    std::filesystem::remove(name);
    return wave;
}

// Names relative to the scratch folder, written with {} for the folder.
std::string InDir(const ScratchDir& dir, std::string text) {
    // The base ends in a slash, so {} is written directly before a name: with the folder /tmp/s,
    // "{}out/a.wav" becomes "/tmp/s/out/a.wav". Each search starts again from the front, so the
    // folder's own name must not contain {}, or the loop would not end.
    const std::string base = dir.path().string() + "/";
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
        text.replace(at, 2, base);
    return text;
}

// Asks up to 1000 times with 10 ms between, so it gives up after about ten seconds. A false result
// means that the condition never came true, which callers turn into a failure instead of a hang.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// ------------------------------------------------------------ special outputs

TEST(SpecialOutput, DevNullStaysADevice) {
    ScratchDir dir;
    WriteAll(dir / "x.vox", Pattern(3000));
    WriteAll(dir / "x.wav", fixtures::Wave8Mono(Pattern(3000)));
    for (const char* command : {"decode", "encode"}) {
        const auto r =
            RunCliProcess({command, "-o", "/dev/null",
                           dir / (std::string(command) == "decode" ? "x.vox" : "x.wav")});
        EXPECT_EQ(r.ExitCode(), 0) << command << r.err;
        // An output that is written under a temporary name and then renamed would put a regular
        // file in the place of the device.
        EXPECT_EQ(KindOf("/dev/null"), static_cast<mode_t>(S_IFCHR)) << command;
    }
}

TEST(SpecialOutput, DevStdoutReachesThePipeWithTheTrueHeader) {
    ScratchDir dir;
    WriteAll(dir / "x.vox", Pattern(5001));
    // A pipe cannot be rewound to correct the header afterwards, so the sizes in it have to be
    // right when it is first written. The 5001 bytes give 10002 samples.
    const auto r = RunCliProcess({"decode", "-o", "/dev/stdout", dir / "x.vox"});
    EXPECT_EQ(r.ExitCode(), 0) << r.err;
    EXPECT_EQ(r.out, AsText(DecodedToFile(dir, dir / "x.vox")));
    EXPECT_EQ(r.err, "");
}

TEST(SpecialOutput, AFifoIsWrittenIntoAndStaysAFifo) {
    ScratchDir dir;
    WriteAll(dir / "x.vox", Pattern(70000));
    ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    Bytes received;
    // The reader needs its own thread, because opening a FIFO for writing waits until someone
    // reads. The 140044 bytes of output are also more than a pipe holds by default on Linux, so
    // they must be drained while the tool is still writing.
    std::thread reader([&] { received = ReadAll(dir / "fifo.wav"); });
    const auto r = RunCliProcess({"decode", "-o", dir / "fifo.wav", dir / "x.vox"});
    // received belongs to the reader thread until it is joined, so it is not looked at before
    // this.
    reader.join();
    EXPECT_EQ(r.ExitCode(), 0) << r.err;
    EXPECT_EQ(received, DecodedToFile(dir, dir / "x.vox"));
    EXPECT_EQ(KindOf(dir / "fifo.wav"), static_cast<mode_t>(S_IFIFO));
    // The FIFO is written directly: no temporary file was made beside it and left behind.
    EXPECT_THAT(dir.Names(), UnorderedElementsAre("fifo.wav", "x.vox"));
}

TEST(SpecialOutput, AFolderOrSocketIsRefusedClearly) {
    ScratchDir dir;
    WriteAll(dir / "x.vox", Pattern(100));
    std::filesystem::create_directory(dir / "folder.wav");
    const std::string socketName = dir / "socket.wav";
    // The object keeps the socket in place for the whole test, so the name is taken when the tool
    // tries to write there.
    const testutil::BoundSocket sock(socketName);

    const auto folder = RunCli({"decode", "-o", dir / "folder.wav", dir / "x.vox"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "quendle-cli: " + (dir / "x.vox") + ": cannot write " +
                              (dir / "folder.wav") + ": Invalid filename (a folder)\n");
    const auto socketRun = RunCli({"decode", "-o", socketName, dir / "x.vox"});
    EXPECT_EQ(socketRun.status, 1);
    EXPECT_THAT(socketRun.err, HasSubstr(": cannot write " + socketName + ": "));
    EXPECT_THAT(socketRun.err, HasSubstr("(a socket)"));
    // Being refused is not enough; both must still be what they were before the runs.
    EXPECT_EQ(KindOf(dir / "folder.wav"), static_cast<mode_t>(S_IFDIR));
    EXPECT_EQ(KindOf(socketName), static_cast<mode_t>(S_IFSOCK));
}

// ------------------------------------------------------- standard streams

// A command run with "-" for its input or output, against the same command
// on named files: the bytes must be the same.
struct StreamRow {
    const char* name;
    std::vector<std::string> args;          // {} stands for the scratch folder
    const char* stdinFrom;                  // a file of the folder piped in, or nullptr
    const char* resultIn;                   // where the result is: nullptr for standard output
    std::vector<std::string> referenceArgs; // the same conversion on named files
};

class Streams : public ::testing::TestWithParam<StreamRow> {};

// Runs the row's command as a process, then the reference command inside the test program, and
// compares the two results. The reference has no extension in its name, so the same name serves
// WAVE and VOX output.
TEST_P(Streams, GiveTheSameBytesAsNamedFiles) {
    const StreamRow& row = GetParam();
    ScratchDir dir;
    WriteAll(dir / "speech.vox", Pattern(30001, 7));
    Bytes smooth(20000);
    for (std::size_t i = 0; i < smooth.size(); ++i)
        smooth[i] = static_cast<std::uint8_t>(128 + 40 * std::sin(static_cast<double>(i) / 9));
    WriteAll(dir / "smooth.vox", smooth);
    WriteAll(dir / "prompt.wav", fixtures::Wave(fixtures::Format(1, 2, 8000, 16), Pattern(40000)));

    // Works on a copy, so the shared row keeps its {}. An argument without {}, such as "-", passes
    // through unchanged.
    auto expand = [&](std::vector<std::string> args) {
        for (auto& a : args)
            a = InDir(dir, a);
        return args;
    };
    ProcessOptions options;
    if (row.stdinFrom) {
        const Bytes input = ReadAll(dir / row.stdinFrom);
        options.input = std::string(input.begin(), input.end());
    }
    const auto r = RunCliProcess(expand(row.args), options);
    EXPECT_EQ(r.ExitCode(), 0) << r.err;
    // Where the row names no result file, the standard output of the process is the result.
    const std::string got = row.resultIn ? AsText(ReadAll(dir / row.resultIn)) : r.out;

    const auto reference = RunCli(expand(row.referenceArgs));
    // Stops here on failure, since there would be no reference to compare with.
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(got, AsText(ReadAll(dir / "reference")));
    // Standard error must stay empty, which is why the auto row has -q: without it, auto reports
    // the kind it found.
    EXPECT_EQ(r.err, "");
}

// "decode -" without -o writes to standard output, and with -o a stream can feed a file or a file
// a stream. The last row shows that "-" after "--" still means standard input and not a file of
// that name.
INSTANTIATE_TEST_SUITE_P(
    Pipes, Streams,
    ::testing::Values(StreamRow{"DecodeInToOut",
                                {"decode", "-"},
                                "speech.vox",
                                nullptr,
                                {"decode", "-o", "{}reference", "{}speech.vox"}},
                      StreamRow{"DecodeInToFile",
                                {"decode", "-o", "{}out.wav", "-"},
                                "speech.vox",
                                "out.wav",
                                {"decode", "-o", "{}reference", "{}speech.vox"}},
                      StreamRow{"DecodeFileToOut",
                                {"decode", "-o", "-", "{}speech.vox"},
                                nullptr,
                                nullptr,
                                {"decode", "-o", "{}reference", "{}speech.vox"}},
                      StreamRow{"DecodeSixteenBits",
                                {"decode", "--bits", "16", "-"},
                                "speech.vox",
                                nullptr,
                                {"decode", "--bits", "16", "-o", "{}reference", "{}speech.vox"}},
                      StreamRow{"DecodeAutoOnAStream",
                                {"decode", "-q", "--kind", "auto", "-"},
                                "smooth.vox",
                                nullptr,
                                {"decode", "--kind", "auto", "-o", "{}reference", "{}smooth.vox"}},
                      StreamRow{"EncodeInToOut",
                                {"encode", "-"},
                                "prompt.wav",
                                nullptr,
                                {"encode", "-o", "{}reference", "{}prompt.wav"}},
                      StreamRow{"EncodeFileToOut",
                                {"encode", "-o", "-", "{}prompt.wav"},
                                nullptr,
                                nullptr,
                                {"encode", "-o", "{}reference", "{}prompt.wav"}},
                      StreamRow{"EndOfOptions",
                                {"decode", "-o", "-", "--", "-"},
                                "speech.vox",
                                nullptr,
                                {"decode", "-o", "{}reference", "{}speech.vox"}}),
    [](const ::testing::TestParamInfo<StreamRow>& row) { return row.param.name; });

// A named pipe, as process substitution gives (encode <(...)): the WAVE file
// is navigated without seeking.
TEST(Streams, ANamedPipeIsReadAsAFileIs) {
    ScratchDir dir;
    WriteAll(dir / "prompt.wav", fixtures::Wave(fixtures::Format(1, 1, 8000, 16), Pattern(30000)));
    ASSERT_EQ(RunCli({"encode", "-o", dir / "reference.vox", dir / "prompt.wav"}).status, 0);
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    // Opening the pipe for writing waits until the tool opens it for reading, so the writer cannot
    // run in the same thread that starts the tool.
    std::thread writer([&] { WriteAll(dir / "pipe.wav", ReadAll(dir / "prompt.wav")); });
    const auto r = RunCliProcess({"encode", "-o", dir / "out.vox", dir / "pipe.wav"});
    writer.join();
    EXPECT_EQ(r.ExitCode(), 0) << r.err;
    // The header and chunks were read strictly forwards, yet the result must equal that of the
    // regular file, where seeking is possible.
    EXPECT_EQ(ReadAll(dir / "out.vox"), ReadAll(dir / "reference.vox"));
}

TEST(Streams, DetectReadsStandardInputAsItReadsAFile) {
    ScratchDir dir;
    Bytes vox(8000, 0x77); // a leading run, skipped, then the codes
    const Bytes codes = Pattern(20000);
    vox.insert(vox.end(), codes.begin(), codes.end());
    WriteAll(dir / "x.vox", vox);
    const auto named = RunCli({"detect", "--json", dir / "x.vox"});
    ProcessOptions options;
    options.input = AsText(vox);
    const auto r = RunCliProcess({"detect", "--json", "-"}, options);
    EXPECT_EQ(r.ExitCode(), 0) << r.err;
    std::string want = named.out;
    // The report names its input, so the two can match only after the file's name is exchanged for
    // the words used for a stream. The rest, measurements included, must be the same to the last
    // character.
    want.replace(want.find(dir / "x.vox"), (dir / "x.vox").size(), "standard input");
    EXPECT_EQ(r.out, want);
}

// A stream larger than memory holds goes into a temporary file under
// TMPDIR: one that cannot be made or written fails naming that folder, not
// standard input, which was read well.
TEST(Streams, ATemporaryFileThatFailsNamesItsFolder) {
    struct Row {
        const char* name;
        const char* temporaryFolder; // with the scratch folder as {}
        std::optional<rlim_t> limitBytes;
        const char* reason;
    };
    const Row rows[] = {
        {"a folder that is missing", "{}missing", std::nullopt, "File not found"},
        {"past the file size limit", "{}", 1 << 20, "Disk full (file too large)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        std::string folder = InDir(dir, row.temporaryFolder);
        if (folder.ends_with('/')) folder.pop_back();
        ProcessOptions options;
        options.input = AsText(Pattern(9 << 20));
        options.temporaryFolder = folder;
        options.fileSizeLimit = row.limitBytes;
        // decode holds the stream's bytes, convert the samples it makes.
        for (std::vector<std::string> args : {std::vector<std::string>{"decode"},
                                              std::vector<std::string>{"convert", "--to", "wav"}}) {
            SCOPED_TRACE(args[0]);
            args.insert(args.end(), {"-q", "-o", "-", "-"});
            const auto r = RunCliProcess(args, options);
            EXPECT_EQ(r.ExitCode(), 1) << "signal " << r.Signal();
            EXPECT_EQ(r.out, "");
            // After the warning that noise gets.
            EXPECT_THAT(r.err, ::testing::EndsWith("quendle-cli: standard input: cannot write " +
                                                   folder + ": " + row.reason + "\n"));
        }
    }
}

TEST(Streams, StandardOutputCarriesOnlyTheOutput) {
    ScratchDir dir;
    const auto r = RunCliProcess({"decode", "-o", "-", dir / "missing.vox"});
    EXPECT_EQ(r.ExitCode(), 1);
    // The input fails before anything is written, so a program further down the pipe gets no stray
    // header.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quendle-cli: " + (dir / "missing.vox") + ": File not found\n");
}

TEST(Streams, StandardInputIsNotAlsoTheOutput) {
    ScratchDir dir;
    WriteAll(dir / "x.wav", Pattern(3000));
    ProcessOptions options;
    // The same file is opened as standard input and named as the output. The stream carries no
    // name to compare, so the tool has to recognise the file itself, and it must do so before the
    // output is opened for writing, or the input would be emptied.
    options.inputFile = dir / "x.wav";
    // With the kind given as pcm any bytes are acceptable, so the only reason left to refuse is
    // the shared file.
    const auto r = RunCliProcess({"decode", "--kind", "pcm", "-o", dir / "x.wav", "-"}, options);
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(r.err,
              "quendle-cli: standard input: I/O error 32 (input and output are the same file)\n");
    EXPECT_EQ(ReadAll(dir / "x.wav"), Pattern(3000));
}

TEST(Streams, StandardInputIsReadOnceAndHasNoNameForAFolder) {
    ScratchDir dir;
    // The second "-" would find the stream already used up, and with --out-dir there is no input
    // name to build an output name from. Both are wrong usage, so the status is 2 and nothing is
    // converted.
    for (const auto& args : {std::vector<std::string>{"decode", "-", "-"},
                             std::vector<std::string>{"decode", "--out-dir", dir.path(), "-"}}) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    }
}

// ------------------------------------------------------------------- signals

// A batch, one file after another, whose third input is a FIFO that gets
// some bytes and then waits: the run is surely in the middle of that file
// when the signal comes, and has not begun the fourth.
class StoppedBatch : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // The first letter of the name goes into the pattern, so the files have different contents
        // and an output written under the wrong name would not pass.
        for (const char* name : {"a.vox", "b.vox", "c.vox"})
            WriteAll(dir / name, Pattern(100000, name[0]));
        ASSERT_EQ(mkfifo((dir / "fifo.vox").c_str(), 0600), 0);
        std::filesystem::create_directory(dir / "out");
    }
    ScratchDir dir;
};

TEST_P(StoppedBatch, KeepsFinishedOutputsDropsTheOneInProgressAndEndsByTheSignal) {
    const int signal = GetParam();
    // One job makes the order certain: a and b are finished before the FIFO is converted, and c
    // comes after it.
    CliProcess process({"decode", "-j", "1", "--out-dir", dir / "out", dir / "a.vox", dir / "b.vox",
                        dir / "fifo.vox", dir / "c.vox"});
    // This open waits until the tool has the FIFO open for reading. It must be kept open until the
    // process has ended, because closing it would end the input and let the tool finish the file.
    const int writer = open((dir / "fifo.vox").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const Bytes some = Pattern(10000);
    // 10000 bytes fit into the pipe, so the write does not wait for the tool to read them.
    ASSERT_EQ(write(writer, some.data(), some.size()), static_cast<ssize_t>(some.size()));
    ASSERT_TRUE(WaitFor([&] {
        return std::filesystem::exists(dir / "out/a.wav") &&
               std::filesystem::exists(dir / "out/b.wav");
    }));
    // Time to read what the FIFO holds and wait for more.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    process.Signal(signal);
    const ProcessResult r = process.Wait();
    close(writer);

    // The process must die by the signal itself, not exit with a number, so that a calling shell
    // knows it was interrupted.
    EXPECT_EQ(r.Signal(), signal) << r.err; // what a shell reports as 128 + signal
    EXPECT_EQ(r.err, "");
    std::vector<std::string> outputs;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
        outputs.push_back(entry.path().filename().string());
    // The folder is listed as it stands, so a partial fifo.wav, a temporary file or a c.wav would
    // each fail the test.
    EXPECT_THAT(outputs, UnorderedElementsAre("a.wav", "b.wav"));
    // An output that exists could still be cut short, so each one is compared with a complete
    // conversion of its input.
    for (const char* name : {"a", "b"})
        EXPECT_EQ(ReadAll(dir / ("out/" + std::string(name) + ".wav")),
                  DecodedToFile(dir, dir / (std::string(name) + ".vox")))
            << name;
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBatch, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// Four workers, each at last in the middle of a FIFO that got some bytes and
// waits for more, files finished by then, and one never begun: a signal
// stops them all.
TEST(StoppedJobs, EveryWorkerStopsFinishedOutputsStayAndNoTemporaryFileIsLeft) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "out");
    std::vector<std::string> args{"decode", "-j", "4", "--out-dir", dir / "out"};
    std::vector<int> writers;
    // The order decides who is stuck where. Four workers start on fifo1, a, fifo2 and b; the two
    // that get free take c, fifo3 and fifo4 between them. Then all four wait on a FIFO, and d is
    // never begun.
    const std::vector<std::string> names{"fifo1", "a", "fifo2", "b", "c", "fifo3", "fifo4", "d"};
    for (const auto& name : names) {
        const std::string file = dir / (name + ".vox");
        args.push_back(file);
        // rfind with position 0 looks only at the front of the name, so this asks whether it
        // starts with "fifo".
        if (name.rfind("fifo", 0) != 0) {
            WriteAll(file, Pattern(300000, name[0]));
            continue;
        }
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        // Open for reading too, so that neither end waits for the other.
        writers.push_back(open(file.c_str(), O_RDWR));
        ASSERT_GE(writers.back(), 0);
        // Written before the tool starts. The bytes stay in the pipe because this descriptor keeps
        // it open, and the missing end of file makes each worker wait after reading them.
        const Bytes some = Pattern(10000);
        ASSERT_EQ(write(writers.back(), some.data(), some.size()),
                  static_cast<ssize_t>(some.size()));
    }
    CliProcess process(args);
    ASSERT_TRUE(WaitFor([&] {
        return std::filesystem::exists(dir / "out/a.wav") &&
               std::filesystem::exists(dir / "out/b.wav") &&
               std::filesystem::exists(dir / "out/c.wav");
    }));
    // Time for the last workers to reach their FIFOs and wait there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process.Signal(SIGTERM);
    const ProcessResult r = process.Wait();
    for (const int writer : writers)
        close(writer);

    EXPECT_EQ(r.Signal(), SIGTERM) << r.err;
    EXPECT_EQ(r.err, "");
    // Nothing from the four FIFOs, no d.wav and no temporary file: four workers were stopped in
    // the middle of a file, and each had to clear up its own.
    EXPECT_THAT(ScratchDir::NamesIn(dir / "out"), ElementsAre("a.wav", "b.wav", "c.wav"));
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadAll(dir / ("out/" + std::string(name) + ".wav")),
                  DecodedToFile(dir, dir / (std::string(name) + ".vox")))
            << name;
}

// Not a batch: detect waits in a read from a FIFO that got some bytes, and a
// signal ends it as it ends a batch, with nothing on standard error.
TEST(StoppedRun, ACommandWaitingOnAFifoEndsByTheSignal) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.vox").c_str(), 0600), 0);
    // Opened for both directions, so that this call returns although no reader has started yet. It
    // also keeps the input from ending while detect waits.
    const int writer = open((dir / "fifo.vox").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const Bytes some = Pattern(10000);
    ASSERT_EQ(write(writer, some.data(), some.size()), static_cast<ssize_t>(some.size()));
    CliProcess process({"detect", dir / "fifo.vox"});
    // There is no output to watch for here, so a fixed pause gives the process time to start, read
    // what is there and block.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process.Signal(SIGTERM);
    const ProcessResult r = process.Wait();
    close(writer);
    EXPECT_EQ(r.Signal(), SIGTERM) << r.err;
    EXPECT_EQ(r.err, "");
    // No verdict may be given on the part that was read.
    EXPECT_EQ(r.out, "");
}

// A signal ignored when the program began (nohup, a shell's background job)
// stays ignored: it neither stops the run nor ends the process.
TEST(StoppedRun, ASignalIgnoredWhenTheRunBeganStaysIgnored) {
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ScratchDir dir;
        ASSERT_EQ(mkfifo((dir / "fifo.vox").c_str(), 0600), 0);
        const int writer = open((dir / "fifo.vox").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const Bytes some = Pattern(10000);
        ASSERT_EQ(write(writer, some.data(), some.size()), static_cast<ssize_t>(some.size()));
        ProcessOptions options;
        options.ignoredSignals = {signal};
        CliProcess process({"detect", dir / "fifo.vox"}, options);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        process.Signal(signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close(writer);
        const ProcessResult r = process.Wait();
        EXPECT_EQ(r.ExitCode(), 0) << "signal " << r.Signal() << ": " << r.err;
        EXPECT_THAT(r.out, testing::StartsWith(dir / "fifo.vox" + ": "));
    }
}

TEST(StoppedRun, ReturnsTheSignalsStatus) {
    ScratchDir dir;
    WriteAll(dir / "a.vox", Pattern(1000));
    ASSERT_EQ(mkfifo((dir / "fifo.vox").c_str(), 0600), 0);
    // The tool runs inside the test program here, so the signal is aimed at this thread. Sent to
    // the whole process, it could be delivered to the helper thread and leave the read in this one
    // undisturbed.
    const pthread_t runner = pthread_self();
    int writer = -1;
    std::thread stopper([&] {
        // Waits until RunCli has the FIFO open. The signal below therefore cannot come before the
        // tool has reached its second input, and a.wav must be in place as well.
        writer = open((dir / "fifo.vox").c_str(), O_WRONLY);
        WaitFor([&] { return std::filesystem::exists(dir / "a.wav"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(runner, SIGTERM);
    });
    const auto r = RunCli({"decode", dir / "a.vox", dir / "fifo.vox"});
    stopper.join();
    // Only now: a FIFO that ends is read to its end before a signal is seen.
    close(writer);
    // Called as a function, the tool returns 128 + 15 and leaves its caller alive, where the
    // process in the tests above dies by the signal.
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_THAT(dir.Names(), UnorderedElementsAre("a.vox", "a.wav", "fifo.vox"));
}

// The limit is set for the child process only. Beyond it the system sends SIGXFSZ, which ends a
// program that does not ignore or handle it; when it is ignored, the write fails with an error
// that can be reported.
ProcessOptions FileSizeLimited(rlim_t byteCount) {
    ProcessOptions options;
    options.fileSizeLimit = byteCount;
    return options;
}

// A write past the limit fails as a full disk would, and loses nothing: an
// output keeps the file it replaces, and a manifest line that would cross
// the limit is taken back, so that the line a restarted run appends starts a
// line of its own.
TEST(FileSizeLimit, AWritePastItIsReportedNotKilled) {
    const std::string oldLines(3000, 'x');
    struct Row {
        const char* name;
        std::vector<std::string> args; // with the folder as {}
        rlim_t limitBytes;
        std::string wantErr; // with the folder as {}
        std::string kept;    // a file that must hold what it held before
        Bytes keptBytes;
        const char* standardOutput = nullptr; // a file in the folder, else a pipe
    };
    const Row rows[] = {
        {"an output",
         {"decode", "{}x.vox"},
         50000, // x.vox decodes to 80044 bytes
         "quendle-cli: {}x.vox: cannot write {}x.wav: Disk full (file too large)\n",
         "x.wav",
         {7, 7}},
        {"a manifest line",
         {"decode", "--manifest", "{}run.jsonl", "-o", "{}small.wav", "{}small.vox"},
         oldLines.size() + 100, // the line is longer; small.wav is not
         "quendle-cli: {}run.jsonl: cannot write the manifest: Disk full (file too large); the run "
         "stops here\n",
         "run.jsonl",
         Bytes(oldLines.begin(), oldLines.end())},
        // What detect prints is its result: one it could not print fails,
        // and the run stops there.
        {"detect's lines",
         {"detect", "{}x.vox", "{}small.vox"},
         50, // less than x.vox's line
         "quendle-cli: {}x.vox: cannot write standard output: Disk full (file too large)\n",
         "x.wav",
         {7, 7},
         "detected.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        WriteAll(dir / "x.vox", Pattern(40000));
        WriteAll(dir / "small.vox", Pattern(100));
        WriteAll(dir / "x.wav", {7, 7});
        WriteAll(dir / "run.jsonl", Bytes(oldLines.begin(), oldLines.end()));
        std::vector<std::string> args;
        for (const std::string& arg : row.args)
            args.push_back(InDir(dir, arg));
        ProcessOptions options = FileSizeLimited(row.limitBytes);
        if (row.standardOutput) options.outputFile = dir / row.standardOutput;
        const auto r = RunCliProcess(args, options);
        EXPECT_EQ(r.ExitCode(), 1) << "signal " << r.Signal();
        EXPECT_EQ(r.err, InDir(dir, row.wantErr));
        EXPECT_EQ(ReadAll(dir / row.kept), row.keptBytes);
        EXPECT_THAT(dir.Names(), ::testing::IsSupersetOf({"x.vox", "x.wav", "run.jsonl"}));
        EXPECT_THAT(dir.Names(), ::testing::Each(::testing::Not(::testing::StartsWith("."))));
    }
}

// --------------------------------------------------------- runs in conflict

struct ConflictRow {
    const char* name;
    std::vector<std::string> args; // names relative to the scratch folder
    // Compared as a whole, so no other message may appear beside the one for the refused input.
    std::string wantErr;           // likewise, with the folder as {}
    std::vector<std::string> wantOutputs;
};

class Conflicts : public ::testing::TestWithParam<ConflictRow> {};

// Each row has two inputs that get in each other's way. The earlier one is converted, the later
// one is refused, and both originals must keep their bytes.
TEST_P(Conflicts, TheLaterInputFailsNamingBothAndNothingIsLost) {
    const ConflictRow& row = GetParam();
    ScratchDir dir;
    std::filesystem::create_directories(dir / "d1");
    std::filesystem::create_directories(dir / "d2");
    std::filesystem::create_directories(dir / "out");
    // Different patterns, so that one file overwritten by the other would be noticed.
    const Bytes first = Pattern(2000, 1), second = Pattern(2000, 2);
    WriteAll(dir / "d1/a.vox", first);
    WriteAll(dir / "d2/a.vox", second);
    WriteAll(dir / "link.vox", Pattern(300));
    // The output of link.vox is link.wav, and that name leads to an input. Comparing names alone
    // would not show the conflict; the link has to be followed.
    std::filesystem::create_symlink(dir / "d1/a.vox", dir / "link.wav");

    std::vector<std::string> args;
    for (const auto& a : row.args)
        args.push_back(InDir(dir, a));
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, InDir(dir, row.wantErr));
    // The conflict costs only the later input: the output of the earlier one must have been
    // written.
    for (const auto& output : row.wantOutputs)
        EXPECT_TRUE(std::filesystem::exists(InDir(dir, output))) << output;
    EXPECT_EQ(ReadAll(dir / "d1/a.vox"), first);
    EXPECT_EQ(ReadAll(dir / "d2/a.vox"), second);
}

// In the last row d1/a.wav does not exist when the run starts. It comes into being as the output
// of the first input, so the second must be refused for what the run itself makes. The row with -R
// shows that files found by walking folders are checked like those named one by one.
INSTANTIATE_TEST_SUITE_P(
    Runs, Conflicts,
    ::testing::Values(
        ConflictRow{"SameOutput",
                    {"decode", "--out-dir", "{}out", "{}d1/a.vox", "{}d2/a.vox"},
                    "quendle-cli: {}d2/a.vox: not converted: its output {}out/a.wav is also the "
                    "output of {}d1/a.vox\n",
                    {"{}out/a.wav"}},
        // link.wav leads to d1/a.vox: writing it would replace that input.
        ConflictRow{"OutputReplacesAnEarlierInput",
                    {"decode", "{}d1/a.vox", "{}link.vox"},
                    "quendle-cli: {}link.vox: not converted: its output {}link.wav would replace "
                    "the input {}d1/a.vox of this run\n",
                    {"{}d1/a.wav"}},
        // Two trees into one --out-dir.
        ConflictRow{"SameOutputFromTwoTrees",
                    {"decode", "-R", "--out-dir", "{}out", "{}d1", "{}d2"},
                    "quendle-cli: {}d2/a.vox: not converted: its output {}out/a.wav is also the "
                    "output of {}d1/a.vox\n",
                    {"{}out/a.wav"}},
        ConflictRow{"InputIsAnEarlierOutput",
                    {"decode", "{}d1/a.vox", "{}d1/a.wav"},
                    "quendle-cli: {}d1/a.wav: not converted: it is the output of {}d1/a.vox in "
                    "this run\n",
                    {"{}d1/a.wav"}}),
    [](const ::testing::TestParamInfo<ConflictRow>& row) { return row.param.name; });

} // namespace
