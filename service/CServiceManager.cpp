/*
 * Installs, removes and controls one service through the service manager, and also holds the code
 * that runs inside that service. The configuration record is static, so separately created
 * managers work on the same names, path and status handle. Start, Stop, Pause and Continue each
 * hand a row to ChangeState, which sends the request and polls QueryStatus until the awaited state
 * shows. Inside the service, handler and watch loop share no flag: ServiceCtrlHandler reports a
 * state to the service manager, and ServiceWatch reads it back through QueryStatus. ServiceMain
 * has to register the handler before it reports a state.
 */
#include "service/CServiceManager.h"

#include "service/CServiceUtility.h"
#include "service/ServiceHandlePair.h"
#include "service/WatchLoop.h"

#include "platform/system/Console.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

using namespace svc;

SERVICECONFIG CServiceManager::s_config;
bool CServiceManager::s_bInit = false;

namespace {

// 29 queries have 28 waits of 1000 ms between them, so ChangeState gives up after about 28 seconds
// plus the time the queries take.
constexpr int kStateQueries = 29;
constexpr DWORD kAllControls = 0xFF;
void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The watch loop as a service: it ends when the service manager reports the service stopped
// and waits while it reports it paused.
class ServiceWatch final : public quendal::WatchControl {
public:
    explicit ServiceWatch(CServiceManager& manager) : m_manager(manager) {}
    bool Ended() override { return Is(SERVICE_STOPPED); }
    bool Paused() override { return Is(SERVICE_PAUSED); }
    void Sleep(uint32_t milliseconds) override { SleepMs(static_cast<int>(milliseconds)); }

private:
    // A failed query counts as "not in that state", so an error from the service manager neither
    // ends nor pauses the watch loop.
    bool Is(DWORD state) {
        SERVICE_STATUS status;
        return m_manager.QueryStatus(status) == NO_ERROR && status.dwCurrentState == state;
    }
    CServiceManager& m_manager;
};

// The watch loop in the console (debug mode): a key press ends it.
class ConsoleWatch final : public quendal::WatchControl {
public:
    bool Ended() override { return os::KeyPressed(); }
    bool Paused() override { return false; }
    void Sleep(uint32_t milliseconds) override { SleepMs(static_cast<int>(milliseconds)); }
};

// A service that runs as root must run a program that only root can change: whoever could
// write the file or a folder above it would have code run as root. Tells the installer why
// and returns ERROR_ACCESS_DENIED; NO_ERROR when the program is safe.
DWORD RefuseChangeableProgram(const std::string& program) {
    const std::string changeable = FindPathWritableByOthers(program);
    if (changeable.empty()) return NO_ERROR;
    std::fprintf(stderr,
                 "quendal.exe: %s can be changed by users other than root, so %s cannot run as a root "
                 "service; install it in a folder that only root can write\n",
                 changeable.c_str(), program.c_str());
    return ERROR_ACCESS_DENIED;
}

// The program that the installed service's record names, or empty.
std::string InstalledProgram(const std::string& serviceName) {
    // Every failure on the way, from opening the service manager to resolving the path, ends in an
    // empty string, so the caller cannot tell which step failed.
    ServiceHandlePair handles;
    handles.hSCManager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (handles.hSCManager)
        handles.hService = OpenService(handles.hSCManager, serviceName.c_str(), SERVICE_QUERY_CONFIG);
    ServiceConfig config;
    if (!handles.hService || !QueryServiceConfig(handles.hService, &config)) return {};
    // Install stores the path in quotes, so the program has to be taken as the first word of a
    // split command line, not as the whole text.
    const std::vector<std::string> words = os::SplitCommandLine(config.binaryPathName);
    const std::optional<std::string> program = words.empty() ? std::nullopt : os::ResolveProgram(words.front());
    return program.value_or(std::string());
}

}  // namespace

// One row of the state commands: when there is nothing to do, the access they open the service
// with, the request (0 starts the service) and the state they wait for.
struct CServiceManager::StateChange {
    // A plain function pointer, so the lambdas in the rows must stay without captures.
    bool (*NothingToDo)(DWORD state);
    DWORD dwAccess;
    DWORD dwControl;
    DWORD dwAwaitedState;
};

CServiceManager::CServiceManager() {
    // Only the first manager fills the record; the ones that ServiceMain and the handler create
    // later keep the names main has set.
    if (!s_bInit) Init();
}

