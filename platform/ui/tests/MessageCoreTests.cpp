/*
 * Checks how a thread's message queue, the window handle table and the message loop behave
 * together. Tests post or send messages to small recording windows, let RunMessageLoop or
 * DeliverWaitingMessages run them on the thread that made the window, and then compare what the
 * window recorded. The queue belongs to the thread and so is shared by tests that run on it, which
 * is why the fixture drains it after each one. Two fake sources stand beside the posted messages
 * to show when made-up messages are asked for and what wakes a waiting loop.
 */
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTable.h"
#include "platform/ui/tests/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace ui {
namespace {

using namespace std::chrono_literals;
using test::Watchdog;

constexpr UINT kPing = WM_APP + 0x100;
constexpr UINT kOpenLoop = WM_APP + 0x101;

// A window that records what reaches it and can run a reaction per message.
class Recorder : public MessageTarget {
public:
    Recorder() : hwnd(RegisterWindow(this)) {}
    ~Recorder() override {
        // A test may have destroyed the window already. Otherwise the destroy happens here in the
        // destructor's body, while the members and overrides still exist, so the release call
        // still reaches this class.
        if (IsWindow(hwnd)) DestroyWindowHandle(hwnd);
    }

    LRESULT HandleMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override {
        EXPECT_EQ(h, hwnd);
        EXPECT_EQ(std::this_thread::get_id(), thread);
        // Recorded before the reaction runs, so a reaction that destroys the window or opens a
        // nested loop already finds its own message in the list, and nested messages follow it.
        seen.push_back(MSG{h, message, wParam, lParam});
        if (react) react(message, wParam, lParam);
        // Adding one keeps a handled message with a small wParam apart from the 0 that SendMessage
        // gives when no handler ran: 41 answers 42, and even 0 answers 1.
        return static_cast<LRESULT>(wParam) + 1;
    }
    void OnFinalRelease(HWND) override { ++releases; }

    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        for (const MSG& m : seen) out.push_back(m.message);
        return out;
    }

    const std::thread::id thread = std::this_thread::get_id();
    HWND hwnd;
    std::vector<MSG> seen;
    std::function<void(UINT, WPARAM, LPARAM)> react;
    int releases = 0;
};

// Leaves no quit or message behind for the next test on this thread.
void DrainQueue() {
    auto queue = MessageQueue::ForCurrentThread();
    while (queue->PostedCount() > 0) {
        // Delivery stops at a quit and leaves it there, so delivering alone would spin forever on
        // a queue that holds one. Delivery is tried only in rounds where no quit was removed.
        if (!queue->RemoveQuit()) DeliverWaitingMessages();
    }
}

class MessageCore : public ::testing::Test {
protected:
    // The test's local windows are gone by now, so messages still queued for them are dropped here
    // and run no reaction whose captured variables have ended.
    void TearDown() override { DrainQueue(); }
};

TEST_F(MessageCore, SeveralPostersEachKeepTheirOrder) {
    Watchdog watchdog("several posters");
    constexpr int kPosters = 4;
    constexpr int kEach = 5000;
    Recorder window;
    std::vector<int> nextSeq(kPosters, 0);
    int received = 0;
    bool orderBroken = false;
    window.react = [&](UINT, WPARAM poster, LPARAM seq) {
        // The lParam carries a negative sequence number to show that sign survives.
        if (-seq != nextSeq[poster]) orderBroken = true;
        // The expectation restarts from what came, but the flag stays set: if 3 arrives where 2
        // was expected, the order is marked broken and 4 is expected next.
        nextSeq[poster] = static_cast<int>(-seq) + 1;
        // The 20000th message (4 posters of 5000 each) ends the loop.
        if (++received == kPosters * kEach) PostQuitMessage(7);
    };

    // Atomic because the poster threads all write it; the counters above are touched only by the
    // handler on the test's own thread.
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                if (!PostMessage(window.hwnd, kPing, static_cast<WPARAM>(p), -static_cast<LPARAM>(i))) ++refused;
        });
    }
    // The loop starts while the posters may still be posting, so posting and delivery can overlap.
    // The joins must come before the refusals are read and before the window, which the threads
    // use by reference, goes out of scope.
    const LoopResult result = RunMessageLoop(OnQuit::Take, 15s);
    for (auto& t : posters) t.join();

    EXPECT_EQ(result.end, LoopEnd::Quit);
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(received, kPosters * kEach);
    EXPECT_FALSE(orderBroken);
    EXPECT_EQ(nextSeq, std::vector<int>(kPosters, kEach));
}

