#pragma once

// The service manager as its clients see it: the store of installed services and the requests
// sent to a running service.
//
// There is no central daemon. The store is a folder below the install root
// (<root>/services/); each installed service is one record file there, and the user that owns
// the file is the account the service runs as ("LocalSystem" is the user that installed it).
// A running service opens its own control channel next to its record (a Unix socket, owner
// only) and answers start, stop, pause, continue and interrogate through it; a service whose
// channel does not answer is stopped.
//
// Rights: reading a record is open to everyone; starting, controlling, changing or deleting a
// service is allowed to its owner and to root; creating or deleting needs write access to the
// store folder. Every function is safe from any thread; a failure returns FALSE or a null
// handle and sets the last error.

#include "platform/svc/Svc.h"

#include <string>
#include <vector>

namespace svc {

// Opens the service manager. machine and database must be null or empty (only the local one
// exists). Rights that create or change services need a writable store folder, which is
// created when missing; otherwise ERROR_ACCESS_DENIED.
SC_HANDLE OpenSCManager(const char* machine, const char* database, DWORD desiredAccess);

// Installs a service. The binary path is a command line: a program path, quoted when it holds
// blanks, then its arguments; it is resolved when the service starts. Only own-process services
// and the LocalSystem account (null, empty or "LocalSystem") are supported; a password is never
// stored. ERROR_SERVICE_EXISTS when the name is taken (names compare without regard to ASCII
// case), ERROR_INVALID_NAME for an empty name or one with a separator or line break.
SC_HANDLE CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName, DWORD desiredAccess,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPathName,
                        const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const char* serviceStartName, const char* password);

// Opens an installed service; ERROR_SERVICE_DOES_NOT_EXIST when there is none of that name.
SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, DWORD desiredAccess);

// Closes a handle of this layer; a null handle is ERROR_INVALID_HANDLE.
BOOL CloseServiceHandle(SC_HANDLE handle);

// Removes the service's record. A service whose process still runs is only marked for deletion,
// as on Windows: it stays known (so that it can still query and stop itself) until its process
// ends, and meanwhile it cannot be started, created again or deleted again
// (ERROR_SERVICE_MARKED_FOR_DELETE).
BOOL DeleteService(SC_HANDLE service);

// SERVICE_CONFIG_DESCRIPTION (SERVICE_DESCRIPTION*) or SERVICE_CONFIG_FAILURE_ACTIONS
// (SERVICE_FAILURE_ACTIONS*). The actions are stored; this stand-in runs none of them.
BOOL ChangeServiceConfig2(SC_HANDLE service, DWORD infoLevel, const void* info);

// The stored configuration of a service, as QueryServiceConfig and QueryServiceConfig2 give it.
struct ServiceConfig {
    std::string serviceName;
    std::string displayName;
    std::string binaryPathName;
    std::string description;
    std::string serviceStartName;  // "LocalSystem"
    std::string dependencies;
    DWORD serviceType = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    DWORD resetPeriod = 0;
    std::vector<SC_ACTION> failureActions;
    unsigned ownerUid = 0;  // the user the service runs as
    bool markedForDelete = false;
};
BOOL QueryServiceConfig(SC_HANDLE service, ServiceConfig* config);

// For a service that runs as root: the first of its program file and the folders above it
// (the path as given and, when it holds links, the path they lead to) that a user other than
// root could change or replace: one owned by another user, writable by a group other than
// root's, or writable by everyone (a folder with the sticky bit, such as /tmp, excepted, since
// nobody but root may replace root's entries in it). Empty when there is none; the program
// itself when it cannot be examined. StartService refuses such a service with
// ERROR_ACCESS_DENIED: whoever could write there would get code run as root.
std::string FindPathWritableByOthers(const std::string& program);

// Whether the services this process installs run as root: a record belongs to the user that
// wrote it, and a service runs as its record's owner.
bool InstallsRootServices();

// Starts the service's program detached (its own session, standard streams on /dev/null) as the
// service's account, and returns once its control dispatcher is up; the state is then whatever
// the service reported, normally SERVICE_START_PENDING. Arguments for the service main function
// are not supported (argc must be 0). A service stopped a moment ago whose process is still
// ending is waited for (within the same 30 s). ERROR_ACCESS_DENIED for a root service whose
// program others could change (FindPathWritableByOthers), ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED,
// ERROR_FILE_NOT_FOUND for a binary that does not exist, ERROR_SERVICE_REQUEST_TIMEOUT when the
// program ends or does not reach its dispatcher within 30 s.
BOOL StartService(SC_HANDLE service, DWORD argc, const char** argv);

// Sends a control (stop, pause, continue, interrogate) to the running service and fills status
// with the status it holds afterwards. ERROR_SERVICE_NOT_ACTIVE when it is not running,
// ERROR_INVALID_SERVICE_CONTROL when it does not accept the control,
// ERROR_SERVICE_CANNOT_ACCEPT_CTRL while it is in a pending state, or the error its handler
// returned.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);

// The last status the service reported, without calling its handler; a service that is not
// running reads SERVICE_STOPPED with process id 0.
BOOL QueryServiceStatusEx(SC_HANDLE service, SERVICE_STATUS_PROCESS* status);

// What a boot does: starts every installed service whose start type is SERVICE_AUTO_START and
// that is not running yet. Returns the names that failed with their error codes.
struct StartFailure {
    std::string serviceName;
    DWORD error = 0;
};
std::vector<StartFailure> StartAutoStartServices();

}  // namespace svc
