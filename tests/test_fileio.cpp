// The file layer: error codes and texts, block reads, outputs that appear
// whole or not at all, and folder trees.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/core/Commit.h"
#include "platform/core/FileIO.h"
#include "platform/core/Source.h"
#include "platform/core/Tree.h"
#include "testutil.h"

namespace {

using platform::EInOutError;
using testutil::Bytes;
using testutil::ScratchDir;

// Each row is checked three ways: the lookup function, the exception's what() and its stored code.
// The last three rows have no wording of their own and show the fallback, "I/O error " followed by
// the number.
TEST(IoError, CodesHaveTheirTexts) {
    const std::vector<std::pair<int, std::string>> rows{{2, "File not found"},
                                                        {3, "Invalid filename"},
                                                        {4, "Too many open files"},
                                                        {5, "File access denied"},
                                                        {100, "Read beyond end of file"},
                                                        {101, "Disk full"},
                                                        {106, "Invalid numeric input"},
                                                        {32, "I/O error 32"},
                                                        {103, "I/O error 103"},
                                                        {1005, "I/O error 1005"}};
    for (const auto& [code, text] : rows) {
        EXPECT_EQ(platform::ErrorText(code), text);
        EXPECT_STREQ(EInOutError(code).what(), text.c_str());
        EXPECT_EQ(EInOutError(code).ErrorCode, code);
    }
}

// The mapping is many to one: a name too long, a path through a file and a folder opened as a file
// all give 3, and no space, quota used up and file too big all give 101. Going back from a code to
// one errno is therefore not possible.
TEST(IoError, LinuxErrorsMapOntoTheCodes) {
    const std::vector<std::pair<int, int>> rows{
        {ENOENT, 2}, {ENAMETOOLONG, 3}, {ENOTDIR, 3}, {EISDIR, 3},   {EMFILE, 4},   {ENFILE, 4},
        {EACCES, 5}, {EPERM, 5},        {EROFS, 5},   {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101}};
    for (const auto& [err, code] : rows)
        EXPECT_EQ(platform::IoErrorFromErrno(err), code) << err;
}

TEST(IoError, OtherLinuxErrorsCannotReadAsAListedCode) {
    // EIO is 5 on Linux, the code of "File access denied".
    const int code = platform::IoErrorFromErrno(EIO);
    EXPECT_NE(code, 5);
    EXPECT_EQ(platform::ErrorText(code), "I/O error " + std::to_string(code));
    // Errors without a listed code must land at or above ioSystemErrorBase, so that a raw errno
    // never passes for one of the small codes. EBADF, EAGAIN and the others here have small values
    // themselves, which is why handing them on unchanged would be ambiguous.
    for (int err : {EIO, EBUSY, ELOOP, EINVAL, EBADF, EAGAIN}) {
        const int mapped = platform::IoErrorFromErrno(err);
        EXPECT_GE(mapped, platform::ioSystemErrorBase) << err;
    }
}

// Turns a raised EInOutError into its code so that a test can compare it in one line. Zero means
// the action returned normally; an exception of another type is not caught here and passes
// through.
int CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EInOutError& e) {
        return e.ErrorCode;
    }
    return 0;
}

TEST(InputFile, ReadsBlocksOfAnySizeAndReportsTheEnd) {
    ScratchDir dir;
    const Bytes data = testutil::Pattern(200000);
    testutil::WriteAll(dir / "in", data);
    platform::TFileSource in(dir / "in");
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(platform::SizeOrRaise(in), data.size());
    Bytes got;
    // Small, odd, buffer-sized and larger requests, mixed.
    const std::size_t sizes[] = {1, 1024, 3, 65536, 70000, 1023, 100000};
    std::size_t turn = 0;
    // A count smaller than the request is the only sign of the end. The first six requests take
    // 137587 of the 200000 bytes, so the seventh asks for 100000, gets the remaining 62413 and
    // ends the loop. Had the data ended exactly on a request, one more read returning 0 would have
    // ended it.
    for (;;) {
        Bytes block(sizes[turn++ % std::size(sizes)]);
        const std::size_t n = platform::ReadOrRaise(in, block.data(), block.size());
        got.insert(got.end(), block.begin(), block.begin() + static_cast<long>(n));
        if (n < block.size()) break;
    }
    EXPECT_EQ(got, data);
    std::uint8_t byte;
    // Reading again at the end gives 0 and raises nothing, so a caller may repeat the call without
    // harm. Only after the close does the same read become an error, ioFileNotOpen.
    EXPECT_EQ(platform::ReadOrRaise(in, &byte, 1), 0u);
    platform::CloseOrRaise(in);
    EXPECT_EQ(CodeOf([&] { platform::ReadOrRaise(in, &byte, 1); }), platform::ioFileNotOpen);
}

