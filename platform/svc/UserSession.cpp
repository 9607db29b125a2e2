/*
 * Finds the user at the console, issues tokens for that user and starts programs under that
 * account, behind Win32-style calls. The usual path enables the TCB privilege on the process
 * token, takes the session id, which here is simply the user's uid, gets a token for it with
 * WTSQueryUserToken and passes that to CreateEnvironmentBlock and CreateProcessAsUser. Handles
 * point to heap objects with a common base, so one CloseHandle serves them all. The privilege is a
 * flag shared by the whole process rather than a property of one token. Failures go through Fail,
 * which sets the thread's last error.
 */
#include "platform/svc/UserSession.h"

#include "platform/svc/DetachedProcess.h"
#include "platform/svc/ServiceStore.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace svc {

// The virtual destructor lets CloseHandle delete through the base pointer and gives dynamic_cast
// the type information to tell one kind of handle from another.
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
// A static object whose address serves as the current process handle. CloseHandle must not delete
// it.
ProcessPseudo g_currentProcess;

struct Token final : KernelObject {
    // Set for a token from OpenProcessToken, which carries only uid and gid. Only such a token can
    // adjust privileges, and it is refused where the account's name, home and shell are needed.
    bool processToken = false;
    DWORD access = 0;
    detail::UserAccount account;
};

struct Process final : KernelObject {
    pid_t pid = 0;
    // Owned by this object and closed with it. It is -1 when no descriptor could be opened, and
    // waiting on the handle then fails.
    int pidfd = -1;
    ~Process() override {
        if (pidfd >= 0) ::close(pidfd);
    }
};

// Has no state; it gives hThread a handle of its own that the caller can close separately.
struct Thread final : KernelObject {};

struct EnvironmentBlock {
    std::vector<std::string> entries;
};

template <typename T>
T Fail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

// Only a process whose effective user is root can hold the privilege.
bool HoldsTcb() { return ::geteuid() == 0; }

// A number is tried first and must use up the whole text: "1000" is uid 1000, while "1000x" is
// looked up as a user name. Null, empty and unknown names give no value.
std::optional<uid_t> UidOfUserText(const char* text) {
    if (!text || !*text) return std::nullopt;
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    if (auto [next, error] = std::from_chars(text, end, value); error == std::errc() && next == end)
        return static_cast<uid_t>(value);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(text, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return entry.pw_uid;
}

// Gives null both for a null handle and for a handle of another kind, so callers need just one
// check.
Token* AsToken(HANDLE handle) { return dynamic_cast<Token*>(handle); }

void SetVariable(std::vector<std::string>& entries, const std::string& name, const std::string& value) {
    // With the "=" included, setting HOME cannot overwrite a variable such as HOMEDIR.
    const std::string prefix = name + "=";
    for (std::string& entry : entries) {
        if (entry.starts_with(prefix)) {
            entry = prefix + value;
            return;
        }
    }
    entries.push_back(prefix + value);
}

}  // namespace

// The first ACTIVE_UID line decides: "ACTIVE_UID=1000" gives 1000, while an empty value or one
// with trailing characters gives none, without looking at later lines.
std::optional<unsigned> ActiveUidFromSeatFile(std::string_view text) {
    std::stringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("ACTIVE_UID=")) continue;
        unsigned value = 0;
        // 11 is the length of "ACTIVE_UID=".
        const char* begin = line.data() + 11;
        const char* end = line.data() + line.size();
        if (auto [next, error] = std::from_chars(begin, end, value);
            error == std::errc() && next == end && next != begin)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

HANDLE GetCurrentProcess() { return &g_currentProcess; }

BOOL CloseHandle(HANDLE handle) {
    if (!handle) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    // Closing the current process handle succeeds without doing anything.
    if (handle != &g_currentProcess) delete handle;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto* process = dynamic_cast<Process*>(handle);
    if (!process || process->pidfd < 0) return Fail<DWORD>(ERROR_INVALID_HANDLE, WAIT_FAILED);
    // A pidfd becomes readable when its process ends, so poll can wait for a process that need not
    // be a child of this one.
    pollfd p{process->pidfd, POLLIN, 0};
    // poll takes a signed int and treats negative values as no limit. Without the cap, a wait of
    // 0x80000000 ms or more would turn negative and never time out.
    const int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF));
    int ready = 0;
    while ((ready = ::poll(&p, 1, timeout)) < 0 && errno == EINTR) {
    }
    if (ready < 0) return Fail<DWORD>(ErrorFromErrno(errno), WAIT_FAILED);
    return ready == 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
    if (process != &g_currentProcess || !token) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    auto result = new Token;
    result->processToken = true;
    result->access = desiredAccess;
    result->account.uid = ::geteuid();
    result->account.gid = ::getegid();
    *token = result;
    return TRUE;
}