TEST_F(MessageCore, MessagesForADestroyedWindowAreDropped) {
    Watchdog watchdog("destroyed window");
    // On the heap and kept after its handle is destroyed, so that its record and release count can
    // still be read.
    auto gone = std::make_unique<Recorder>();
    Recorder stays;
    const HWND goneHandle = gone->hwnd;
    ASSERT_TRUE(PostMessage(goneHandle, kPing, 1));
    ASSERT_TRUE(PostMessage(stays.hwnd, kPing, 2));
    ASSERT_TRUE(PostMessage(goneHandle, kPing, 3));

    EXPECT_TRUE(DestroyWindowHandle(goneHandle));
    // No handler of this window is running, so the release comes within the destroy call itself.
    EXPECT_EQ(gone->releases, 1);
    EXPECT_FALSE(DestroyWindowHandle(goneHandle)) << "a second destroy must do nothing";
    EXPECT_FALSE(IsWindow(goneHandle));
    EXPECT_FALSE(PostMessage(goneHandle, kPing, 4));
    // The handler would have answered 6, so 0 shows that it did not run.
    EXPECT_EQ(SendMessage(goneHandle, kPing, 5), 0);

    EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
    EXPECT_TRUE(gone->seen.empty());
    ASSERT_EQ(stays.seen.size(), 1u);
    EXPECT_EQ(stays.seen[0].wParam, 2u);
    EXPECT_EQ(gone->releases, 1);
}

TEST_F(MessageCore, HandlesAreNeverReused) {
    std::set<HWND> handed;
    std::vector<HWND> destroyed;
    for (int i = 0; i < 1000; ++i) {
        // Each window ends with its round, so its handle is free before the next one registers. A
        // table that reused handles would fail the insert below, and a message posted to an old
        // handle could reach a stranger.
        Recorder window;
        EXPECT_NE(window.hwnd, nullptr);
        EXPECT_TRUE(handed.insert(window.hwnd).second) << "handle handed out twice";
        destroyed.push_back(window.hwnd);
    }
    Recorder fresh;
    for (HWND old : destroyed) {
        EXPECT_FALSE(IsWindow(old));
        EXPECT_NE(old, fresh.hwnd);
    }
    EXPECT_TRUE(IsWindow(fresh.hwnd));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(PostMessage(nullptr, kPing));
}

TEST_F(MessageCore, QuitEndsEveryNestedLoopAndOnlyTheOutermostTakesIt) {
    Watchdog watchdog("nested loops");
    Recorder window;
    std::vector<LoopResult> innerResults;
    int depth = 0;
    window.react = [&](UINT message, WPARAM, LPARAM) {
        if (message != kOpenLoop) return;
        ++depth;
        if (depth < 3) {
            PostMessage(window.hwnd, kOpenLoop);
        } else {
            PostQuitMessage(42);
            PostMessage(window.hwnd, kPing, 99);  // behind the quit: must survive it
        }
        // The outer loop delivers the first message, whose handler opens a loop that delivers the
        // second, and so on to the third, which posts the quit and opens a loop that ends at once.
        // Each of these three loops leaves the quit in the queue; if one took it, the loop around
        // it would wait for its time-out.
        innerResults.push_back(RunMessageLoop(OnQuit::Leave, 10s));
    };
    ASSERT_TRUE(PostMessage(window.hwnd, kOpenLoop));
    const LoopResult outer = RunMessageLoop(OnQuit::Take, 10s);

    ASSERT_EQ(innerResults.size(), 3u);
    for (const LoopResult& r : innerResults) {
        EXPECT_EQ(r.end, LoopEnd::Quit);
        EXPECT_EQ(r.exitCode, 42);
    }
    EXPECT_EQ(outer.end, LoopEnd::Quit);
    EXPECT_EQ(outer.exitCode, 42);
    EXPECT_FALSE(MessageQueue::ForCurrentThread()->QuitAtHead()) << "the outermost loop takes the quit";

    // The ping behind the quit has not run yet; the delivery below brings it as the fourth
    // message.
    EXPECT_EQ(window.Messages(), (std::vector<UINT>{kOpenLoop, kOpenLoop, kOpenLoop}));
    EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
    ASSERT_EQ(window.seen.size(), 4u);
    EXPECT_EQ(window.seen.back().wParam, 99u);
}