TEST(InputFile, OpenFailuresCarryTheirCodes) {
    ScratchDir dir;
    testutil::WriteAll(dir / "file", {1});
    // The constructor does not throw when the open fails; it keeps the code for OpenError(). The
    // four cases are a missing file, a path that runs through a file, a folder, and a name of 300
    // characters where Linux file systems commonly allow 255.
    EXPECT_EQ(platform::TFileSource(dir / "missing").OpenError(), 2);
    EXPECT_EQ(platform::TFileSource(dir / "file/below").OpenError(), 3);
    EXPECT_EQ(platform::TFileSource(dir.path().string()).OpenError(), 3);
    EXPECT_EQ(platform::TFileSource(dir / std::string(300, 'x')).OpenError(), 3);
}

TEST(InputFile, ReadOnlyFileCanBeRead) {
    ScratchDir dir;
    testutil::WriteAll(dir / "in", {1, 2, 3});
    // An open that asked for write access as well would be refused here for an ordinary user.
    // Asking for four bytes of a three-byte file also gives a short count, not an error.
    chmod((dir / "in").c_str(), 0444);
    platform::TFileSource in(dir / "in");
    std::uint8_t block[4];
    EXPECT_EQ(platform::ReadOrRaise(in, block, 4), 3u);
}

TEST(OutputFile, AppearsOnlyAtCommit) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {9, 9});
    {
        platform::TOutputFile out(dir / "out");
        out.BlockWrite("abcdef", 6);
        // Going back and writing two bytes replaces only those two: "abcdef" becomes "XYcdef" and
        // the length stays 6. Neither the seek nor a commit made from position 2 may cut the rest
        // off.
        out.Seek(0);
        out.BlockWrite("XY", 2);
        // The bytes written so far must not be visible under the final name, so a reader at this
        // moment still gets the whole old file.
        EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{9, 9}));
        out.Commit();
    }
    EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{'X', 'Y', 'c', 'd', 'e', 'f'}));
    // Comparing the full list of names, not just looking for "out", also catches a temporary file
    // left in the folder.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

TEST(OutputFile, DroppedUncommittedLeavesTheOldFileAndNoTrace) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {9, 9});
    {
        // Leaving the scope without Commit() is how an output is given up: the destructor has to
        // discard what was written and must not publish it.
        platform::TOutputFile out(dir / "out");
        out.BlockWrite("abc", 3);
    }
    EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{9, 9}));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

TEST(OutputFile, KeepsTheModeOfTheFileItReplaces) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {1});
    // 0640 differs from what a new file gets under the common umask of 022, which is 0644, so the
    // mode has to be carried over from the old file on purpose.
    chmod((dir / "out").c_str(), 0640);
    platform::TOutputFile out(dir / "out");
    // The output object is still alive during the checks below, so the mode has to be right once
    // Commit() returns, not only after the destructor.
    out.Commit();
    struct stat st {};
    ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFile, TakesTheLongestNameTheFileSystemAllows) {
    ScratchDir dir;
    // 255 characters is the usual limit for one name on Linux. A temporary name formed by adding a
    // suffix to this one would be too long, so the output cannot depend on such a name.
    const std::string name = dir / std::string(255, 'n');
    platform::TOutputFile out(name);
    out.Commit();
    EXPECT_TRUE(std::filesystem::exists(name));
}

TEST(OutputFile, WritesThroughASymbolicLink) {
    ScratchDir dir;
    testutil::WriteAll(dir / "target", {1});
    std::filesystem::create_symlink(dir / "target", dir / "link");
    platform::TOutputFile out(dir / "link");
    out.BlockWrite("z", 1);
    out.Commit();
    // Renaming a finished file onto the name that was given would replace the link and leave the
    // target with its old byte. The link has to be resolved first, so that the target gets the new
    // contents and the link stays.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(testutil::ReadAll(dir / "target"), (Bytes{'z'}));
}

TEST(OutputFile, CreationFailuresCarryTheirCodes) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    // The lambdas only construct the output, so both failures must come from the constructor,
    // before a caller has produced any data. A missing parent folder is reported as 2 and an
    // existing folder under the output's name as 3.
    EXPECT_EQ(CodeOf([&] { platform::TOutputFile out(dir / "nofolder/out"); }), 2);
    EXPECT_EQ(CodeOf([&] { platform::TOutputFile out(dir / "sub"); }), 3);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"sub"});
}

