/*
 * Starts the updater as the user at the console, although the caller is a service with an account
 * of its own. The launch enables a privilege on the service's token, fetches the user's token,
 * makes a primary token and an environment from it, and creates the process with both.
 * LaunchResources collects what these steps open, so each early return also cleans up; this
 * matters because the watch loop calls the launch again and again.
 */
#include "service/CServiceUtility.h"

#include "platform/svc/UserSession.h"
#include "platform/system/Paths.h"

#include <string>

using namespace svc;

namespace {

constexpr const char* kUpdaterPath = "C:\\Mervane\\Update.exe";

// What a launch opens, released on every way out: the new process's handles, the environment
// block, both user tokens, and the service's own token with its privileges as they were.
struct LaunchResources {
    HANDLE hProcessToken = nullptr;
    bool bRestorePrivileges = false;
    TOKEN_PRIVILEGES previous;
    HANDLE hUserToken = nullptr;
    HANDLE hPrimaryToken = nullptr;
    LPVOID pEnvironment = nullptr;
    PROCESS_INFORMATION process;

    LaunchResources() = default;
    LaunchResources(const LaunchResources&) = delete;
    LaunchResources& operator=(const LaunchResources&) = delete;
    ~LaunchResources() {
        // Closing the handles does not end the updater, which runs on by itself.
        if (process.hThread) CloseHandle(process.hThread);
        if (process.hProcess) CloseHandle(process.hProcess);
        if (pEnvironment) DestroyEnvironmentBlock(pEnvironment);
        if (hPrimaryToken) CloseHandle(hPrimaryToken);
        if (hUserToken) CloseHandle(hUserToken);
        if (hProcessToken) {
            // Has to come before the token is closed, since the restore works through that handle.
            if (bRestorePrivileges) AdjustTokenPrivileges(hProcessToken, FALSE, &previous, 0, nullptr, nullptr);
            CloseHandle(hProcessToken);
        }
    }
};

}  // namespace

DWORD CServiceUtility::LaunchUpdaterInUserSession() {
    LaunchResources r;
    // The query right is needed besides the adjust right because the adjustment below also asks
    // for the previous state.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &r.hProcessToken))
        return GetLastError();
    TOKEN_PRIVILEGES tcb;
    tcb.PrivilegeCount = 1;
    tcb.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValue(nullptr, SE_TCB_NAME, &tcb.Privileges[0].Luid)) return GetLastError();
    DWORD length = 0;
    if (!AdjustTokenPrivileges(r.hProcessToken, FALSE, &tcb, sizeof r.previous, &r.previous, &length))
        return GetLastError();
    // Set only after the adjustment succeeded, so the destructor never restores from an unfilled
    // record.
    r.bRestorePrivileges = true;

    const DWORD session = WTSGetActiveConsoleSessionId();
    if (session == INVALID_SESSION_ID) return NO_ERROR;  // nobody at the console
    // This call requires the privilege enabled above.
    if (!WTSQueryUserToken(session, &r.hUserToken)) return GetLastError();
    if (!DuplicateTokenEx(r.hUserToken, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary,
                          &r.hPrimaryToken))
        return GetLastError();

    STARTUPINFO startup;
    startup.cb = sizeof startup;
    startup.lpDesktop = "winsta0\\default";
    // The block is in Unicode, so CREATE_UNICODE_ENVIRONMENT must be passed along with it below.
    if (!CreateEnvironmentBlock(&r.pEnvironment, r.hPrimaryToken, TRUE)) return GetLastError();
    const std::string updater = os::MapPath(kUpdaterPath);
    if (!CreateProcessAsUser(r.hPrimaryToken, updater.c_str(), nullptr, nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, r.pEnvironment, nullptr, &startup, &r.process))
        return GetLastError();
    return NO_ERROR;
}
