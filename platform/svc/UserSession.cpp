#include "platform/svc/UserSession.h"

#include "platform/svc/ServiceStore.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace svc {

struct KernelObject {
    virtual ~KernelObject() = default;
};

namespace {

using detail::ErrorFromErrno;

constexpr DWORD kTcbLuid = 7;  // the value Windows gives SeTcbPrivilege
constexpr const char* kConsoleUserSetting = "MERVANE_CONSOLE_USER";
constexpr const char* kSeatFile = "/run/systemd/seats/seat0";

// Whether SeTcbPrivilege is enabled; privileges belong to the process, as its token does.
std::atomic<bool> g_tcbEnabled{false};

struct ProcessPseudo final : KernelObject {};
ProcessPseudo g_currentProcess;

struct Token final : KernelObject {
    bool processToken = false;
    DWORD access = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name, home, shell;
    std::vector<gid_t> groups;
};

struct Process final : KernelObject {
    pid_t pid = 0;
    int pidfd = -1;
    ~Process() override
    {
        if (pidfd >= 0)
            ::close(pidfd);
    }
};

struct Thread final : KernelObject {};

struct EnvironmentBlock {
    std::vector<std::string> entries;
};

template <typename T>
T Fail(DWORD error, T result)
{
    SetLastError(error);
    return result;
}

bool HoldsTcb() { return ::geteuid() == 0; }

// Fills a user token from the password and group databases; false when the user is unknown.
bool FillUser(uid_t uid, Token& token)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    token.uid = entry.pw_uid;
    token.gid = entry.pw_gid;
    token.name = entry.pw_name;
    token.home = entry.pw_dir ? entry.pw_dir : "/";
    token.shell = entry.pw_shell && *entry.pw_shell ? entry.pw_shell : "/bin/sh";
    int count = 64;
    token.groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, token.groups.data(), &count) < 0) {
        token.groups.resize(static_cast<size_t>(count));
        ::getgrouplist(entry.pw_name, entry.pw_gid, token.groups.data(), &count);
    }
    token.groups.resize(static_cast<size_t>(count));
    return true;
}

std::optional<uid_t> UidOfUserText(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    if (auto [next, error] = std::from_chars(text, end, value); error == std::errc() && next == end)
        return static_cast<uid_t>(value);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(text, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return entry.pw_uid;
}

Token* AsToken(HANDLE handle) { return dynamic_cast<Token*>(handle); }

void SetVariable(std::vector<std::string>& entries, const std::string& name, const std::string& value)
{
    const std::string prefix = name + "=";
    for (std::string& entry : entries) {
        if (entry.starts_with(prefix)) {
            entry = prefix + value;
            return;
        }
    }
    entries.push_back(prefix + value);
}

[[noreturn]] void ReportAndExit(int fd, int error)
{
    const char tag = 'E';
    (void)!::write(fd, &tag, 1);
    (void)!::write(fd, &error, sizeof error);
    ::_exit(127);
}

bool ReadExact(int fd, void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

std::optional<unsigned> ActiveUidFromSeatFile(std::string_view text)
{
    std::stringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("ACTIVE_UID="))
            continue;
        unsigned value = 0;
        const char* begin = line.data() + 11;
        const char* end = line.data() + line.size();
        if (auto [next, error] = std::from_chars(begin, end, value); error == std::errc() && next == end && next != begin)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

HANDLE GetCurrentProcess() { return &g_currentProcess; }

BOOL CloseHandle(HANDLE handle)
{
    if (!handle)
        return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (handle != &g_currentProcess)
        delete handle;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto* process = dynamic_cast<Process*>(handle);
    if (!process || process->pidfd < 0)
        return Fail<DWORD>(ERROR_INVALID_HANDLE, WAIT_FAILED);
    pollfd p{process->pidfd, POLLIN, 0};
    const int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF));
    int ready = 0;
    while ((ready = ::poll(&p, 1, timeout)) < 0 && errno == EINTR) {
    }
    if (ready < 0)
        return Fail<DWORD>(ErrorFromErrno(errno), WAIT_FAILED);
    return ready == 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token)
{
    if (process != &g_currentProcess || !token)
        return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    auto result = new Token;
    result->processToken = true;
    result->access = desiredAccess;
    result->uid = ::geteuid();
    result->gid = ::getegid();
    *token = result;
    return TRUE;
}

