// The wave components on the fake device layer: the device reports only when
// a test says so, and notifications arrive when the test runs the loop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/EnhWave/EnhWave.h"
#include "platform/wave/fake/FakeWave.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The count passed as from is a Calls().size() taken earlier in the test, so the result holds just
// the calls made since. It must not exceed the calls recorded so far, or the erase range would run
// past the end. The erase works on a copy and leaves the fake's record whole.
std::vector<std::string> Names(const TFakeWaveBackend& fake, std::size_t from = 0) {
    std::vector<std::string> names = fake.CallNames();
    names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(from));
    return names;
}

// Unprepares of headers the device still held: the buffer released next
// would be freed memory in the device's hands.
int UnpreparesOfHeldHeaders(const TFakeWaveBackend& fake) {
    int count = 0;
    // Searching for "Unprepare" matches both waveInUnprepareHeader and waveOutUnprepareHeader, so
    // the two halves of the suite share this count.
    for (const auto& call : fake.Calls())
        if (call.heldByDevice && call.name.find("Unprepare") != std::string::npos) ++count;
    return count;
}

class WaveIn : public ::testing::Test {
  protected:
    // Opens the device and lets its open notification queue the buffers.
    void OpenAndQueue() {
        // ASSERT_EQ returns from the function it stands in, which is why this helper has to be
        // void.
        ASSERT_EQ(input->Open(), MMSYSERR_NOERROR);
        // Open alone hands over no buffers. They are prepared and added while the component
        // handles this posted notification, so a test that skips the two lines below has an open
        // device with nothing queued.
        fake.Last().PostOpen();
        ProcessMessages();
    }
    // Declared before the component so that it is destroyed after it: the component's destructor
    // still closes its device through the fake.
    TFakeWaveBackend fake;
    std::unique_ptr<TEnhWaveIn> input = std::make_unique<TEnhWaveIn>(nullptr);
    int openCount = 0;
    std::vector<void*> dataSeen;
    std::vector<std::int32_t> sizesSeen;

    // Left out of the setup on purpose for the tests: some of them need OnData unassigned at first
    // and call this halfway through.
    void CountEvents() {
        input->OnOpen = [this](TComponent* sender) {
            EXPECT_EQ(sender, input.get());
            ++openCount;
        };
        input->OnData = [this](TComponent* sender, void* data, std::int32_t size) {
            EXPECT_EQ(sender, input.get());
            dataSeen.push_back(data);
            sizesSeen.push_back(size);
        };
    }
};

TEST_F(WaveIn, OpenNotificationQueuesTwoBuffersOf2048BytesByDefault) {
    CountEvents();
    OpenAndQueue();
    EXPECT_EQ(fake.Last().name, "default");
    EXPECT_EQ(fake.Last().format.channels, 1);
    EXPECT_EQ(fake.Last().format.samplesPerSec, 8000);
    EXPECT_EQ(fake.Last().format.bitsPerSample, 8);
    EXPECT_EQ(input->Queued(), 2);
    EXPECT_EQ(openCount, 1);
    // Each header is prepared and then added before the next one is touched; the order of the list
    // fails if the prepares are grouped ahead of the adds.
    EXPECT_THAT(Names(fake), ElementsAre("waveInOpen", "waveInPrepareHeader", "waveInAddBuffer",
                                         "waveInPrepareHeader", "waveInAddBuffer"));
    ASSERT_EQ(fake.Last().held.size(), 2u);
    // The device holds the buffers in table order, so Header(0) is the first one it fills.
    for (int index = 0; index < 2; ++index) {
        EXPECT_EQ(fake.Last().held[static_cast<std::size_t>(index)], &input->Header(index));
        EXPECT_EQ(input->Header(index).dwBufferLength, 2048u);
        EXPECT_NE(input->Header(index).lpData, nullptr);
    }
    // Two buffers sharing one block of memory would overwrite each other while recording.
    EXPECT_NE(input->Header(0).lpData, input->Header(1).lpData);
}

// Nine is the upper end that SetMaxBuffers allows, so this run reaches the last header of the
// table, index 8.
TEST_F(WaveIn, NineBuffersUseTheWholeTable) {
    input->SetMaxBuffers(9);
    OpenAndQueue();
    EXPECT_EQ(input->Queued(), 9);
    EXPECT_EQ(fake.Last().held.size(), 9u);
    for (int index = 0; index < 9; ++index)
        EXPECT_EQ(fake.Last().held[static_cast<std::size_t>(index)], &input->Header(index));
}

