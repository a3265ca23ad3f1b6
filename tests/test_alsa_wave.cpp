// Wave devices on ALSA's "null" device, which every libasound provides and
// which needs no sound card: it takes and gives bytes at once, so these tests
// wait only for the device thread, never for real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "null_device.h"
#include "platform/wave/NotificationWindows.h"
#include "platform/wave/WaveDevice.h"

namespace {

using namespace platform;

constexpr TPcmFormat kTelephone{1, 8000, 8};
// Every device of these tests is ALSA's.
const bool kAlsaByDefault = (UseAlsaByDefault(), true);
// Bounds a wait that would otherwise hang a failing test; a passing one returns as soon as its
// condition holds.
constexpr auto kDeadline = std::chrono::seconds(20);

// A notification window that records what arrives, on the test's thread.
class TListener {
  public:
    // The callback captures this, which is why the class cannot be copied. A message is recorded
    // before OnMessage runs, so a handler that counts messages already finds the current one among
    // them.
    TListener() {
        FWindow = AllocateHWnd([this](TMessage& message) {
            Messages.push_back(message);
            if (OnMessage) OnMessage(message);
        });
    }
    ~TListener() { DeallocateHWnd(FWindow); }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    HWND Window() const { return FWindow; }

    // Runs the message loop until done() holds; false when the deadline
    // passes first.
    bool RunUntil(const std::function<bool()>& done) {
        // Messages already queued are handled before done() is first asked. The wait is cut into
        // slices of 50 ms so that the deadline is looked at again even when nothing arrives.
        auto giveUp = std::chrono::steady_clock::now() + kDeadline;
        ProcessMessages();
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            WaitMessage(std::chrono::milliseconds(50));
            ProcessMessages();
        }
        return true;
    }

    std::size_t Count(UINT message) const {
        std::size_t count = 0;
        for (const TMessage& m : Messages)
            count += m.Msg == message;
        return count;
    }

    // The message numbers in order of arrival, so that a test can compare a whole sequence at
    // once.
    std::vector<UINT> Numbers() const {
        std::vector<UINT> numbers;
        for (const TMessage& m : Messages)
            numbers.push_back(m.Msg);
        return numbers;
    }

    std::vector<TMessage> Messages;
    std::function<void(const TMessage&)> OnMessage;

  private:
    HWND FWindow;
};

// Headers with buffers of their own.
struct TBlocks {
    // The headers point into data, which is filled completely first. Neither vector may be resized
    // while a device holds a block, as both the buffers and the headers are known by their
    // addresses. The index goes into the header's fourth field.
    TBlocks(std::size_t count, std::uint32_t byteCount, char fill = 0x40)
        : data(count, std::vector<char>(byteCount, fill)), headers(count) {
        for (std::size_t i = 0; i < count; ++i)
            headers[i] = WAVEHDR{data[i].data(), byteCount, 0, i, 0, 0, nullptr, 0};
    }
    std::vector<std::vector<char>> data;
    std::vector<WAVEHDR> headers;
};

// DONE and DATA notifications carry the header's address in LParam, so this is the value that
// tells which block came back.
LPARAM Address(const WAVEHDR& header) {
    return reinterpret_cast<LPARAM>(&header);
}

// Opening "null" is the precondition of every test that moves sound.
#define SKIP_WITHOUT_NULL(direction)                                                               \
    if (!testutil::NullDeviceOpens(direction)) GTEST_SKIP() << testutil::kNoNullDevice

// The name becomes the last part of the test's name, so it has to be unique and made of letters
// and digits, as GoogleTest demands.
struct PlayCase {
    const char* name;
    TPcmFormat format;
    std::size_t blockCount;
    std::uint32_t byteCount;
};

// Cases built on this fixture run as "Plans/AlsaPlayback"; the plain tests further down use the
// name without the prefix.
class AlsaPlayback : public testing::TestWithParam<PlayCase> {};

