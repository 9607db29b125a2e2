/*
 * Carries signals from the handler to an ordinary thread through a pipe: the handler writes one
 * byte, and the thread reads it and runs the callback, free of the limits on handler code. The
 * destructor ends the thread with a special byte through the same pipe.
 */
#include "platform/system/Signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace os {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Must differ from every watched signal's number, since both travel as bytes in the pipe.
constexpr char kStop = 'x';

// The write end of the watch's pipe; the handler may only write to it.
std::atomic<int> g_signalFd{-1};

void OnSignal(int signal) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    const int fd = g_signalFd.load();
    if (fd >= 0) (void)!write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

struct TerminationWatch::Impl {
    int pipe[2] = {-1, -1};
    struct sigaction previous[sizeof kSignals / sizeof kSignals[0]] = {};
    bool active = false;
    std::thread thread;
};

TerminationWatch::TerminationWatch(std::function<void()> onSignal) : m_impl(std::make_unique<Impl>()) {
    if (pipe2(m_impl->pipe, O_CLOEXEC) != 0) return;
    // Set before the handlers are installed, so that the first signal already finds the pipe.
    g_signalFd = m_impl->pipe[1];
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &action, &m_impl->previous[i]);
    m_impl->active = true;
    const int readFd = m_impl->pipe[0];
    m_impl->thread = std::thread([readFd, callback = std::move(onSignal)] {
        for (;;) {
            char byte = 0;
            const ssize_t n = read(readFd, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte == kStop) return;
            if (callback) callback();
        }
    });
}

TerminationWatch::~TerminationWatch() {
    if (!m_impl->active) return;
    // Handlers go first, then the stop byte; signals queued before it still reach the callback.
    // The join waits for a running callback, so the callback must not destroy the watch.
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &m_impl->previous[i], nullptr);
    g_signalFd = -1;
    const char stop = kStop;
    (void)!write(m_impl->pipe[1], &stop, 1);
    m_impl->thread.join();
    close(m_impl->pipe[0]);
    close(m_impl->pipe[1]);
}

bool TerminationWatch::Active() const { return m_impl->active; }

}  // namespace os
