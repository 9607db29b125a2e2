#include "platform/svc/ServiceControl.h"

#include "platform/svc/ServiceStore.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
constexpr int kReadyFd = 3;

template <typename T>
T Fail(DWORD error, T result)
{
    SetLastError(error);
    return result;
}

bool Succeeded(DWORD error)
{
    if (error == NO_ERROR)
        return true;
    SetLastError(error);
    return false;
}

bool IsServiceHandle(SC_HANDLE handle, DWORD neededAccess)
{
    if (!handle || handle->kind != ScObject::Kind::Service) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if ((handle->access & neededAccess) != neededAccess) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool IsManagerHandle(SC_HANDLE handle, DWORD neededAccess)
{
    if (!handle || handle->kind != ScObject::Kind::Manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if ((handle->access & neededAccess) != neededAccess) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool IsValidServiceName(const char* name)
{
    if (!name || !*name)
        return false;
    const std::string_view text = name;
    return text.size() <= 256 && text.find_first_of("/\\\r\n") == std::string_view::npos;
}

bool HasLineBreak(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

bool MayManage(unsigned ownerUid)
{
    const uid_t self = ::geteuid();
    return self == 0 || self == ownerUid;
}

bool StoreIsWritable() { return ::access(StoreFolder().c_str(), W_OK | X_OK) == 0; }

// The account of a service: its record's owner. A root caller starts a service of another owner
// as that owner; anyone else may start only their own services (checked when it is opened).
struct Account {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

DWORD AccountFor(unsigned ownerUid, Account& account)
{
    if (::geteuid() == ownerUid)
        return NO_ERROR;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(ownerUid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return ERROR_INVALID_SERVICE_ACCOUNT;
    account.change = true;
    account.uid = entry.pw_uid;
    account.gid = entry.pw_gid;
    int count = 64;
    account.groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count) < 0) {
        account.groups.resize(static_cast<size_t>(count));
        ::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count);
    }
    account.groups.resize(static_cast<size_t>(count));
    return NO_ERROR;
}

[[noreturn]] void ReportAndExit(int error)
{
    const char tag = 'E';
    (void)!::write(kReadyFd, &tag, 1);
    (void)!::write(kReadyFd, &error, sizeof error);
    ::_exit(127);
}

// Starts program detached: a first child leaves the session and forks the service, then ends at
// once, so the service belongs to nobody's process group and is reaped by init (or by the
// nearest subreaper), as a Windows service outlives whoever started it. Returns the first thing
// the service or the failed exec writes to the ready pipe.
DWORD SpawnService(const std::string& key, const std::string& program, const std::vector<std::string>& arguments,
                   const Account& account)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (size_t i = 1; i < arguments.size(); ++i)
        argv.push_back(const_cast<char*>(arguments[i].c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        if (!text.starts_with(std::string(kEnvServiceKey) + "=") && !text.starts_with(std::string(kEnvReadyFd) + "="))
            environment.emplace_back(text);
    }
    environment.push_back(std::string(kEnvServiceKey) + "=" + key);
    environment.push_back(std::string(kEnvReadyFd) + "=" + std::to_string(kReadyFd));
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return ErrorFromErrno(errno);

    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(ready[0]);
        ::close(ready[1]);
        return ErrorFromErrno(error);
    }
    if (child == 0) {
        ::setsid();
        const pid_t service = ::fork();
        if (service != 0)
            ::_exit(service < 0 ? 127 : 0);
        // The pipe's write end becomes descriptor 3 without close-on-exec; everything else above
        // the standard streams is closed, and the streams read and write /dev/null.
        if (ready[1] == kReadyFd)
            ::fcntl(kReadyFd, F_SETFD, 0);
        else if (::dup2(ready[1], kReadyFd) < 0)
            ::_exit(127);
        ::close_range(kReadyFd + 1, ~0U, 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2 && null != kReadyFd)
                ::close(null);
        }
        if (account.change) {
            if (::setgroups(account.groups.size(), account.groups.data()) != 0 || ::setgid(account.gid) != 0 ||
                ::setuid(account.uid) != 0)
                ReportAndExit(errno);
            if (account.uid != 0 && ::setuid(0) == 0)
                ReportAndExit(EPERM);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGCHLD, SIG_DFL);
        if (::chdir("/") != 0)
            ReportAndExit(errno);
        ::execve(program.c_str(), argv.data(), envp.data());
        ReportAndExit(errno);
    }

    ::close(ready[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    DWORD result = ERROR_SERVICE_REQUEST_TIMEOUT;
    pollfd p{ready[0], POLLIN, 0};
    int polled = 0;
    while ((polled = ::poll(&p, 1, kStartTimeoutMs)) < 0 && errno == EINTR) {
    }
    char tag = 0;
    if (polled > 0 && ::read(ready[0], &tag, 1) == 1) {
        if (tag == kReadyUp) {
            result = NO_ERROR;
        } else if (tag == kReadyAlreadyRunning) {
            result = ERROR_SERVICE_ALREADY_RUNNING;
        } else {
            int error = 0;
            result = ::read(ready[0], &error, sizeof error) == sizeof error ? ErrorFromErrno(error) : ERROR_GEN_FAILURE;
        }
    }
    ::close(ready[0]);
    return result;
}

DWORD QueryChannel(const std::string& key, SERVICE_STATUS_PROCESS& status)
{
    ChannelReply reply;
    const DWORD error = SendChannelRequest(key, ChannelRequest{kChannelMagic, ChannelOp::Query, 0}, reply);
    if (error == ERROR_SERVICE_NOT_ACTIVE) {
        status = SERVICE_STATUS_PROCESS{};
        status.dwCurrentState = SERVICE_STOPPED;
        return NO_ERROR;
    }
    if (error != NO_ERROR)
        return error;
    if (reply.error != NO_ERROR)
        return reply.error;
    static_cast<SERVICE_STATUS&>(status) = reply.status;
    status.dwProcessId = reply.processId;
    return NO_ERROR;
}

}  // namespace

SC_HANDLE OpenSCManager(const char* machine, const char* database, DWORD desiredAccess)
{
    if (machine && *machine)
        return Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    if (database && *database)
        return Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
    if (desiredAccess & kStoreWriteRights) {
        if (::mkdir(StoreFolder().c_str(), 0755) != 0 && errno != EEXIST)
            return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
        if (!StoreIsWritable())
            return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    }
    return new ScObject{ScObject::Kind::Manager, desiredAccess, {}};
}

SC_HANDLE CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName, DWORD desiredAccess,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPathName,
                        const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const char* serviceStartName, const char* password)
{
    (void)password;  // LocalSystem has none, and nothing else is supported
    if (!IsManagerHandle(manager, SC_MANAGER_CREATE_SERVICE))
        return nullptr;
    if (!IsValidServiceName(serviceName))
        return Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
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
    if (!Succeeded(WriteRecord(config, /*createOnly=*/true)))
        return nullptr;
    return new ScObject{ScObject::Kind::Service, desiredAccess, RecordKey(serviceName)};
}

SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, DWORD desiredAccess)
{
    if (!IsManagerHandle(manager, SC_MANAGER_CONNECT))
        return nullptr;
    if (!IsValidServiceName(serviceName))
        return Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
    const std::string key = RecordKey(serviceName);
    ServiceConfig config;
    if (!Succeeded(ReadRecord(key, config)))
        return nullptr;
    if ((desiredAccess & ~kReadRights) && !MayManage(config.ownerUid))
        return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    if ((desiredAccess & (DELETE | SERVICE_CHANGE_CONFIG)) && !StoreIsWritable())
        return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    return new ScObject{ScObject::Kind::Service, desiredAccess, key};
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    if (!handle)
        return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    delete handle;
    return TRUE;
}

