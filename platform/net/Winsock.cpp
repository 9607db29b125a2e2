#include "platform/net/Winsock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

thread_local int t_lastError = 0;
std::atomic<int> g_startups{0};

int FromErrno(int e) {
    switch (e) {
    case 0: return 0;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

int Fail(int wsaError) {
    t_lastError = wsaError;
    return SOCKET_ERROR;
}

int FailErrno() { return Fail(FromErrno(errno)); }

bool MakeAddress(const char* ip, unsigned port, sockaddr_in& out) {
    if (!ip || port > 0xFFFF) return false;
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return ::inet_pton(AF_INET, ip, &out.sin_addr) == 1;
}

// ---- event objects ----

struct Socket;

// What a thread waits on in WSAWaitForMultipleEvents: an eventfd of its own, made once per
// thread, that an event set by another thread writes to while this thread waits on it. An event
// that the waiting thread sets itself (recording its sockets' events) needs no write: the thread
// looks at the events it waits on before it sleeps again.
struct Waiter {
    Waiter() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Waiter() {
        if (fd >= 0) ::close(fd);
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    void Wake() const {
        const uint64_t one = 1;
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    void Drain() const {
        uint64_t value;
        while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
        }
    }

    const int fd;  // readable once woken
};

Waiter& ThisThreadWaiter() {
    static thread_local Waiter waiter;
    return waiter;
}

// The waiter of this thread while it is inside WSAWaitForMultipleEvents.
thread_local const Waiter* t_waiting = nullptr;

// An event object: a flag and the threads waiting on it. The sockets selected on it are watched
// by the threads that wait on it (WSAWaitForMultipleEvents), not by the reactor: the waiter
// records their events itself, so a connection thread learns of its data without a hop through
// another thread.
struct Event {
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set() {
        std::lock_guard guard(lock);
        signalled = true;
        for (const Waiter* waiter : waiters) {
            if (waiter != t_waiting) waiter->Wake();
        }
    }
    void Reset() {
        std::lock_guard guard(lock);
        signalled = false;
    }
    bool Signalled() {
        std::lock_guard guard(lock);
        return signalled;
    }
    // Wakes `waiter` whenever the event is set from now on.
    void AddWaiter(const Waiter* waiter) {
        std::lock_guard guard(lock);
        waiters.push_back(waiter);
    }
    void RemoveWaiter(const Waiter* waiter) {
        std::lock_guard guard(lock);
        auto it = std::find(waiters.begin(), waiters.end(), waiter);
        if (it != waiters.end()) waiters.erase(it);
    }

    void Attach(SOCKET handle, const std::shared_ptr<Socket>& s) {
        std::lock_guard guard(lock);
        sockets.emplace_back(handle, s);
    }
    void Detach(SOCKET handle) {
        std::lock_guard guard(lock);
        std::erase_if(sockets, [handle](const auto& entry) { return entry.first == handle; });
    }
    void Selected(std::vector<std::pair<SOCKET, std::shared_ptr<Socket>>>& out) {
        std::lock_guard guard(lock);
        for (const auto& [handle, weak] : sockets) {
            if (auto s = weak.lock()) out.emplace_back(handle, std::move(s));
        }
    }

    std::mutex lock;  // guards everything below; taken inside a socket's lock, never around one
    bool signalled = false;
    std::vector<const Waiter*> waiters;
    std::vector<std::pair<SOCKET, std::weak_ptr<Socket>>> sockets;
};

// ---- sockets ----

struct Socket {
    explicit Socket(int f) : fd(f) {}
    // The descriptor closes only when nothing uses the entry any more (the reactor's poll set,
    // a blocked accept), so its number cannot be handed out again while one still refers to it.
    ~Socket() { ::close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    enum class Sink { None, Notices, Event };

    const int fd;
    std::mutex lock;  // guards everything below; held while a notice is posted or recorded

    bool closed = false;
    bool nonBlocking = false;    // selected: no call of the layer waits on it
    bool fdNonBlocking = false;  // O_NONBLOCK set, which only a selected connect needs (recv and
                                 // send of a selected socket do not wait anyway: MSG_DONTWAIT)
    bool listening = false;

    Sink sink = Sink::None;
    NoticeSink notices;
    std::shared_ptr<Event> event;
    long mask = 0;

    bool connecting = false;
    int connectResult = -1;  // errno of a connect the kernel settled at once, until reported
    bool connected = false;
    bool readEnabled = true;    // an FD_READ may be reported
    bool writeEnabled = false;  // an FD_WRITE is due once the socket can take data
    bool peerClosed = false;    // end of stream seen
    // Once the end of stream was seen: what is known of the bytes still waiting, so a wait asks
    // the kernel (FIONREAD) only after a recv that may have left some.
    enum class Pending { Unknown, Some, None } pending = Pending::Unknown;
    bool closeReported = false;  // FD_CLOSE (or a failed FD_CONNECT) was reported: nothing follows

    long recorded = 0;  // WSAEventSelect: events since the last WSAEnumNetworkEvents
    int recordedErrors[FD_MAX_EVENTS] = {};
};

template <typename T>
class HandleTable {
public:
    uint64_t Add(std::shared_ptr<T> item) {
        std::lock_guard guard(m_lock);
        const uint64_t handle = m_next++;
        m_items.emplace(handle, std::move(item));
        return handle;
    }
    std::shared_ptr<T> Find(uint64_t handle) const {
        std::lock_guard guard(m_lock);
        auto it = m_items.find(handle);
        return it == m_items.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> Remove(uint64_t handle) {
        std::lock_guard guard(m_lock);
        auto it = m_items.find(handle);
        if (it == m_items.end()) return nullptr;
        auto item = std::move(it->second);
        m_items.erase(it);
        return item;
    }

private:
    mutable std::mutex m_lock;
    uint64_t m_next = 0x100;  // small numbers look like descriptors; keep them apart
    std::unordered_map<uint64_t, std::shared_ptr<T>> m_items;
};

HandleTable<Socket>& Sockets() {
    static auto* table = new HandleTable<Socket>;  // lives for the process: threads may still call at exit
    return *table;
}

HandleTable<Event>& Events() {
    static auto* table = new HandleTable<Event>;
    return *table;
}

// ---- socket state: what a selected socket has to report ----

enum class CloseStep { None, Read, Close };

// Whether bytes wait to be read on a socket whose peer closed: nothing more can arrive, so the
// answer holds until the next recv (s.lock is held).
bool BytesWaiting(Socket& s) {
    if (s.pending == Socket::Pending::Unknown) {
        int avail = 0;
        if (::ioctl(s.fd, FIONREAD, &avail) < 0) avail = 0;
        s.pending = avail > 0 ? Socket::Pending::Some : Socket::Pending::None;
    }
    return s.pending == Socket::Pending::Some;
}

// What an end of stream asks for once it was seen: an FD_READ for the bytes still
// waiting, or the FD_CLOSE once they were all read.
CloseStep PendingCloseStep(Socket& s) {
    if (!s.peerClosed || s.closeReported) return CloseStep::None;
    if ((s.mask & FD_READ) && BytesWaiting(s)) return s.readEnabled ? CloseStep::Read : CloseStep::None;
    return CloseStep::Close;
}

// Poll events wanted for s; `now` is set when s has something to report without waiting.
short Interest(Socket& s, bool& now) {
    if (s.closed || s.sink == Socket::Sink::None) return 0;
    if (s.connecting) {
        if (s.connectResult >= 0) {
            now = true;
            return 0;
        }
        return POLLOUT;
    }
    if (!s.connected || s.closeReported) return 0;
    short events = 0;
    if ((s.mask & FD_WRITE) && s.writeEnabled) events |= POLLOUT;
    if (s.peerClosed) {
        if (PendingCloseStep(s) != CloseStep::None) now = true;
    } else {
        events |= POLLRDHUP;
        if ((s.mask & FD_READ) && s.readEnabled) events |= POLLIN;
    }
    return events;
}

void Notify(SOCKET handle, Socket& s, long event, int bit, int error) {
    if (!(s.mask & event)) return;
    if (s.sink == Socket::Sink::Notices) {
        s.notices(handle, WSAMAKESELECTREPLY(static_cast<unsigned>(event), static_cast<unsigned>(error)));
    } else if (s.sink == Socket::Sink::Event) {
        s.recorded |= event;
        s.recordedErrors[bit] = error;
        if (s.event) s.event->Set();
    }
}

int SocketError(const Socket& s) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
    return err;
}

void Evaluate(SOCKET handle, Socket& s, short revents) {
    if (s.closed || s.sink == Socket::Sink::None) return;
    if (s.connecting) {
        int err;
        if (s.connectResult >= 0) {
            err = s.connectResult;
        } else if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            err = SocketError(s);
        } else {
            return;
        }
        s.connecting = false;
        s.connectResult = -1;
        if (err == 0) {
            s.connected = true;
            s.writeEnabled = true;
            revents |= POLLOUT;
        } else {
            s.closeReported = true;  // a failed attempt reports FD_CONNECT only
        }
        Notify(handle, s, FD_CONNECT, FD_CONNECT_BIT, FromErrno(err));
        if (err != 0) return;
    }
    if (!s.connected || s.closeReported) return;
    if (revents & POLLERR) {
        const int err = SocketError(s);
        s.closeReported = true;
        Notify(handle, s, FD_CLOSE, FD_CLOSE_BIT, err ? FromErrno(err) : WSAECONNRESET);
        return;
    }
    if (revents & (POLLRDHUP | POLLHUP)) s.peerClosed = true;
    if ((s.mask & FD_WRITE) && s.writeEnabled && (revents & POLLOUT)) {
        s.writeEnabled = false;
        Notify(handle, s, FD_WRITE, FD_WRITE_BIT, 0);
    }
    if (!s.peerClosed && (s.mask & FD_READ) && s.readEnabled && (revents & POLLIN)) {
        s.readEnabled = false;
        Notify(handle, s, FD_READ, FD_READ_BIT, 0);
    }
    switch (PendingCloseStep(s)) {
    case CloseStep::None: break;
    case CloseStep::Read:
        s.readEnabled = false;
        Notify(handle, s, FD_READ, FD_READ_BIT, 0);
        break;
    case CloseStep::Close:
        s.closeReported = true;
        Notify(handle, s, FD_CLOSE, FD_CLOSE_BIT, 0);
        break;
    }
}

// ---- the reactor: one thread that watches every socket selected for notices ----

class Reactor {
public:
    static Reactor& Get() {
        static Reactor* reactor = new Reactor;  // lives for the process with its detached thread
        return *reactor;
    }

    void Watch(SOCKET handle, std::shared_ptr<Socket> s) {
        {
            std::lock_guard guard(m_lock);
            m_watched[handle] = std::move(s);
        }
        Wake();
    }
    // Wakes the reactor only when it watched the socket: an event selection and the closing of
    // a socket it never polled (every receipt connection) leave its poll set as it is.
    void Unwatch(SOCKET handle) {
        bool watched;
        {
            std::lock_guard guard(m_lock);
            watched = m_watched.erase(handle) != 0;
        }
        if (watched) Wake();
    }
    void Wake() const {
        const uint64_t one = 1;
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

private:
    Reactor() {
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wakeFd < 0) {
            std::perror("net reactor: eventfd");
            std::abort();  // no socket notice could ever be delivered
        }
        std::thread([this] { Run(); }).detach();
    }

    struct Watched {
        SOCKET handle;
        std::shared_ptr<Socket> s;
        short revents = 0;
    };

    void Run() {
        std::vector<Watched> items;
        std::vector<pollfd> fds;
        for (;;) {
            items.clear();
            {
                std::lock_guard guard(m_lock);
                for (auto& [handle, s] : m_watched) items.push_back({handle, s, 0});
            }
            fds.assign(1, pollfd{m_wakeFd, POLLIN, 0});
            std::vector<std::size_t> polled;  // index into items for fds[1..]
            bool immediate = false;
            for (std::size_t i = 0; i < items.size(); ++i) {
                Socket& s = *items[i].s;
                std::lock_guard guard(s.lock);
                bool now = false;
                const short interest = Interest(s, now);
                immediate = immediate || now;
                if (interest != 0) {
                    fds.push_back(pollfd{s.fd, interest, 0});
                    polled.push_back(i);
                }
            }
            int n = ::poll(fds.data(), fds.size(), immediate ? 0 : -1);
            if (n < 0 && errno != EINTR) {
                std::perror("net reactor: poll");
                std::abort();  // cannot happen with valid arguments
            }
            if (n > 0 && (fds[0].revents & POLLIN)) {
                uint64_t value;
                while (::read(m_wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
                }
            }
            for (std::size_t k = 0; k < polled.size(); ++k) items[polled[k]].revents = fds[k + 1].revents;
            for (Watched& w : items) {
                std::lock_guard guard(w.s->lock);
                Evaluate(w.handle, *w.s, n > 0 ? w.revents : 0);
            }
        }
    }

    int m_wakeFd = -1;
    std::mutex m_lock;
    std::unordered_map<SOCKET, std::shared_ptr<Socket>> m_watched;  // guarded by m_lock
};

bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool IsNonBlocking(Socket& socket) {
    std::lock_guard guard(socket.lock);
    return socket.nonBlocking;
}

std::shared_ptr<Socket> Lookup(SOCKET s) {
    auto entry = Sockets().Find(s);
    if (!entry) t_lastError = WSAENOTSOCK;
    return entry;
}

// Shared part of the two selections; s.lock is held.
int Select(Socket& s, long events) {
    s.nonBlocking = true;
    s.mask = events;
    s.readEnabled = true;
    // A new selection that asks for FD_WRITE reports it once if the connected socket has room.
    s.writeEnabled = s.connected;
    return 0;
}

}  // namespace

// ---- start-up ----

int WSAStartup(WORD version) {
    if ((version & 0xFF) < 2) return WSAVERNOTSUPPORTED;
    ++g_startups;
    return 0;
}

int WSACleanup() {
    int count = g_startups.load();
    while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) return Fail(WSANOTINITIALISED);
    return 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

// ---- sockets ----

SOCKET socket() {
    if (g_startups.load() <= 0) {
        t_lastError = WSANOTINITIALISED;
        return INVALID_SOCKET;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        FailErrno();
        return INVALID_SOCKET;
    }
    return Sockets().Add(std::make_shared<Socket>(fd));
}

int SetReuseAddress(SOCKET s) {
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    const int on = 1;
    if (::setsockopt(entry->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) return FailErrno();
    return 0;
}

int bind(SOCKET s, const char* ip, unsigned port) {
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    sockaddr_in addr;
    if (!MakeAddress(ip, port, addr)) return Fail(WSAEINVAL);
    if (::bind(entry->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) return FailErrno();
    return 0;
}

int listen(SOCKET s, int backlog) {
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    if (::listen(entry->fd, backlog) < 0) return FailErrno();
    std::lock_guard guard(entry->lock);
    entry->listening = true;
    return 0;
}

unsigned GetLocalPort(SOCKET s) {
    auto entry = Lookup(s);
    if (!entry) return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(entry->fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) return 0;
    return ntohs(addr.sin_port);
}

SOCKET accept(SOCKET s) {
    auto entry = Lookup(s);
    if (!entry) return INVALID_SOCKET;
    for (;;) {
        const int fd = ::accept4(entry->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            {
                std::lock_guard guard(entry->lock);
                if (entry->closed) {  // closed while the connection was taken: nobody wants it
                    ::close(fd);
                    t_lastError = WSAEINTR;
                    return INVALID_SOCKET;
                }
            }
            auto accepted = std::make_shared<Socket>(fd);
            accepted->connected = true;
            return Sockets().Add(std::move(accepted));
        }
        if (errno == EINTR) continue;
        {
            std::lock_guard guard(entry->lock);
            if (entry->closed) {
                t_lastError = WSAEINTR;
                return INVALID_SOCKET;
            }
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A selected listening socket is non-blocking; accept stays a blocking call here.
            pollfd p{entry->fd, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        FailErrno();
        return INVALID_SOCKET;
    }
}

int connect(SOCKET s, const char* ip, unsigned port) {
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    sockaddr_in addr;
    if (!MakeAddress(ip, port, addr)) return Fail(WSAEINVAL);
    std::unique_lock guard(entry->lock);
    if (entry->connecting) return Fail(WSAEALREADY);
    if (entry->connected) return Fail(WSAEISCONN);
    if (!entry->nonBlocking) {
        guard.unlock();
        int rc;
        do {
            rc = ::connect(entry->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) return FailErrno();
        guard.lock();
        entry->connected = true;
        return 0;
    }
    if (!entry->fdNonBlocking) {
        if (!SetNonBlocking(entry->fd)) return FailErrno();
        entry->fdNonBlocking = true;
    }
    const int rc = ::connect(entry->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int err = rc == 0 ? 0 : errno;
    if (err != 0 && err != EINPROGRESS && err != EINTR && err != ECONNREFUSED && err != ENETUNREACH &&
        err != EHOSTUNREACH && err != ETIMEDOUT && err != ECONNRESET) {
        return Fail(FromErrno(err));  // a bad call (address in use, bad socket): no attempt started
    }
    // Loopback often settles at once; Winsock reports every outcome through FD_CONNECT.
    entry->connecting = true;
    entry->connectResult = (err == EINPROGRESS || err == EINTR) ? -1 : err;
    guard.unlock();
    Reactor::Get().Wake();
    return Fail(WSAEWOULDBLOCK);
}

int send(SOCKET s, const void* data, int len) {
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    if (len < 0 || (!data && len > 0)) return Fail(WSAEINVAL);
    const bool nonBlocking = IsNonBlocking(*entry);
    ssize_t n;
    do {
        n = ::send(entry->fd, data, static_cast<size_t>(len), MSG_NOSIGNAL | (nonBlocking ? MSG_DONTWAIT : 0));
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<int>(n);
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
        {
            std::lock_guard guard(entry->lock);
            entry->writeEnabled = true;
        }
        Reactor::Get().Wake();
    }
    return Fail(FromErrno(err));
}

int recv(SOCKET s, void* data, int len) {
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    if (len < 0 || (!data && len > 0)) return Fail(WSAEINVAL);
    const bool nonBlocking = IsNonBlocking(*entry);
    ssize_t n;
    do {
        n = ::recv(entry->fd, data, static_cast<size_t>(len), nonBlocking ? MSG_DONTWAIT : 0);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    bool watched;
    {
        std::lock_guard guard(entry->lock);
        entry->readEnabled = true;
        // The end of stream read: nothing waits any more. Bytes read after it was seen may
        // have left others.
        if (n == 0 && len > 0) {
            entry->pending = Socket::Pending::None;
        } else if (n > 0) {
            entry->pending = Socket::Pending::Unknown;
        }
        watched = entry->sink == Socket::Sink::Notices;
    }
    if (watched) Reactor::Get().Wake();
    if (n < 0) return Fail(FromErrno(err));
    return static_cast<int>(n);
}

int shutdown(SOCKET s, int how) {
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    const int mode = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(entry->fd, mode) < 0) return FailErrno();
    return 0;
}

int closesocket(SOCKET s) {
    auto entry = Sockets().Remove(s);
    if (!entry) return Fail(WSAENOTSOCK);
    {
        std::lock_guard guard(entry->lock);
        entry->closed = true;
        entry->sink = Socket::Sink::None;
        if (entry->event) {
            entry->event->Detach(s);
            entry->event->Set();  // a thread waiting on it looks again and finds it closed
        }
        entry->event.reset();
        // Wakes a thread blocked in accept or recv on it; the descriptor itself closes with
        // the last reference. A selected connection has nobody blocked on it: the layer's
        // calls on it do not wait, and its waiters were woken above.
        if (!entry->nonBlocking || entry->listening) ::shutdown(entry->fd, SHUT_RDWR);
    }
    Reactor::Get().Unwatch(s);
    return 0;
}

// ---- selections ----

int SelectNotices(SOCKET s, NoticeSink sink, long events) {
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    {
        std::lock_guard guard(entry->lock);
        if (Select(*entry, events) != 0) return SOCKET_ERROR;
        entry->sink = events && sink ? Socket::Sink::Notices : Socket::Sink::None;
        entry->notices = events ? std::move(sink) : nullptr;
        if (entry->event) entry->event->Detach(s);
        entry->event.reset();
    }
    Reactor::Get().Watch(s, entry);
    return 0;
}

int WSAEventSelect(SOCKET s, WSAEVENT e, long events) {
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    auto event = Events().Find(e);
    if (!event && events != 0) return Fail(WSAEINVAL);
    Reactor::Get().Unwatch(s);  // a notice selection ends here
    std::lock_guard guard(entry->lock);
    if (Select(*entry, events) != 0) return SOCKET_ERROR;
    if (entry->event) entry->event->Detach(s);
    entry->sink = events ? Socket::Sink::Event : Socket::Sink::None;
    entry->event = events ? std::move(event) : nullptr;
    entry->notices = nullptr;
    if (entry->event) entry->event->Attach(s, entry);
    return 0;
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT e, WSANETWORKEVENTS* out) {
    if (!out) return Fail(WSAEINVAL);
    auto entry = Lookup(s);
    if (!entry) return SOCKET_ERROR;
    if (e != WSA_INVALID_EVENT) {
        auto event = Events().Find(e);
        if (!event) return Fail(WSAEINVAL);
        event->Reset();
    }
    std::lock_guard guard(entry->lock);
    out->lNetworkEvents = entry->recorded;
    for (int i = 0; i < FD_MAX_EVENTS; ++i) out->iErrorCode[i] = entry->recordedErrors[i];
    entry->recorded = 0;
    for (int& error : entry->recordedErrors) error = 0;
    return 0;
}

// ---- event objects ----

WSAEVENT WSACreateEvent() { return Events().Add(std::make_shared<Event>()); }

BOOL WSASetEvent(WSAEVENT e) {
    auto event = Events().Find(e);
    if (!event) return 0;
    event->Set();
    return 1;
}

BOOL WSAResetEvent(WSAEVENT e) {
    auto event = Events().Find(e);
    if (!event) return 0;
    event->Reset();
    return 1;
}

BOOL WSACloseEvent(WSAEVENT e) {
    auto event = Events().Remove(e);
    if (!event) return 0;
    event->Set();
    return 1;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs, BOOL /*alertable*/) {
    if (count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS || !events || waitAll) {
        t_lastError = WSAEINVAL;
        return WSA_WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Event>> held;
    for (DWORD i = 0; i < count; ++i) {
        auto event = Events().Find(events[i]);
        if (!event) {
            t_lastError = WSAEINVAL;
            return WSA_WAIT_FAILED;
        }
        held.push_back(std::move(event));
    }
    const Waiter& waiter = ThisThreadWaiter();
    if (waiter.fd < 0) {
        t_lastError = WSAENOBUFS;
        return WSA_WAIT_FAILED;
    }
    // Registered before the first look, so a set that comes after it wakes the poll.
    for (const auto& event : held) event->AddWaiter(&waiter);
    t_waiting = &waiter;
    struct Unregister {
        std::vector<std::shared_ptr<Event>>& held;
        const Waiter& waiter;
        ~Unregister() {
            t_waiting = nullptr;
            for (const auto& event : held) event->RemoveWaiter(&waiter);
        }
    } unregister{held, waiter};
    auto firstSignalled = [&]() -> DWORD {
        for (DWORD i = 0; i < count; ++i) {
            if (held[i]->Signalled()) return WSA_WAIT_EVENT_0 + i;
        }
        return WSA_WAIT_FAILED;
    };
    const auto deadline = timeoutMs == WSA_INFINITE
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<pollfd> fds;
    std::vector<std::pair<SOCKET, std::shared_ptr<Socket>>> sockets;
    for (;;) {
        const DWORD set = firstSignalled();
        if (set != WSA_WAIT_FAILED) return set;
        // The waiter's own descriptor first; then every socket selected on the events, by what
        // it waits for.
        fds.assign(1, pollfd{waiter.fd, POLLIN, 0});
        sockets.clear();
        for (const auto& event : held) event->Selected(sockets);
        bool immediate = false;
        for (const auto& selected : sockets) {
            std::lock_guard guard(selected.second->lock);
            bool now = false;
            const short interest = Interest(*selected.second, now);
            immediate = immediate || now;
            // Nothing wanted: left out, or a hang-up would be reported again and again.
            fds.push_back(pollfd{interest ? selected.second->fd : -1, interest, 0});
        }
        int n = 0;
        if (!immediate) {
            int timeout = -1;
            if (deadline != std::chrono::steady_clock::time_point::max()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 0x7FFFFFFF));
            }
            n = ::poll(fds.data(), fds.size(), timeout);
            if (n < 0 && errno != EINTR) {
                FailErrno();
                return WSA_WAIT_FAILED;
            }
            if (n > 0 && (fds[0].revents & POLLIN)) waiter.Drain();
        }
        // What is due without waiting is recorded without a poll; the sockets' other events
        // are looked at by the next turn's poll, unless an event is set meanwhile.
        for (std::size_t k = 0; k < sockets.size(); ++k) {
            Socket& s = *sockets[k].second;
            std::lock_guard guard(s.lock);
            Evaluate(sockets[k].first, s, n > 0 ? fds[1 + k].revents : 0);
        }
        if (!immediate && n == 0 && std::chrono::steady_clock::now() >= deadline) {
            const DWORD late = firstSignalled();
            return late != WSA_WAIT_FAILED ? late : WSA_WAIT_TIMEOUT;
        }
    }
}

}  // namespace net