struct TQueueFailure {
    const char* call;
    // Counted from 1: the value 2 lets the first such call through and fails the second.
    int nth;
    int maxBuffers;
    int queued; // counted and released by Close
    int held;   // actually with the device
};

class WaveInQueueFailure : public WaveIn, public ::testing::WithParamInterface<TQueueFailure> {};

// A failure while queueing ends the queueing but not the open: the device stays usable with the
// buffers it got, and OnOpen is still raised once.
TEST_P(WaveInQueueFailure, StopsQuietlyKeepsWhatIsCountedAndStillRaisesOnOpen) {
    const TQueueFailure& row = GetParam();
    CountEvents();
    input->SetMaxBuffers(row.maxBuffers);
    // Armed before the device opens, because the calls meant to fail run inside the open
    // notification.
    fake.Fail(row.call, row.nth, MMSYSERR_NOMEM);
    OpenAndQueue();
    EXPECT_EQ(input->Queued(), row.queued);
    EXPECT_EQ(static_cast<int>(fake.Last().held.size()), row.held);
    EXPECT_EQ(openCount, 1);

    const std::size_t before = fake.Calls().size();
    input->Close();
    const auto closing = Names(fake, before);
    // Close unprepares by the count of prepared buffers, not by what the device holds. A header
    // that was prepared but refused by waveInAddBuffer still needs its unprepare.
    EXPECT_EQ(std::count(closing.begin(), closing.end(), "waveInUnprepareHeader"), row.queued);
    EXPECT_EQ(UnpreparesOfHeldHeaders(fake), 0);
    EXPECT_FALSE(input->IsOpen());
    EXPECT_EQ(input->Queued(), 0);
}

// A buffer counts once its prepare succeeds. In the third row four buffers are wanted and the
// third add fails: three headers are prepared, so queued is 3, but only two reached the device, so
// held is 2. In the second row the second prepare fails, so that header is not counted and both
// numbers are 1.
INSTANTIATE_TEST_SUITE_P(Rows, WaveInQueueFailure,
                         ::testing::Values(TQueueFailure{"waveInPrepareHeader", 1, 2, 0, 0},
                                           TQueueFailure{"waveInPrepareHeader", 2, 3, 1, 1},
                                           TQueueFailure{"waveInAddBuffer", 3, 4, 3, 2},
                                           TQueueFailure{"waveInAddBuffer", 1, 1, 1, 0}));

TEST_F(WaveIn, FilledBufferGoesToOnDataInPlaceAndBackToTheDevice) {
    CountEvents();
    OpenAndQueue();
    ASSERT_EQ(input->Start(), MMSYSERR_NOERROR);
    // Complete finishes the buffer the device has held longest and returns its header. The
    // component learns of it only when ProcessMessages runs.
    WAVEHDR* first = fake.Last().Complete(100);
    ProcessMessages();
    // The handler gets the address of the buffer itself, not of a copy. The buffer goes back to
    // the device afterwards, so a handler that wants the bytes later has to copy them before it
    // returns.
    EXPECT_THAT(dataSeen, ElementsAre(first->lpData));
    EXPECT_THAT(sizesSeen, ElementsAre(100));
    // Requeued as it stands, behind the buffer the device still had.
    EXPECT_THAT(fake.Last().held, ElementsAre(&input->Header(1), first));
    // Putting a buffer back must not count it a second time; otherwise Close would unprepare more
    // headers than exist.
    EXPECT_EQ(input->Queued(), 2);
}

TEST_F(WaveIn, EmptyBuffersAndUnassignedOnDataAreQueuedAgainQuietly) {
    OpenAndQueue();
    input->Start();
    // A buffer with no bytes in it must still return to the device. If it were dropped, recording
    // would run out of buffers after two such notifications.
    fake.Last().Complete(0);
    fake.Last().Complete(2048); // no OnData assigned
    ProcessMessages();
    EXPECT_EQ(fake.Last().held.size(), 2u);

    // With a handler now assigned, the missing event can only come from the size being 0, not from
    // OnData being empty.
    CountEvents();
    fake.Last().Complete(0);
    ProcessMessages();
    EXPECT_THAT(dataSeen, IsEmpty());
    EXPECT_EQ(fake.Last().held.size(), 2u);
}

