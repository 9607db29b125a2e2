#pragma once

// Starting a program in the session of the user at the console, with the Win32 names of the
// token, terminal-services and process calls that do it.
//
// The console user comes from the setting MERVANE_CONSOLE_USER (a user name or a numeric uid;
// set but naming nobody means "nobody at the console"), else from logind's active user of
// seat0; the session id is that user's uid. A process holds SeTcbPrivilege when it runs as root;
// with it enabled, WTSQueryUserToken gives any console user's token. Without it only the
// process's own user's token is given, so a service installed by an ordinary user launches as
// that user (Windows would refuse outright). CreateProcessAsUser then starts the program detached
// (its own session, standard streams on /dev/null, no inherited descriptors), dropping to the
// token's user, groups included, when that differs; init (or the nearest subreaper) reaps it, so
// a finished program never stays behind as a zombie of the caller.
//
// Every function is safe from any thread; failures return FALSE and set the last error.

#include "platform/svc/Svc.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace svc {

struct KernelObject;
using HANDLE = KernelObject*;

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD INVALID_SESSION_ID = 0xFFFFFFFF;

inline constexpr DWORD TOKEN_DUPLICATE = 0x0002;
inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr const char* SE_TCB_NAME = "SeTcbPrivilege";

inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;

struct LUID {
    DWORD LowPart = 0;
    std::int32_t HighPart = 0;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes = 0;
};
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount = 0;
    LUID_AND_ATTRIBUTES Privileges[1];
};

enum SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous,
    SecurityIdentification,
    SecurityImpersonation,
    SecurityDelegation
};
enum TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation = 2 };

// Security descriptors are not modelled; every call takes null for them.
struct SECURITY_ATTRIBUTES;

// The desktop names where the program's windows go; here the display comes from the
// environment block, so it is accepted and not otherwise used.
struct STARTUPINFO {
    DWORD cb = 0;
    const char* lpReserved = nullptr;
    const char* lpDesktop = nullptr;
    const char* lpTitle = nullptr;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess = nullptr;
    HANDLE hThread = nullptr;
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0;
};

// The pseudo handle of the calling process; closing it does nothing.
HANDLE GetCurrentProcess();
// Closes a token, process or thread handle. The process goes on running.
BOOL CloseHandle(HANDLE handle);
// Waits until a process handle's process has ended: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// Only SE_TCB_NAME is known; ERROR_NO_SUCH_PRIVILEGE for any other name.
BOOL LookupPrivilegeValue(const char* systemName, const char* name, LUID* luid);
// Enables or disables SeTcbPrivilege for the process. As on Windows it succeeds when the process
// does not hold the privilege, with the last error ERROR_NOT_ALL_ASSIGNED and nothing changed;
// otherwise the last error is NO_ERROR. previousState (optional) receives the former setting.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, const TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previousState, DWORD* returnLength);

// The console user's uid, or INVALID_SESSION_ID when nobody is at the console.
DWORD WTSGetActiveConsoleSessionId();
// The token of the session's user. ERROR_PRIVILEGE_NOT_HELD for another user's session without
// SeTcbPrivilege enabled, ERROR_NO_TOKEN when the session's user does not exist.
BOOL WTSQueryUserToken(DWORD sessionId, HANDLE* token);
BOOL DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, SECURITY_ATTRIBUTES* attributes,
                      SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, HANDLE* newToken);

// The token user's environment: HOME, USER, LOGNAME and SHELL of that user, on top of the
// caller's environment when inherit is TRUE, else with a plain PATH only. Freed by
// DestroyEnvironmentBlock.
BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit);
BOOL DestroyEnvironmentBlock(LPVOID environment);

// Starts application (a program path, taken without a trailing ".exe" when only that exists)
// as the token's user. A null command line runs it without arguments; otherwise the command line
// is split into the argument vector, its first word being argument 0. Handle inheritance is not
// supported (inheritHandles must be FALSE). The environment block is used with
// CREATE_UNICODE_ENVIRONMENT; a null block passes the caller's environment. A null current
// directory keeps the caller's. ERROR_FILE_NOT_FOUND when the program does not exist; the exec
// and privilege-drop errors of the new process are reported here too.
BOOL CreateProcessAsUser(HANDLE token, const char* application, char* commandLine,
                         SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                         BOOL inheritHandles, DWORD creationFlags, LPVOID environment, const char* currentDirectory,
                         STARTUPINFO* startupInfo, PROCESS_INFORMATION* processInformation);

// The ACTIVE_UID of a logind seat file (/run/systemd/seats/seat0), if it has one.
std::optional<unsigned> ActiveUidFromSeatFile(std::string_view text);

}  // namespace svc
