// The file layer: error codes and texts, block reads, and outputs that appear
// whole or not at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/FileIO.h"
#include "testutil.h"

namespace {

using platform::EInOutError;
using testutil::Bytes;
using testutil::ScratchDir;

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
        EXPECT_EQ(platform::IoErrorText(code), text);
        EXPECT_STREQ(EInOutError(code).what(), text.c_str());
        EXPECT_EQ(EInOutError(code).ErrorCode, code);
    }
}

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
    EXPECT_EQ(platform::IoErrorText(code), "I/O error " + std::to_string(code));
    for (int err : {EIO, EBUSY, ELOOP, EINVAL, EBADF, EAGAIN}) {
        const int mapped = platform::IoErrorFromErrno(err);
        EXPECT_GE(mapped, platform::ioSystemErrorBase) << err;
    }
}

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
    platform::TInputFile in(dir / "in");
    EXPECT_EQ(in.Size(), data.size());
    Bytes got;
    // Small, odd, buffer-sized and larger requests, mixed.
    const std::size_t sizes[] = {1, 1024, 3, 65536, 70000, 1023, 100000};
    std::size_t turn = 0;
    for (;;) {
        Bytes block(sizes[turn++ % std::size(sizes)]);
        const std::size_t n = in.BlockRead(block.data(), block.size());
        got.insert(got.end(), block.begin(), block.begin() + static_cast<long>(n));
        if (n < block.size()) break;
    }
    EXPECT_EQ(got, data);
    std::uint8_t byte;
    EXPECT_EQ(in.BlockRead(&byte, 1), 0u);
    in.Close();
    EXPECT_EQ(CodeOf([&] { in.BlockRead(&byte, 1); }), platform::ioFileNotOpen);
}

TEST(InputFile, OpenFailuresCarryTheirCodes) {
    ScratchDir dir;
    testutil::WriteAll(dir / "file", {1});
    EXPECT_EQ(CodeOf([&] { platform::TInputFile in(dir / "missing"); }), 2);
    EXPECT_EQ(CodeOf([&] { platform::TInputFile in(dir / "file/below"); }), 3);
    EXPECT_EQ(CodeOf([&] { platform::TInputFile in(dir.path().string()); }), 3);
    EXPECT_EQ(CodeOf([&] { platform::TInputFile in(dir / std::string(300, 'x')); }), 3);
}

TEST(InputFile, ReadOnlyFileCanBeRead) {
    ScratchDir dir;
    testutil::WriteAll(dir / "in", {1, 2, 3});
    chmod((dir / "in").c_str(), 0444);
    platform::TInputFile in(dir / "in");
    std::uint8_t block[4];
    EXPECT_EQ(in.BlockRead(block, 4), 3u);
}

TEST(OutputFile, AppearsOnlyAtCommit) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {9, 9});
    {
        platform::TOutputFile out(dir / "out");
        out.BlockWrite("abcdef", 6);
        out.Seek(0);
        out.BlockWrite("XY", 2);
        EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{9, 9}));
        out.Commit();
    }
    EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{'X', 'Y', 'c', 'd', 'e', 'f'}));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

TEST(OutputFile, DroppedUncommittedLeavesTheOldFileAndNoTrace) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {9, 9});
    {
        platform::TOutputFile out(dir / "out");
        out.BlockWrite("abc", 3);
    }
    EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{9, 9}));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

TEST(OutputFile, KeepsTheModeOfTheFileItReplaces) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {1});
    chmod((dir / "out").c_str(), 0640);
    platform::TOutputFile out(dir / "out");
    out.Commit();
    struct stat st {};
    ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFile, TakesTheLongestNameTheFileSystemAllows) {
    ScratchDir dir;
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
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(testutil::ReadAll(dir / "target"), (Bytes{'z'}));
}

TEST(OutputFile, CreationFailuresCarryTheirCodes) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    EXPECT_EQ(CodeOf([&] { platform::TOutputFile out(dir / "nofolder/out"); }), 2);
    EXPECT_EQ(CodeOf([&] { platform::TOutputFile out(dir / "sub"); }), 3);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"sub"});
}

TEST(OutputFile, ReadOnlyFileIsNotReplaced) {
    if (testutil::RunningAsRoot()) GTEST_SKIP() << "root may write any file";
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {7});
    chmod((dir / "out").c_str(), 0444);
    EXPECT_EQ(CodeOf([&] { platform::TOutputFile out(dir / "out"); }), 5);
    EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{7}));
}

// Lowers the file size limit for one scope: writes past it fail with EFBIG,
// which stands in for a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t byteCount) {
        getrlimit(RLIMIT_FSIZE, &FSaved);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{byteCount, FSaved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }

  private:
    rlimit FSaved{};
    void (*FOldHandler)(int);
};

TEST(OutputFile, FullDiskIsDiskFullAndLosesNothing) {
    ScratchDir dir;
    testutil::WriteAll(dir / "out", {5, 5, 5});
    {
        FileSizeLimit limit(100000);
        const Bytes big = testutil::Pattern(300000);
        EXPECT_EQ(CodeOf([&] {
                      platform::TOutputFile out(dir / "out");
                      out.BlockWrite(big.data(), big.size());
                      out.Commit();
                  }),
                  platform::ioDiskFull);
    }
    EXPECT_EQ(testutil::ReadAll(dir / "out"), (Bytes{5, 5, 5}));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

TEST(SameFile, IsRefusedWhateverTheName) {
    ScratchDir dir;
    testutil::WriteAll(dir / "in.vox", {1, 2});
    std::filesystem::create_hard_link(dir / "in.vox", dir / "hard.wav");
    std::filesystem::create_symlink(dir / "in.vox", dir / "soft.wav");
    platform::TInputFile in(dir / "in.vox");
    for (const std::string& name :
         {dir / "in.vox", dir / "hard.wav", dir / "soft.wav", dir.path().string() + "/./in.vox"})
        EXPECT_EQ(CodeOf([&] { platform::RefuseSameFile(in, name); }), 32) << name;
    EXPECT_EQ(CodeOf([&] { platform::RefuseSameFile(in, dir / "other.wav"); }), 0);
}

TEST(DeferredCommits, RenameAllAtFlushInCommitOrder) {
    ScratchDir dir;
    platform::DeferredCommits commits;
    for (char c : std::string("aba")) {
        platform::TOutputFile out(dir / std::string(1, c));
        out.BlockWrite(&c, 1);
        if (c == 'a') out.BlockWrite("2", 1);
        out.Commit();
    }
    EXPECT_EQ(commits.PendingCount(), 3u);
    EXPECT_TRUE(commits.IsPending(dir / "a"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_TRUE(commits.Flush().empty());
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(testutil::ReadAll(dir / "a"), (Bytes{'a', '2'}));
}

} // namespace
