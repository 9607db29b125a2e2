/*
 * Runs the service side of the control channel inside the service's own process.
 * StartServiceCtrlDispatcher takes the lock and socket, signals readiness, runs the service main
 * function on a second thread and answers channel requests on the calling thread until that
 * function returns. The service registers its handler and reports its status from its own code, so
 * both are kept in one mutex-guarded state that the request loop reads. Registering a handler or
 * setting a status works only while the dispatcher runs.
 */
#include "platform/svc/ServiceDispatcher.h"

#include "platform/svc/ServiceStore.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace svc {

// The one status handle of a process: an own-process service has exactly one service.
struct ServiceStatusObject {};

namespace {

using namespace detail;

constexpr int kRequestTimeoutMs = 1000;

// Shared by the dispatcher thread, the service main thread and whatever thread reports a status;
// lock guards every other field. The mutex is not recursive, so it must not be held while service
// code runs.
struct DispatcherState {
    std::mutex lock;
    bool running = false;
    std::string serviceName;
    SERVICE_STATUS status;
    LPHANDLER_FUNCTION_EX handler = nullptr;
    LPVOID context = nullptr;
};

DispatcherState& State() {
    static DispatcherState state;
    return state;
}

// Only the address matters: it is the handle given out on registration and compared in
// SetServiceStatus.
ServiceStatusObject g_statusHandle;
std::atomic<bool> g_startedAsService{false};

bool IsPending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
           state == SERVICE_PAUSE_PENDING;
}

void WriteByte(int fd, char tag) {
    while (::write(fd, &tag, 1) < 0 && errno == EINTR) {
    }
}

// Sends the tag 'E' followed by the raw bytes of an errno value, so the reader must take one byte
// and then an int.
void ReportFailure(int readyFd, int error) {
    WriteByte(readyFd, 'E');
    (void)!::write(readyFd, &error, sizeof error);
}

// A stream socket may deliver the request in pieces, so this reads until the whole struct is
// filled. A timeout, a read error, an early hang-up or a wrong magic gives false.
bool ReadRequest(int fd, ChannelRequest& request) {
    char* bytes = reinterpret_cast<char*>(&request);
    size_t left = sizeof request;
    while (left > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kRequestTimeoutMs) <= 0) return false;
        const ssize_t got = ::read(fd, bytes, left);
        if (got <= 0) return false;
        bytes += got;
        left -= static_cast<size_t>(got);
    }
    return request.magic == kChannelMagic;
}

// The check the service manager makes before it hands a control to the handler.
DWORD CheckControl(DWORD control, const SERVICE_STATUS& status, bool hasHandler) {
    if (status.dwCurrentState == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    // Answered before the pending check, so a service that is still starting or stopping can be
    // interrogated as long as it has a handler.
    if (control == SERVICE_CONTROL_INTERROGATE) return hasHandler ? NO_ERROR : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    DWORD acceptBit = 0;
    if (control == SERVICE_CONTROL_STOP)
        acceptBit = SERVICE_ACCEPT_STOP;
    else if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE)
        acceptBit = SERVICE_ACCEPT_PAUSE_CONTINUE;
    else
        return ERROR_INVALID_SERVICE_CONTROL;
    // The pending test comes before the accept mask: a stop sent during SERVICE_START_PENDING
    // gives ERROR_SERVICE_CANNOT_ACCEPT_CTRL even if the mask lacks SERVICE_ACCEPT_STOP. The same
    // stop in SERVICE_RUNNING without that bit gives ERROR_INVALID_SERVICE_CONTROL.
    if (!hasHandler || IsPending(status.dwCurrentState)) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (!(status.dwControlsAccepted & acceptBit)) return ERROR_INVALID_SERVICE_CONTROL;
    return NO_ERROR;
}

