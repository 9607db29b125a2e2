#pragma once

// The end of a session as a program sees it: SIGTERM, SIGINT and SIGHUP. A TerminationWatch
// turns each of them into a call of its callback on a thread of its own, so the program can
// post its own orderly close through its message loop instead of dying mid-write. While a
// watch lives, those signals no longer end the process. One watch at a time per process.

#include <functional>
#include <memory>

namespace os {

class TerminationWatch {
public:
    // Installs the handlers and starts the watching thread. onSignal runs on that thread, once
    // for every signal that arrives; it must be safe from any thread (posting a message is).
    explicit TerminationWatch(std::function<void()> onSignal);
    // Stops the thread and restores the signals' previous handling.
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // False when the handlers could not be installed (the signals then keep their default).
    bool Active() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace os