TEST_F(WaveIn, ABufferThatFailsToGoBackStaysCountedForClose) {
    OpenAndQueue();
    input->Start();
    // The count starts when the failure is armed: two adds have already succeeded here, and 1
    // means the next one.
    fake.Fail("waveInAddBuffer", 1, MMSYSERR_ERROR);
    fake.Last().Complete(10);
    ProcessMessages();
    EXPECT_EQ(fake.Last().held.size(), 1u);
    // The refused buffer is out of the device but still prepared. Keeping it in the count is what
    // makes Close unprepare both headers below.
    EXPECT_EQ(input->Queued(), 2);
    const std::size_t before = fake.Calls().size();
    input->Close();
    EXPECT_THAT(Names(fake, before),
                ElementsAre("waveInStop", "waveInReset", "waveInUnprepareHeader",
                            "waveInUnprepareHeader", "waveInClose"));
}

TEST_F(WaveIn, BufferPlanChangedWhileOpenWaitsForTheNextOpenNotification) {
    OpenAndQueue();
    input->SetMaxBuffers(5);
    input->SetBufferSize(100);
    // The count follows what was actually queued, not the new maximum. Close relies on that: it
    // releases 2 headers here, where going by SetMaxBuffers would make it 5 and touch three that
    // were not prepared.
    EXPECT_EQ(input->Queued(), 2);
    const std::size_t before = fake.Calls().size();
    input->Close();
    const auto closing = Names(fake, before);
    EXPECT_EQ(std::count(closing.begin(), closing.end(), "waveInUnprepareHeader"), 2);

    OpenAndQueue();
    EXPECT_EQ(input->Queued(), 5);
    // Index 4 is the fifth and last buffer of the new plan, so both the new number and the new
    // size are in force.
    EXPECT_EQ(input->Header(4).dwBufferLength, 100u);
}

TEST_F(WaveIn, FormatAndDeviceChangedWhileOpenWaitForTheNextOpen) {
    OpenAndQueue();
    input->SetSamples(6000);
    input->SetDevice(wvDevice2);
    // The running device keeps the format it was opened with; the setters only store values for
    // the next Open.
    EXPECT_EQ(fake.Last().format.samplesPerSec, 8000);
    input->Close();
    ASSERT_EQ(input->Open(), MMSYSERR_NOERROR);
    EXPECT_EQ(fake.Last().format.samplesPerSec, 6000);
    EXPECT_EQ(fake.Last().name, "plughw:2");
    // A name set directly replaces the one that came from wvDevice2, again from the next Open on.
    input->SetDeviceName("null");
    input->Close();
    input->Open();
    EXPECT_EQ(fake.Last().name, "null");
}

// Setters clamp instead of refusing: buffer counts to 1 through 9, sizes to 16 through 2147483647.
TEST(WaveInProperties, OutOfRangeValuesGoToTheNearestEnd) {
    TEnhWaveIn input(nullptr);
    const struct {
        int maxBuffers;
        // Wider than the stored size, so that a value such as 1 << 40 reaches the setter intact
        // and is clamped to 2147483647. Narrowed to 32 bits first, it would arrive as 0 and end up
        // as 16.
        std::int64_t bufferBytes;
        int wantBuffers;
        std::int32_t wantBytes;
    } rows[] = {{0, 15, 1, 16},
                {10, std::int64_t{1} << 40, 9, 2147483647},
                {9, 16, 9, 16},
                {-3, -1, 1, 16}};
    for (const auto& row : rows) {
        input.SetMaxBuffers(row.maxBuffers);
        input.SetBufferSize(row.bufferBytes);
        EXPECT_EQ(input.MaxBuffers(), row.wantBuffers);
        EXPECT_EQ(input.BufferSize(), row.wantBytes);
    }
}

// Close has to be harmless to repeat, since the destructor closes too, whether or not the owner
// already did.
TEST_F(WaveIn, CloseNeverOpenedAndCloseTwiceCallNoDevice) {
    input->Close();
    EXPECT_THAT(fake.Calls(), IsEmpty());
    OpenAndQueue();
    input->Start();
    input->Close();
    const std::size_t before = fake.Calls().size();
    input->Close();
    EXPECT_EQ(fake.Calls().size(), before);
}