// One request on the dispatcher's thread. Only this service's own user and root are served.
void ServeConnection(int fd) {
    DispatcherState& state = State();
    ChannelReply reply;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || (peer.uid != ::geteuid() && peer.uid != 0)) {
        reply.error = ERROR_ACCESS_DENIED;
    } else {
        ChannelRequest request;
        // An incomplete or malformed request gets no reply; the caller just closes the connection.
        if (!ReadRequest(fd, request)) return;
        LPHANDLER_FUNCTION_EX handler = nullptr;
        LPVOID context = nullptr;
        {
            // Takes a consistent copy and releases the lock before the handler is called. A
            // handler normally calls SetServiceStatus, which takes the same lock and would
            // deadlock if it were still held.
            std::lock_guard guard(state.lock);
            reply.status = state.status;
            handler = state.handler;
            context = state.context;
        }
        if (request.op == ChannelOp::Control) {
            reply.error = CheckControl(request.control, reply.status, handler != nullptr);
            if (reply.error == NO_ERROR) reply.error = handler(request.control, 0, nullptr, context);
            std::lock_guard guard(state.lock);
            // Read again because the handler may have reported a new state, for example
            // SERVICE_STOP_PENDING after a stop that found SERVICE_RUNNING.
            reply.status = state.status;
        } else if (request.op != ChannelOp::Query) {
            reply.error = ERROR_INVALID_PARAMETER;
        }
        reply.processId = static_cast<DWORD>(::getpid());
    }
    const char* bytes = reinterpret_cast<const char*>(&reply);
    size_t left = sizeof reply;
    while (left > 0) {
        // MSG_NOSIGNAL turns a client that has hung up into a failed send; otherwise SIGPIPE could
        // end the whole service.
        const ssize_t written = ::send(fd, bytes, left, MSG_NOSIGNAL);
        if (written <= 0) break;
        bytes += written;
        left -= static_cast<size_t>(written);
    }
}

// Holds the lock file and the listening socket of a running dispatcher.
class Channel {
public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() {
        // m_listen is set only after a successful bind, so a process that lost the lock never
        // removes the winner's socket. The socket file goes before the lock is released; in the
        // other order a successor's new socket could be deleted.
        if (m_listen >= 0) {
            ::close(m_listen);
            ::unlink(m_path.c_str());
        }
        if (m_lock >= 0) ::close(m_lock);
    }