// CodeOf for what only an unprivileged user is refused: where the tests run as
// root (as CI does), the action runs in a child process as nobody.
int CodeOfUnprivileged(const std::function<void()>& action) {
    if (!testutil::RunningAsRoot()) return CodeOf(action);
    const uid_t nobody = 65534;
    const pid_t pid = fork();
    if (pid == 0) {
        // The order matters: changing groups needs root, so setuid comes last. If any step fails
        // the child ends with 255, so that the action is never run with root's rights and mistaken
        // for a proper result.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(255);
        // _exit skips the destructors and exit handlers the child copied from the test process,
        // which belong to the parent. Only the low eight bits of the code get through, so this
        // suits codes up to 255; 1005, for instance, would arrive as 237.
        _exit(CodeOf(action));
    }
    int status = 0;
    // -1 stands for a child that could not be started, could not be waited for or was killed by a
    // signal, and so cannot be confused with an exit status of 0 to 255.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(OutputFile, ReadOnlyFileIsNotReplaced) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {7});
    chmod((dir / "out").c_str(), 0444);
    // The folder admits anyone, so only the file's own mode can refuse it.
    chmod(dir.path().c_str(), 0777);
    // Replacing a file by renaming needs write permission on the folder only, which is granted
    // here. The refusal with 5 therefore requires the output to respect the old file's own mode.
    EXPECT_EQ(CodeOfUnprivileged([&] { platform::TOutputFile out(dir / "out"); }), 5);
    EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{7}));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

// Lowers the file size limit for one scope: writes past it fail with EFBIG,
// which stands in for a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t byteCount) {
        getrlimit(RLIMIT_FSIZE, &FSaved);
        // The signal is ignored before the limit is lowered. By default SIGXFSZ ends the process
        // at the first write past the limit; when ignored, that write fails with EFBIG, which the
        // file layer can report.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, since a process without
        // privileges could not raise it again in the destructor.
        rlimit limit{byteCount, FSaved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Undone in reverse: the limit goes back up first, so there is no moment when the low
        // limit applies while the signal can end the process.
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }

  private:
    rlimit FSaved{};
    void (*FOldHandler)(int);
};

// Small, and large enough to be written on a thread of its own when the
// disk fills.
TEST(OutputFile, FullDiskIsDiskFullAndLosesNothing) {
    struct Case {
        rlim_t limitBytes;
        std::size_t writtenBytes;
    };
    // The first case writes 300000 bytes against a limit of 100000. The second writes 9 MiB
    // against 6 MiB, so the limit is met well into the output, where the writing is already done
    // on the other thread.
    for (const Case c : {Case{100000, 300000}, Case{6 << 20, 9 << 20}}) {
        ScratchDir dir;
        testutil::WriteAll(dir / "out", {5, 5, 5});
        {
            FileSizeLimit limit(c.limitBytes);
            const Bytes big = testutil::Pattern(c.writtenBytes);
            // The failure may surface in a BlockWrite or only in Commit(), depending on when the
            // bytes really reach the file, so the try block spans both. The output is destroyed on
            // the way to the handler, which must leave the old file alone.
            try {
                platform::TOutputFile out(dir / "out");
                // Written in pieces of 4096 bytes, with the last one cut to what is left: for
                // 300000 bytes that is 73 full pieces and one of 992.
                for (std::size_t at = 0; at < big.size(); at += 4096)
                    out.BlockWrite(big.data() + at, std::min<std::size_t>(4096, big.size() - at));
                out.Commit();
                ADD_FAILURE() << c.limitBytes << ": no failure";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.ErrorCode, platform::ioDiskFull) << c.limitBytes;
                EXPECT_EQ(e.FileName, dir / "out");
                EXPECT_EQ(e.Role, platform::TFileRole::Output);
            }
        }
        EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{5, 5, 5})) << c.limitBytes;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"}) << c.limitBytes;
    }
}

