// The console commands of the real Quendal program against the service manager stand-in.

#include "service/tests/QuendalTestSupport.h"

#include "platform/svc/ServiceControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

using namespace svc;
using namespace quendaltest;

namespace {

constexpr const char* kServiceName = "Mervane Service";

class QuendalCommandTest : public QuendalTest {
protected:
    QuendalCommandTest() {
        // The agent closed normally: the service must not start the updater in these tests.
        svctest::WriteFile(Path("finish.dat"), "0");
    }

    // The reported status of the installed service (SERVICE_STOPPED and pid 0 when it is not
    // running); fails the test when it is not installed.
    SERVICE_STATUS_PROCESS Status() {
        SERVICE_STATUS_PROCESS status;
        SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = manager ? OpenService(manager, kServiceName, SERVICE_QUERY_STATUS) : nullptr;
        EXPECT_NE(service, nullptr) << GetLastError();
        if (service) {
            EXPECT_TRUE(QueryServiceStatusEx(service, &status));
            CloseServiceHandle(service);
        }
        if (manager) CloseServiceHandle(manager);
        return status;
    }

    bool Installed() {
        SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = OpenService(manager, kServiceName, SERVICE_QUERY_CONFIG);
        if (service) CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return service != nullptr;
    }

    void ExpectCommand(const std::string& command, int exitCode, const std::string& err = "") {
        const Result result = Quendal(command);
        EXPECT_EQ(result.exitCode, exitCode) << command << ": " << result.err;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_EQ(result.err, err) << command;
    }
};

TEST_F(QuendalCommandTest, InstallRecordsTheServiceAsTheRunningProgram) {
    ExpectCommand("i", 0);
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenService(manager, kServiceName, SERVICE_QUERY_CONFIG);
    ASSERT_NE(service, nullptr);
    ServiceConfig config;
    ASSERT_TRUE(QueryServiceConfig(service, &config));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    EXPECT_EQ(config.serviceName, kServiceName);
    EXPECT_EQ(config.displayName, "Orva Mervane Brellix Service");
    EXPECT_EQ(config.description, "Check the state of the Brellix.");
    EXPECT_EQ(config.binaryPathName, "\"" + m_program + "\"");
    EXPECT_EQ(config.startType, SERVICE_AUTO_START);
    EXPECT_EQ(config.serviceType, SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS);
    EXPECT_EQ(config.errorControl, SERVICE_ERROR_NORMAL);
    EXPECT_EQ(config.serviceStartName, "LocalSystem");
    EXPECT_TRUE(config.failureActions.empty());

    ExpectCommand("i", 1, "quendal.exe: install failed (error 1073)\n");
}

TEST_F(QuendalCommandTest, StartPauseContinueStopAndUninstall) {
    ExpectCommand("i", 0);
    EXPECT_EQ(Status().dwCurrentState, SERVICE_STOPPED);
    // Continue on a service that is not paused has nothing to do.
    ExpectCommand("c", 0);
    EXPECT_EQ(Status().dwCurrentState, SERVICE_STOPPED);

    ExpectCommand("s", 0);
    const SERVICE_STATUS_PROCESS running = Status();
    EXPECT_EQ(running.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(running.dwControlsAccepted, 0xFFu);
    EXPECT_EQ(running.dwServiceType, 0x110u);
    ASSERT_NE(running.dwProcessId, 0u);
    ExpectCommand("s", 0);  // already running
    EXPECT_EQ(Status().dwProcessId, running.dwProcessId);

    ExpectCommand("p", 0);
    EXPECT_EQ(Status().dwCurrentState, SERVICE_PAUSED);
    ExpectCommand("p", 0);
    ExpectCommand("c", 0);
    EXPECT_EQ(Status().dwCurrentState, SERVICE_RUNNING);

    ExpectCommand("t", 0);
    EXPECT_EQ(Status().dwCurrentState, SERVICE_STOPPED);
    // The watch loop sees the stop at its next pass and the process ends.
    EXPECT_TRUE(svctest::AwaitExit(static_cast<pid_t>(running.dwProcessId), 10000));
    ExpectCommand("t", 0);

    ExpectCommand("u", 0);
    EXPECT_FALSE(Installed());
    ExpectCommand("u", 0);  // not installed: nothing to do
}

TEST_F(QuendalCommandTest, UninstallStopsARunningServiceFirst) {
    ExpectCommand("i", 0);
    ExpectCommand("s", 0);
    const pid_t pid = static_cast<pid_t>(Status().dwProcessId);
    ASSERT_NE(pid, 0);
    ExpectCommand("u", 0);
    // Removed once its process has ended.
    EXPECT_TRUE(svctest::AwaitExit(pid, 10000));
    EXPECT_FALSE(Installed());
}

// The stopped service's watch loop notices the stop only at its next pass; commands given at
// once after "t" or "u" wait for that process instead of failing with 1056 or 1072.
TEST_F(QuendalCommandTest, CommandsRightAfterAStopOrAnUninstallWaitForTheEndingService) {
    ExpectCommand("i", 0);
    ExpectCommand("s", 0);
    const pid_t first = static_cast<pid_t>(Status().dwProcessId);
    ExpectCommand("t", 0);
    ExpectCommand("s", 0);
    const SERVICE_STATUS_PROCESS again = Status();
    EXPECT_EQ(again.dwCurrentState, SERVICE_RUNNING);
    EXPECT_NE(again.dwProcessId, static_cast<DWORD>(first));
    EXPECT_TRUE(svctest::AwaitExit(first, 0));

    ExpectCommand("u", 0);
    EXPECT_FALSE(Installed());
    EXPECT_TRUE(svctest::AwaitExit(static_cast<pid_t>(again.dwProcessId), 0));
    ExpectCommand("i", 0);
    ExpectCommand("s", 0);
    const pid_t third = static_cast<pid_t>(Status().dwProcessId);
    ExpectCommand("u", 0);
    EXPECT_TRUE(svctest::AwaitExit(third, 10000));
}

// Installed by root, the service runs as root: from a folder that others can write, whoever
// writes it would get code run as root, so it is neither installed nor started.
TEST_F(QuendalCommandTest, AsRootAProgramThatOthersCanChangeIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "installed by another user, the service does not run as root";
    const std::string open = Path("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    svctest::CopyProgram(QUENDAL_PROGRAM, open + "/Quendal");
    const Result refused = quendaltest::Run(open + "/Quendal", {"i"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "quendal.exe: " + open + " can be changed by users other than root, so " + open +
                               "/Quendal cannot run as a root service; install it in a folder that only root "
                               "can write\nquendal.exe: install failed (error 5)\n");
    EXPECT_FALSE(Installed());

    // Installed safely, then its folder opened up: the start is refused.
    ExpectCommand("i", 0);
    ASSERT_EQ(::chmod(m_root.Path().c_str(), 0777), 0);
    const Result start = Quendal("s");
    ::chmod(m_root.Path().c_str(), 0755);
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_THAT(start.err, ::testing::HasSubstr(m_root.Path() + " can be changed by users other than root"));
    EXPECT_THAT(start.err, ::testing::HasSubstr("quendal.exe: start failed (error 5)\n"));
    EXPECT_EQ(Status().dwCurrentState, SERVICE_STOPPED);
    ExpectCommand("s", 0);
    ExpectCommand("u", 0);
}

// Failures are told with their error codes instead of passing for successes.
TEST_F(QuendalCommandTest, FailuresGiveTheirErrorCodes) {
    struct Case {
        const char* command;
        const char* err;
    } const notInstalled[] = {
        {"s", "quendal.exe: start failed (error 1060)\n"},
        {"t", "quendal.exe: stop failed (error 1060)\n"},
        {"p", "quendal.exe: pause failed (error 1060)\n"},
        {"c", "quendal.exe: continue failed (error 1060)\n"},
    };
    for (const Case& c : notInstalled) ExpectCommand(c.command, 1, c.err);

    // Without a service manager to open (no store folder can be made): 6, after the line that
    // names the missing install folder.
    ::setenv("MERVANE_ROOT", Path("missing/root").c_str(), 1);
    const std::string missing =
        "quendal.exe: cannot use the install folder " + Path("missing/root") + ": No such file or directory\n";
    ExpectCommand("i", 1, missing + "quendal.exe: install failed (error 6)\n");
    ExpectCommand("u", 1, missing + "quendal.exe: uninstall failed (error 6)\n");
}

TEST_F(QuendalCommandTest, UsageTextAndPromptThenOneKeyDecides) {
    PtySession session(m_program, {});
    ASSERT_TRUE(session.ReadUntil("input command: ", 10000)) << session.Output();
    EXPECT_EQ(session.Output(),
              "quendal.exe [option: i, u, s, t, p, c]\n"
              "  i - install\n"
              "  u - uninstall\n"
              "  s - start\n"
              "  t - stop\n"
              "  p - pause\n"
              "  c - continue\n\n"
              "input command: ");
    ASSERT_TRUE(session.WaitForEchoOff(10000));
    session.Type('i');
    EXPECT_EQ(session.Wait(10000), 0);
    EXPECT_TRUE(Installed());
    // The key was read without echo: nothing follows the prompt.
    session.ReadUntil("\x01", 200);
    EXPECT_EQ(session.Output().substr(session.Output().size() - 15), "input command: ");
}

}  // namespace
