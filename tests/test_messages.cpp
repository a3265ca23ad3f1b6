// Notification windows: messages posted from any thread reach their window
// only through its own thread's loop, one at a time and in order. And the
// library's plain messages: each thread's reach its own scoped sink.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/MessageHook.h"
#include "platform/wave/NotificationWindows.h"

using namespace platform;
using ::testing::ElementsAre;

namespace {

// The poster is joined before the first look at the queue, so all three messages are waiting by
// then and the counts are exact. The procedure fills both vectors without a lock, which holds only
// because it runs inside ProcessMessages on this thread and never on the posting one.
TEST(Messages, PostedFromAnotherThreadArriveInOrderOnTheOwnersLoopOnly) {
    std::vector<UINT> seen;
    std::vector<std::thread::id> threads;
    HWND window = AllocateHWnd([&](TMessage& message) {
        seen.push_back(message.Msg);
        threads.push_back(std::this_thread::get_id());
    });
    std::thread poster([&] {
        for (UINT number = 1; number <= 3; ++number)
            EXPECT_TRUE(PostMessage(window, number, number * 10, -1));
    });
    poster.join();
    EXPECT_TRUE(seen.empty()); // nothing is delivered inside a post
    // A zero wait only asks whether something is queued; it takes nothing out, as the count of 3
    // on the next line shows.
    EXPECT_TRUE(WaitMessage(std::chrono::milliseconds(0)));
    EXPECT_EQ(ProcessMessages(), 3);
    EXPECT_THAT(seen, ElementsAre(1u, 2u, 3u));
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    // With the queue drained, the wait runs out its millisecond and returns false.
    EXPECT_FALSE(WaitMessage(std::chrono::milliseconds(1)));
    DeallocateHWnd(window);
}

TEST(Messages, ParametersAndResultTravelWithTheMessage) {
    TMessage got{};
    HWND window = AllocateHWnd([&](TMessage& message) {
        // The copy is taken before Result is set, so got.Result shows the value the message
        // arrived with, 0, and not the 7 the procedure answers.
        got = message;
        message.Result = 7;
    });
    PostMessage(window, 960, 42, -5);
    ProcessMessages();
    EXPECT_EQ(got.Msg, 960u);
    EXPECT_EQ(got.WParam, 42u);
    EXPECT_EQ(got.LParam, -5);
    EXPECT_EQ(got.Result, 0);
    DeallocateHWnd(window);
}

// Deallocating a window also empties the queue of its messages: the post made while it lived is
// never handled, and ProcessMessages counts 0. A post to a dead handle or to handle 0 returns
// false.
TEST(Messages, AWindowGoneDropsWhatWasQueuedAndRefusesNewPosts) {
    int handledCount = 0;
    HWND window = AllocateHWnd([&](TMessage&) { ++handledCount; });
    PostMessage(window, 1, 0, 0);
    DeallocateHWnd(window);
    EXPECT_FALSE(PostMessage(window, 2, 0, 0));
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(handledCount, 0);
    EXPECT_FALSE(PostMessage(0, 1, 0, 0));
}

TEST(Messages, AProcedureMayDestroyItsOwnWindowAndPostToAnother) {
    std::vector<int> order;
    HWND second = AllocateHWnd([&](TMessage&) { order.push_back(2); });
    // Declared apart from its allocation, because the procedure captures the variable by reference
    // and reads the handle only when it runs, after AllocateHWnd has returned it.
    HWND first = 0;
    first = AllocateHWnd([&](TMessage&) {
        order.push_back(1);
        // The procedure goes on using its captures after destroying its own window, so the closure
        // has to stay alive until the call returns.
        DeallocateHWnd(first);
        PostMessage(second, 1, 0, 0);
    });
    PostMessage(first, 1, 0, 0);
    PostMessage(first, 1, 0, 0); // dropped: its window is gone by then
    // One call handles only what was queued when it began. The second message to first is dropped
    // and not counted, and the post to second waits for the next call, so the result is 1.
    EXPECT_EQ(ProcessMessages(), 1);
    EXPECT_THAT(order, ElementsAre(1));
    EXPECT_EQ(ProcessMessages(), 1); // what the procedure posted
    EXPECT_THAT(order, ElementsAre(1, 2));
    DeallocateHWnd(second);
}

TEST(Messages, WaitWakesForAPostFromAnotherThreadAndTheHookIsCalled) {
    std::atomic<int> wakeCount = 0;
    SetWakeHook([&] { ++wakeCount; });
    HWND window = AllocateHWnd([](TMessage&) {});
    std::thread poster([&] { PostMessage(window, 1, 0, 0); });
    // The 30 seconds are only an upper limit. The wait ends as soon as the message is there, also
    // when it was posted before the wait began.
    EXPECT_TRUE(WaitMessage(std::chrono::seconds(30)));
    poster.join();
    // Read after the join, so a hook call made within PostMessage has finished.
    EXPECT_EQ(wakeCount, 1);
    EXPECT_EQ(ProcessMessages(), 1);
    // The hook refers to the local wakeCount and must be removed before the test returns.
    SetWakeHook(nullptr);
    DeallocateHWnd(window);
}

TEST(Messages, EachThreadHandlesOnlyItsOwnWindows) {
    int mineCount = 0;
    HWND mine = AllocateHWnd([&](TMessage&) { ++mineCount; });
    std::thread other([&] {
        int theirsCount = 0;
        HWND theirs = AllocateHWnd([&](TMessage&) { ++theirsCount; });
        PostMessage(theirs, 1, 0, 0);
        PostMessage(mine, 1, 0, 0);
        // Both messages are queued by now, yet only the one for this thread's window is handled.
        // The one for mine stays until the main thread runs its own loop.
        EXPECT_EQ(ProcessMessages(), 1);
        EXPECT_EQ(theirsCount, 1);
        DeallocateHWnd(theirs);
    });
    other.join();
    EXPECT_EQ(ProcessMessages(), 1);
    EXPECT_EQ(mineCount, 1);
    DeallocateHWnd(mine);
}

// A scoped sink hears its own thread alone, nested scopes the innermost;
// a thread without one reaches the process-wide sink.
TEST(MessageSinks, AScopedSinkHearsTheThreadThatInstalledIt) {
    std::vector<std::string> processWide, outer, inner, worker;
    // Makes a sink that writes "text|detail" into the given vector. A message without a detail
    // ends in a bare "|". The sink keeps a reference, so the vector must outlive it.
    auto into = [](std::vector<std::string>& texts) {
        return [&texts](std::string_view text, std::string_view detail) {
            texts.push_back(std::string(text) + "|" + std::string(detail));
        };
    };
    const platform::MessageSink previous = platform::SetMessageSink(into(processWide));
    {
        const platform::ScopedMessageSink outerSink(into(outer));
        // Started while outerSink is in force here, but a new thread does not inherit the scope,
        // so its message goes to the process-wide sink.
        std::thread bare([] { platform::ShowMessage("from a bare thread", "why"); });
        bare.join();
        std::thread own([&] {
            const platform::ScopedMessageSink sink(into(worker));
            platform::ShowMessage("from a worker");
        });
        own.join();
        {
            const platform::ScopedMessageSink innerSink(into(inner));
            platform::ShowMessage("inner");
        }
        platform::ShowMessage("outer");
    }
    platform::ShowMessage("after");
    // Puts the earlier sink back, since the one installed above writes into a local vector.
    platform::SetMessageSink(previous);
    EXPECT_THAT(processWide, ElementsAre("from a bare thread|why", "after|"));
    EXPECT_THAT(worker, ElementsAre("from a worker|"));
    EXPECT_THAT(inner, ElementsAre("inner|"));
    EXPECT_THAT(outer, ElementsAre("outer|"));
}

TEST(Messages, UnhandledMessagesGetTheDefaultResult) {
    EXPECT_EQ(DefWindowProcA(0, 1234, 1, 2), 0);
}

} // namespace
