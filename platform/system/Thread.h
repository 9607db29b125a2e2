#pragma once

// Owned threads with a bounded wait, the stand-in for a thread handle and
// WaitForSingleObject(thread, ms).
//
// The owner asks the thread's work to stop (its own flag or cancellation), then waits with
// WaitFor. A wait that times out leaves the thread running. Destruction joins: an object that
// the thread uses must outlive the Thread, and destroying a Thread whose work never ends
// blocks rather than pulling memory from under it.
// Start, WaitFor, Join and destruction belong to the owner's thread; once started, Running and
// Id are safe from any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace os {

class Thread {
public:
    enum class WaitResult { Ended, TimedOut };

    Thread() = default;
    // Starts `body` on a new thread at once.
    explicit Thread(std::function<void()> body);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body`; false when this object already runs or ran a thread.
    bool Start(std::function<void()> body);

    // Waits at most `timeout` for the body to return. Ended also when no thread was started.
    WaitResult WaitFor(std::chrono::milliseconds timeout);

    // Waits without a limit.
    void Join();

    // true from Start until the body has returned.
    bool Running() const;

    // A small number that names this thread in log lines; 0 before Start.
    unsigned Id() const { return m_id; }

private:
    struct State {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    unsigned m_id = 0;
};

// Sleep(ms).
void Sleep(std::chrono::milliseconds duration);

}  // namespace os