BOOL DeleteService(SC_HANDLE service)
{
    if (!IsServiceHandle(service, DELETE))
        return FALSE;
    if (::unlink(RecordPath(service->key).c_str()) != 0)
        return Fail<BOOL>(errno == ENOENT ? ERROR_SERVICE_DOES_NOT_EXIST : ErrorFromErrno(errno), FALSE);
    return TRUE;
}

BOOL ChangeServiceConfig2(SC_HANDLE service, DWORD infoLevel, const void* info)
{
    if (!IsServiceHandle(service, SERVICE_CHANGE_CONFIG))
        return FALSE;
    if (!info)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    ServiceConfig config;
    if (!Succeeded(ReadRecord(service->key, config)))
        return FALSE;
    if (infoLevel == SERVICE_CONFIG_DESCRIPTION) {
        const char* text = static_cast<const SERVICE_DESCRIPTION*>(info)->lpDescription;
        if (HasLineBreak(text))
            return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
        config.description = text ? text : "";
    } else if (infoLevel == SERVICE_CONFIG_FAILURE_ACTIONS) {
        const auto* actions = static_cast<const SERVICE_FAILURE_ACTIONS*>(info);
        if (!actions->lpsaActions)
            return TRUE;
        config.resetPeriod = actions->dwResetPeriod;
        config.failureActions.assign(actions->lpsaActions, actions->lpsaActions + actions->cActions);
    } else {
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    }
    return Succeeded(WriteRecord(config, /*createOnly=*/false)) ? TRUE : FALSE;
}