TEST_P(AlsaPlayback, EveryBlockComesBackDoneInOrderThenClose) {
    SKIP_WITHOUT_NULL(TWaveDirection::Output);
    const PlayCase& plan = GetParam();
    TListener listener;
    HWAVEOUT handle = 0;
    ASSERT_EQ(waveOutOpen(&handle, "null", plan.format, listener.Window()), MMSYSERR_NOERROR);
    TBlocks blocks(plan.blockCount, plan.byteCount);
    for (WAVEHDR& header : blocks.headers) {
        ASSERT_EQ(waveOutPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(handle, &header, sizeof header), MMSYSERR_NOERROR);
    }
    // The count must match exactly. A surplus notification handled in the same round would step
    // past it and let the wait run into its deadline.
    ASSERT_TRUE(listener.RunUntil([&] { return listener.Count(MM_WOM_DONE) == plan.blockCount; }));

    // One OPEN and one DONE for each block, nothing else: four blocks make five messages. Block i
    // is therefore message i + 1 below.
    ASSERT_EQ(listener.Messages.size(), plan.blockCount + 1);
    EXPECT_EQ(listener.Messages[0].Msg, MM_WOM_OPEN);
    EXPECT_EQ(listener.Messages[0].WParam, static_cast<WPARAM>(handle));
    for (std::size_t i = 0; i < plan.blockCount; ++i) {
        const TMessage& done = listener.Messages[i + 1];
        EXPECT_EQ(done.Msg, MM_WOM_DONE);
        EXPECT_EQ(done.WParam, static_cast<WPARAM>(handle));
        EXPECT_EQ(done.LParam, Address(blocks.headers[i])) << "block " << i;
        // Compared as a whole, so this also proves that WHDR_INQUEUE has been cleared.
        EXPECT_EQ(blocks.headers[i].dwFlags, WHDR_DONE | WHDR_PREPARED);
        EXPECT_EQ(waveOutUnprepareHeader(handle, &blocks.headers[i], sizeof(WAVEHDR)),
                  MMSYSERR_NOERROR);
    }

    ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.RunUntil([&] { return listener.Count(MM_WOM_CLOSE) == 1; }));
    EXPECT_EQ(listener.Messages.back().WParam, static_cast<WPARAM>(handle));
    // The first close ended the handle's life, so a second one has to be refused.
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_INVALHANDLE);
}

// At 8000 bytes a second, four blocks of 2000 bytes make the full second. A frame of 16-bit stereo
// is 4 bytes, so 4001 bytes are 1000 frames and one byte over; a frame of 24-bit stereo is 6
// bytes, more than the 5 given.
INSTANTIATE_TEST_SUITE_P(
    Plans, AlsaPlayback,
    testing::Values(
        // One second of telephone sound in four blocks.
        PlayCase{"OneSecondInFourBlocks", kTelephone, 4, 2000},
        // Less than the stream's start threshold: it has to be started by hand.
        PlayCase{"ShortSound", kTelephone, 1, 100},
        // Blocks that end in part of a frame, and one with no whole frame.
        PlayCase{"PartFrames", TPcmFormat{2, 44100, 16}, 3, 4001},
        PlayCase{"LessThanAFrame", TPcmFormat{2, 48000, 24}, 2, 5}),
    [](const testing::TestParamInfo<PlayCase>& row) { return row.param.name; });

// One second of the format must be a multiple of recordedBytes, because the test expects the total
// to hit it exactly: 8000 / 1000 gives 8 buffers, 32000 / 2000 gives 16.
struct RecordCase {
    const char* name;
    TPcmFormat format;
    std::uint32_t bufferBytes;
    std::uint32_t recordedBytes; // the whole frames that fit
};

class AlsaRecording : public testing::TestWithParam<RecordCase> {};