TEST_F(WaveIn, CloseWhileRecordingStopsResetsAndReleasesNewestFirst) {
    OpenAndQueue();
    input->Start();
    const std::size_t before = fake.Calls().size();
    input->Close();
    EXPECT_THAT(Names(fake, before),
                ElementsAre("waveInStop", "waveInReset", "waveInUnprepareHeader",
                            "waveInUnprepareHeader", "waveInClose"));
    // Entries before + 0 and before + 1 are the stop and the reset, so the unprepares start at
    // before + 2: Header(1) first, then Header(0).
    EXPECT_EQ(fake.Calls()[before + 2].header, &input->Header(1));
    EXPECT_EQ(fake.Calls()[before + 3].header, &input->Header(0));
    // The reset makes the device give its buffers back, which is why it has to come ahead of the
    // first unprepare.
    EXPECT_EQ(UnpreparesOfHeldHeaders(fake), 0);
    EXPECT_FALSE(input->IsOpen());
    EXPECT_FALSE(input->IsStarted());
    EXPECT_TRUE(fake.Last().closed);
}

// The device holds buffers from the open notification on, started or not. Close therefore skips
// waveInStop here but still needs waveInReset before it can unprepare.
TEST_F(WaveIn, CloseOfADeviceNeverStartedGetsTheBuffersBackFirst) {
    OpenAndQueue();
    const std::size_t before = fake.Calls().size();
    input->Close();
    EXPECT_THAT(Names(fake, before), ElementsAre("waveInReset", "waveInUnprepareHeader",
                                                 "waveInUnprepareHeader", "waveInClose"));
    EXPECT_EQ(UnpreparesOfHeldHeaders(fake), 0);
    EXPECT_FALSE(input->IsOpen());
}

TEST_F(WaveIn, AReopenedDeviceStartsAfterAFailedStop) {
    OpenAndQueue();
    input->Start();
    fake.Fail("waveInStop", 1, MMSYSERR_ERROR);
    input->Close(); // the stop fails; the device still closes
    ASSERT_FALSE(input->IsOpen());
    OpenAndQueue();
    // A failed stop leaves the component marked as started, and the successful close has to clear
    // that mark, or it would carry over to the new device.
    EXPECT_FALSE(input->IsStarted());
    EXPECT_EQ(input->Start(), MMSYSERR_NOERROR);
    const auto names = fake.CallNames();
    // The log is checked along with the result: two waveInStart calls prove that the second Start
    // really reached the device.
    EXPECT_EQ(std::count(names.begin(), names.end(), "waveInStart"), 2);
    EXPECT_TRUE(input->IsStarted());
}

TEST_F(WaveIn, StopEndsTheRecordingAndKeepsTheBuffersQueued) {
    OpenAndQueue();
    input->Start();
    EXPECT_EQ(input->Stop(), MMSYSERR_NOERROR);
    EXPECT_FALSE(input->IsStarted());
    EXPECT_TRUE(input->IsOpen());
    EXPECT_EQ(input->Queued(), 2);
    EXPECT_EQ(fake.CallNames().back(), "waveInStop");
    // The answer is success although no call is made; the last entry of the log is still the first
    // stop.
    EXPECT_EQ(input->Stop(), MMSYSERR_NOERROR); // stopped already: nothing to do
    EXPECT_EQ(fake.CallNames().back(), "waveInStop");
}

TEST_F(WaveIn, FailedStopAndCloseAreRememberedWhileBuffersAreReleasedAnyway) {
    OpenAndQueue();
    input->Start();
    fake.Fail("waveInStop", 1, MMSYSERR_ERROR);
    fake.Fail("waveInClose", 1, MMSYSERR_ERROR);
    input->Close();
    // The flags follow the device's answers: stop and close both failed, so the component still
    // reports started and open. When only the stop fails, the close that succeeds resets both.
    EXPECT_TRUE(input->IsStarted());
    EXPECT_TRUE(input->IsOpen());
    EXPECT_EQ(input->Queued(), 0);
    EXPECT_EQ(UnpreparesOfHeldHeaders(fake), 0);
}