// Past a few MiB an output is written on a thread of its own and synced as
// it grows: pieces of every size, and bytes rewritten behind and ahead of
// where writing stands, land where they belong.
TEST(OutputFile, ALargeOutputHoldsEveryByteWhereverItWasWritten) {
    ScratchDir dir;
    Bytes expected = testutil::Pattern(19 << 20, 5);
    {
        platform::TOutputFile out(dir / "out");
        // One round of the six sizes is 1124723 bytes, so the 19 MiB take a little under 18
        // rounds. The odd sizes keep moving the pieces off block boundaries, and the 1 MiB piece
        // exceeds all the others together.
        const std::size_t pieces[] = {1, 4096, 70000, 3, 1 << 20, 2047};
        for (std::size_t at = 0, i = 0; at < expected.size(); ++i) {
            const std::size_t n = std::min(pieces[i % std::size(pieces)], expected.size() - at);
            out.BlockWrite(expected.data() + at, n);
            at += n;
        }
        const Bytes header = testutil::Pattern(44, 6), middle = testutil::Pattern(5000, 7);
        out.Seek(0);
        out.BlockWrite(header.data(), header.size());
        // The second rewrite covers bytes 6291456 to 6296455, and the commit follows with the
        // position still there. The file must nevertheless keep its full 19 MiB. The same changes
        // are made to the expected bytes below.
        out.Seek(6 << 20);
        out.BlockWrite(middle.data(), middle.size());
        std::copy(header.begin(), header.end(), expected.begin());
        std::copy(middle.begin(), middle.end(), expected.begin() + (6 << 20));
        out.Commit();
    }
    EXPECT_TRUE(testutil::ReadAll(dir / "out") == expected);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

TEST(SameFile, IsRefusedWhateverTheName) {
    ScratchDir dir;
    testutil::WriteAll(dir / "in.vox", {1, 2});
    std::filesystem::create_hard_link(dir / "in.vox", dir / "hard.wav");
    std::filesystem::create_symlink(dir / "in.vox", dir / "soft.wav");
    platform::TFileSource in(dir / "in.vox");
    ASSERT_NE(in.Identity(), nullptr);
    // The names differ but all lead to one file: itself, a hard link, a symbolic link and a path
    // with an extra "/./". Comparing names would miss the last three, so the comparison has to use
    // the identity of the open file.
    for (const std::string& name :
         {dir / "in.vox", dir / "hard.wav", dir / "soft.wav", dir.path().string() + "/./in.vox"})
        EXPECT_EQ(CodeOf([&] { platform::RefuseSameFile(*in.Identity(), name); }), 32) << name;
    // A name that does not exist yet cannot be the input, so it is accepted without an error. This
    // is the ordinary case of a new output.
    EXPECT_EQ(CodeOf([&] { platform::RefuseSameFile(*in.Identity(), dir / "other.wav"); }), 0);
}

// ------------------------------------------------------- special outputs

// The kind of an existing file, by its mode.
mode_t KindOf(const std::string& name) {
    // lstat describes a symbolic link itself and not what it points to, which the tests for
    // surviving links depend on. A missing name gives 0, which equals none of the S_IF kinds.
    struct stat st {};
    return lstat(name.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

TEST(OutputFile, ADeviceIsWrittenIntoAndStaysADevice) {
    // /dev/null itself: a device replaced by a file would break the system.
    platform::TOutputFile out("/dev/null");
    EXPECT_FALSE(out.IsSeekable());
    out.BlockWrite("abc", 3);
    out.Commit();
    EXPECT_EQ(KindOf("/dev/null"), static_cast<mode_t>(S_IFCHR));
}

// Reads a FIFO to its end on a thread of its own.
class FifoReader {
  public:
    explicit FifoReader(const std::string& name)
        : FThread([this, name] { FBytes = testutil::ReadAll(name); }) {}
    // The join has to come before FBytes is read, since the thread is writing it until then. Call
    // it exactly once: a second join throws, and destroying the reader with its thread unjoined
    // ends the program.
    Bytes Take() {
        FThread.join();
        return FBytes;
    }

  private:
    // Must stay declared before FThread. Members are constructed in order of declaration, and the
    // thread starts filling this one at once, so in the other order it could write into a vector
    // that does not exist yet.
    Bytes FBytes;
    std::thread FThread;
};

TEST(OutputFile, AFifoIsWrittenStraightIntoAlsoThroughALink) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "fifo", dir / "link");
    for (const char* name : {"fifo", "link"}) {
        // The reader starts before the output is opened, because opening a FIFO for writing needs
        // a reader at the other end.
        FifoReader reader(dir / "fifo");
        // More than a Linux pipe holds by default (65536 bytes), so the write can finish only
        // while the reader is draining the FIFO.
        const Bytes data = testutil::Pattern(200000);
        platform::TOutputFile out(dir / name);
        out.BlockWrite(data.data(), data.size());
        out.Commit();
        // The reader sees the end only when the last writer has closed. The output object is still
        // in scope here, so Commit() itself must close the FIFO, or this call would wait forever.
        EXPECT_EQ(reader.Take(), data) << name;
        EXPECT_EQ(KindOf(dir / "fifo"), static_cast<mode_t>(S_IFIFO));
        EXPECT_EQ(KindOf(dir / "link"), static_cast<mode_t>(S_IFLNK));
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fifo", "link"}));
}

TEST(OutputFile, AFolderOrASocketIsRefusedAsTheOutput) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "folder");
    const std::string socketName = dir / "socket";
    const testutil::BoundSocket sock(socketName);
    struct Row {
        std::string name;
        int code;
        std::string detail;
    };
    testutil::WriteAll(dir / "file", {1});
    // Each row is refused in the constructor, with a detail that tells apart cases sharing a code:
    // the folder and the path through a file are both 3. The role and the full name let a caller
    // say which file of a run failed.
    for (const Row& row : {Row{dir / "folder", 3, "a folder"}, Row{socketName, 1006, "a socket"},
                           // A path through a file: ENOTDIR.
                           Row{dir / "file/x.wav", 3, "a file stands where a folder should"}}) {
        try {
            platform::TOutputFile out(row.name);
            ADD_FAILURE() << row.name << " was taken as an output";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, row.code);
            EXPECT_EQ(e.Detail, row.detail);
            EXPECT_EQ(e.Role, platform::TFileRole::Output);
            EXPECT_EQ(e.FileName, row.name);
        }
    }
    EXPECT_EQ(KindOf(dir / "folder"), static_cast<mode_t>(S_IFDIR));
    EXPECT_EQ(KindOf(socketName), static_cast<mode_t>(S_IFSOCK));
}