// Two buffers handed back on each DATA notification, as a recorder would,
// until one second of sound has come in.
TEST_P(AlsaRecording, OneSecondArrivesInFullBuffers) {
    SKIP_WITHOUT_NULL(TWaveDirection::Input);
    const RecordCase& plan = GetParam();
    const std::uint64_t wantedBytes =
        static_cast<std::uint64_t>(plan.format.samplesPerSec) * plan.format.FrameBytes();
    TListener listener;
    HWAVEIN handle = 0;
    ASSERT_EQ(waveInOpen(&handle, "null", plan.format, listener.Window()), MMSYSERR_NOERROR);
    TBlocks blocks(2, plan.bufferBytes, 0x7f);

    // Counts the room handed to the device, not what has come back. For "Telephone" it starts at
    // 2000 and six of the notifications add 1000 each; the last two add nothing, so the recording
    // ends at 8000 bytes after eight notifications.
    std::uint64_t handedBytes = 2 * plan.recordedBytes;
    std::uint64_t totalBytes = 0;
    std::vector<LPARAM> order;
    listener.OnMessage = [&](const TMessage& message) {
        if (message.Msg != MM_WIM_DATA) return;
        auto* header = reinterpret_cast<WAVEHDR*>(message.LParam);
        order.push_back(message.LParam);
        EXPECT_EQ(header->dwBytesRecorded, plan.recordedBytes);
        EXPECT_EQ(header->dwFlags, WHDR_DONE | WHDR_PREPARED);
        totalBytes += header->dwBytesRecorded;
        // Enough room is already queued for the rest of the second; another buffer would push the
        // total past wantedBytes.
        if (handedBytes >= wantedBytes) return;
        handedBytes += plan.recordedBytes;
        // The header is still prepared, so it can be queued again without another
        // waveInPrepareHeader.
        EXPECT_EQ(waveInAddBuffer(handle, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    };
    for (WAVEHDR& header : blocks.headers) {
        ASSERT_EQ(waveInPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(handle, &header, sizeof header), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.RunUntil([&] { return totalBytes >= wantedBytes; }));
    // With no buffer handed over any more, both must end up outside the queue. The close below
    // depends on that, since a device that still holds buffers answers WAVERR_STILLPLAYING.
    ASSERT_TRUE(listener.RunUntil([&] {
        return !(blocks.headers[0].dwFlags & WHDR_INQUEUE) &&
               !(blocks.headers[1].dwFlags & WHDR_INQUEUE);
    }));
    EXPECT_EQ(listener.Messages.front().Msg, MM_WIM_OPEN);
    // The two buffers take turns.
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], Address(blocks.headers[i % 2])) << "notification " << i;
    EXPECT_EQ(totalBytes, wantedBytes);

    EXPECT_EQ(waveInStop(handle), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.RunUntil([&] { return listener.Count(MM_WIM_CLOSE) == 1; }));
}

INSTANTIATE_TEST_SUITE_P(
    Plans, AlsaRecording,
    testing::Values(RecordCase{"Telephone", kTelephone, 1000, 1000},
                    // 2001 bytes hold 1000 frames of 16-bit sound and one byte more.
                    RecordCase{"PartFrame", TPcmFormat{1, 16000, 16}, 2001, 2000}),
    [](const testing::TestParamInfo<RecordCase>& row) { return row.param.name; });

// Recording is never started here, so the three buffers stay queued and empty until the reset
// returns them.
TEST(AlsaRecording, StopKeepsEmptyBuffersAndResetGivesThemBackInOrder) {
    SKIP_WITHOUT_NULL(TWaveDirection::Input);
    TListener listener;
    HWAVEIN handle = 0;
    ASSERT_EQ(waveInOpen(&handle, "null", kTelephone, listener.Window()), MMSYSERR_NOERROR);
    TBlocks blocks(3, 800);
    for (WAVEHDR& header : blocks.headers) {
        ASSERT_EQ(waveInPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(handle, &header, sizeof header), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStop(handle), MMSYSERR_NOERROR);
    // Queued buffers block both the close and the unpreparing of a header; the same close succeeds
    // after the reset.
    EXPECT_EQ(waveInClose(handle), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(handle, &blocks.headers[0], sizeof(WAVEHDR)),
              WAVERR_STILLPLAYING);
    ProcessMessages();
    // OPEN alone: the stop must not have handed back any buffer.
    EXPECT_EQ(listener.Numbers(), std::vector<UINT>{MM_WIM_OPEN});
    for (const WAVEHDR& header : blocks.headers)
        EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

    ASSERT_EQ(waveInReset(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.RunUntil([&] { return listener.Count(MM_WIM_DATA) == 3; }));
    // Message 0 is the OPEN, so the buffers begin at message 1. Each counts as done although it
    // holds no sound.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(listener.Messages[i + 1].LParam, Address(blocks.headers[i]));
        EXPECT_EQ(blocks.headers[i].dwBytesRecorded, 0u);
        EXPECT_EQ(blocks.headers[i].dwFlags, WHDR_DONE | WHDR_PREPARED);
    }
    ASSERT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.RunUntil([&] { return listener.Count(MM_WIM_CLOSE) == 1; }));
}

TEST(AlsaPlayback, ResetGivesEveryBlockBackOnceInOrder) {
    SKIP_WITHOUT_NULL(TWaveDirection::Output);
    TListener listener;
    HWAVEOUT handle = 0;
    ASSERT_EQ(waveOutOpen(&handle, "null", kTelephone, listener.Window()), MMSYSERR_NOERROR);
    // Five blocks of 4000 bytes are 2.5 seconds of sound at this format.
    TBlocks blocks(5, 4000);
    for (WAVEHDR& header : blocks.headers) {
        ASSERT_EQ(waveOutPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(handle, &header, sizeof header), MMSYSERR_NOERROR);
    }
    // Some blocks may be played already; the rest come back from the reset.
    ASSERT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
    // Read before any message is handled, so the flags must already be final when waveOutReset
    // returns, whether a block was played or cut off.
    for (const WAVEHDR& header : blocks.headers)
        EXPECT_EQ(header.dwFlags, WHDR_DONE | WHDR_PREPARED);
    ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.RunUntil([&] { return listener.Count(MM_WOM_CLOSE) == 1; }));
    // OPEN, five DONE and CLOSE. A block reported both as played and by the reset would make it
    // eight.
    ASSERT_EQ(listener.Messages.size(), 7u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(listener.Messages[i + 1].Msg, MM_WOM_DONE);
        EXPECT_EQ(listener.Messages[i + 1].LParam, Address(blocks.headers[i]));
    }
}