    // errno-style result: 0, EWOULDBLOCK when another process holds the service, or the error.
    int Open(const std::string& key) {
        m_lock = ::open(LockPath(key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lock < 0) return errno;
        // The lock is held until the descriptor closes, also when the process crashes, so a
        // leftover lock file does not block the next start.
        if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0) return errno;
        m_path = ChannelPath(key);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Keeps room for the terminating null: with the 108-byte sun_path of Linux, 107 characters
        // fit and 108 do not.
        if (m_path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
        std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
        // Whoever holds the lock owns the name; a socket file still there is a crashed run's.
        ::unlink(m_path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        // Stored before chmod and listen so that the destructor also cleans up when one of them
        // fails.
        m_listen = fd;
        if (::chmod(m_path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) return errno;
        return 0;
    }

    int Listener() const { return m_listen; }

private:
    int m_lock = -1;
    int m_listen = -1;
    std::string m_path;
};

}  // namespace

// The environment marker covers the time before the dispatcher starts, the flag the time after it
// has removed the marker. The flag is set first, so the answer does not flip in between.
bool HasConsoleWindow() { return !g_startedAsService.load() && std::getenv(kEnvServiceKey) == nullptr; }

BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table) {
    if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char* keyText = std::getenv(kEnvServiceKey);
    const char* readyText = std::getenv(kEnvReadyFd);
    // atoi gives 0 for text that is not a number, so this rejects such text along with the
    // standard streams 0 to 2.
    if (!keyText || !readyText || std::atoi(readyText) <= 2) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    // The markers are the service manager's word to this process alone: the programs the
    // service starts must not take themselves for services.
    g_startedAsService = true;
    // Copied because the getenv pointer need not stay valid once the variable is unset.
    const std::string key = keyText;
    const int readyFd = std::atoi(readyText);
    ::unsetenv(kEnvServiceKey);
    ::unsetenv(kEnvReadyFd);
    ::fcntl(readyFd, F_SETFD, FD_CLOEXEC);

    Channel channel;
    if (const int error = channel.Open(key); error != 0) {
        if (error == EWOULDBLOCK)
            WriteByte(readyFd, kReadyAlreadyRunning);
        else
            ReportFailure(readyFd, error);
        ::close(readyFd);
        SetLastError(error == EWOULDBLOCK ? ERROR_SERVICE_ALREADY_RUNNING : ErrorFromErrno(error));
        return FALSE;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        ReportFailure(readyFd, errno);
        ::close(readyFd);
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }

    DispatcherState& state = State();
    {
        // Must be complete before the ready byte and the service thread: registration fails unless
        // running is set and the name is known, and an early query should read
        // SERVICE_START_PENDING.
        std::lock_guard guard(state.lock);
        state.running = true;
        state.serviceName = table[0].lpServiceName;
        state.status = SERVICE_STATUS{};
        state.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        state.status.dwCurrentState = SERVICE_START_PENDING;
        state.handler = nullptr;
        state.context = nullptr;
    }
    // The socket already listens here, so clients that connect at once wait in its backlog until
    // the loop below accepts them.
    WriteByte(readyFd, kReadyUp);
    ::close(readyFd);

    std::string argument0 = table[0].lpServiceName;
    const LPSERVICE_MAIN_FUNCTION serviceMain = table[0].lpServiceProc;
    // The return of the service main function, not a reported SERVICE_STOPPED, ends the
    // dispatcher: the eventfd write wakes the poll below. Capturing locals by reference works
    // because the thread is joined before they go out of scope.
    std::thread serviceThread([&] {
        char* argv[] = {argument0.data(), nullptr};
        serviceMain(1, argv);
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    });

    for (;;) {
        pollfd fds[2] = {{channel.Listener(), POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;  // cannot happen with valid descriptors; still wait for the service below
        }
        if (fds[1].revents) break;
        if (fds[0].revents & POLLIN) {
            const int connection = ::accept4(channel.Listener(), nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // Connections are served one at a time, so a slow handler delays later requests
                // and the exit from this loop.
                ServeConnection(connection);
                ::close(connection);
            }
        }
    }
    serviceThread.join();
    ::close(wake);
    // A service deleted while it ran is removed once it has ended.
    ServiceConfig config;
    // Done while channel still holds the lock, which is released only when this function returns.
    if (ReadRecord(key, config) == NO_ERROR && config.markedForDelete) ::unlink(RecordPath(key).c_str());
    {
        std::lock_guard guard(state.lock);
        state.running = false;
        state.handler = nullptr;
        state.status.dwCurrentState = SERVICE_STOPPED;
    }
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerEx(const char* serviceName, LPHANDLER_FUNCTION_EX handler,
                                                   LPVOID context) {
    DispatcherState& state = State();
    std::lock_guard guard(state.lock);
    // The name must match the table entry, ignoring case. A second registration replaces the
    // handler and its context.
    if (!state.running || !serviceName || !handler || ::strcasecmp(serviceName, state.serviceName.c_str()) != 0) {
        SetLastError(ERROR_SERVICE_NOT_IN_EXE);
        return nullptr;
    }
    state.handler = handler;
    state.context = context;
    return &g_statusHandle;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status) {
    DispatcherState& state = State();
    std::lock_guard guard(state.lock);
    if (handle != &g_statusHandle || !state.running) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the range of the state is checked, not whether the change from the previous state makes
    // sense; the struct is then stored whole, including the accept mask that CheckControl reads.
    if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    state.status = *status;
    return TRUE;
}

}  // namespace svc
