/*
 * Checks the service-control calls end to end by installing, starting, controlling and deleting
 * services that run as separate processes. The fixture's temporary root is fresh for each test, so
 * several tests can install under the same name without meeting each other's records. A typical
 * run goes from Install through Open, StartService and AwaitState to Control, and then to
 * AwaitExit on the process id. That id has to be read while the service runs, because a reported
 * stop does not yet mean that the process has ended. Failure checks read the last error directly
 * after the refused call, before another service call can replace it.
 */
#include "platform/svc/ServiceControl.h"
#include "platform/svc/ServiceDispatcher.h"
#include "platform/svc/tests/SvcTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace svc;

namespace {

// The blank is deliberate: it makes command lines need quotes, and it shows up as %20 in the name
// of the service's socket file.
constexpr const char* kName = "svc test";

// Closes a service manager handle at the end of a scope.
struct Handle {
    // Null when the open or create call failed; the caller tests this through operator bool and
    // then reads the last error.
    SC_HANDLE h = nullptr;
    explicit Handle(SC_HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h) CloseServiceHandle(h);
    }
    // A copy would close the same handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    explicit operator bool() const { return h != nullptr; }
};

class ServiceControlTest : public ::testing::Test {
protected:
    // Installs the test service under kName with the given command line.
    DWORD Install(const std::string& binaryPath, DWORD startType = SERVICE_DEMAND_START, const char* name = kName) {
        // Returns the error code instead of asserting, so that tests can also expect an
        // installation to fail. Both handles are closed on return, and callers open the service
        // again through Open.
        Handle manager(OpenSCManager(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
        if (!manager) return GetLastError();
        Handle service(CreateService(
            manager.h, name, "Display", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS,
            startType, SERVICE_ERROR_NORMAL, binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        // The result is computed before the two handles are destroyed, so closing them cannot
        // disturb the error code that is returned.
        return service ? NO_ERROR : GetLastError();
    }

    // The quotes keep a path with blanks together as one word; a test may append arguments after
    // the closing quote.
    std::string QuotedTestService() const { return "\"" + std::string(SVC_TEST_SERVICE) + "\""; }

    // Opens the service with every right, or fails the test.
    SC_HANDLE Open(const char* name = kName) {
        // The fixture owns both handles, and a further call replaces and closes them. A handle
        // returned by an earlier Open must therefore not be used after the next one.
        m_manager.reset(new Handle(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)));
        EXPECT_TRUE(*m_manager) << GetLastError();
        m_service.reset(new Handle(OpenService(m_manager->h, name, SERVICE_ALL_ACCESS)));
        // EXPECT records the failure but does not stop the test, so null is returned when the
        // service could not be opened.
        EXPECT_TRUE(*m_service) << GetLastError();
        return m_service->h;
    }

    SERVICE_STATUS_PROCESS Status(SC_HANDLE service) {
        SERVICE_STATUS_PROCESS status;
        EXPECT_TRUE(QueryServiceStatusEx(service, &status)) << GetLastError();
        return status;
    }

    // Polls the reported state until it is the wanted one (10 s at most); true when it came.
    bool AwaitState(SC_HANDLE service, DWORD state) {
        // 1000 rounds of 10 ms make the 10 s. The state is read before the first sleep, so a state
        // already reached costs no wait. A state that comes and goes between two polls is missed,
        // so wait only for one that lasts.
        for (int i = 0; i < 1000; ++i) {
            if (Status(service).dwCurrentState == state) return true;
            ::usleep(10000);
        }
        return false;
    }

    // Control and its error code (NO_ERROR on success), with the status it returned.
    DWORD Control(SC_HANDLE service, DWORD control, SERVICE_STATUS& status) {
        // The status is the one filled in by the control call itself, which lets tests check the
        // state at the moment the call returned, without another query.
        return ControlService(service, control, &status) ? NO_ERROR : GetLastError();
    }

    // Declared first and so destroyed last: the service and manager handles are closed before the
    // root ends leftover processes and removes the folder.
    svctest::TempRoot m_root;
    std::unique_ptr<Handle> m_manager;
    std::unique_ptr<Handle> m_service;
};

TEST_F(ServiceControlTest, InstalledRecordReadsBackAndNamesAreUniqueWithoutCase) {
    ASSERT_EQ(Install(QuotedTestService(), SERVICE_AUTO_START), NO_ERROR);
    SC_HANDLE service = Open();
    const SERVICE_DESCRIPTION description{"Check things."};
    ASSERT_TRUE(ChangeServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION, &description));
    // A failure-actions record without an action list leaves the actions as they are.
    const SERVICE_FAILURE_ACTIONS none{0, nullptr, nullptr, 3, nullptr};
    ASSERT_TRUE(ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &none));

    ServiceConfig config;
    ASSERT_TRUE(QueryServiceConfig(service, &config));
    EXPECT_EQ(config.serviceName, kName);
    EXPECT_EQ(config.displayName, "Display");
    EXPECT_EQ(config.binaryPathName, QuotedTestService());
    EXPECT_EQ(config.description, "Check things.");
    // Install passes a null account, which is recorded as LocalSystem.
    EXPECT_EQ(config.serviceStartName, "LocalSystem");
    // 0x10 for a service with its own process plus 0x100 for the interactive flag, as combined in
    // Install.
    EXPECT_EQ(config.serviceType, 0x110u);
    EXPECT_EQ(config.startType, SERVICE_AUTO_START);
    EXPECT_EQ(config.errorControl, SERVICE_ERROR_NORMAL);
    // The record above had a null action list, so there is still no action, although the change
    // itself succeeded.
    EXPECT_TRUE(config.failureActions.empty());
    EXPECT_EQ(config.ownerUid, ::geteuid());

    // Differs from the installed name only in case, so it counts as the same service.
    EXPECT_EQ(Install(QuotedTestService(), SERVICE_AUTO_START, "SVC TEST"), ERROR_SERVICE_EXISTS);
}

TEST_F(ServiceControlTest, BadRequestsFailWithTheirCodes) {
    Handle manager(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(manager);
    EXPECT_EQ(OpenService(manager.h, "missing", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

    // Each row has one wrong value, so the expected code can be traced to it: four bad names, an
    // empty command line, one with a line break, and an account that is not accepted.
    struct Case {
        const char* name;
        const char* binary;
        const char* account;
        DWORD error;
    } const cases[] = {
        {"", "/bin/true", nullptr, ERROR_INVALID_NAME},
        {"a/b", "/bin/true", nullptr, ERROR_INVALID_NAME},
        {"a\\b", "/bin/true", nullptr, ERROR_INVALID_NAME},
        {"line\nbreak", "/bin/true", nullptr, ERROR_INVALID_NAME},
        {"ok", "", nullptr, ERROR_INVALID_PARAMETER},
        {"ok", "/bin/true\nname=other", nullptr, ERROR_INVALID_PARAMETER},
        {"ok", "/bin/true", "someone", ERROR_INVALID_SERVICE_ACCOUNT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateService(manager.h, c.name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, c.binary, nullptr, nullptr, nullptr,
                                c.account, nullptr),
                  nullptr)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // None of them left a record behind.
    EXPECT_EQ(OpenService(manager.h, "ok", SERVICE_QUERY_CONFIG), nullptr);

    // A handle with too few rights is refused before anything happens.
    ASSERT_EQ(Install(QuotedTestService()), NO_ERROR);
    // This handle may only read the configuration. Starting, stopping and deleting each need a
    // right it lacks, and each is refused with the same code.
    Handle readOnly(OpenService(manager.h, kName, SERVICE_QUERY_CONFIG));
    ASSERT_TRUE(readOnly);
    SERVICE_STATUS status;
    EXPECT_FALSE(StartService(readOnly.h, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ControlService(readOnly.h, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteService(readOnly.h));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(ServiceControlTest, ManagerCannotBeOpenedForChangesWithoutAStoreFolder) {
    ::setenv("MERVANE_ROOT", (m_root / "missing/root").c_str(), 1);
    // Neither "missing" nor "root" exists below the temporary folder. The right to create services
    // is refused there, while a plain connection still opens. The changed variable does not leak
    // into later tests, because each new TempRoot sets it again.
    EXPECT_EQ(OpenSCManager(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    Handle reader(OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT));
    EXPECT_TRUE(reader);
}

TEST_F(ServiceControlTest, StartPauseContinueStopFollowTheServiceAndWaitForItsMain) {
    // A quoted program path with a blank, followed by an argument: the name to register under.
    ASSERT_EQ(::mkdir((m_root / "my bin").c_str(), 0755), 0);
    // The program is copied so that its folder and its file name both contain a blank; an unquoted
    // split would look for a program ending in "/my".
    svctest::CopyProgram(SVC_TEST_SERVICE, m_root / "my bin/test service");
    ASSERT_EQ(Install("\"" + (m_root / "my bin/test service") + "\" \"svc test\""), NO_ERROR);
    SC_HANDLE service = Open();
    SERVICE_STATUS status;

    EXPECT_EQ(Status(service).dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(Control(service, SERVICE_CONTROL_INTERROGATE, status), ERROR_SERVICE_NOT_ACTIVE);

    ASSERT_TRUE(StartService(service, 0, nullptr)) << GetLastError();
    // Taken now because the process id is needed after the stop. The service may still be starting
    // at this point, so only the id is checked, not the state.
    const SERVICE_STATUS_PROCESS started = Status(service);
    ASSERT_NE(started.dwProcessId, 0u);
    // A second start is refused as soon as a process exists, whether or not it has reported
    // running yet.
    EXPECT_FALSE(StartService(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    // The test service reports running from its main function.
    ASSERT_TRUE(AwaitState(service, SERVICE_RUNNING));
    ASSERT_EQ(Control(service, SERVICE_CONTROL_INTERROGATE, status), NO_ERROR);
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);

    // No polling is needed after a control: the returned status already shows the new state, here
    // paused and below running again.
    EXPECT_EQ(Control(service, SERVICE_CONTROL_PAUSE, status), NO_ERROR);
    EXPECT_EQ(status.dwCurrentState, SERVICE_PAUSED);
    EXPECT_EQ(Control(service, SERVICE_CONTROL_CONTINUE, status), NO_ERROR);
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    // Refused as a parameter error even though the service is running, so this control cannot be
    // sent through ControlService.
    EXPECT_EQ(Control(service, SERVICE_CONTROL_SHUTDOWN, status), ERROR_INVALID_PARAMETER);

    EXPECT_EQ(Control(service, SERVICE_CONTROL_STOP, status), NO_ERROR);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    // Once stopped has been reported, a further control fails, even if the process is still
    // finishing its work.
    EXPECT_EQ(Control(service, SERVICE_CONTROL_STOP, status), ERROR_SERVICE_NOT_ACTIVE);

    // The process ends only after its service main function has returned.
    ASSERT_TRUE(svctest::AwaitExit(static_cast<pid_t>(started.dwProcessId), 10000));
    EXPECT_TRUE(svctest::FileExists(m_root / "main-returned"));
    EXPECT_EQ(Status(service).dwCurrentState, SERVICE_STOPPED);
    // The socket file of the service must be gone after the process has ended; the blank in the
    // name is written as %20.
    EXPECT_FALSE(svctest::FileExists(m_root / "services/svc%20test.sock"));

    ASSERT_TRUE(DeleteService(service));
    // The process had already ended, so the first delete removed the record at once and nothing is
    // left to be marked for deletion.
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

// As on Windows, a service deleted while it runs stays known until its process has ended, so that
// it can still query and stop itself.
TEST_F(ServiceControlTest, DeletingARunningServiceWaitsForItsEnd) {
    ASSERT_EQ(Install(QuotedTestService()), NO_ERROR);
    SC_HANDLE service = Open();
    ASSERT_TRUE(StartService(service, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(AwaitState(service, SERVICE_RUNNING));
    // Read before the stop, since the wait below needs the id of this process.
    const pid_t pid = static_cast<pid_t>(Status(service).dwProcessId);

    ASSERT_TRUE(DeleteService(service));
    // The first delete only marked the record. While the process lives, both a second delete and a
    // new installation under the name report that mark.
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_EQ(Install(QuotedTestService()), ERROR_SERVICE_MARKED_FOR_DELETE);
    // A marked service can still be opened. This call closes the handle in "service", so only
    // "again" is used from here on.
    SC_HANDLE again = Open();
    ASSERT_NE(again, nullptr);
    SERVICE_STATUS status;
    ASSERT_EQ(Control(again, SERVICE_CONTROL_STOP, status), NO_ERROR);
    // The record disappears with the process, not with the stop report, so the lookup below must
    // come after this wait.
    ASSERT_TRUE(svctest::AwaitExit(pid, 10000));

    Handle manager(OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT));
    EXPECT_EQ(OpenService(manager.h, kName, SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    // With the old record gone, the name is free again.
    EXPECT_EQ(Install(QuotedTestService()), NO_ERROR);
}

// The test service works on for a while after it reported SERVICE_STOPPED, holding the
// service as a Quendal does until its loop sees the stop. A start or a removal at once after the
// stop waits for that process instead of failing with 1056 or leaving a record marked (1072).
TEST_F(ServiceControlTest, StartAndDeleteRightAfterAStopWaitForTheEndingProcess) {
    ASSERT_EQ(Install(QuotedTestService()), NO_ERROR);
    SC_HANDLE service = Open();
    SERVICE_STATUS status;
    ASSERT_TRUE(StartService(service, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(AwaitState(service, SERVICE_RUNNING));
    const pid_t first = static_cast<pid_t>(Status(service).dwProcessId);

    ASSERT_EQ(Control(service, SERVICE_CONTROL_STOP, status), NO_ERROR);
    ASSERT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    // Sent while the first process may still be working. It must succeed by waiting, instead of
    // reporting that the service is already running.
    ASSERT_TRUE(StartService(service, 0, nullptr)) << GetLastError();
    // A timeout of 0 only asks whether the process has ended. It is true at once only if
    // StartService itself did the waiting.
    EXPECT_TRUE(svctest::AwaitExit(first, 0)) << "the first process had ended before the second started";
    EXPECT_TRUE(svctest::FileExists(m_root / "main-returned"));
    ASSERT_TRUE(AwaitState(service, SERVICE_RUNNING));
    const pid_t second = static_cast<pid_t>(Status(service).dwProcessId);
    EXPECT_NE(second, first);

    ASSERT_EQ(Control(service, SERVICE_CONTROL_STOP, status), NO_ERROR);
    // The same rule for a removal: the delete returns after the process has ended, so the record
    // is really gone and not just marked.
    ASSERT_TRUE(DeleteService(service)) << GetLastError();
    EXPECT_TRUE(svctest::AwaitExit(second, 0));
    Handle manager(OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT));
    EXPECT_EQ(OpenService(manager.h, kName, SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(Install(QuotedTestService()), NO_ERROR);
}

// Deleted while it runs, then stopped: installing again at once waits for the old process to
// end and take its record along.
TEST_F(ServiceControlTest, InstallingAgainRightAfterADeletedServiceStoppedWaitsForIt) {
    ASSERT_EQ(Install(QuotedTestService()), NO_ERROR);
    SC_HANDLE service = Open();
    ASSERT_TRUE(StartService(service, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(AwaitState(service, SERVICE_RUNNING));
    const pid_t pid = static_cast<pid_t>(Status(service).dwProcessId);
    ASSERT_TRUE(DeleteService(service));
    // Waiting applies only to a service that has already stopped; against a running one the
    // installation fails.
    EXPECT_EQ(Install(QuotedTestService()), ERROR_SERVICE_MARKED_FOR_DELETE) << "still running";
    SERVICE_STATUS status;
    ASSERT_EQ(Control(service, SERVICE_CONTROL_STOP, status), NO_ERROR);
    // Stopping does not lift the mark, so the old record cannot be started again, even while its
    // process is ending.
    EXPECT_FALSE(StartService(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    // Succeeds only by outlasting the old process; the zero timeout below confirms that it had
    // ended by then.
    EXPECT_EQ(Install(QuotedTestService()), NO_ERROR);
    EXPECT_TRUE(svctest::AwaitExit(pid, 0));
}

TEST_F(ServiceControlTest, StartFailuresAreReportedAtOnce) {
    // The name serves as both service name and failure label, so the rows get separate records
    // within one root. Install accepts all three, even the path that does not exist; the problem
    // shows only when the service is started.
    struct Case {
        const char* name;
        std::string binary;
        DWORD startType;
        DWORD error;
    } const cases[] = {
        {"missing", "\"" + (m_root / "no such program") + "\"", SERVICE_DEMAND_START, ERROR_FILE_NOT_FOUND},
        // A program that never reaches its dispatcher.
        {"not a service", "/bin/true", SERVICE_DEMAND_START, ERROR_SERVICE_REQUEST_TIMEOUT},
        {"disabled", QuotedTestService(), SERVICE_DISABLED, ERROR_SERVICE_DISABLED},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Install(c.binary, c.startType, c.name), NO_ERROR) << c.name;
        SC_HANDLE service = Open(c.name);
        EXPECT_FALSE(StartService(service, 0, nullptr)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

TEST_F(ServiceControlTest, DispatcherOutsideTheServiceManagerRefusesAndHasAConsole) {
    // The test program was not started by the service manager, so it counts as having a console,
    // and both the dispatcher and the handler registration must refuse it.
    EXPECT_TRUE(HasConsoleWindow());
    // The entry with two nulls ends the table.
    const SERVICE_TABLE_ENTRY table[] = {{kName, [](DWORD, char**) {}}, {nullptr, nullptr}};
    EXPECT_FALSE(StartServiceCtrlDispatcher(table));
    EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    EXPECT_EQ(RegisterServiceCtrlHandlerEx(
                  kName, [](DWORD, DWORD, LPVOID, LPVOID) -> DWORD { return 0; }, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_IN_EXE);
}

TEST_F(ServiceControlTest, BootStartsAutomaticServicesOnly) {
    // The word after the quoted path is the name to register under, so it must match the installed
    // name.
    ASSERT_EQ(Install(QuotedTestService() + " auto", SERVICE_AUTO_START, "auto"), NO_ERROR);
    ASSERT_EQ(Install(QuotedTestService() + " manual", SERVICE_DEMAND_START, "manual"), NO_ERROR);

    // std::system returns the wait status, and 0 means that the program ran and exited with code
    // 0.
    ASSERT_EQ(std::system(SVC_BOOT), 0);
    SC_HANDLE manual = Open("manual");
    // Query this service before opening the other one, because the next Open closes this handle.
    EXPECT_EQ(Status(manual).dwCurrentState, SERVICE_STOPPED);
    SC_HANDLE automatic = Open("auto");
    const SERVICE_STATUS_PROCESS status = Status(automatic);
    // Booting may return while the service is still starting, so any state other than stopped is
    // accepted here.
    ASSERT_NE(status.dwCurrentState, SERVICE_STOPPED);
    // A second boot finds it running and is content.
    EXPECT_EQ(std::system(SVC_BOOT), 0);

    ASSERT_TRUE(AwaitState(automatic, SERVICE_RUNNING));
    SERVICE_STATUS stopped;
    EXPECT_EQ(Control(automatic, SERVICE_CONTROL_STOP, stopped), NO_ERROR);
    EXPECT_TRUE(svctest::AwaitExit(static_cast<pid_t>(status.dwProcessId), 10000));
}

// A service installed by root runs as root: a program that another user could change (the
// file, or any folder above it) would give that user code run as root.
TEST_F(ServiceControlTest, ARootServiceWhoseProgramOthersCanChangeIsNotStarted) {
    if (::geteuid() != 0) GTEST_SKIP() << "the services of other users do not run as root";
    // The modes and owners vary so that one place at a time is open to change. 65534 is the usual
    // id of nobody, used here as the foreign owner and, for the "group" row, as the foreign group.
    struct Case {
        const char* folder;
        unsigned folderMode;
        unsigned fileOwner;  // 0 root, else nobody
        bool safe;
    } const cases[] = {
        {"open", 0777, 0, false},     {"group", 0775, 0, false},   // the group is nobody's below
        {"file", 0755, 65534, false}, {"sticky", 01777, 0, true},  // as /tmp: nobody else may replace root's entries
        {"closed", 0755, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = m_root / c.folder;
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), 0, std::string(c.folder) == "group" ? 65534 : 0), 0);
        // Set with chmod because mkdir applies the umask: with 022, a requested 0777 would become
        // 0755 and the row would test nothing.
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const std::string program = folder + "/service";
        svctest::CopyProgram(SVC_TEST_SERVICE, program);
        ASSERT_EQ(::chown(program.c_str(), c.fileOwner, 0), 0);
        // The result names the place that others can change: the program itself when its owner is
        // foreign, otherwise its folder, and an empty string when there is none. For "group" that
        // is the folder, for "file" the program.
        EXPECT_EQ(FindPathWritableByOthers(program), c.safe ? "" : c.fileOwner ? program : folder);
    }
    // Through a link, the place it leads to counts too.
    ASSERT_EQ(::symlink((m_root / "open/service").c_str(), (m_root / "closed/link").c_str()), 0);
    // The link lies in a closed folder, but its target lies in the open one, and that folder is
    // the one reported.
    EXPECT_EQ(FindPathWritableByOthers(m_root / "closed/link"), m_root / "open");

    ASSERT_EQ(Install("\"" + (m_root / "open/service") + "\""), NO_ERROR);
    SC_HANDLE service = Open();
    // Installing was allowed; the check happens at the start, and the refused start leaves the
    // service stopped.
    EXPECT_FALSE(StartService(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Status(service).dwCurrentState, SERVICE_STOPPED);

    // Closing the folder is enough: the same record starts without being installed again, so the
    // check is made afresh at each start.
    ASSERT_EQ(::chmod((m_root / "open").c_str(), 0755), 0);
    ASSERT_TRUE(StartService(service, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(AwaitState(service, SERVICE_RUNNING));
    const pid_t pid = static_cast<pid_t>(Status(service).dwProcessId);
    SERVICE_STATUS status;
    EXPECT_EQ(Control(service, SERVICE_CONTROL_STOP, status), NO_ERROR);
    EXPECT_TRUE(svctest::AwaitExit(pid, 10000));
}

// Another user may read the record but neither control the service nor reach its channel.
TEST_F(ServiceControlTest, OtherUsersCannotControlTheService) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(Install(QuotedTestService()), NO_ERROR);
    SC_HANDLE service = Open();
    ASSERT_TRUE(StartService(service, 0, nullptr)) << GetLastError();
    const pid_t servicePid = static_cast<pid_t>(Status(service).dwProcessId);

    // Privileges are dropped in a child, so the test process stays root for the cleanup. The child
    // leaves only through _exit, which skips the fixture's destructor and so keeps it from
    // removing the folder under the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group must change first, because after setuid the process no longer has the right to
        // change it.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(10);
        SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!manager) ::_exit(11);
        // Asking for the stop right already fails when the service is opened, while the query
        // right below is granted.
        if (OpenService(manager, kName, SERVICE_STOP) || GetLastError() != ERROR_ACCESS_DENIED) ::_exit(12);
        SC_HANDLE reader = OpenService(manager, kName, SERVICE_QUERY_STATUS);
        SERVICE_STATUS_PROCESS status;
        if (!reader) ::_exit(13);
        // The channel itself turns the stranger away.
        if (QueryServiceStatusEx(reader, &status) || GetLastError() != ERROR_ACCESS_DENIED) ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    // 0 means that every step behaved as expected; 10 to 14 tell which step of the child did not.
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The refused attempts must not have harmed the service: its owner can still see it running
    // and stop it.
    ASSERT_TRUE(AwaitState(service, SERVICE_RUNNING));
    SERVICE_STATUS stopped;
    EXPECT_EQ(Control(service, SERVICE_CONTROL_STOP, stopped), NO_ERROR);
    EXPECT_TRUE(svctest::AwaitExit(servicePid, 10000));
}

}  // namespace