TEST_F(MessageCore, DeliveringWaitingMessagesStopsAtQuitAndKeepsIt) {
    Watchdog watchdog("deliver and quit");
    Recorder window;
    PostMessage(window.hwnd, kPing, 1);
    PostMessage(window.hwnd, kPing, 2);
    PostQuitMessage(5);
    PostMessage(window.hwnd, kPing, 3);

    // The first call delivers 1 and 2 and stops at the quit. The later calls find the quit in
    // front and must neither pass it nor use it up.
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(DeliverWaitingMessages(), Delivery::QuitWaiting) << "call " << call;
        ASSERT_EQ(window.seen.size(), 2u) << "nothing behind the quit may be delivered";
    }
    const LoopResult modal = RunMessageLoop(OnQuit::Leave, 5s);
    EXPECT_EQ(modal.end, LoopEnd::Quit);
    EXPECT_EQ(modal.exitCode, 5);
    // Only this loop removes the quit, which frees message 3 for the delivery below.
    const LoopResult outer = RunMessageLoop(OnQuit::Take, 5s);
    EXPECT_EQ(outer.end, LoopEnd::Quit);
    EXPECT_EQ(outer.exitCode, 5);

    EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
    ASSERT_EQ(window.seen.size(), 3u);
    EXPECT_EQ(window.seen[2].wParam, 3u);
}

TEST_F(MessageCore, AQuitPostedDuringDeliveryIsReported) {
    Watchdog watchdog("quit during delivery");
    Recorder window;
    window.react = [&](UINT, WPARAM wParam, LPARAM) {
        // Message 2 is already queued, so the quit lands behind it and both messages run before
        // delivery meets the quit. It is reported although it was not there when the call began.
        if (wParam == 1) PostQuitMessage(1);
    };
    PostMessage(window.hwnd, kPing, 1);
    PostMessage(window.hwnd, kPing, 2);
    EXPECT_EQ(DeliverWaitingMessages(), Delivery::QuitWaiting);
    EXPECT_EQ(window.seen.size(), 2u) << "messages posted before the quit are still delivered";
}

TEST_F(MessageCore, DeliveryTakesOnlyWhatWaitedAtTheCall) {
    Watchdog watchdog("self-posting handler");
    Recorder window;
    // Each message posts its successor, so a delivery that ran until the queue was empty would
    // never return. The first call handles 0 and the second handles 1.
    window.react = [&](UINT, WPARAM wParam, LPARAM) { PostMessage(window.hwnd, kPing, wParam + 1); };
    PostMessage(window.hwnd, kPing, 0);
    EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
    EXPECT_EQ(window.seen.size(), 1u);
    EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
    EXPECT_EQ(window.seen.size(), 2u);
    window.react = nullptr;
}

TEST_F(MessageCore, DeliveryServesOnlyTheCallingThread) {
    Watchdog watchdog("two threads");
    Recorder mine;
    std::atomic<HWND> otherHandle{nullptr};
    std::atomic<bool> otherGotIt{false};
    std::shared_ptr<MessageQueue> otherQueue;
    std::mutex lock;
    std::condition_variable ready;

    std::thread other([&] {
        // Made on the worker, so the thread it remembers, and checks in its handler, is the
        // worker's.
        Recorder theirs;
        theirs.react = [&](UINT, WPARAM, LPARAM) {
            otherGotIt = true;
            PostQuitMessage(0);
        };
        {
            std::lock_guard guard(lock);
            otherQueue = MessageQueue::ForCurrentThread();
            // Set under the lock that the waiting side holds while it tests the handle, so the
            // notification cannot fall between that test and the start of the wait.
            otherHandle = theirs.hwnd;
        }
        ready.notify_all();
        const LoopResult r = RunMessageLoop(OnQuit::Take, 10s);
        EXPECT_EQ(r.end, LoopEnd::Quit);
        EXPECT_EQ(theirs.seen.size(), 1u);
    });
    {
        std::unique_lock guard(lock);
        ready.wait(guard, [&] { return otherHandle.load() != nullptr; });
    }
    // The other window's message sits in the other queue; our delivery cannot run it here
    // (its handler checks its thread), and SendMessage across threads is refused.
    PostMessage(mine.hwnd, kPing, 1);
    EXPECT_FALSE(IsWindowOfCurrentThread(otherHandle));
    // A handler that ran would have answered 10.
    EXPECT_EQ(SendMessage(otherHandle, kPing, 9), 0);
    // Posting across threads is allowed. This message makes the other window quit its loop,
    // without which the join below would last until that loop's time-out.
    ASSERT_TRUE(PostMessage(otherHandle, kPing, 2));
    EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
    EXPECT_EQ(mine.seen.size(), 1u);
    other.join();
    EXPECT_TRUE(otherGotIt);
}

