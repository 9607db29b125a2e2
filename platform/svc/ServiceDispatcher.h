#pragma once

// The service's own side of the service manager: the control dispatcher that a program started
// by StartService runs on its main thread, the registration of its control handler and its
// status reports.
//
// The dispatcher opens the service's control channel, starts the service main function on a
// thread of its own and then serves the channel on the calling thread, so the control handler
// runs on the dispatcher's thread as on Windows. It returns once the service main function has
// returned (a service that reports SERVICE_STOPPED from its handler is thus never torn down in
// the middle of its work).

#include "platform/svc/Svc.h"

namespace svc {

// false when the process was started by the service manager, true otherwise (started from a
// terminal, a script or a test). It does not depend on stdin being a terminal.
bool HasConsoleWindow();

// Runs the dispatcher for a table closed by an entry with a null name; the first entry is this
// process's service. Main thread only. ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the process
// was not started by the service manager, ERROR_SERVICE_ALREADY_RUNNING when another process
// already serves this service, ERROR_INVALID_PARAMETER for an empty table.
BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table);

// Registers the control handler of the dispatcher's service; the handler runs on the
// dispatcher's thread for stop, pause, continue and interrogate. Null with
// ERROR_SERVICE_NOT_IN_EXE for another name or outside a running dispatcher.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerEx(const char* serviceName, LPHANDLER_FUNCTION_EX handler,
                                                   LPVOID context);

// Records the status that the service manager reports for this service from now on. Safe from
// any thread. ERROR_INVALID_HANDLE for a handle that RegisterServiceCtrlHandlerEx did not give,
// ERROR_INVALID_DATA for an unknown state.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status);

}  // namespace svc
