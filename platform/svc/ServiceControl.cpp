#include "platform/svc/ServiceControl.h"

#include "platform/svc/DetachedProcess.h"
#include "platform/svc/ServiceStore.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace svc {

struct ScObject {
    enum class Kind { Manager, Service } kind;
    DWORD access = 0;
    std::string key;  // services only
};

namespace {

using namespace detail;

constexpr DWORD kReadRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS | READ_CONTROL;
constexpr DWORD kStoreWriteRights = SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK | SC_MANAGER_MODIFY_BOOT_CONFIG;
constexpr int kStartTimeoutMs = 30000;

template <typename T>
T Fail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

bool Succeeded(DWORD error) {
    if (error == NO_ERROR) return true;
    SetLastError(error);
    return false;
}

// Whether the handle is of that kind and was opened with the access needed; sets the error
// the service manager would report when it is not.
bool IsHandleOf(SC_HANDLE handle, ScObject::Kind kind, DWORD neededAccess) {
    if (!handle || handle->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if ((handle->access & neededAccess) != neededAccess) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool IsServiceHandle(SC_HANDLE handle, DWORD neededAccess) {
    return IsHandleOf(handle, ScObject::Kind::Service, neededAccess);
}

bool IsManagerHandle(SC_HANDLE handle, DWORD neededAccess) {
    return IsHandleOf(handle, ScObject::Kind::Manager, neededAccess);
}

bool IsValidServiceName(const char* name) {
    if (!name || !*name) return false;
    const std::string_view text = name;
    return text.size() <= 256 && text.find_first_of("/\\\r\n") == std::string_view::npos;
}

bool HasLineBreak(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

bool MayManage(unsigned ownerUid) {
    const uid_t self = ::geteuid();
    return self == 0 || self == ownerUid;
}

bool StoreIsWritable() { return ::access(StoreFolder().c_str(), W_OK | X_OK) == 0; }

// The service's environment: the starter's, with the markers that make the program a service.
std::vector<std::string> ServiceEnvironment(const std::string& key) {
    const std::string keyPrefix = std::string(kEnvServiceKey) + "=";
    const std::string fdPrefix = std::string(kEnvReadyFd) + "=";
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        if (!text.starts_with(keyPrefix) && !text.starts_with(fdPrefix)) environment.emplace_back(text);
    }
    environment.push_back(keyPrefix + key);
    environment.push_back(fdPrefix + std::to_string(kReportFd));
    return environment;
}

// What the started program's dispatcher reports on the ready pipe within the time-out.
DWORD AwaitDispatcher(int ready) {
    pollfd p{ready, POLLIN, 0};
    int polled = 0;
    while ((polled = ::poll(&p, 1, kStartTimeoutMs)) < 0 && errno == EINTR) {
    }
    char tag = 0;
    if (polled <= 0 || ::read(ready, &tag, 1) != 1)
        return ERROR_SERVICE_REQUEST_TIMEOUT;  // it ended, or is still not there
    if (tag == kReadyUp) return NO_ERROR;
    if (tag == kReadyAlreadyRunning) return ERROR_SERVICE_ALREADY_RUNNING;
    int error = 0;
    return ::read(ready, &error, sizeof error) == sizeof error ? ErrorFromErrno(error) : ERROR_GEN_FAILURE;
}

// Starts the service's program as the service's account (its record's owner): a root caller
// starts another owner's service as that owner; anyone else may start only their own services
// (checked when it is opened). Returns once its dispatcher is up or it failed.
DWORD SpawnService(const std::string& key, const std::string& program, std::vector<std::string> arguments,
                   unsigned ownerUid) {
    DetachedStart start;
    start.program = program;
    arguments.front() = program;
    start.arguments = std::move(arguments);
    start.environment = ServiceEnvironment(key);
    start.directory = "/";
    start.keepReportPipe = true;
    std::optional<UserAccount> account;
    if (ownerUid != ::geteuid()) {
        account = LookUpAccount(ownerUid);
        if (!account) return ERROR_INVALID_SERVICE_ACCOUNT;
        start.account = &*account;
    }

    const int ready = StartDetached(start);
    if (ready < 0) return ErrorFromErrno(errno);
    int error = 0;
    const DWORD result = ReadStartedPid(ready, error) != 0 ? AwaitDispatcher(ready) : ErrorFromErrno(error);
    ::close(ready);
    return result;
}

DWORD QueryChannel(const std::string& key, SERVICE_STATUS_PROCESS& status) {
    ChannelReply reply;
    const DWORD error = SendChannelRequest(key, ChannelRequest{kChannelMagic, ChannelOp::Query, 0}, reply);
    if (error == ERROR_SERVICE_NOT_ACTIVE) {
        status = SERVICE_STATUS_PROCESS{};
        status.dwCurrentState = SERVICE_STOPPED;
        return NO_ERROR;
    }
    if (error != NO_ERROR) return error;
    if (reply.error != NO_ERROR) return reply.error;
    static_cast<SERVICE_STATUS&>(status) = reply.status;
    status.dwProcessId = reply.processId;
    return NO_ERROR;
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Whether the process that answered with this status still answers with it: the one that a
// pidfd opened meanwhile pins is then that process, not a later one with its pid.
bool StillAnswersAs(const std::string& key, DWORD processId) {
    SERVICE_STATUS_PROCESS status;
    return QueryChannel(key, status) == NO_ERROR && status.dwProcessId == processId &&
           status.dwCurrentState == SERVICE_STOPPED;
}

// A service that has reported SERVICE_STOPPED may still be ending: its process holds the
// service (its lock and its channel) until its service main function has returned, for about
// a second in the watchdog's case. Waits for that process to end, within the time-out.
// NO_ERROR once no process holds the service; ERROR_SERVICE_ALREADY_RUNNING when it answers
// in any other state; ERROR_SERVICE_REQUEST_TIMEOUT when it is still there at the end; or the
// error of the channel.
DWORD AwaitEndOfStopped(const std::string& key, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        SERVICE_STATUS_PROCESS status;
        if (const DWORD error = QueryChannel(key, status); error != NO_ERROR) return error;
        if (status.dwProcessId == 0) return NO_ERROR;  // nothing answers
        if (status.dwCurrentState != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(status.dwProcessId), 0));
        if (pidfd < 0) {
            if (errno != ESRCH) return ErrorFromErrno(errno);
            continue;  // it has just gone; ask once more
        }
        bool ended = true;
        if (StillAnswersAs(key, status.dwProcessId)) {
            pollfd p{pidfd, POLLIN, 0};
            int polled = 0;
            while ((polled = ::poll(&p, 1, RemainingMs(deadline))) < 0 && errno == EINTR) {
            }
            ended = polled > 0;
        }
        ::close(pidfd);
        if (!ended) return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
}

// Whether a user other than root could change the entry at path or put another in its place
// (its folder is looked at separately). Links are judged by where they lead.
bool OthersCanChange(const std::string& path, bool& unreadable) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        unreadable = true;
        return true;
    }
    if (S_ISLNK(info.st_mode)) return false;  // a link cannot be changed, only replaced through its folder
    if (info.st_uid != 0) return true;
    if ((info.st_mode & S_IWGRP) && info.st_gid != 0) return true;
    if (info.st_mode & S_IWOTH) return !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX));
    return false;
}