TEST_F(WaveIn, LateDataAfterCloseReachesNeitherOnDataNorTheDevice) {
    CountEvents();
    OpenAndQueue();
    input->Start();
    // Two kinds of late notification wait in the queue when Close runs: this filled buffer and the
    // one the reset returned. By the time they are handled, their headers are unprepared and must
    // not be added again.
    fake.Last().Complete(50); // posted, not yet handled
    input->Close();
    fake.Last().PostReturned(); // what the reset gave back
    const std::size_t before = fake.Calls().size();
    ProcessMessages();
    EXPECT_THAT(dataSeen, IsEmpty());
    EXPECT_EQ(fake.Calls().size(), before);
}

TEST_F(WaveIn, NotificationsOfAClosedDeviceDoNotTouchTheNextOnesBuffers) {
    CountEvents();
    ASSERT_EQ(input->Open(), MMSYSERR_NOERROR);
    // Kept because Last() moves on to the newer device at the next open, while this test still has
    // to post from the old one.
    auto first = fake.Devices().back();
    first->PostOpen();
    input->Close(); // before the open notification was handled
    ASSERT_EQ(input->Open(), MMSYSERR_NOERROR);
    auto second = fake.Devices().back();
    second->PostOpen();
    ProcessMessages();
    EXPECT_THAT(first->held, IsEmpty());
    // Two open notifications are handled, yet only the second device gets buffers, and gets them
    // once. The stale one still raises OnOpen, hence the count of 2.
    EXPECT_EQ(second->held.size(), 2u);
    EXPECT_EQ(openCount, 2);

    input->Start();
    // Both devices use the same header table, so Header(0) is a buffer the second device holds
    // right now. The header's address cannot tell the notifications apart; the component must go
    // by the device that sent them.
    first->PostBuffer(&input->Header(0));
    const std::size_t before = fake.Calls().size();
    ProcessMessages();
    EXPECT_THAT(dataSeen, IsEmpty());
    EXPECT_EQ(fake.Calls().size(), before);
}

TEST_F(WaveIn, OnDataMayCloseTheComponent) {
    OpenAndQueue();
    input->Start();
    // Close runs here in the middle of handling the buffer and releases the very header being
    // delivered. After the handler returns, the component has to notice that and not add the
    // buffer again.
    input->OnData = [this](TComponent*, void*, std::int32_t) { input->Close(); };
    fake.Last().Complete(10);
    ProcessMessages();
    EXPECT_FALSE(input->IsOpen());
    EXPECT_THAT(fake.Last().held, IsEmpty());
    EXPECT_EQ(UnpreparesOfHeldHeaders(fake), 0);
}

TEST_F(WaveIn, CloseNotificationRaisesOnCloseOnly) {
    int closeCount = 0;
    input->OnClose = [&](TComponent* sender) {
        EXPECT_EQ(sender, input.get());
        ++closeCount;
    };
    OpenAndQueue();
    input->Close();
    const std::size_t before = fake.Calls().size();
    fake.Last().PostClose();
    ProcessMessages();
    EXPECT_EQ(closeCount, 1);
    // By this time Close has already released the buffers, so the notification has nothing left to
    // do at the device.
    EXPECT_EQ(fake.Calls().size(), before);
}

TEST_F(WaveIn, DestroyingARecordingComponentClosesTheDeviceBeforeItsWindowGoes) {
    OpenAndQueue();
    input->Start();
    // Copied beforehand, since the component is gone when the handle is tried below.
    const HWND window = input->Window();
    const std::size_t before = fake.Calls().size();
    input.reset();
    EXPECT_THAT(Names(fake, before),
                ElementsAre("waveInStop", "waveInReset", "waveInUnprepareHeader",
                            "waveInUnprepareHeader", "waveInClose"));
    // Posting to a destroyed window fails, which shows that no notification can reach the deleted
    // component through it.
    EXPECT_FALSE(PostMessage(window, MM_WIM_DATA, 0, 0));
}

TEST_F(WaveIn, OtherMessagesGoToTheDefaultProcedure) {
    // Result starts at 99 so that the 0 checked below must have been written while the message was
    // handled.
    TMessage message{1234, 1, 2, 99};
    input->WndProc(message);
    EXPECT_EQ(message.Result, 0);
    EXPECT_THAT(fake.Calls(), IsEmpty());
}