BOOL LookupPrivilegeValue(const char* systemName, const char* name, LUID* luid) {
    if ((systemName && *systemName) || !luid) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    if (!name || std::strcmp(name, SE_TCB_NAME) != 0) return Fail<BOOL>(ERROR_NO_SUCH_PRIVILEGE, FALSE);
    *luid = LUID{kTcbLuid, 0};
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, const TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previousState, DWORD* returnLength) {
    Token* object = AsToken(token);
    if (!object || !object->processToken) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    // The rights asked for in OpenProcessToken are checked here: adjusting needs
    // TOKEN_ADJUST_PRIVILEGES, and reading the previous state also needs TOKEN_QUERY.
    if (!(object->access & TOKEN_ADJUST_PRIVILEGES) || (previousState && !(object->access & TOKEN_QUERY)))
        return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
    if (!disableAllPrivileges && !newState) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    if (previousState && bufferLength < sizeof(TOKEN_PRIVILEGES)) return Fail<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);

    // Disabling all privileges counts as touching this one with want left false, so both forms of
    // the call share the code below.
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
    // Recorded before the change, so the caller can pass it back as newState to restore the flag.
    // A count of 0 makes that later call change nothing.
    if (previousState) {
        previousState->PrivilegeCount = touchesTcb ? 1 : 0;
        previousState->Privileges[0].Luid = LUID{kTcbLuid, 0};
        previousState->Privileges[0].Attributes = g_tcbEnabled ? SE_PRIVILEGE_ENABLED : 0;
    }
    if (returnLength) *returnLength = sizeof(TOKEN_PRIVILEGES);
    // As on Windows, the call reports success although the privilege was not granted. Callers must
    // check GetLastError as well as the result, which is why full success sets NO_ERROR
    // explicitly.
    if (touchesTcb && want && !HoldsTcb()) {
        SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return TRUE;
    }
    if (touchesTcb) g_tcbEnabled = want;
    SetLastError(NO_ERROR);
    return TRUE;
}

DWORD WTSGetActiveConsoleSessionId() {
    // When the setting is present it decides alone. An empty value or an unknown user gives
    // INVALID_SESSION_ID, and the seat file is not consulted.
    if (const char* setting = std::getenv(kConsoleUserSetting)) {
        const std::optional<uid_t> uid = UidOfUserText(setting);
        return uid ? static_cast<DWORD>(*uid) : INVALID_SESSION_ID;
    }
    std::ifstream seat(kSeatFile);
    if (!seat) return INVALID_SESSION_ID;
    std::stringstream text;
    text << seat.rdbuf();
    const std::optional<unsigned> uid = ActiveUidFromSeatFile(text.str());
    return uid ? static_cast<DWORD>(*uid) : INVALID_SESSION_ID;
}

BOOL WTSQueryUserToken(DWORD sessionId, HANDLE* token) {
    if (!token || sessionId == INVALID_SESSION_ID) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const auto uid = static_cast<uid_t>(sessionId);
    // The process may always ask for its own user's token. For another user it must be root and
    // have enabled the privilege through AdjustTokenPrivileges first.
    if (uid != ::geteuid() && !(g_tcbEnabled && HoldsTcb())) return Fail<BOOL>(ERROR_PRIVILEGE_NOT_HELD, FALSE);
    std::optional<detail::UserAccount> account = detail::LookUpAccount(uid);
    if (!account) return Fail<BOOL>(ERROR_NO_TOKEN, FALSE);
    auto result = std::make_unique<Token>();
    result->account = std::move(*account);
    // Enough to duplicate the token; DuplicateTokenEx then records whatever access its caller asks
    // for.
    result->access = TOKEN_QUERY | TOKEN_DUPLICATE;
    *token = result.release();
    return TRUE;
}

