#pragma once

// Ends a test that hangs: when the watchdog is not disarmed (destroyed) in time it names
// the test step and aborts the process, so ctest reports a failure instead of a time-out.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace ui::test {

class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::milliseconds limit = std::chrono::seconds(20))
        : m_what(std::move(what)), m_thread([this, limit] { Watch(limit); }) {}

    ~Watchdog() {
        {
            std::lock_guard lock(m_lock);
            m_disarmed = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Watch(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_lock);
        if (m_cv.wait_for(lock, limit, [this] { return m_disarmed; })) return;
        std::fprintf(stderr, "watchdog: '%s' still running after %lld ms\n", m_what.c_str(),
                     static_cast<long long>(limit.count()));
        std::abort();
    }

    std::string m_what;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_disarmed = false;
    std::thread m_thread;
};

}  // namespace ui::test