// There is no skip here: the bad formats have to be refused as such even where "null" cannot be
// opened.
TEST(AlsaOpen, RefusesUnknownDevicesAndUnsupportedFormats) {
    struct Row {
        const char* device;
        TPcmFormat format;
        MMRESULT expected;
    };
    // Each row breaks one thing only: the device name, the sample size (12 and 0 bits), the
    // channel count or the sample rate.
    const Row rows[] = {
        {"no-such-device", kTelephone, MMSYSERR_BADDEVICEID},
        {"null", TPcmFormat{1, 8000, 12}, WAVERR_BADFORMAT},
        {"null", TPcmFormat{1, 8000, 0}, WAVERR_BADFORMAT},
        {"null", TPcmFormat{0, 8000, 8}, WAVERR_BADFORMAT},
        {"null", TPcmFormat{1, 0, 16}, WAVERR_BADFORMAT},
    };
    TListener listener;
    for (const Row& row : rows) {
        for (auto direction : {TWaveDirection::Input, TWaveDirection::Output}) {
            // A value that no row expects to change, which shows that a refused open leaves the
            // caller's handle alone.
            std::int32_t handle = -1;
            MMRESULT result = direction == TWaveDirection::Input
                                  ? waveInOpen(&handle, row.device, row.format, listener.Window())
                                  : waveOutOpen(&handle, row.device, row.format, listener.Window());
            EXPECT_EQ(result, row.expected) << row.device << " " << row.format.bitsPerSample;
            EXPECT_EQ(handle, -1);
        }
    }
    // Handles whatever is queued, so the empty list proves that refused opens notify nobody, not
    // even with an OPEN.
    ProcessMessages();
    EXPECT_TRUE(listener.Messages.empty());
}

// A block handed over again from its own DONE notification is played again.
TEST(AlsaPlayback, BlocksWrittenFromTheNotificationsComeBackToo) {
    SKIP_WITHOUT_NULL(TWaveDirection::Output);
    TListener listener;
    HWAVEOUT handle = 0;
    ASSERT_EQ(waveOutOpen(&handle, "null", kTelephone, listener.Window()), MMSYSERR_NOERROR);
    TBlocks blocks(2, 400);
    int rewriteCount = 0;
    listener.OnMessage = [&](const TMessage& message) {
        // Without the limit each DONE would queue the block once more and the device would never
        // run dry.
        if (message.Msg != MM_WOM_DONE || rewriteCount >= 10) return;
        ++rewriteCount;
        auto* header = reinterpret_cast<WAVEHDR*>(message.LParam);
        EXPECT_EQ(waveOutWrite(handle, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    };
    for (WAVEHDR& header : blocks.headers) {
        ASSERT_EQ(waveOutPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(handle, &header, sizeof header), MMSYSERR_NOERROR);
    }
    // The 2 first writes and 10 rewrites give 12 notifications. By then nothing is queued, which
    // the close needs to succeed.
    ASSERT_TRUE(listener.RunUntil([&] { return listener.Count(MM_WOM_DONE) == 12; }));
    ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
}

// Program exit destroys devices nobody closed, buffers and all: the device's
// thread has to be stopped and joined, not left running on freed memory.
TEST(AlsaDevice, DestroyedWhileBusyStopsItsThread) {
    SKIP_WITHOUT_NULL(TWaveDirection::Input);
    TListener listener;
    for (auto direction : {TWaveDirection::Input, TWaveDirection::Output}) {
        std::unique_ptr<TWaveDevice> device;
        // Opened through the backend and not through waveInOpen or waveOutOpen, so that the test
        // itself owns the device and can destroy it without closing it.
        ASSERT_EQ(
            AlsaWaveBackend().Open(direction, "null", kTelephone, listener.Window(), 99, device),
            MMSYSERR_NOERROR);
        TBlocks blocks(4, 8000);
        for (WAVEHDR& header : blocks.headers) {
            ASSERT_EQ(device->PrepareHeader(&header), MMSYSERR_NOERROR);
            ASSERT_EQ(device->AddBuffer(&header), MMSYSERR_NOERROR);
        }
        // Only recording needs a start; for playback, handing over the blocks is enough.
        if (direction == TWaveDirection::Input) {
            ASSERT_EQ(device->Start(), MMSYSERR_NOERROR);
        }
        // Has to be explicit: blocks is declared after device, so at the end of the scope it would
        // be destroyed first, while the device's thread could still be using its buffers.
        device.reset();
    }
    ProcessMessages();
    // Just the OPENs are counted, one from each direction, because how many blocks were finished
    // before the destruction depends on timing.
    EXPECT_EQ(listener.Count(MM_WIM_OPEN) + listener.Count(MM_WOM_OPEN), 2u);
}

} // namespace
