#pragma once

// The watchdog service: its configuration record, the console commands that install, remove,
// start, stop, pause and continue it, and its service main function with the once-a-second
// watch loop that brings the agent back through the updater.
//
// The record is class-wide and filled once by Init (every constructor runs it when it has not
// run); main then sets the names and the description. The operations return Win32 error codes:
// 0 done, 6 (ERROR_INVALID_HANDLE) when the service manager cannot be opened, 258
// (WAIT_TIMEOUT) when the service did not reach the wanted state in time, else the failing
// call's own error code.
//
// Threads, as a service: the dispatcher's thread runs ServiceCtrlHandler, a thread of its own
// runs ServiceMain. The record is written only before either runs, except hStatus, which
// ServiceMain sets before its first report; the service manager hands stop, pause and continue
// to the handler only after a report has left the pending start, so the handler never reads
// hStatus before it is set.

#include "platform/svc/ServiceControl.h"
#include "platform/svc/ServiceDispatcher.h"

#include <string>

struct SERVICECONFIG {
    std::string strServiceName;
    std::string strDisplayName;
    std::string strDescription;
    std::string strBinaryPath;  // the program's full path, unquoted
    svc::DWORD dwDesiredAccess = 0;
    svc::DWORD dwServiceType = 0;
    svc::DWORD dwStartType = 0;
    svc::DWORD dwErrorControl = 0;
    std::string strDependencies;
    std::string strAccount;  // empty: LocalSystem
    std::string strPassword;
    svc::SERVICE_FAILURE_ACTIONS failureActions;
    svc::SERVICE_STATUS_HANDLE hStatus = nullptr;
};

class CServiceManager {
public:
    CServiceManager();
    virtual ~CServiceManager() = default;

    static void Init();
    static SERVICECONFIG& Config() { return s_config; }

    void SetServiceName(const std::string& name) { s_config.strServiceName = name; }
    void SetDisplayName(const std::string& name) { s_config.strDisplayName = name; }
    void SetDescription(const std::string& text) { s_config.strDescription = text; }

    svc::DWORD Install();
    svc::DWORD Uninstall();
    svc::DWORD Start();
    svc::DWORD Stop();
    svc::DWORD Pause();
    svc::DWORD Continue();
    // Interrogates the service; a service that is not active reads SERVICE_STOPPED.
    svc::DWORD QueryStatus(svc::SERVICE_STATUS& status);

    // The service main function: with the dispatcher (as a service) or from main (debug mode,
    // in the console, where a key press ends it).
    static void ServiceMain(svc::DWORD argc, char** argv);
    // Stop, pause and continue report their pending and final states; every control gets 0.
    static svc::DWORD ServiceCtrlHandler(svc::DWORD control, svc::DWORD eventType, svc::LPVOID eventData,
                                         svc::LPVOID context);
    // Reports a state through the registered status handle: 0, or the report's error code.
    svc::DWORD SetStatus(svc::DWORD state);

private:
    struct StateChange;
    svc::DWORD ChangeState(const StateChange& change);

    static SERVICECONFIG s_config;
    static bool s_bInit;
};
