#pragma once

// The agent's socket layer: the Winsock calls its two local TCP links use, on POSIX sockets.
//
// Sockets are named by SOCKET handles that this layer hands out once each and never again,
// so a notice still queued for a closed socket can never be taken for a newer one (a
// descriptor number, which the kernel reuses at once, could). Every call is safe from any
// thread; errors are kept per thread for WSAGetLastError, with Winsock's numbers.
//
// Two ways to learn of socket events, as in Winsock:
//   - SelectNotices hands each event to a sink, with the socket and the notice: the event in
//     its low word and an error number in its high word (WSAMAKESELECTREPLY). The agent's
//     sink posts it to a window, as WSAAsyncSelect does; this layer knows no windows.
//       FD_CONNECT  once per connect attempt, with the attempt's error (0 when connected).
//       FD_WRITE    when the connected socket can take data: after the connect, after a new
//                   selection that asks for it, and after a send that would have blocked,
//                   once room came back. Not after every send.
//       FD_READ     when data waits; at most one notice is outstanding, and it is re-enabled
//                   by the next recv (handed on again while data remains).
//       FD_CLOSE    exactly once, when the peer closed (after every byte was read) or the
//                   connection broke (with its error), also when the peer just vanished.
//     After closesocket nothing more is handed on for the socket.
//   - WSAEventSelect records the same events for WSAEnumNetworkEvents and signals an event
//     object that a thread waits on with WSAWaitForMultipleEvents.
// Selecting either way makes the socket non-blocking. A new selection replaces the last.
//
// Sends never raise SIGPIPE. A blocking accept is woken by closesocket of its listening
// socket (it then fails with WSAEINTR), so a server can stop its accept thread.

#include <cstdint>
#include <functional>