TEST(OutputFile, FailuresNameTheOutput) {
    ScratchDir dir;
    try {
        platform::TOutputFile out(dir / "nofolder/x.wav");
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, platform::ioFileNotFound);
        EXPECT_EQ(e.Role, platform::TFileRole::Output);
        // The error names the whole path that was asked for, not just the folder that is missing.
        EXPECT_EQ(e.FileName, dir / "nofolder/x.wav");
    }
}

TEST(OutputFile, NeverCarriesSetIdOrStickyBitsOver) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {1});
    // 07755 is set-user-ID, set-group-ID and sticky on top of 0755. The commit keeps the
    // permission bits, as for any replaced file, and drops the upper three.
    chmod((dir / "out").c_str(), 07755);
    platform::TOutputFile out(dir / "out");
    out.Commit();
    struct stat st {};
    ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(OutputFile, AKilledWriterLeavesNoTemporaryFile) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {5});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::TOutputFile out(dir / "out");
        const Bytes data = testutil::Pattern(300000);
        out.BlockWrite(data.data(), data.size());
        // SIGKILL cannot be caught, so no destructor or handler gets to clean up. The folder can
        // hold only "out" afterwards if the unfinished data never had a name in it.
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Shows that the child was ended by a signal. Had it exited by itself, the checks below would
    // say nothing about a killed writer.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
    EXPECT_EQ(testutil::ReadAll(dir / "out"), Bytes{5});
}

// Sets a kernel setting for one scope, where the process may.
class KernelSetting {
  public:
    KernelSetting(std::string name, const std::string& value) : FName(std::move(name)) {
        std::ifstream in(FName);
        std::getline(in, FSaved);
        // The temporary stream is flushed and closed at the end of this statement, so the read
        // below sees the new value. A refused write raises nothing; it shows only when the value
        // read back differs.
        std::ofstream(FName) << value;
        std::string now;
        std::ifstream again(FName);
        std::getline(again, now);
        FApplied = now == value;
    }
    ~KernelSetting() {
        // An empty saved value means the setting could not be read, and then nothing is written
        // back.
        if (!FSaved.empty()) std::ofstream(FName) << FSaved;
    }
    bool Applied() const { return FApplied; }

  private:
    std::string FName;
    std::string FSaved;
    bool FApplied = false;
};

TEST(OutputFile, ALinkPlantedInAStickyFolderDoesNotRedirectTheOutput) {
    // Another user's link in a shared sticky folder, such as /tmp, is not
    // followed by the kernel when protected_symlinks is on; an output must
    // grant no more than the kernel's own open.
    if (!testutil::RunningAsRoot()) GTEST_SKIP() << "needs root to plant another user's link";
    KernelSetting protect("/proc/sys/fs/protected_symlinks", "1");
    if (!protect.Applied()) GTEST_SKIP() << "fs.protected_symlinks cannot be turned on here";
    ScratchDir dir;
    const std::string shared = dir / "shared";
    std::filesystem::create_directory(shared);
    // The kernel's rule applies in folders that are both sticky and writable by everyone, which is
    // what 01777 sets.
    chmod(shared.c_str(), 01777);
    testutil::WriteAll(dir / "precious", {4, 2});
    const std::string link = shared + "/out.wav";
    std::filesystem::create_symlink(dir / "precious", link);
    // lchown changes the owner of the link and not of its target. The link must belong to someone
    // other than both the process and the owner of the folder, because the kernel follows it in
    // either of those cases.
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);

    try {
        platform::TOutputFile out(link);
        out.BlockWrite("x", 1);
        out.Commit();
        ADD_FAILURE() << "the planted link was followed";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, platform::ioAccessDenied);
    }
    EXPECT_EQ(testutil::ReadAll(dir / "precious"), (Bytes{4, 2}));
    EXPECT_EQ(KindOf(link), static_cast<mode_t>(S_IFLNK));
}