TEST_F(MessageCore, AWindowDestroyedInItsOwnHandlerIsReleasedAfterItReturns) {
    Watchdog watchdog("self destroy");
    Recorder window;
    // Starting at -1 keeps "never set" apart from the 0 that both values must end with.
    int releasesSeenInside = -1;
    LRESULT nestedSend = -1;
    window.react = [&](UINT, WPARAM wParam, LPARAM) {
        if (wParam != 1) return;
        EXPECT_TRUE(DestroyWindowHandle(window.hwnd));
        EXPECT_FALSE(IsWindow(window.hwnd));
        // The handle is dead although its handler is still running, so this gives 0 and not 11,
        // and adds nothing to the record.
        nestedSend = SendMessage(window.hwnd, kPing, 10);
        releasesSeenInside = window.releases;
    };
    PostMessage(window.hwnd, kPing, 1);
    PostMessage(window.hwnd, kPing, 2);
    EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);

    EXPECT_EQ(releasesSeenInside, 0) << "released while its handler was on the stack";
    EXPECT_EQ(nestedSend, 0);
    EXPECT_EQ(window.releases, 1);
    EXPECT_EQ(window.seen.size(), 1u) << "the message queued behind the destroy is dropped";
}

TEST_F(MessageCore, SendMessageRunsTheHandlerAtOnce) {
    Recorder window;
    EXPECT_EQ(SendMessage(window.hwnd, kPing, 41), 42);
    EXPECT_EQ(window.seen.size(), 1u);
    // The send went straight to the handler and left nothing in the queue.
    EXPECT_EQ(MessageQueue::ForCurrentThread()->PostedCount(), 0u);
}