namespace net {

using SOCKET = std::uint64_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
inline constexpr int SOCKET_ERROR = -1;

using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using LPARAM = std::intptr_t;  // a notice, as it travels in a window message's lParam

constexpr WORD MAKEWORD(unsigned low, unsigned high) { return static_cast<WORD>((low & 0xFF) | ((high & 0xFF) << 8)); }

// Events.
inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

constexpr unsigned WSAGETSELECTEVENT(LPARAM lParam) { return static_cast<unsigned>(lParam) & 0xFFFF; }
constexpr unsigned WSAGETSELECTERROR(LPARAM lParam) { return (static_cast<unsigned>(lParam) >> 16) & 0xFFFF; }
constexpr LPARAM WSAMAKESELECTREPLY(unsigned event, unsigned error) {
    return static_cast<LPARAM>((event & 0xFFFF) | ((error & 0xFFFF) << 16));
}

// Error numbers (WSAGetLastError and the high word of a notice).
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;

// ---- start-up ----

// Counts one user of the layer; version must ask for 2.2 or above 2.0. 0 on success, else
// WSAVERNOTSUPPORTED. Each successful call needs its WSACleanup; socket fails with
// WSANOTINITIALISED while nobody holds a start, sockets already open keep working.
int WSAStartup(WORD version);
// Releases one start. 0, or SOCKET_ERROR (WSANOTINITIALISED) without one.
int WSACleanup();

int WSAGetLastError();
void WSASetLastError(int error);

// ---- sockets (IPv4 TCP only: the links are loopback stream sockets) ----

// A new TCP socket, blocking until selected. INVALID_SOCKET on failure.
SOCKET socket();

// Sets SO_REUSEADDR, so a restarted server can bind while old connections linger. 0 or
// SOCKET_ERROR.
int SetReuseAddress(SOCKET s);

// ip is a dotted IPv4 address ("127.0.0.1"); port 0 at bind means an ephemeral port.
int bind(SOCKET s, const char* ip, unsigned port);
int listen(SOCKET s, int backlog);
// The port the socket is bound to, or 0.
unsigned GetLocalPort(SOCKET s);

// Blocks until a connection arrives (INVALID_SOCKET with WSAEINTR when the socket is closed
// meanwhile). The accepted socket is blocking and unselected.
SOCKET accept(SOCKET s);

// Blocking socket: connects and returns 0, or SOCKET_ERROR with the reason. Selected socket:
// always SOCKET_ERROR with WSAEWOULDBLOCK once the attempt started (also when the kernel
// accepted or refused it at once); the outcome arrives as FD_CONNECT.
int connect(SOCKET s, const char* ip, unsigned port);

// One send call: the number of bytes taken (possibly fewer than len), or SOCKET_ERROR
// (WSAEWOULDBLOCK when a selected socket is full; FD_WRITE follows once it has room).
int send(SOCKET s, const void* data, int len);
// One receive call: bytes read, 0 when the peer closed, or SOCKET_ERROR (WSAEWOULDBLOCK when
// a selected socket has nothing). Re-enables FD_READ.
int recv(SOCKET s, void* data, int len);

inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;
int shutdown(SOCKET s, int how);

// Closes the socket: no notice is posted or recorded for it afterwards, a blocked accept on
// it returns, and the handle is never valid again. 0, or SOCKET_ERROR (WSAENOTSOCK) for an
// unknown or already closed handle.
int closesocket(SOCKET s);

// ---- notices ----

// Receives the notices of a socket: its handle and WSAMAKESELECTREPLY(event, error). Called in
// the order the events happen, on the layer's own thread or on a thread that calls into the
// socket, while the layer holds the socket: it must return soon and must not call the layer
// for that socket (post the notice on, as to a window, and act on it there).
using NoticeSink = std::function<void(SOCKET, LPARAM)>;

// Selects `events` (a mask of FD_*) to be handed to `sink`. events 0 (or an empty sink) stops
// the notices. Makes the socket non-blocking. 0 or SOCKET_ERROR.
int SelectNotices(SOCKET s, NoticeSink sink, long events);

// ---- event objects ----

using WSAEVENT = std::uint64_t;  // handed out once each, like sockets
inline constexpr WSAEVENT WSA_INVALID_EVENT = 0;
inline constexpr DWORD WSA_INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WSA_WAIT_EVENT_0 = 0;
inline constexpr DWORD WSA_WAIT_TIMEOUT = 258;
inline constexpr DWORD WSA_WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = 64;

// A manual-reset event, not signalled. WSA_INVALID_EVENT on failure.
WSAEVENT WSACreateEvent();
BOOL WSASetEvent(WSAEVENT e);
BOOL WSAResetEvent(WSAEVENT e);
// Closing signals the event first, so a thread still waiting on it wakes; its next wait on the
// closed handle fails.
BOOL WSACloseEvent(WSAEVENT e);

// Waits until one of the events (count at most WSA_MAXIMUM_WAIT_EVENTS) is signalled, or the
// time-out (milliseconds, or WSA_INFINITE) passes. waitAll is not supported (must be 0).
// WSA_WAIT_EVENT_0 + the index of the lowest signalled event, WSA_WAIT_TIMEOUT, or
// WSA_WAIT_FAILED.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs, BOOL alertable);

// Selects `events` to be recorded for s and to signal e. Makes the socket non-blocking.
// 0 or SOCKET_ERROR.
int WSAEventSelect(SOCKET s, WSAEVENT e, long events);

inline constexpr int FD_READ_BIT = 0;
inline constexpr int FD_WRITE_BIT = 1;
inline constexpr int FD_OOB_BIT = 2;
inline constexpr int FD_ACCEPT_BIT = 3;
inline constexpr int FD_CONNECT_BIT = 4;
inline constexpr int FD_CLOSE_BIT = 5;
inline constexpr int FD_MAX_EVENTS = 10;

struct WSANETWORKEVENTS {
    long lNetworkEvents = 0;
    int iErrorCode[FD_MAX_EVENTS] = {};
};

// Reports and clears what was recorded for s since the last call; resets e when it is not
// WSA_INVALID_EVENT. 0 or SOCKET_ERROR.
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT e, WSANETWORKEVENTS* out);

}  // namespace net