void CServiceManager::Init() {
    s_bInit = true;
    // Starts from an empty record, so a second call to Init would drop names set since, and
    // hStatus with them.
    s_config = SERVICECONFIG{};
    s_config.strBinaryPath = os::ModulePath();
    // The program's file name without its folder and extension.
    std::string name = s_config.strBinaryPath.substr(s_config.strBinaryPath.find_last_of("/\\") + 1);
    // Cuts at the last dot only: "quendal.exe" gives "quendal" and "a.b.exe" gives "a.b". A dot in
    // first place is kept, since cutting there would leave no name.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    s_config.strServiceName = name;
    s_config.strDisplayName = name;
    s_config.dwDesiredAccess = SERVICE_ALL_ACCESS;
    s_config.dwServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
    s_config.dwStartType = SERVICE_AUTO_START;
    s_config.dwErrorControl = SERVICE_ERROR_NORMAL;
    // Reset period 0, no reboot message, no command, three actions but no action list: the
    // service gets no recovery actions.
    s_config.failureActions = SERVICE_FAILURE_ACTIONS{0, nullptr, nullptr, 3, nullptr};
}

DWORD CServiceManager::Install() {
    if (InstallsRootServices()) {
        // Checked before the service manager is opened, so a refusal leaves nothing behind.
        if (const DWORD error = RefuseChangeableProgram(s_config.strBinaryPath); error != NO_ERROR) return error;
    }
    ServiceHandlePair handles;
    handles.hSCManager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (!handles.hSCManager) return ERROR_INVALID_HANDLE;

    // Stored quoted, so that a folder with a blank cannot make another program the service.
    const std::string binaryPath = "\"" + s_config.strBinaryPath + "\"";
    // Turns an unset text into a null argument. It takes the string by reference because the
    // returned pointer must point into the record, not into a copy that is gone when the lambda
    // returns.
    auto textOrNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    handles.hService = CreateService(
        handles.hSCManager, s_config.strServiceName.c_str(), s_config.strDisplayName.c_str(), s_config.dwDesiredAccess,
        s_config.dwServiceType, s_config.dwStartType, s_config.dwErrorControl, binaryPath.c_str(), nullptr, nullptr,
        textOrNull(s_config.strDependencies), textOrNull(s_config.strAccount), textOrNull(s_config.strPassword));
    if (!handles.hService) return GetLastError();

    const SERVICE_DESCRIPTION description{s_config.strDescription.c_str()};
    // The description and the failure actions need an existing service, so they follow its
    // creation. Their results do not enter the return value: NO_ERROR says that the service was
    // created.
    ChangeServiceConfig2(handles.hService, SERVICE_CONFIG_DESCRIPTION, &description);
    ChangeServiceConfig2(handles.hService, SERVICE_CONFIG_FAILURE_ACTIONS, &s_config.failureActions);
    return NO_ERROR;
}

DWORD CServiceManager::Uninstall() {
    ServiceHandlePair handles;
    handles.hSCManager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!handles.hSCManager) return ERROR_INVALID_HANDLE;
    handles.hService = OpenService(handles.hSCManager, s_config.strServiceName.c_str(), SERVICE_ALL_ACCESS);
    if (!handles.hService) {
        const DWORD error = GetLastError();
        // A service that does not exist counts as uninstalled, so a repeated uninstall succeeds.
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? NO_ERROR : error;
    }

    SERVICE_STATUS status;
    if (const DWORD error = QueryStatus(status); error != NO_ERROR) return error;
    if (status.dwCurrentState != SERVICE_STOPPED) {
        // A paused or pending service is stopped too. If Stop fails or runs into its time limit,
        // its code is returned and the service is not deleted.
        if (const DWORD error = Stop(); error != NO_ERROR) return error;
    }
    return DeleteService(handles.hService) ? NO_ERROR : GetLastError();
}

DWORD CServiceManager::QueryStatus(SERVICE_STATUS& status) {
    ServiceHandlePair handles;
    handles.hSCManager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!handles.hSCManager) return ERROR_INVALID_HANDLE;
    handles.hService = OpenService(handles.hSCManager, s_config.strServiceName.c_str(), SERVICE_INTERROGATE);
    if (!handles.hService) return GetLastError();
    // A service that is not active cannot answer an interrogation. That one error is turned into
    // SERVICE_STOPPED with NO_ERROR, and only dwCurrentState is filled in then; after other errors
    // the caller must not use status.
    if (!ControlService(handles.hService, SERVICE_CONTROL_INTERROGATE, &status)) {
        const DWORD error = GetLastError();
        if (error != ERROR_SERVICE_NOT_ACTIVE) return error;
        status.dwCurrentState = SERVICE_STOPPED;
    }
    return NO_ERROR;
}

