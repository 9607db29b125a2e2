/*
 * Runs a function on a std::thread and lets the owner learn when it has returned. The new thread
 * and the object share a State: the thread sets done under its lock and notifies, while WaitFor
 * and Running read done under the same lock. Join and the destructor wait on the std::thread
 * itself.
 */
#include "platform/system/Thread.h"

#include <atomic>

namespace os {
namespace {
std::atomic<unsigned> g_nextId{1};
}

Thread::Thread(std::function<void()> body) { Start(std::move(body)); }

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body) {
    // m_state is never reset, so a second Start is refused even after the first body has returned
    // and been joined.
    if (m_state) {
        return false;
    }
    m_state = std::make_shared<State>();
    m_id = g_nextId.fetch_add(1);
    m_thread = std::thread([state = m_state, body = std::move(body)] {
        body();
        std::lock_guard guard(state->lock);
        state->done = true;
        state->ended.notify_all();
    });
    return true;
}

Thread::WaitResult Thread::WaitFor(std::chrono::milliseconds timeout) {
    if (!m_state) {
        return WaitResult::Ended;
    }
    {
        std::unique_lock guard(m_state->lock);
        // The predicate is tested before the wait, so a finished body gives Ended even with a zero
        // timeout.
        if (!m_state->ended.wait_for(guard, timeout, [this] { return m_state->done; })) {
            return WaitResult::TimedOut;
        }
    }
    if (m_thread.joinable()) {
        m_thread.join();  // the body has returned: this only collects the thread
    }
    return WaitResult::Ended;
}

void Thread::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool Thread::Running() const {
    if (!m_state) {
        return false;
    }
    std::lock_guard guard(m_state->lock);
    return !m_state->done;
}

void Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace os