// The first entry along the absolute path, the file first, then each folder up to "/", that
// others can change; empty when there is none.
std::string FirstChangeable(const std::string& path) {
    std::string entry = path;
    for (;;) {
        bool unreadable = false;
        if (OthersCanChange(entry, unreadable)) return entry;
        if (entry == "/") return {};
        const auto slash = entry.find_last_of('/');
        entry = slash == 0 ? std::string("/") : entry.substr(0, slash);
    }
}

}  // namespace

std::string FindPathWritableByOthers(const std::string& program) {
    if (program.empty() || program.front() != '/') return program;
    if (std::string found = FirstChangeable(program); !found.empty()) return found;
    char* resolved = ::realpath(program.c_str(), nullptr);
    if (!resolved) return program;
    const std::string target = resolved;
    std::free(resolved);
    return target == program ? std::string() : FirstChangeable(target);
}

bool InstallsRootServices() { return ::geteuid() == 0; }

SC_HANDLE OpenSCManager(const char* machine, const char* database, DWORD desiredAccess) {
    if (machine && *machine) return Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    if (database && *database) return Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
    if (desiredAccess & kStoreWriteRights) {
        if (::mkdir(StoreFolder().c_str(), 0755) != 0 && errno != EEXIST)
            return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
        if (!StoreIsWritable()) return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    }
    return new ScObject{ScObject::Kind::Manager, desiredAccess, {}};
}