// ---------------------------------------------------------------- output

class WaveOut : public ::testing::Test {
  protected:
    void Open() { ASSERT_EQ(output->Open(), MMSYSERR_NOERROR); }
    WAVEHDR* WriteBlock(char fill, std::int32_t byteCount = 4) {
        std::string bytes(static_cast<std::size_t>(byteCount), fill);
        // EXPECT_EQ rather than ASSERT_EQ, because this function returns a value. The bytes are a
        // local string that ends with the call, so the device may only be given a copy.
        EXPECT_EQ(output->Write(bytes.data(), byteCount), MMSYSERR_NOERROR);
        // The newest block is at the back of the device's queue. Once a test has the block
        // released, this pointer is good only for comparing addresses.
        return fake.Last().held.back();
    }
    // The pending list, from FPending along dwUser.
    std::vector<const WAVEHDR*> List() const {
        // dwUser of a header holds the address of the next one as an integer, and 0 ends the list.
        std::vector<const WAVEHDR*> list;
        for (const WAVEHDR* at = output->Pending(); at;
             at = reinterpret_cast<const WAVEHDR*>(at->dwUser))
            list.push_back(at);
        return list;
    }

    TFakeWaveBackend fake;
    std::unique_ptr<TEnhWaveOut> output = std::make_unique<TEnhWaveOut>(nullptr);
    int doneCount = 0;
};

TEST_F(WaveOut, BlocksAreCopiedQueuedAndKeptInPlayingOrder) {
    Open();
    std::string bytes = "abc";
    ASSERT_EQ(output->Write(bytes.data(), 3), MMSYSERR_NOERROR);
    // Overwriting the caller's memory after Write shows that the queued block has its own copy: it
    // must still read "abc".
    bytes = "xyz";
    WAVEHDR* first = fake.Last().held.front();
    WAVEHDR* second = WriteBlock('b');
    WAVEHDR* third = WriteBlock('c');
    EXPECT_EQ(std::string(first->lpData, first->dwBufferLength), "abc");
    EXPECT_THAT(List(), ElementsAre(first, second, third));
    EXPECT_EQ(third->dwUser, 0u);
    EXPECT_TRUE(output->IsPlaying());
    EXPECT_THAT(Names(fake), ElementsAre("waveOutOpen", "waveOutPrepareHeader", "waveOutWrite",
                                         "waveOutPrepareHeader", "waveOutWrite",
                                         "waveOutPrepareHeader", "waveOutWrite"));
}

TEST_F(WaveOut, DoneNotificationsReleaseEachBlockAndRaiseOnDone) {
    output->OnDone = [&](TComponent* sender) {
        EXPECT_EQ(sender, output.get());
        ++doneCount;
    };
    Open();
    WriteBlock('a');
    WriteBlock('b');
    fake.Last().Complete();
    ProcessMessages();
    EXPECT_EQ(doneCount, 1);
    // Only the finished block leaves the list. IsPlaying stays true until the last one is gone,
    // and the device stays open even then.
    EXPECT_EQ(List().size(), 1u);
    EXPECT_TRUE(output->IsPlaying());
    fake.Last().Complete();
    ProcessMessages();
    EXPECT_EQ(doneCount, 2);
    EXPECT_EQ(output->Pending(), nullptr);
    EXPECT_FALSE(output->IsPlaying());
    EXPECT_TRUE(output->IsOpen());
}

TEST_F(WaveOut, DoneWithOnDoneUnassignedReleasesTheBlock) {
    Open();
    WriteBlock('a');
    fake.Last().Complete();
    ProcessMessages();
    EXPECT_EQ(output->Pending(), nullptr);
    // Releasing the block does not depend on a handler being there; without it, finished blocks
    // would pile up in the list.
    EXPECT_EQ(fake.CallNames().back(), "waveOutUnprepareHeader");
}

struct TReleaseRow {
    // Becomes part of the generated test's name, so it has to be unique among the rows and made of
    // letters and digits.
    const char* name;
    int blockCount;
    int release; // index into the list; -1 null, -2 a header never handed over
    // Indexes into the blocks in the order they were written, giving the list expected after the
    // release.
    std::vector<int> remaining;
};

