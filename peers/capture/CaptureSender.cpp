/*
 * Sends print bytes to a port on the loopback address over plain sockets. The senders share
 * OpenSilentConnection for the connection and WriteAll for the bytes, and close the socket whether
 * or not the writes succeeded.
 */
#include "peers/capture/CaptureSender.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peer {

// The caller owns the returned descriptor and must close it; on a failed connect it is closed
// here.
int OpenSilentConnection(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// send may take only part of the bytes, so the rest is sent again until nothing is left.
// MSG_NOSIGNAL turns a connection closed by the other side into an error instead of a SIGPIPE that
// would end the process.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool SendPrint(unsigned port, std::string_view data, int pieces) {
    const int fd = OpenSilentConnection(port);
    if (fd < 0) return false;
    pieces = std::max(1, pieces);
    // Rounded up: 10 bytes in 3 pieces give a step of 12 / 3 = 4 and writes of 4, 4 and 2. Empty
    // data writes nothing and still counts as sent.
    const std::size_t step = std::max<std::size_t>(1, (data.size() + pieces - 1) / pieces);
    bool ok = true;
    for (std::size_t at = 0; ok && at < data.size(); at += step) ok = WriteAll(fd, data.substr(at, step));
    ::close(fd);
    return ok;
}

bool SendPrintWithPauses(unsigned port, std::string_view data, std::chrono::milliseconds pause,
                         std::chrono::milliseconds hold) {
    const int fd = OpenSilentConnection(port);
    if (fd < 0) return false;
    const std::size_t half = data.size() / 2;
    bool ok = WriteAll(fd, data.substr(0, half));
    if (ok) std::this_thread::sleep_for(pause);
    ok = ok && WriteAll(fd, data.substr(half));
    if (ok) std::this_thread::sleep_for(hold);
    ::close(fd);
    return ok;
}

int SendPrintsAtOnce(unsigned port, std::string_view data, int copies, int pieces) {
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < copies; ++i) {
        // The threads use this function's locals by reference, so they must be joined before it
        // returns.
        senders.emplace_back([&] {
            if (SendPrint(port, data, pieces)) ++sent;
        });
    }
    for (std::thread& t : senders) t.join();
    return sent;
}

}  // namespace peer
