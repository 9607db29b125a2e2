#pragma once

// A test's own X server and a real pointer on it, for the tests that run the window layer or
// the agent against X11.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

// gtest before X11, whose headers define None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui::test {

// Xvfb on a free display, ended with the object; it never outlives the test process (which
// holds ctest's pipes).
class Xvfb {
public:
    explicit Xvfb(const char* screen = "1920x1080x24") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);  // before the fork: the child only execs
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~Xvfb() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or empty when Xvfb could not start.
    const std::string& DisplayName() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Whether a missing Xvfb must fail the test rather than skip it: on a developer's machine
// without Xvfb the X11 paths go untested, in CI that would let a broken one show green.
inline bool XvfbRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Mouse moves and presses of button 1 through XTest, each synced and followed by a pause so
// the program under test sees them one by one.
class RealPointer {
public:
    explicit RealPointer(Display* x, std::chrono::milliseconds pause = std::chrono::milliseconds(40))
        : m_x(x), m_pause(pause) {}
    void MoveTo(int x, int y) {
        XTestFakeMotionEvent(m_x, -1, x, y, CurrentTime);
        Sync();
    }
    void Button(bool down) {
        XTestFakeButtonEvent(m_x, 1, down ? True : False, CurrentTime);
        Sync();
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        Button(true);
        Button(false);
    }

private:
    void Sync() {
        XSync(m_x, False);
        std::this_thread::sleep_for(m_pause);
    }
    Display* m_x;
    std::chrono::milliseconds m_pause;
};

}  // namespace ui::test
