#pragma once

// A cpp-httplib server on an ephemeral loopback port, run on its own thread for one test,
// and a gate that a handler can wait at until the test opens it (never longer than a watchdog).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace inet::test {

class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits until opened; false when the watchdog ran out first.
    bool Wait(std::chrono::milliseconds watchdog = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, watchdog, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

template <class ServerT = httplib::Server>
class LocalServer {
public:
    template <class... Args>
    explicit LocalServer(Args&&... args) : m_server(std::forward<Args>(args)...) {}
    ~LocalServer() { Stop(); }

    ServerT& operator*() { return m_server; }
    ServerT* operator->() { return &m_server; }

    // Binds 127.0.0.1 on a free port and starts serving; returns the port.
    int Start() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) throw std::runtime_error("bind failed");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        return m_port;  // the socket listens already; connections wait in its backlog
    }
    void Stop() {
        if (m_thread.joinable()) {
            // stop() is lost when it comes before the accept loop has begun.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            m_server.stop();
            m_thread.join();
        }
    }
    int Port() const { return m_port; }

private:
    ServerT m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace inet::test