DWORD CServiceManager::ChangeState(const StateChange& change) {
    SERVICE_STATUS status;
    if (const DWORD error = QueryStatus(status); error != NO_ERROR) return error;
    // Asking first makes the commands repeatable: stopping a stopped service sends nothing and
    // returns NO_ERROR.
    if (change.NothingToDo(status.dwCurrentState)) return NO_ERROR;

    ServiceHandlePair handles;
    handles.hSCManager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!handles.hSCManager) return ERROR_INVALID_HANDLE;
    handles.hService = OpenService(handles.hSCManager, s_config.strServiceName.c_str(), change.dwAccess);
    if (!handles.hService) return GetLastError();
    // An accepted request only begins the change, so success here leads into the polling below.
    const BOOL sent = change.dwControl == 0 ? StartService(handles.hService, 0, nullptr)
                                            : ControlService(handles.hService, change.dwControl, &status);
    if (!sent) {
        const DWORD error = GetLastError();
        // Called only for the message it prints, which can explain why the start was denied; the
        // caller still gets the error of the start itself.
        if (change.dwControl == 0 && error == ERROR_ACCESS_DENIED)
            RefuseChangeableProgram(InstalledProgram(s_config.strServiceName));
        return error;
    }

    for (int query = 1; query <= kStateQueries; ++query) {
        // A failed query is treated like a state not reached yet and is tried again, so a passing
        // error does not end the wait.
        if (QueryStatus(status) == NO_ERROR && status.dwCurrentState == change.dwAwaitedState) return NO_ERROR;
        if (query < kStateQueries) SleepMs(1000);
    }
    return WAIT_TIMEOUT;
}

DWORD CServiceManager::Start() {
    return ChangeState({[](DWORD state) { return state == SERVICE_RUNNING; }, SERVICE_START | SERVICE_QUERY_STATUS, 0,
                        SERVICE_RUNNING});
}

DWORD CServiceManager::Stop() {
    return ChangeState({[](DWORD state) { return state == SERVICE_STOPPED; }, SERVICE_ALL_ACCESS, SERVICE_CONTROL_STOP,
                        SERVICE_STOPPED});
}

DWORD CServiceManager::Pause() {
    return ChangeState({[](DWORD state) { return state == SERVICE_PAUSED; }, SERVICE_ALL_ACCESS, SERVICE_CONTROL_PAUSE,
                        SERVICE_PAUSED});
}

DWORD CServiceManager::Continue() {
    // Every state but paused counts as done, so continuing a stopped service returns NO_ERROR
    // without starting it.
    return ChangeState({[](DWORD state) { return state != SERVICE_PAUSED; }, SERVICE_ALL_ACCESS,
                        SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING});
}

DWORD CServiceManager::SetStatus(DWORD state) {
    SERVICE_STATUS status;
    status.dwServiceType = s_config.dwServiceType;
    status.dwCurrentState = state;
    status.dwControlsAccepted = kAllControls;
    // Uses the class-wide handle that ServiceMain stores, which is why the handler can report
    // through a manager of its own.
    return SetServiceStatus(s_config.hStatus, &status) ? NO_ERROR : GetLastError();
}

// Does not touch the watch loop directly. A stop takes effect when the loop next asks for the
// state, which can be about 6 seconds later if it has just launched the updater (5000 ms and then
// 1000 ms of sleep).
DWORD CServiceManager::ServiceCtrlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
    CServiceManager manager;
    switch (control) {
    case SERVICE_CONTROL_STOP:
        manager.SetStatus(SERVICE_STOP_PENDING);
        manager.SetStatus(SERVICE_STOPPED);
        break;
    case SERVICE_CONTROL_PAUSE:
        manager.SetStatus(SERVICE_PAUSE_PENDING);
        manager.SetStatus(SERVICE_PAUSED);
        break;
    case SERVICE_CONTROL_CONTINUE:
        manager.SetStatus(SERVICE_CONTINUE_PENDING);
        manager.SetStatus(SERVICE_RUNNING);
        break;
    default: break;
    }
    return NO_ERROR;
}

void CServiceManager::ServiceMain(DWORD, char**) {
    CServiceManager manager;
    CServiceUtility utility;
    const bool console = HasConsoleWindow();
    if (console) {
        std::printf("run debug mode\npress any key close...\n");
        std::fflush(stdout);
    } else {
        s_config.hStatus = RegisterServiceCtrlHandlerEx(s_config.strServiceName.c_str(), ServiceCtrlHandler, nullptr);
        // Without a status handle no state could be reported, so the watch loop is not begun.
        if (!s_config.hStatus) return;
    }

    // In the console hStatus is still null here; the results of these reports are ignored, so
    // debug mode goes on to the loop either way.
    manager.SetStatus(SERVICE_START_PENDING);
    SleepMs(1000);
    manager.SetStatus(SERVICE_RUNNING);

    if (!console) {
        // Holds a reference to manager, which outlives it because RunWatchLoop returns before this
        // function does.
        ServiceWatch watch(manager);
        quendal::RunWatchLoop(watch, utility);
        return;
    }
    ConsoleWatch watch;
    quendal::RunWatchLoop(watch, utility);
    std::printf("stop debug mode\n");
    std::fflush(stdout);
}