BOOL DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, SECURITY_ATTRIBUTES* attributes,
                      SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, HANDLE* newToken) {
    (void)attributes;
    (void)level;
    Token* object = AsToken(existingToken);
    if (!object || !newToken) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!(object->access & TOKEN_DUPLICATE) || type != TokenPrimary) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
    // The copy has its own account data, so the two handles can be closed in either order.
    auto copy = new Token(*object);
    copy->processToken = false;
    copy->access = desiredAccess;
    *newToken = copy;
    return TRUE;
}

// The result is an EnvironmentBlock, not the character block of Windows. It must be released with
// DestroyEnvironmentBlock and is not a handle for CloseHandle.
BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit) {
    Token* object = AsToken(token);
    if (!environment || !object || object->processToken) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    auto block = new EnvironmentBlock;
    if (inherit) {
        for (char** entry = environ; entry && *entry; ++entry) block->entries.emplace_back(*entry);
    } else {
        block->entries.emplace_back("PATH=/usr/local/bin:/usr/bin:/bin");
    }
    // Set after the inherited entries are in, so the token's user replaces the service's own HOME,
    // USER, LOGNAME and SHELL.
    SetVariable(block->entries, "HOME", object->account.home);
    SetVariable(block->entries, "USER", object->account.name);
    SetVariable(block->entries, "LOGNAME", object->account.name);
    SetVariable(block->entries, "SHELL", object->account.shell);
    *environment = block;
    return TRUE;
}

BOOL DestroyEnvironmentBlock(LPVOID environment) {
    if (!environment) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    // The pointer carries no type to check, so it must come from CreateEnvironmentBlock and be
    // passed here only once.
    delete static_cast<EnvironmentBlock*>(environment);
    return TRUE;
}

BOOL CreateProcessAsUser(HANDLE token, const char* application, char* commandLine,
                         SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                         BOOL inheritHandles, DWORD creationFlags, LPVOID environment, const char* currentDirectory,
                         STARTUPINFO* startupInfo, PROCESS_INFORMATION* processInformation) {
    (void)processAttributes;
    (void)threadAttributes;
    (void)startupInfo;
    Token* user = AsToken(token);
    if (!user || user->processToken || !processInformation) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    // The program must be named in application; it is not taken from commandLine. Handle
    // inheritance is refused rather than ignored.
    if (!application || !*application || inheritHandles) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const std::optional<std::string> resolved = os::ResolveProgram(application);
    if (!resolved) return Fail<BOOL>(ERROR_FILE_NOT_FOUND, FALSE);
    const std::string& program = *resolved;
    // Root may start a program as any user, other callers only as themselves.
    if (user->account.uid != ::geteuid() && ::geteuid() != 0) return Fail<BOOL>(ERROR_PRIVILEGE_NOT_HELD, FALSE);

    detail::DetachedStart start;
    start.program = program;
    // The command line supplies the full argument list, including argv[0]. When it is null or
    // splits into nothing, the program's path becomes the only argument.
    start.arguments = commandLine ? os::SplitCommandLine(commandLine) : std::vector<std::string>{};
    if (start.arguments.empty()) start.arguments.push_back(program);
    // The block is used only together with CREATE_UNICODE_ENVIRONMENT. Otherwise the new program
    // gets a copy of this process's environment.
    if (environment && (creationFlags & CREATE_UNICODE_ENVIRONMENT))
        start.environment = static_cast<EnvironmentBlock*>(environment)->entries;
    else
        for (char** entry = environ; entry && *entry; ++entry) start.environment.emplace_back(*entry);
    start.directory = currentDirectory ? currentDirectory : "";
    // Points into the token, which must stay open while start is in use.
    start.account = &user->account;

    const int report = detail::StartDetached(start);
    if (report < 0) return Fail<BOOL>(ErrorFromErrno(errno), FALSE);
    int error = 0;
    // The pid is read from the report descriptor first and the exec result second. A pid of 0
    // means that there is no started process, and error then keeps what ReadStartedPid put there.
    const pid_t pid = detail::ReadStartedPid(report, error);
    if (pid != 0) error = detail::ReadExecResult(report);
    ::close(report);
    if (error != 0) return Fail<BOOL>(ErrorFromErrno(error), FALSE);

    auto process = new Process;
    process->pid = pid;
    // If this fails, the program is still running and the call still succeeds; only
    // WaitForSingleObject will refuse the handle.
    process->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    processInformation->hProcess = process;
    processInformation->hThread = new Thread;
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    // On Linux the id of a process's main thread equals its pid.
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

}  // namespace svc