// ------------------------------------------------------- background commits

TEST(BackgroundCommits, EachOutputTakesItsPlaceWithoutWaitingForTheRest) {
    ScratchDir dir;
    platform::TBackgroundCommits commits;
    {
        platform::TOutputFile out(dir / "first", &commits);
        out.BlockWrite("1", 1);
        out.Commit();
    }
    // No Finish: the output appears as soon as it is synced.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "first"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits at most 500 times 10 ms, about five seconds, so a commit that never
    // happens fails the test here and does not hang it.
    EXPECT_EQ(testutil::ReadAll(dir / "first"), Bytes{'1'});

    // Each output object is destroyed right after its Commit(), perhaps before the file is in
    // place. What was handed over must therefore not depend on the object any more.
    for (char c : std::string("abcdefgh")) {
        platform::TOutputFile out(dir / std::string(1, c), &commits);
        out.BlockWrite(&c, 1);
        out.Commit();
    }
    EXPECT_TRUE(commits.Finish().empty());
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "first", "g", "h"}));
    EXPECT_EQ(testutil::ReadAll(dir / "h"), Bytes{'h'});
}

// Workers of a run commit at once, into little room, so that they wait for
// room and for each other.
TEST(BackgroundCommits, SeveralThreadsCommitAtOnceAndEveryOutputTakesItsPlace) {
    ScratchDir dir;
    constexpr int kThreads = 4, kOutputs = 40;
    {
        // Room for two waiting outputs against four threads with 40 each, so producers regularly
        // find it full and must be let in again without a deadlock.
        platform::TBackgroundCommits commits(2);
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t)
            producers.emplace_back([&, t] {
                for (int i = 0; i < kOutputs; ++i) {
                    // Length and seed both depend on the output, so contents that ended up under
                    // another output's name would show in the comparison at the end.
                    const Bytes bytes = testutil::Pattern(100 + i, t);
                    platform::TOutputFile out(dir / (std::to_string(t) + "-" + std::to_string(i)),
                                              &commits);
                    out.BlockWrite(bytes.data(), bytes.size());
                    out.Commit();
                }
            });
        // All producers are joined before Finish(), so no output can be handed over after the
        // final wait.
        for (auto& producer : producers)
            producer.join();
        EXPECT_TRUE(commits.Finish().empty());
    }
    EXPECT_EQ(dir.Names().size(), std::size_t{kThreads * kOutputs}) << "no temporary file";
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kOutputs; ++i)
            ASSERT_EQ(testutil::ReadAll(dir / (std::to_string(t) + "-" + std::to_string(i))),
                      testutil::Pattern(100 + i, t));
}

// A run over many folders (find ... | xargs) must not hold a handle for
// each folder it has written into: they would run out.
TEST(BackgroundCommits, OutputsInManyFoldersHoldNoHandleOpen) {
    ScratchDir dir;
    // Listing the folder opens a handle of its own, which is counted in both measurements and so
    // cancels out.
    const auto openHandles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    platform::TBackgroundCommits commits;
    // Taken after the commits object exists, so anything it holds open for itself is in both
    // counts. Only handles kept per folder, up to 64 here, could make a difference.
    const auto before = openHandles();
    for (int i = 0; i < 64; ++i) {
        const std::string folder = dir / ("d" + std::to_string(i));
        std::filesystem::create_directory(folder);
        platform::TOutputFile out(folder + "/out", &commits);
        out.BlockWrite("1", 1);
        out.Commit();
    }
    EXPECT_TRUE(commits.Finish().empty());
    EXPECT_EQ(openHandles(), before);
    EXPECT_EQ(testutil::ReadAll(dir / "d63/out"), Bytes{'1'});
}

TEST(BackgroundCommits, AnOutputThatCannotTakeItsNameIsReportedAndLeavesNoTrace) {
    ScratchDir dir;
    platform::TBackgroundCommits commits;
    {
        platform::TOutputFile out(dir / "out", &commits);
        out.BlockWrite("1", 1);
        // Its name is taken by a folder with something in it meanwhile.
        std::filesystem::create_directories(dir / "out/inside");
        // The file cannot be renamed over a folder, but this call does not throw. The failure
        // happens later and is handed back by Finish() together with the output's name.
        out.Commit();
    }
    const auto failures = commits.Finish();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].outputName, dir / "out");
    EXPECT_EQ(failures[0].error.Role, platform::TFileRole::Output);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out"));
}