BOOL QueryServiceConfig(SC_HANDLE service, ServiceConfig* config)
{
    if (!IsServiceHandle(service, SERVICE_QUERY_CONFIG))
        return FALSE;
    if (!config)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    return Succeeded(ReadRecord(service->key, *config)) ? TRUE : FALSE;
}

BOOL StartService(SC_HANDLE service, DWORD argc, const char** argv)
{
    (void)argv;
    if (!IsServiceHandle(service, SERVICE_START))
        return FALSE;
    if (argc != 0)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    ServiceConfig config;
    if (!Succeeded(ReadRecord(service->key, config)))
        return FALSE;
    if (config.startType == SERVICE_DISABLED)
        return Fail<BOOL>(ERROR_SERVICE_DISABLED, FALSE);
    if (!MayManage(config.ownerUid))
        return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);

    SERVICE_STATUS_PROCESS status;
    if (QueryChannel(service->key, status) == NO_ERROR && status.dwCurrentState != SERVICE_STOPPED)
        return Fail<BOOL>(ERROR_SERVICE_ALREADY_RUNNING, FALSE);

    const std::vector<std::string> words = os::SplitCommandLine(config.binaryPathName);
    const std::optional<std::string> program = words.empty() ? std::nullopt : os::ResolveProgram(words.front());
    if (!program)
        return Fail<BOOL>(ERROR_FILE_NOT_FOUND, FALSE);
    Account account;
    if (!Succeeded(AccountFor(config.ownerUid, account)))
        return FALSE;
    return Succeeded(SpawnService(service->key, *program, words, account)) ? TRUE : FALSE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status)
{
    DWORD needed = 0;
    switch (control) {
    case SERVICE_CONTROL_STOP: needed = SERVICE_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: needed = SERVICE_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_INTERROGATE: needed = SERVICE_INTERROGATE; break;
    default:
        if (!service)
            return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (!IsServiceHandle(service, needed))
        return FALSE;
    if (!status)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);

    ChannelReply reply;
    const DWORD error = SendChannelRequest(service->key, ChannelRequest{kChannelMagic, ChannelOp::Control, control}, reply);
    if (error == ERROR_SERVICE_NOT_ACTIVE) {
        *status = SERVICE_STATUS{};
        status->dwCurrentState = SERVICE_STOPPED;
    } else if (error == NO_ERROR) {
        *status = reply.status;
    }
    return Succeeded(error != NO_ERROR ? error : reply.error) ? TRUE : FALSE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SERVICE_STATUS_PROCESS* status)
{
    if (!IsServiceHandle(service, SERVICE_QUERY_STATUS))
        return FALSE;
    if (!status)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    return Succeeded(QueryChannel(service->key, *status)) ? TRUE : FALSE;
}

std::vector<StartFailure> StartAutoStartServices()
{
    std::vector<StartFailure> failures;
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return failures;
    for (const std::string& key : ListRecordKeys()) {
        ServiceConfig config;
        if (ReadRecord(key, config) != NO_ERROR || config.startType != SERVICE_AUTO_START)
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
