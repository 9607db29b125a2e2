/*
 * Covers the life cycle of os::Thread: bounded waits, a single start, and destruction. Promises
 * hold a body back or report that it has begun, and atomics bring its results back to the test.
 */
#include "platform/system/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using namespace std::chrono_literals;

TEST(Thread, BoundedWaitReportsEndedOrTimedOut) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> finished{false};
    os::Thread thread([gate, &finished] {
        gate.wait();
        finished = true;
    });
    EXPECT_NE(thread.Id(), 0u);
    // The body is held at the gate, so this wait can only time out.
    EXPECT_EQ(thread.WaitFor(20ms), os::Thread::WaitResult::TimedOut);
    EXPECT_TRUE(thread.Running()) << "a wait that times out leaves the thread running";

    release.set_value();
    EXPECT_EQ(thread.WaitFor(10s), os::Thread::WaitResult::Ended);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(thread.WaitFor(0ms), os::Thread::WaitResult::Ended) << "waiting again is harmless";
}

TEST(Thread, NeverStartedCountsAsEndedAndStartsOnlyOnce) {
    os::Thread thread;
    EXPECT_EQ(thread.Id(), 0u);
    EXPECT_EQ(thread.WaitFor(0ms), os::Thread::WaitResult::Ended);
    std::atomic<int> runs{0};
    EXPECT_TRUE(thread.Start([&runs] { ++runs; }));
    EXPECT_FALSE(thread.Start([&runs] { ++runs; }));
    thread.Join();
    EXPECT_EQ(runs, 1);
}

TEST(Thread, DestructionWaitsForTheBody) {
    std::atomic<bool> finished{false};
    {
        std::promise<void> started;
        auto ready = started.get_future();
        os::Thread thread([&] {
            started.set_value();
            os::Sleep(20ms);
            finished = true;
        });
        // Makes sure the body has begun before the scope ends; its sleep is there so that the
        // destructor usually finds it unfinished and has to wait.
        ready.wait();
    }
    EXPECT_TRUE(finished);
}

}  // namespace