// Hands its output over with a notice.
struct Noticed : platform::TCommitPolicy {
    Noticed(platform::TBackgroundCommits& all, platform::TBackgroundCommits::Done done)
        : commits(all), notice(std::move(done)) {}
    // The notice is moved out, so one policy object serves one commit. After that the policy may
    // be destroyed before the notice is called, as happens in the loops below, but the commits
    // object must outlive the policy.
    void Commit(platform::TFinishedOutput output) override {
        commits.Commit(std::move(output), std::move(notice));
    }
    platform::TBackgroundCommits& commits;
    platform::TBackgroundCommits::Done notice;
};

// An output handed over with a notice: the notice comes once it is in place,
// or with the reason it could not be, and no failure is kept for later.
TEST(BackgroundCommits, ANoticeComesOnceTheOutputIsInPlaceOrCannotBe) {
    ScratchDir dir;
    // The lock and the list are declared outside the scope of the commits object, so they still
    // exist whenever a notice is called. The lock is needed because notices may come from a thread
    // other than the test's.
    std::mutex lock;
    std::vector<std::string> notices;
    {
        platform::TBackgroundCommits commits;
        for (const std::string name : {"a", "b", "taken"}) {
            // The name is captured by value, since the notice may run after this turn of the loop
            // has ended. A null error means success, and reading the file inside the notice checks
            // that it is in place by then, not merely soon after.
            Noticed policy(commits, [&, name](const EInOutError* error) {
                const std::string what = error ? error->what()
                                         : testutil::ReadAll(dir / name) == Bytes{'1'} ? "in place"
                                                                                       : "missing";
                std::lock_guard held(lock);
                notices.push_back(name + ": " + what);
            });
            platform::TOutputFile out(dir / name, &policy);
            out.BlockWrite("1", 1);
            // Its name is taken by a folder with something in it meanwhile.
            if (name == "taken") std::filesystem::create_directories(dir / "taken/inside");
            out.Commit();
        }
        // Empty although "taken" failed: that failure has already gone to its notice and is not
        // reported a second time.
        EXPECT_TRUE(commits.Finish().empty());
    }
    // The order in which notices arrive is not what is being tested, so they are sorted before
    // comparing.
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices,
              (std::vector<std::string>{"a: in place", "b: in place", "taken: Invalid filename"}));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "b", "taken"}));
}

// Outputs that come faster than the disk takes them go in place in full
// groups, however the committing thread happens to be scheduled: the first
// notice comes with a whole group in place (an output has a name only once in
// place), and what is left when the caller is done goes at its Finish(), not
// at the bound on waiting, here too long to be reached.
TEST(BackgroundCommits, OutputsThatComeTogetherGoInPlaceInFullGroups) {
    constexpr std::size_t kGroup = platform::TBackgroundCommits::kGroupOutputs;
    constexpr std::size_t kOutputs = kGroup + 8;
    ScratchDir dir;
    std::mutex lock;
    std::vector<std::size_t> inPlaceAtNotice;
    {
        platform::TBackgroundCommits commits(2 * kGroup, std::chrono::hours(1));
        for (std::size_t i = 0; i < kOutputs; ++i) {
            Noticed policy(commits, [&](const EInOutError* error) {
                EXPECT_EQ(error, nullptr);
                std::lock_guard held(lock);
                // Counts the names visible at the moment of each notice, which tells how many
                // outputs were in place by then.
                inPlaceAtNotice.push_back(dir.Names().size());
            });
            platform::TOutputFile out(dir / std::to_string(i), &policy);
            out.BlockWrite("1", 1);
            out.Commit();
        }
        EXPECT_TRUE(commits.Finish().empty());
    }
    ASSERT_EQ(inPlaceAtNotice.size(), kOutputs);
    // Were outputs placed one at a time, the first notice could see a single name. A full group
    // must be there instead, and the eight left over are in place by the last notice, without the
    // hour running out.
    EXPECT_GE(inPlaceAtNotice.front(), kGroup);
    EXPECT_EQ(inPlaceAtNotice.back(), kOutputs);
}

// ---------------------------------------------------------------- trees