TEST_F(MessageCore, LoopEndsByPredicateOrTimeOut) {
    Watchdog watchdog("loop ends");
    Recorder window;
    bool done = false;
    window.react = [&](UINT, WPARAM, LPARAM) { done = true; };
    PostMessage(window.hwnd, kPing);
    PostMessage(window.hwnd, kPing, 2);
    // The first message sets the flag and the loop ends with the second still queued, which is why
    // one message is recorded and the rest is delivered before the idle loop is timed.
    const LoopResult ended = RunMessageLoop(OnQuit::Leave, 10s, [&] { return done; });
    EXPECT_EQ(ended.end, LoopEnd::Ended);
    EXPECT_EQ(window.seen.size(), 1u) << "the loop checks its end after each message";

    DeliverWaitingMessages();
    const auto start = std::chrono::steady_clock::now();
    const LoopResult idle = RunMessageLoop(OnQuit::Leave, 30ms);
    EXPECT_EQ(idle.end, LoopEnd::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// A source like the window layer's timers and paint: messages made up on demand, marked
// by a worker thread that then wakes the loop (an invalidate from another thread), or due
// at a time (a timer) that must bound the loop's wait by itself.
class FakeSource : public MessageSource {
public:
    explicit FakeSource(HWND target) : m_target(target) {}
    bool TakeMessage(MSG& msg) override {
        // A due time is checked before the pending marks and cleared as it fires, so it gives one
        // message. The wParam tells the two kinds apart: 2000 for the timer, 1000 for a mark.
        if (m_due && Clock::now() >= *m_due) {
            m_due.reset();
            msg = MSG{m_target, kPing, 2000, 0};
            return true;
        }
        if (m_pending.load() == 0) return false;
        // The test and the decrement are separate steps, which holds because only the thread that
        // takes messages lowers the count; the worker only sets it.
        --m_pending;
        msg = MSG{m_target, kPing, 1000, 0};
        return true;
    }
    // Reports the timer alone. Pending marks have no due time, so whoever sets one from another
    // thread must also wake the queue.
    std::optional<Clock::time_point> NextDue() const override { return m_due; }

    std::atomic<int> m_pending{0};
    std::optional<Clock::time_point> m_due;  // owner thread only

private:
    HWND m_target;
};

TEST_F(MessageCore, SourcesComeAfterPostedMessagesAndWakeTheLoop) {
    Watchdog watchdog("sources");
    Recorder window;
    FakeSource source(window.hwnd);
    auto queue = MessageQueue::ForCurrentThread();
    queue->AddSource(&source);

    // Marked before the post, yet the posted message must still come first.
    source.m_pending = 1;
    PostMessage(window.hwnd, kPing, 1);
    EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
    ASSERT_EQ(window.seen.size(), 2u);
    EXPECT_EQ(window.seen[0].wParam, 1u);
    EXPECT_EQ(window.seen[1].wParam, 1000u);

    window.react = [&](UINT, WPARAM wParam, LPARAM) {
        if (wParam == 1000) PostQuitMessage(3);
    };
    std::thread worker([&] {
        // The mark must be set before the wake. The other way round, the loop could wake, find
        // nothing and go back to waiting.
        source.m_pending = 1;
        queue->Wake();
    });
    const LoopResult woken = RunMessageLoop(OnQuit::Take, 10s);
    worker.join();
    EXPECT_EQ(woken.end, LoopEnd::Quit);
    EXPECT_EQ(woken.exitCode, 3);

    bool timerFired = false;
    window.react = [&](UINT, WPARAM wParam, LPARAM) { timerFired = wParam == 2000; };
    // Nobody wakes the queue for this one, so the loop has to shorten its 10 second wait to the 20
    // ms the source reports.
    source.m_due = MessageSource::Clock::now() + 20ms;
    const LoopResult due = RunMessageLoop(OnQuit::Leave, 10s, [&] { return timerFired; });
    EXPECT_EQ(due.end, LoopEnd::Ended);
    // The queue was given a pointer to a local object and outlives it, so the source must be taken
    // out before the test returns.
    queue->RemoveSource(&source);
}

// The user's input from a source, made up only when the thread asks (the display's).
class InputFake : public MessageSource {
public:
    explicit InputFake(HWND target) : m_target(target) {}
    bool TakeMessage(MSG& msg) override {
        if (m_pending == 0) return false;
        --m_pending;
        msg = MSG{m_target, WM_LBUTTONDOWN, 7, 0};
        return true;
    }
    // Marks the whole source as input, so during an outside wait it is not asked and its count
    // stays as it was.
    bool IsInput() const override { return true; }
    int m_pending = 0;

private:
    HWND m_target;
};

// A wait on outside work delivers what keeps the window painted and holds every input back;
// when it ends the held messages come first, in their order, ahead of what was posted since.
TEST_F(MessageCore, AnOutsideWaitHoldsInputBackAndGivesItBackInOrder) {
    Watchdog watchdog("outside wait");
    constexpr UINT kInput = WM_APP + 0x102;
    // Makes this private message count as input. WM_CLOSE is held below without being named here.
    HoldDuringWaits(kInput);
    Recorder window;
    InputFake input(window.hwnd);
    auto queue = MessageQueue::ForCurrentThread();
    queue->AddSource(&input);

    {
        OutsideWait wait;
        EXPECT_TRUE(InOutsideWait());
        PostMessage(window.hwnd, kInput, 1);
        PostMessage(window.hwnd, kPing, 2);  // not input: delivered inside the wait
        PostMessage(window.hwnd, kInput, 3);
        PostMessage(window.hwnd, WM_CLOSE, 4);
        input.m_pending = 1;
        {
            OutsideWait nested;  // a second wait inside the first keeps holding
            EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
        }
        // The nested wait has ended but the first has not, so the held messages must still stay
        // back.
        EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
        EXPECT_EQ(window.Messages(), (std::vector<UINT>{kPing}));
        EXPECT_EQ(input.m_pending, 1) << "the mouse was taken from its source inside the wait";
        PostMessage(window.hwnd, kInput, 5);
        PostQuitMessage(0);
        EXPECT_EQ(DeliverWaitingMessages(), Delivery::QuitWaiting) << "a quit is never held";
    }
    EXPECT_FALSE(InOutsideWait());
    PostMessage(window.hwnd, kPing, 6);
    // The end of the wait put 1, 3, 4 and 5 ahead of the quit. This call delivers them and stops
    // there, leaving 6 and the mouse for the delivery after the quit is removed.
    EXPECT_EQ(DeliverWaitingMessages(), Delivery::QuitWaiting);
    EXPECT_TRUE(queue->RemoveQuit());
    EXPECT_EQ(DeliverWaitingMessages(), Delivery::Done);
    std::vector<WPARAM> order;
    for (const MSG& m : window.seen) order.push_back(m.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM>{2, 1, 3, 4, 5, 6, 7}))
        << "the held messages, then the quit, then what came after; the mouse after the posted";
    queue->RemoveSource(&input);
}

}  // namespace
}  // namespace ui