BOOL LookupPrivilegeValue(const char* systemName, const char* name, LUID* luid)
{
    if ((systemName && *systemName) || !luid)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    if (!name || std::strcmp(name, SE_TCB_NAME) != 0)
        return Fail<BOOL>(ERROR_NO_SUCH_PRIVILEGE, FALSE);
    *luid = LUID{kTcbLuid, 0};
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, const TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previousState, DWORD* returnLength)
{
    Token* object = AsToken(token);
    if (!object || !object->processToken)
        return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!(object->access & TOKEN_ADJUST_PRIVILEGES) || (previousState && !(object->access & TOKEN_QUERY)))
        return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
    if (!disableAllPrivileges && !newState)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    if (previousState && bufferLength < sizeof(TOKEN_PRIVILEGES))
        return Fail<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);

    bool want = false;
    bool touchesTcb = disableAllPrivileges;
    if (!disableAllPrivileges) {
        for (DWORD i = 0; i < newState->PrivilegeCount && i < 1; ++i) {
            if (newState->Privileges[i].Luid.LowPart == kTcbLuid) {
                touchesTcb = true;
                want = (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
            }
        }
    }
    if (previousState) {
        previousState->PrivilegeCount = touchesTcb ? 1 : 0;
        previousState->Privileges[0].Luid = LUID{kTcbLuid, 0};
        previousState->Privileges[0].Attributes = g_tcbEnabled ? SE_PRIVILEGE_ENABLED : 0;
    }
    if (returnLength)
        *returnLength = sizeof(TOKEN_PRIVILEGES);
    if (touchesTcb && want && !HoldsTcb()) {
        SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return TRUE;
    }
    if (touchesTcb)
        g_tcbEnabled = want;
    SetLastError(NO_ERROR);
    return TRUE;
}

DWORD WTSGetActiveConsoleSessionId()
{
    if (const char* setting = std::getenv(kConsoleUserSetting)) {
        const std::optional<uid_t> uid = UidOfUserText(setting);
        return uid ? static_cast<DWORD>(*uid) : INVALID_SESSION_ID;
    }
    std::ifstream seat(kSeatFile);
    if (!seat)
        return INVALID_SESSION_ID;
    std::stringstream text;
    text << seat.rdbuf();
    const std::optional<unsigned> uid = ActiveUidFromSeatFile(text.str());
    return uid ? static_cast<DWORD>(*uid) : INVALID_SESSION_ID;
}

BOOL WTSQueryUserToken(DWORD sessionId, HANDLE* token)
{
    if (!token || sessionId == INVALID_SESSION_ID)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const auto uid = static_cast<uid_t>(sessionId);
    if (uid != ::geteuid() && !(g_tcbEnabled && HoldsTcb()))
        return Fail<BOOL>(ERROR_PRIVILEGE_NOT_HELD, FALSE);
    auto result = std::make_unique<Token>();
    if (!FillUser(uid, *result))
        return Fail<BOOL>(ERROR_NO_TOKEN, FALSE);
    result->access = TOKEN_QUERY | TOKEN_DUPLICATE;
    *token = result.release();
    return TRUE;
}

BOOL DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, SECURITY_ATTRIBUTES* attributes,
                      SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, HANDLE* newToken)
{
    (void)attributes;
    (void)level;
    Token* object = AsToken(existingToken);
    if (!object || !newToken)
        return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!(object->access & TOKEN_DUPLICATE) || type != TokenPrimary)
        return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
    auto copy = new Token(*object);
    copy->processToken = false;
    copy->access = desiredAccess;
    *newToken = copy;
    return TRUE;
}

BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit)
{
    Token* object = AsToken(token);
    if (!environment || !object || object->processToken)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    auto block = new EnvironmentBlock;
    if (inherit) {
        for (char** entry = environ; entry && *entry; ++entry)
            block->entries.emplace_back(*entry);
    } else {
        block->entries.emplace_back("PATH=/usr/local/bin:/usr/bin:/bin");
    }
    SetVariable(block->entries, "HOME", object->home);
    SetVariable(block->entries, "USER", object->name);
    SetVariable(block->entries, "LOGNAME", object->name);
    SetVariable(block->entries, "SHELL", object->shell);
    *environment = block;
    return TRUE;
}

BOOL DestroyEnvironmentBlock(LPVOID environment)
{
    if (!environment)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    delete static_cast<EnvironmentBlock*>(environment);
    return TRUE;
}

BOOL CreateProcessAsUser(HANDLE token, const char* application, char* commandLine,
                         SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                         BOOL inheritHandles, DWORD creationFlags, LPVOID environment, const char* currentDirectory,
                         STARTUPINFO* startupInfo, PROCESS_INFORMATION* processInformation)
{
    (void)processAttributes;
    (void)threadAttributes;
    (void)startupInfo;
    Token* user = AsToken(token);
    if (!user || user->processToken || !processInformation)
        return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!application || !*application || inheritHandles)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const std::optional<std::string> resolved = os::ResolveProgram(application);
    if (!resolved)
        return Fail<BOOL>(ERROR_FILE_NOT_FOUND, FALSE);
    const std::string& program = *resolved;
    if (user->uid != ::geteuid() && ::geteuid() != 0)
        return Fail<BOOL>(ERROR_PRIVILEGE_NOT_HELD, FALSE);

    // Everything the new process needs is built before fork; after it only system calls run.
    std::vector<std::string> arguments =
        commandLine ? os::SplitCommandLine(commandLine) : std::vector<std::string>{program};
    if (arguments.empty())
        arguments.push_back(program);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    if (environment && (creationFlags & CREATE_UNICODE_ENVIRONMENT))
        entries = static_cast<EnvironmentBlock*>(environment)->entries;
    else
        for (char** entry = environ; entry && *entry; ++entry)
            entries.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const bool dropUser = user->uid != ::geteuid();
    const std::string directory = currentDirectory ? currentDirectory : "";

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return Fail<BOOL>(ErrorFromErrno(errno), FALSE);
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return Fail<BOOL>(ErrorFromErrno(error), FALSE);
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            ReportAndExit(report[1], errno);
        if (grandchild > 0)
            ::_exit(0);
        const char tag = 'P';
        const pid_t self = ::getpid();
        (void)!::write(report[1], &tag, 1);
        (void)!::write(report[1], &self, sizeof self);
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (dropUser) {
            if (::setgroups(user->groups.size(), user->groups.data()) != 0 || ::setgid(user->gid) != 0 ||
                ::setuid(user->uid) != 0)
                ReportAndExit(report[1], errno);
            // A drop that could be undone is no drop.
            if (user->uid != 0 && (::setuid(0) == 0 || ::geteuid() != user->uid || ::getegid() != user->gid))
                ReportAndExit(report[1], EPERM);
        }
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ReportAndExit(report[1], errno);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGCHLD, SIG_DFL);
        ::execve(program.c_str(), argv.data(), envp.data());
        ReportAndExit(report[1], errno);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The report reads: 'P' pid, then, only when something failed, 'E' errno; end of file
    // after the pid means the exec succeeded.
    pid_t pid = 0;
    int error = 0;
    char tag = 0;
    bool started = false;
    while (ReadExact(report[0], &tag, 1)) {
        if (tag == 'P' && ReadExact(report[0], &pid, sizeof pid)) {
            started = true;
        } else if (tag == 'E' && ReadExact(report[0], &error, sizeof error)) {
            break;
        } else {
            error = EIO;
            break;
        }
    }
    ::close(report[0]);
    if (!started && error == 0)
        error = EIO;
    if (error != 0)
        return Fail<BOOL>(ErrorFromErrno(error), FALSE);

    auto process = new Process;
    process->pid = pid;
    process->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    processInformation->hProcess = process;
    processInformation->hThread = new Thread;
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

}  // namespace svc