// A tree with what an archive holds besides its recordings: each kind of
// entry is taken or passed over as a run over the archive needs.
TEST(TreeWalk, TakesTheFilesOfTheTreeInOrderAndNothingElse) {
    ScratchDir dir, elsewhere;
    const std::string top = dir / "top";
    for (const char* folder : {"top/sub/deeper", "top/.hidden", "top/out", "top/empty"})
        std::filesystem::create_directories(dir / folder);
    for (const char* file : {"top/b.vox", "top/a.vox", "top/sub/c.vox", "top/sub/deeper/d.vox",
                             "top/.e.vox", "top/.hidden/f.vox", "top/out/g.wav"})
        testutil::WriteAll(dir / file, {1});
    testutil::WriteAll(elsewhere / "far.vox", {2, 2});
    // The links cover each case: to files inside and outside the tree, which are listed with the
    // size of their target (2 for outside.vox); to nothing, which is listed as not found; and to
    // folders, which are not entered. Following sub/loop would lead back to the top without end.
    std::filesystem::create_symlink("sub/c.vox", top + "/link.vox");
    std::filesystem::create_symlink(elsewhere / "far.vox", top + "/outside.vox");
    std::filesystem::create_symlink("nowhere", top + "/dangling.vox");
    std::filesystem::create_symlink("sub", top + "/link-to-folder");
    std::filesystem::create_symlink("..", top + "/sub/loop");
    ASSERT_EQ(mkfifo((top + "/fifo.vox").c_str(), 0600), 0);
    // The folder to leave out is given by its stat result and not by name, so it would be
    // recognised under any spelling of its path. This is why g.wav is absent from the list.
    struct stat out {};
    ASSERT_EQ(stat((top + "/out").c_str(), &out), 0);

    std::vector<std::string> seen;
    // The callback below holds this by reference, so the new value given before the second walk
    // applies to the same callback. It also checks that a path is the root, one slash and the
    // relative name, whether or not the root was passed with a slash.
    std::string root = top + "/";
    platform::TTreeWalk walk;
    walk.excluded = &out;
    walk.file = [&](const platform::TTreeFile& file) {
        EXPECT_EQ(file.path, root + file.relative);
        seen.push_back(file.relative +
                       (file.found ? " " + std::to_string(file.identity.st_size) : " not found"));
    };
    walk.unreadable = [&](const std::string& folder, int err) {
        ADD_FAILURE() << folder << " " << err;
    };
    platform::WalkTree(top, walk);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.vox 1", "b.vox 1", "dangling.vox not found",
                                              "link.vox 1", "outside.vox 2", "sub/c.vox 1",
                                              "sub/deeper/d.vox 1"}));

    // Entered through a link, and from another spelling of its name.
    seen.clear();
    std::filesystem::create_symlink(top + "/sub", dir / "to-sub");
    // A link given as the root is entered, unlike links to folders met inside the tree. Relative
    // names then start below it: "deeper/d.vox", not "sub/deeper/d.vox".
    root = dir / "to-sub/";
    platform::WalkTree(root, walk);
    EXPECT_EQ(seen, (std::vector<std::string>{"c.vox 1", "deeper/d.vox 1"}));
}

TEST(TreeWalk, AFolderThatCannotBeReadIsReportedAndTheRestWalked) {
    ScratchDir dir;
    std::vector<std::string> seen, unreadable;
    platform::TTreeWalk walk;
    walk.file = [&](const platform::TTreeFile& file) { seen.push_back(file.relative); };
    walk.unreadable = [&](const std::string& folder, int err) {
        unreadable.push_back(folder + " " + std::to_string(err));
    };
    // A root that does not exist is reported through the callback and raises nothing. The number
    // passed is the plain errno, not one of the codes of EInOutError.
    platform::WalkTree(dir / "missing", walk);
    EXPECT_EQ(unreadable, std::vector<std::string>{dir / "missing" + " " + std::to_string(ENOENT)});
    EXPECT_TRUE(seen.empty());
}

TEST(MakeFolders, MakesWhatIsMissingParentsFirst) {
    ScratchDir dir;
    std::vector<std::string> made;
    auto note = [&](const std::string& folder) { made.push_back(folder); };
    // The result is 0 or a plain errno. The callback gets each folder actually created, outermost
    // first, so walking the list backwards would allow them to be removed again.
    EXPECT_EQ(platform::MakeFolders(dir / "a/b/c", note), 0);
    EXPECT_EQ(made, (std::vector<std::string>{dir / "a", dir / "a/b", dir / "a/b/c"}));
    made.clear();
    // Folders that already exist count as success and are not noted. After the clear, these two
    // calls therefore leave only a/b/d in the list.
    EXPECT_EQ(platform::MakeFolders(dir / "a/b", note), 0);
    EXPECT_EQ(platform::MakeFolders(dir / "a/b/d", note), 0);
    EXPECT_EQ(made, (std::vector<std::string>{dir / "a/b/d"}));
    testutil::WriteAll(dir / "file", {1});
    // A file in the way gives ENOTDIR both when it has the wanted name itself and when it stands
    // where a parent should be.
    EXPECT_EQ(platform::MakeFolders(dir / "file", note), ENOTDIR);
    EXPECT_EQ(platform::MakeFolders(dir / "file/below", note), ENOTDIR);
}

} // namespace