class WaveOutRelease : public WaveOut, public ::testing::WithParamInterface<TReleaseRow> {};

TEST_P(WaveOutRelease, TakesOutOnlyAPendingHeaderAndKeepsTheRestLinked) {
    const TReleaseRow& row = GetParam();
    Open();
    std::vector<WAVEHDR*> blocks;
    for (int index = 0; index < row.blockCount; ++index)
        blocks.push_back(WriteBlock(static_cast<char>('a' + index)));
    WAVEHDR stranger{};
    WAVEHDR* target = row.release >= 0    ? blocks[static_cast<std::size_t>(row.release)]
                      : row.release == -1 ? nullptr
                                          : &stranger;
    // The device has finished with it before it is released.
    if (target && row.release >= 0) {
        auto& held = fake.Last().held;
        // The erase needs find to succeed, which holds because WriteBlock has just queued this
        // header.
        held.erase(std::find(held.begin(), held.end(), target));
        ReturnFlags(*target);
    }
    const std::size_t before = fake.Calls().size();
    output->ReleaseHeader(target);

    std::vector<const WAVEHDR*> want;
    for (int index : row.remaining)
        want.push_back(blocks[static_cast<std::size_t>(index)]);
    EXPECT_THAT(List(), ElementsAreArray(want));
    if (!want.empty()) {
        // The new last header must end the list. In the row "Last", block 1 pointed to block 2;
        // once block 2 is released, that link has to become 0 or the walk would run on into
        // released memory.
        EXPECT_EQ(want.back()->dwUser, 0u);
    }
    EXPECT_EQ(output->IsPlaying(), !want.empty());
    const bool found = row.release >= 0;
    // A header found in the list costs one call, its unprepare. Null and a header that is not in
    // the list must leave the device alone.
    EXPECT_EQ(fake.Calls().size() - before, found ? 1u : 0u);
}

