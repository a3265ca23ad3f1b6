// A caller's stream as a source: read once (no seek) or at any position
// (with seek), it gives what a source over the same bytes in memory gives,
// and a stream read to its end is held, beyond a bound in a temporary file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/Source.h"
#include "testutil.h"

namespace {

using testutil::Bytes;

// Calls over bytes that give at most piece bytes a read.
platform::TStreamCalls CallsOver(const Bytes& bytes, std::size_t& at, bool seekable,
                                 std::size_t piece = 333) {
    // The callbacks hold references to bytes and at, so both must outlive the source built on
    // them. The caller can watch at to see how far the stream was consumed.
    platform::TStreamCalls calls;
    calls.read = [&bytes, &at, piece](void* buffer, std::size_t byteCount) -> std::int64_t {
        // Short reads force the source to loop. With 200000 bytes and pieces of 333, 600 full
        // reads give 199800 bytes, the next gives 200, and the one after gives 0, which means the
        // end. The subtraction relies on at never passing bytes.size().
        const std::size_t take = std::min({byteCount, piece, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, take);
        at += take;
        return static_cast<std::int64_t>(take);
    };
    // Leaving seek empty is what makes the source read-once; IsSeekable and HasSize are expected
    // to follow from it.
    if (seekable)
        calls.seek = [&bytes, &at](std::int64_t offset, int whence) -> std::int64_t {
            const std::int64_t base = whence == SEEK_SET   ? 0
                                      : whence == SEEK_CUR ? static_cast<std::int64_t>(at)
                                                           : static_cast<std::int64_t>(bytes.size());
            at = static_cast<std::size_t>(base + offset);
            return static_cast<std::int64_t>(at);
        };
    return calls;
}

// The result is cut to the bytes delivered, so a read at the end gives an empty vector and not
// zero filling.
Bytes ReadSome(platform::TSource& source, std::size_t byteCount) {
    Bytes out(byteCount);
    const platform::TReadResult got = source.Read(out.data(), byteCount);
    EXPECT_EQ(got.error, 0);
    out.resize(got.byteCount);
    return out;
}

// The parameter says whether the stream has a seek callback.
class StreamSource : public testing::TestWithParam<bool> {};

TEST_P(StreamSource, GivesWhatMemoryGivesForPeeksReadsAndReadsAhead) {
    const Bytes bytes = testutil::Pattern(200000, 5);
    std::size_t at = 0;
    platform::TStreamSource stream(CallsOver(bytes, at, GetParam()));
    platform::TMemorySource memory(bytes);
    EXPECT_EQ(stream.IsSeekable(), GetParam());
    EXPECT_EQ(stream.HasSize(), GetParam());
    std::span<const std::uint8_t> a, b;
    // At 333 bytes a callback, this peek needs at least 211 of them.
    ASSERT_EQ(stream.Peek(70000, a).error, 0);
    ASSERT_EQ(memory.Peek(70000, b).error, 0);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    // With seek, the reads end at 1, 4096 and 104096, all before 120000, so each ReadAt is ahead.
    // The next read then shows that the position was left alone.
    for (std::size_t piece : {1u, 4095u, 100000u}) {
        EXPECT_EQ(ReadSome(stream, piece), ReadSome(memory, piece)) << piece;
        // Ahead of where reading stands, leaving it there.
        Bytes ahead(5000), expected(5000);
        ASSERT_EQ(stream.ReadAt(120000, ahead.data(), ahead.size()).byteCount, 5000u);
        memory.ReadAt(120000, expected.data(), expected.size());
        EXPECT_EQ(ahead, expected);
        if (!GetParam()) break; // a stream read once cannot go back to it
    }
    if (GetParam()) {
        // Asks for more than is left: after 104096 bytes only 95904 remain, and the read after
        // that must give nothing.
        EXPECT_EQ(ReadSome(stream, 300000), ReadSome(memory, 300000));
        EXPECT_EQ(ReadSome(stream, 10).size(), 0u);
        EXPECT_EQ(stream.Close(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSeek, StreamSource, testing::Bool());

TEST(StreamSourceReadOnce, ReadToEndHoldsTheRestInMemoryOrInATemporaryFile) {
    const Bytes bytes = testutil::Pattern(300000, 7);
    // After the first 1234 bytes 298766 remain, which fit within 1 << 20 but exceed 10000, so the
    // two rounds cover both ways of holding them.
    for (std::size_t memoryBytes : {1u << 20, 10000u}) {
        SCOPED_TRACE(memoryBytes);
        std::size_t at = 0;
        platform::TStreamSource stream(CallsOver(bytes, at, false));
        const Bytes first = ReadSome(stream, 1234);
        ASSERT_EQ(stream.ReadToEnd(memoryBytes), 0);
        // The callback is drained by now, so everything read below comes from what the source
        // holds.
        EXPECT_EQ(at, bytes.size());
        ASSERT_TRUE(stream.HasSize());
        std::uint64_t size = 0;
        ASSERT_EQ(stream.Size(size), 0);
        // The size counts the whole stream, including the 1234 bytes already read.
        EXPECT_EQ(size, bytes.size());
        std::span<const std::uint8_t> peeked;
        ASSERT_EQ(stream.Peek(16, peeked).error, 0);
        // Peeking starts at the reading position, not at the start of the stream.
        EXPECT_TRUE(std::equal(peeked.begin(), peeked.end(), bytes.begin() + 1234));
        Bytes rest = first;
        const Bytes more = ReadSome(stream, bytes.size());
        rest.insert(rest.end(), more.begin(), more.end());
        EXPECT_EQ(rest, bytes);
    }
}

TEST(StreamSourceReadOnce, AFailedReadIsItsErrorAndGoingBackIsRefused) {
    platform::TStreamCalls calls;
    // Fails as a system read does: -1 with the reason in errno. The source must give it both as a
    // mapped code and, through SystemError, as the raw number.
    calls.read = [](void*, std::size_t) -> std::int64_t {
        errno = ECONNRESET;
        return -1;
    };
    platform::TStreamSource failing(std::move(calls));
    Bytes buffer(10);
    EXPECT_EQ(failing.Read(buffer.data(), buffer.size()).error,
              platform::IoErrorFromErrno(ECONNRESET));
    EXPECT_EQ(failing.SystemError(), ECONNRESET);

    const Bytes bytes = testutil::Pattern(1000, 2);
    std::size_t at = 0;
    platform::TStreamSource stream(CallsOver(bytes, at, false));
    ReadSome(stream, 500);
    // Position 100 lies behind the 500 bytes already read, and without seek that gives the error
    // of a pipe, ESPIPE.
    EXPECT_EQ(stream.ReadAt(100, buffer.data(), buffer.size()).error,
              platform::IoErrorFromErrno(ESPIPE));
}

} // namespace