SC_HANDLE CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName, DWORD desiredAccess,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPathName,
                        const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const char* serviceStartName, const char* password) {
    (void)password;  // LocalSystem has none, and nothing else is supported
    if (!IsManagerHandle(manager, SC_MANAGER_CREATE_SERVICE)) return nullptr;
    if (!IsValidServiceName(serviceName)) return Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
    if (!binaryPathName || !*binaryPathName || HasLineBreak(binaryPathName) || HasLineBreak(displayName) ||
        HasLineBreak(dependencies) || tagId || (loadOrderGroup && *loadOrderGroup))
        return Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    if ((serviceType & ~SERVICE_INTERACTIVE_PROCESS) != SERVICE_WIN32_OWN_PROCESS ||
        (startType != SERVICE_AUTO_START && startType != SERVICE_DEMAND_START && startType != SERVICE_DISABLED) ||
        errorControl > 3)
        return Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    if (serviceStartName && *serviceStartName && std::strcmp(serviceStartName, "LocalSystem") != 0 &&
        std::strcmp(serviceStartName, ".\\LocalSystem") != 0)
        return Fail<SC_HANDLE>(ERROR_INVALID_SERVICE_ACCOUNT, nullptr);

    ServiceConfig config;
    config.serviceName = serviceName;
    config.displayName = displayName && *displayName ? displayName : serviceName;
    config.binaryPathName = binaryPathName;
    config.dependencies = dependencies ? dependencies : "";
    config.serviceType = serviceType;
    config.startType = startType;
    config.errorControl = errorControl;
    const std::string key = RecordKey(serviceName);
    DWORD error = WriteRecord(config, /*createOnly=*/true);
    ServiceConfig existing;
    if (error == ERROR_SERVICE_EXISTS && ReadRecord(key, existing) == NO_ERROR && existing.markedForDelete) {
        // A deleted service whose process is still ending takes its record along when it has
        // ended; one whose process has gone without that (a crash) leaves it behind.
        if (AwaitEndOfStopped(key, kStartTimeoutMs) != NO_ERROR)
            return Fail<SC_HANDLE>(ERROR_SERVICE_MARKED_FOR_DELETE, nullptr);
        if (ReadRecord(key, existing) == NO_ERROR && existing.markedForDelete && !ChannelAnswers(key))
            ::unlink(RecordPath(key).c_str());
        error = WriteRecord(config, /*createOnly=*/true);
    }
    if (error != NO_ERROR) return Fail<SC_HANDLE>(error, nullptr);
    return new ScObject{ScObject::Kind::Service, desiredAccess, key};
}

SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, DWORD desiredAccess) {
    if (!IsManagerHandle(manager, SC_MANAGER_CONNECT)) return nullptr;
    if (!IsValidServiceName(serviceName)) return Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
    const std::string key = RecordKey(serviceName);
    ServiceConfig config;
    if (!Succeeded(ReadRecord(key, config))) return nullptr;
    // Marked while running, and the process has ended without removing it (it crashed).
    if (config.markedForDelete && !ChannelAnswers(key)) {
        ::unlink(RecordPath(key).c_str());
        return Fail<SC_HANDLE>(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    }
    if ((desiredAccess & ~kReadRights) && !MayManage(config.ownerUid))
        return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    if ((desiredAccess & (DELETE | SERVICE_CHANGE_CONFIG)) && !StoreIsWritable())
        return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    return new ScObject{ScObject::Kind::Service, desiredAccess, key};
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    if (!handle) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    delete handle;
    return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
    if (!IsServiceHandle(service, DELETE)) return FALSE;
    ServiceConfig config;
    if (!Succeeded(ReadRecord(service->key, config))) return FALSE;
    if (config.markedForDelete) return Fail<BOOL>(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
    SERVICE_STATUS_PROCESS status;
    if (QueryChannel(service->key, status) == NO_ERROR && status.dwProcessId != 0 &&
        status.dwCurrentState == SERVICE_STOPPED)
        AwaitEndOfStopped(service->key, kStartTimeoutMs);  // only ending: remove it once it is gone
    if (ChannelAnswers(service->key)) {
        config.markedForDelete = true;
        return Succeeded(WriteRecord(config, /*createOnly=*/false)) ? TRUE : FALSE;
    }
    if (::unlink(RecordPath(service->key).c_str()) != 0)
        return Fail<BOOL>(errno == ENOENT ? ERROR_SERVICE_DOES_NOT_EXIST : ErrorFromErrno(errno), FALSE);
    return TRUE;
}

BOOL ChangeServiceConfig2(SC_HANDLE service, DWORD infoLevel, const void* info) {
    if (!IsServiceHandle(service, SERVICE_CHANGE_CONFIG)) return FALSE;
    if (!info) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    ServiceConfig config;
    if (!Succeeded(ReadRecord(service->key, config))) return FALSE;
    if (infoLevel == SERVICE_CONFIG_DESCRIPTION) {
        const char* text = static_cast<const SERVICE_DESCRIPTION*>(info)->lpDescription;
        if (HasLineBreak(text)) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
        config.description = text ? text : "";
    } else if (infoLevel == SERVICE_CONFIG_FAILURE_ACTIONS) {
        const auto* actions = static_cast<const SERVICE_FAILURE_ACTIONS*>(info);
        if (!actions->lpsaActions) return TRUE;
        config.resetPeriod = actions->dwResetPeriod;
        config.failureActions.assign(actions->lpsaActions, actions->lpsaActions + actions->cActions);
    } else {
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    }
    return Succeeded(WriteRecord(config, /*createOnly=*/false)) ? TRUE : FALSE;
}

BOOL QueryServiceConfig(SC_HANDLE service, ServiceConfig* config) {
    if (!IsServiceHandle(service, SERVICE_QUERY_CONFIG)) return FALSE;
    if (!config) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    return Succeeded(ReadRecord(service->key, *config)) ? TRUE : FALSE;
}

BOOL StartService(SC_HANDLE service, DWORD argc, const char** argv) {
    (void)argv;
    if (!IsServiceHandle(service, SERVICE_START)) return FALSE;
    if (argc != 0) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    ServiceConfig config;
    if (!Succeeded(ReadRecord(service->key, config))) return FALSE;
    if (config.markedForDelete) return Fail<BOOL>(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
    if (config.startType == SERVICE_DISABLED) return Fail<BOOL>(ERROR_SERVICE_DISABLED, FALSE);
    if (!MayManage(config.ownerUid)) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);

    // A service stopped a moment ago may still be ending; a start waits for that, since the
    // program started now could not take the service over from it.
    const DWORD before = AwaitEndOfStopped(service->key, kStartTimeoutMs);
    if (before == ERROR_SERVICE_ALREADY_RUNNING || before == ERROR_SERVICE_REQUEST_TIMEOUT)
        return Fail<BOOL>(before, FALSE);

    const std::vector<std::string> words = os::SplitCommandLine(config.binaryPathName);
    const std::optional<std::string> program = words.empty() ? std::nullopt : os::ResolveProgram(words.front());
    if (!program) return Fail<BOOL>(ERROR_FILE_NOT_FOUND, FALSE);
    if (config.ownerUid == 0 && !FindPathWritableByOthers(*program).empty())
        return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
    return Succeeded(SpawnService(service->key, *program, words, config.ownerUid)) ? TRUE : FALSE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    DWORD needed = 0;
    switch (control) {
    case SERVICE_CONTROL_STOP: needed = SERVICE_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: needed = SERVICE_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_INTERROGATE: needed = SERVICE_INTERROGATE; break;
    default:
        if (!service) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (!IsServiceHandle(service, needed)) return FALSE;
    if (!status) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);

    ChannelReply reply;
    const DWORD error =
        SendChannelRequest(service->key, ChannelRequest{kChannelMagic, ChannelOp::Control, control}, reply);
    if (error == ERROR_SERVICE_NOT_ACTIVE) {
        *status = SERVICE_STATUS{};
        status->dwCurrentState = SERVICE_STOPPED;
    } else if (error == NO_ERROR) {
        *status = reply.status;
    }
    return Succeeded(error != NO_ERROR ? error : reply.error) ? TRUE : FALSE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
    if (!IsServiceHandle(service, SERVICE_QUERY_STATUS)) return FALSE;
    if (!status) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    return Succeeded(QueryChannel(service->key, *status)) ? TRUE : FALSE;
}

std::vector<StartFailure> StartAutoStartServices() {
    std::vector<StartFailure> failures;
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return failures;
    for (const std::string& key : ListRecordKeys()) {
        ServiceConfig config;
        if (ReadRecord(key, config) != NO_ERROR || config.startType != SERVICE_AUTO_START || config.markedForDelete)
            continue;
        SC_HANDLE service = OpenService(manager, config.serviceName.c_str(), SERVICE_START | SERVICE_QUERY_STATUS);
        if (!service) {
            failures.push_back({config.serviceName, GetLastError()});
            continue;
        }
        if (!StartService(service, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
            failures.push_back({config.serviceName, GetLastError()});
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return failures;
}

}  // namespace svc
