// The input reader under the file layer and the RIFF reader: reads in order
// and at positions, from a file and from a pipe.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FileIO.h"
#include "platform/core/InputReader.h"
#include "testutil.h"

namespace {

using testutil::Bytes;
using testutil::ScratchDir;

constexpr std::size_t kFileBytes = 300000;

// One read: at a position, or on from where the last one ended.
struct Step {
    std::optional<std::uint64_t> position;
    std::size_t byteCount;
};

// Reads each step and checks its bytes against the file's; returns the
// error of the first step that failed, or 0.
int Replay(platform::TInputReader& reader, const Bytes& file, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const std::uint64_t from = step.position.value_or(reader.Position());
        Bytes got(step.byteCount);
        const platform::TReadResult result =
            step.position ? reader.ReadAt(*step.position, got.data(), got.size())
                          : reader.Read(got.data(), got.size());
        if (result.error != 0) return result.error;
        const std::size_t start =
            static_cast<std::size_t>(std::min<std::uint64_t>(from, file.size()));
        const std::size_t expected = std::min(step.byteCount, file.size() - start);
        EXPECT_EQ(result.byteCount, expected) << from << "+" << step.byteCount;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(result.byteCount),
                               file.begin() + static_cast<long>(start)))
            << from << "+" << step.byteCount;
        EXPECT_EQ(reader.Position(), from + result.byteCount);
    }
    return 0;
}

// Forward only: on from the last read, a little further, far further, and
// past the end; sizes below, at and above the 64 KiB buffer.
const std::vector<Step> kForward{
    {{}, 10},     {{}, 1},  {std::uint64_t{11}, 20},        {std::uint64_t{100}, 5},
    {{}, 65536},  {{}, 3},  {std::uint64_t{140000}, 70000}, {std::uint64_t{250000}, 1000},
    {{}, 100000}, {{}, 10}, {std::uint64_t{400000}, 10},
};

TEST(InputReader, ReadsAFileInOrderAndAtAnyPosition) {
    ScratchDir dir;
    const Bytes file = testutil::Pattern(kFileBytes);
    testutil::WriteAll(dir / "in", file);
    platform::TInputReader reader;
    ASSERT_EQ(reader.Open(dir / "in"), 0);
    EXPECT_EQ(Replay(reader, file, kForward), 0);
    // Backwards and about, within the buffer and outside it.
    EXPECT_EQ(Replay(reader, file,
                     {{std::uint64_t{5}, 10},
                      {std::uint64_t{299990}, 100},
                      {std::uint64_t{65530}, 20},
                      {{}, 70000},
                      {std::uint64_t{0}, 300001}}),
              0);
    std::uint64_t size = 0;
    EXPECT_EQ(reader.Size(size), 0);
    EXPECT_EQ(size, kFileBytes);
}

// Writes bytes into a FIFO in small pieces, so that reads come back short.
class PipeWriter {
  public:
    PipeWriter(const std::string& name, const Bytes& bytes)
        : FThread([name, &bytes](std::stop_token stop) {
              int handle = -1;
              while (handle < 0 && !stop.stop_requested()) {
                  handle = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (handle < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              if (handle >= 0) fcntl(handle, F_SETFL, 0);
              for (std::size_t done = 0; handle >= 0 && done < bytes.size();) {
                  const ssize_t n = write(handle, bytes.data() + done,
                                          std::min<std::size_t>(4000, bytes.size() - done));
                  if (n <= 0) break;
                  done += static_cast<std::size_t>(n);
              }
              if (handle >= 0) close(handle);
          }) {
        // A writer left behind by a failed check neither blocks nor ends the test.
        signal(SIGPIPE, SIG_IGN);
    }

  private:
    std::jthread FThread;
};

// A pipe cannot seek: everything forward is read with read() alone, and a
// position the buffer has left behind cannot be read again.
TEST(InputReader, ReadsAPipeForwardOnly) {
    ScratchDir dir;
    const Bytes file = testutil::Pattern(kFileBytes, 2);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    PipeWriter writer(dir / "pipe", file);
    platform::TInputReader reader;
    ASSERT_EQ(reader.Open(dir / "pipe"), 0);
    EXPECT_EQ(Replay(reader, file, kForward), 0);
    Bytes byte(1);
    EXPECT_EQ(reader.ReadAt(0, byte.data(), 1).error, platform::IoErrorFromErrno(ESPIPE));
}

// The start of a pipe can be looked at, more than one read brings and more
// than the buffer holds, and then read as if it had not been.
TEST(InputReader, APeekedPipeIsReadFromItsStartAfterwards) {
    ScratchDir dir;
    const Bytes file = testutil::Pattern(kFileBytes, 3);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    PipeWriter writer(dir / "pipe", file);
    platform::TInputReader reader;
    ASSERT_EQ(reader.Open(dir / "pipe"), 0);
    for (std::size_t byteCount : {1024u, 100000u}) {
        std::span<const std::uint8_t> head;
        const platform::TReadResult got = reader.Peek(byteCount, head);
        ASSERT_EQ(got.error, 0);
        ASSERT_EQ(head.size(), byteCount);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), file.begin()));
    }
    EXPECT_FALSE(reader.HasSize());
    EXPECT_EQ(Replay(reader, file, {{{}, 10}, {{}, 150000}, {{}, kFileBytes}}), 0);
}

// A stream read to its end has a size and reads on as before: held in
// memory when it is small, spooled to an unnamed temporary file when not.
TEST(InputReader, AStreamReadToItsEndHasASize) {
    for (const std::size_t memoryBytes : {kFileBytes, std::size_t{5000}}) {
        ScratchDir dir;
        const Bytes file = testutil::Pattern(kFileBytes, 4);
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
        PipeWriter writer(dir / "pipe", file);
        platform::TInputReader reader;
        ASSERT_EQ(reader.Open(dir / "pipe"), 0);
        EXPECT_EQ(Replay(reader, file, {{{}, 777}}), 0);
        ASSERT_EQ(reader.ReadToEnd(memoryBytes), 0) << memoryBytes;
        ASSERT_TRUE(reader.HasSize());
        std::uint64_t size = 0;
        EXPECT_EQ(reader.Size(size), 0);
        EXPECT_EQ(size, kFileBytes);
        EXPECT_EQ(Replay(reader, file, {{{}, 100000}, {{}, kFileBytes}}), 0) << memoryBytes;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"pipe"});
    }
}

TEST(InputReader, FailuresAreCodes) {
    ScratchDir dir;
    platform::TInputReader reader;
    EXPECT_EQ(reader.Open(dir / "missing"), platform::ioFileNotFound);
    EXPECT_EQ(reader.Open(dir.path().string()), platform::ioInvalidFilename);
    std::uint8_t byte;
    EXPECT_EQ(reader.Read(&byte, 1).error, platform::ioFileNotOpen);
    testutil::WriteAll(dir / "in", {1, 2});
    ASSERT_EQ(reader.Open(dir / "in"), 0);
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(reader.ReadAt(0, &byte, 1).error, platform::ioFileNotOpen);
    EXPECT_EQ(reader.Close(), platform::ioFileNotOpen);
}

} // namespace
