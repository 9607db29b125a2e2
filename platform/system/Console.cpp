/*
 * Reads one byte, or polls for one, with the terminal switched out of line mode only for the
 * length of that call.
 */
#include "platform/system/Console.h"

#include <cerrno>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace os {
namespace {

// Puts a terminal into single-key mode without echo for its lifetime; no-op for non-terminals.
class RawMode {
public:
    explicit RawMode(int fd) : m_fd(fd) {
        if (isatty(fd) && tcgetattr(fd, &m_saved) == 0) {
            termios raw = m_saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            // Stays false when nothing was changed, so the destructor restores only settings that
            // were really saved and replaced.
            m_active = tcsetattr(fd, TCSANOW, &raw) == 0;
        }
    }
    ~RawMode() {
        if (m_active) {
            tcsetattr(m_fd, TCSANOW, &m_saved);
        }
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

}  // namespace

int ReadKey(int fd) {
    RawMode raw(fd);
    // Unsigned, so that byte 0xFF returns as 255 and not as the -1 that marks the end.
    unsigned char key = 0;
    for (;;) {
        ssize_t got = read(fd, &key, 1);
        if (got == 1) {
            return key;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

bool KeyPressed(int fd) {
    // In line mode a typed key would not show up in poll until Enter was pressed.
    RawMode raw(fd);
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

}  // namespace os
