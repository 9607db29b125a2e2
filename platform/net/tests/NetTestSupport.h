#pragma once

// Test support for the socket layer: a window that records its socket notices, posted to it as
// the agent posts them, a loop that runs until a condition holds (or fails the test after a
// limit), and a plain POSIX peer, so that the layer is tested against sockets it did not make.

#include "platform/net/Winsock.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net::test {

inline constexpr ui::UINT kSocketMessage = ui::WM_APP + 1;

// Selects the notices to be posted to a window, each as `message` with wParam the socket.
inline int WSAAsyncSelect(SOCKET s, ui::HWND hwnd, ui::UINT message, long events) {
    auto post = [hwnd, message](SOCKET socket, LPARAM notice) {
        ui::PostMessage(hwnd, message, static_cast<ui::WPARAM>(socket), notice);
    };
    return SelectNotices(s, post, events);
}

struct Notice {
    SOCKET socket;
    unsigned event;
    unsigned error;
};

class NoticeRecorder : public ui::MessageTarget {
public:
    NoticeRecorder() : hwnd(ui::RegisterWindow(this)) {}
    ~NoticeRecorder() override {
        if (ui::IsWindow(hwnd)) ui::DestroyWindowHandle(hwnd);
    }

    ui::LRESULT HandleMessage(ui::HWND, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
        if (message == kSocketMessage) {
            notices.push_back({static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)});
            if (react) react(notices.back());
        }
        return 0;
    }

    int Count(SOCKET s, unsigned event) const {
        int n = 0;
        for (const Notice& notice : notices) n += notice.socket == s && notice.event == event;
        return n;
    }
    std::vector<unsigned> Events(SOCKET s) const {
        std::vector<unsigned> out;
        for (const Notice& notice : notices)
            if (notice.socket == s) out.push_back(notice.event);
        return out;
    }

    ui::HWND hwnd;
    std::vector<Notice> notices;
    std::function<void(const Notice&)> react;
};

// Runs the thread's messages until done() holds; false when it does not within the limit.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    ui::RunMessageLoop(ui::OnQuit::Take, limit, done);
    return done();
}

// Delivers what arrives within `quiet` (no condition to wait for: proves that nothing more comes).
inline void PumpFor(std::chrono::milliseconds quiet) { ui::RunMessageLoop(ui::OnQuit::Take, quiet); }

// A plain POSIX listener on an ephemeral loopback port.
class PosixListener {
public:
    PosixListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_fd, 16), 0);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~PosixListener() { ::close(m_fd); }
    PosixListener(const PosixListener&) = delete;
    PosixListener& operator=(const PosixListener&) = delete;

    // Blocks for the next connection; the caller closes it.
    int Accept() { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

    unsigned port = 0;

private:
    int m_fd = -1;
};

// A port on which nothing listens (bound once, then released).
inline unsigned UnusedPort() {
    PosixListener probe;
    return probe.port;
}

class WinsockUser {
public:
    WinsockUser() { EXPECT_EQ(WSAStartup(MAKEWORD(2, 2)), 0); }
    ~WinsockUser() { WSACleanup(); }
};

}  // namespace net::test