// The rows take out the only, first, middle and last block, since each needs a different link
// repaired, or FPending itself moved.
INSTANTIATE_TEST_SUITE_P(
    Rows, WaveOutRelease,
    ::testing::Values(TReleaseRow{"Only", 1, 0, {}}, TReleaseRow{"First", 3, 0, {1, 2}},
                      TReleaseRow{"Middle", 3, 1, {0, 2}}, TReleaseRow{"Last", 3, 2, {0, 1}},
                      TReleaseRow{"Null", 2, -1, {0, 1}}, TReleaseRow{"NullOnEmpty", 0, -1, {}},
                      TReleaseRow{"Stranger", 2, -2, {0, 1}}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(WaveOut, CloseResetsOnceReleasesFromTheFirstOnAndCloses) {
    Open();
    WAVEHDR* blocks[] = {WriteBlock('a'), WriteBlock('b'), WriteBlock('c')};
    const std::size_t before = fake.Calls().size();
    output->Close();
    EXPECT_THAT(Names(fake, before),
                ElementsAre("waveOutReset", "waveOutUnprepareHeader", "waveOutUnprepareHeader",
                            "waveOutUnprepareHeader", "waveOutClose"));
    // The reset is at entry before, so the unprepares fill before + 1 to before + 3, oldest block
    // first. Recording buffers are released the other way round.
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(fake.Calls()[before + 1 + static_cast<std::size_t>(index)].header, blocks[index]);
    EXPECT_EQ(UnpreparesOfHeldHeaders(fake), 0);
    EXPECT_EQ(output->Pending(), nullptr);
    EXPECT_FALSE(output->IsPlaying());
    EXPECT_FALSE(output->IsOpen());
}

TEST_F(WaveOut, FailedCloseKeepsItOpenWithTheListEmpty) {
    Open();
    WriteBlock('a');
    fake.Fail("waveOutClose", 1, MMSYSERR_ERROR);
    output->Close();
    // Blocks are released before the device is asked to close, so a refusal leaves an open device
    // with nothing pending.
    EXPECT_TRUE(output->IsOpen());
    EXPECT_EQ(output->Pending(), nullptr);
    EXPECT_FALSE(output->IsPlaying());
}

TEST_F(WaveOut, LateDoneAfterCloseReleasesNothingAndRaisesOnDone) {
    output->OnDone = [&](TComponent*) { ++doneCount; };
    Open();
    WriteBlock('a');
    WriteBlock('b');
    fake.Last().Complete(); // posted before the close, handled after it
    output->Close();
    fake.Last().PostReturned();
    const std::size_t before = fake.Calls().size();
    ProcessMessages();
    // Two blocks were written and OnDone is raised twice, although Close had released both. The
    // headers named in these messages are gone from the list, so the handler may look for their
    // addresses but must not unprepare them again.
    EXPECT_EQ(doneCount, 2);
    EXPECT_EQ(fake.Calls().size(), before);
}

TEST_F(WaveOut, DoneOfAClosedDeviceCannotReleaseTheNextDevicesBlock) {
    Open();
    WriteBlock('a');
    auto first = fake.Devices().back();
    output->Close();
    Open();
    WAVEHDR* current = WriteBlock('b');
    // As if the old device's notification named an address now reused.
    first->PostBuffer(current);
    ProcessMessages();
    EXPECT_THAT(List(), ElementsAre(current));
    EXPECT_TRUE(output->IsPlaying());
}

TEST_F(WaveOut, RefusedBlocksAreReleasedAndTheRefusalAnswered) {
    Open();
    // The two failures need different cleanup. After a refused prepare there is nothing to
    // unprepare; after a refused write the header is already prepared, so an unprepare has to
    // follow as the last call.
    fake.Fail("waveOutPrepareHeader", 1, MMSYSERR_NOMEM);
    const char bytes[] = "ab";
    EXPECT_EQ(output->Write(bytes, 2), MMSYSERR_NOMEM);
    fake.Fail("waveOutWrite", 1, MMSYSERR_ERROR);
    EXPECT_EQ(output->Write(bytes, 2), MMSYSERR_ERROR);
    EXPECT_EQ(output->Pending(), nullptr);
    EXPECT_FALSE(output->IsPlaying());
    EXPECT_EQ(fake.CallNames().back(), "waveOutUnprepareHeader");
    // An empty block is turned down with an error of its own instead of being queued.
    EXPECT_EQ(output->Write(bytes, 0), MMSYSERR_INVALPARAM);
}

TEST_F(WaveOut, WriteWithoutAnOpenDeviceIsRefused) {
    const char bytes[] = "ab";
    EXPECT_EQ(output->Write(bytes, 2), MMSYSERR_INVALHANDLE);
    // The check comes before the first device call, so not even a prepare is attempted.
    EXPECT_THAT(fake.Calls(), IsEmpty());
}

TEST_F(WaveOut, CloseNeverOpenedAndCloseTwiceCallNoDevice) {
    output->Close();
    EXPECT_THAT(fake.Calls(), IsEmpty());
    Open();
    WriteBlock('a');
    output->Close();
    const std::size_t before = fake.Calls().size();
    output->Close();
    EXPECT_EQ(fake.Calls().size(), before);
}

TEST_F(WaveOut, OpenAndCloseNotificationsRaiseTheirEvents) {
    int openCount = 0;
    int closeCount = 0;
    output->OnOpen = [&](TComponent*) { ++openCount; };
    output->OnClose = [&](TComponent*) { ++closeCount; };
    Open();
    fake.Last().PostOpen();
    output->Close();
    fake.Last().PostClose();
    // Both notifications are handled after the device has closed, and each still raises its event.
    ProcessMessages();
    EXPECT_EQ(openCount, 1);
    EXPECT_EQ(closeCount, 1);
    EXPECT_EQ(output->Open(), MMSYSERR_NOERROR);
    // A second Open without a Close in between is refused instead of replacing the device in use.
    EXPECT_EQ(output->Open(), MMSYSERR_ALLOCATED);
}

TEST_F(WaveOut, DestroyingAPlayingComponentClosesTheDeviceBeforeItsWindowGoes) {
    Open();
    WriteBlock('a');
    const HWND window = output->Window();
    const std::size_t before = fake.Calls().size();
    output.reset();
    // One block is pending, so one unprepare stands between the reset and the close, as in an
    // explicit Close.
    EXPECT_THAT(Names(fake, before),
                ElementsAre("waveOutReset", "waveOutUnprepareHeader", "waveOutClose"));
    EXPECT_FALSE(PostMessage(window, MM_WOM_DONE, 0, 0));
}

} // namespace
