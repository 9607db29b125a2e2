// The watch loop of the real Quendal program: in the console (debug mode, through a
// pseudo-terminal) and as a service. The stand-in updater records every start.

#include "service/tests/QuendalTestSupport.h"

#include "platform/svc/ServiceControl.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

using namespace quendaltest;

namespace {

// Generous: a process of the same name elsewhere on the machine delays a launch, never adds one.
constexpr int kLaunchTimeoutMs = 60000;
// How long a test watches for a launch that must not happen: two passes of the loop and more.
constexpr auto kQuietWindow = std::chrono::milliseconds(2500);

class QuendalWatchTest : public QuendalTest {
protected:
    // Starts the debug mode in a terminal and waits for its banner.
    std::unique_ptr<PtySession> StartDebugMode(const std::string& argument = "x")
    {
        auto session = std::make_unique<PtySession>(m_program, std::vector<std::string>{argument});
        EXPECT_TRUE(session->ReadUntil("run debug mode\npress any key close...\n", 10000)) << session->Output();
        return session;
    }

    void StopDebugMode(PtySession& session)
    {
        session.Type(' ');
        EXPECT_TRUE(session.ReadUntil("stop debug mode\n", 15000)) << session.Output();
        EXPECT_EQ(session.Wait(10000), 0);
    }
};

// Commands are lower-case letters; anything else, an empty argument included, is the debug mode.
TEST_F(QuendalWatchTest, OtherArgumentsRunTheDebugMode)
{
    svctest::WriteFile(Path("finish.dat"), "0");
    for (const char* argument : {"I", "", "Start"}) {
        SCOPED_TRACE(argument);
        auto session = StartDebugMode(argument);
        StopDebugMode(*session);
        // Between its key tests the terminal is in its usual mode, so the closing key may echo.
        EXPECT_TRUE(session->Output().starts_with("run debug mode\npress any key close...\n")) << session->Output();
        EXPECT_TRUE(session->Output().ends_with("stop debug mode\n")) << session->Output();
    }
    EXPECT_FALSE(svctest::FileExists(Path("services/mervane%20service.service")));
}

TEST_F(QuendalWatchTest, AbnormalEndStartsTheUpdaterInTheConsoleUsersSession)
{
    auto session = StartDebugMode();
    ASSERT_TRUE(AwaitLaunches(m_root.Path(), 1, kLaunchTimeoutMs));
    const Launch launch = Launches(m_root.Path()).front();
    EXPECT_EQ(launch.uid, ::geteuid());
    EXPECT_EQ(launch.user, m_user);
    EXPECT_EQ(launch.args, 0);
    EXPECT_EQ(launch.cwd, m_root.Path());
    StopDebugMode(*session);
}

// The agent closed normally (marker present) or the agent runs: no launch, however long; the
// launch follows once the reason is gone.
TEST_F(QuendalWatchTest, NoLaunchWhileTheMarkerExistsOrTheAgentRuns)
{
    svctest::CopyProgram(STAND_IN_PROGRAM, Path("Brellix"));
    svctest::WriteFile(Path("Brellix.hold"), "");
    const pid_t agent = ::fork();
    if (agent == 0) {
        const std::string program = Path("Brellix");
        ::execl(program.c_str(), program.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_TRUE(AwaitLaunches(m_root.Path(), 1, 10000, "Brellix"));
    svctest::WriteFile(Path("finish.dat"), "0");

    auto session = StartDebugMode();
    std::this_thread::sleep_for(kQuietWindow);
    EXPECT_TRUE(Launches(m_root.Path()).empty()) << "agent running and marker present";

    // Only the marker is left.
    ::kill(agent, SIGTERM);
    EXPECT_GE(svctest::AwaitExitCode(agent, 10000), 0);
    std::this_thread::sleep_for(kQuietWindow);
    EXPECT_TRUE(Launches(m_root.Path()).empty()) << "marker present";

    ::unlink(Path("finish.dat").c_str());
    EXPECT_TRUE(AwaitLaunches(m_root.Path(), 1, kLaunchTimeoutMs));
    StopDebugMode(*session);
}

// While the updater runs nothing else is started; once it has ended (and until it is reaped it
// is a zombie) the next launch follows.
TEST_F(QuendalWatchTest, NoSecondUpdaterWhileOneRuns)
{
    svctest::WriteFile(Path("Update.hold"), "");
    auto session = StartDebugMode();
    ASSERT_TRUE(AwaitLaunches(m_root.Path(), 1, kLaunchTimeoutMs));
    // Past the 5 s pause after the launch and two more passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(8000));
    ASSERT_EQ(Launches(m_root.Path()).size(), 1u);

    // The stand-in is this test's child (the test is its subreaper); it is not reaped here, so
    // it stays a zombie that the loop must not count.
    ::unlink(Path("Update.hold").c_str());
    ASSERT_EQ(::kill(Launches(m_root.Path()).front().pid, SIGTERM), 0);
    EXPECT_TRUE(AwaitLaunches(m_root.Path(), 2, kLaunchTimeoutMs));
    StopDebugMode(*session);
}

TEST_F(QuendalWatchTest, NobodyAtTheConsoleStartsNothingAndTheChecksGoOn)
{
    ::setenv("MERVANE_CONSOLE_USER", "", 1);
    auto session = StartDebugMode();
    std::this_thread::sleep_for(kQuietWindow);
    EXPECT_TRUE(Launches(m_root.Path()).empty());
    StopDebugMode(*session);
}

// As a service: a paused service starts nothing until it is continued; a stop ends it.
TEST_F(QuendalWatchTest, ServiceLaunchesOnlyWhileRunning)
{
    svctest::WriteFile(Path("finish.dat"), "0");
    ASSERT_EQ(Quendal("i").exitCode, 0);
    ASSERT_EQ(Quendal("s").exitCode, 0);
    ASSERT_EQ(Quendal("p").exitCode, 0);
    // A pass that had read the state before the pause finishes its checks; let it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::unlink(Path("finish.dat").c_str());
    std::this_thread::sleep_for(kQuietWindow);
    EXPECT_TRUE(Launches(m_root.Path()).empty()) << "paused";

    ASSERT_EQ(Quendal("c").exitCode, 0);
    ASSERT_TRUE(AwaitLaunches(m_root.Path(), 1, kLaunchTimeoutMs));
    EXPECT_EQ(Launches(m_root.Path()).front().args, 0);
    EXPECT_EQ(Launches(m_root.Path()).front().cwd, m_root.Path());

    svc::SERVICE_STATUS_PROCESS status;
    svc::SC_HANDLE manager = svc::OpenSCManager(nullptr, nullptr, svc::SC_MANAGER_CONNECT);
    svc::SC_HANDLE service = svc::OpenService(manager, "Mervane Service", svc::SERVICE_QUERY_STATUS);
    ASSERT_TRUE(svc::QueryServiceStatusEx(service, &status));
    svc::CloseServiceHandle(service);
    svc::CloseServiceHandle(manager);
    ASSERT_EQ(Quendal("t").exitCode, 0);
    // Within a pass, or the 5 s pause after a launch and a pass.
    EXPECT_TRUE(svctest::AwaitExit(static_cast<pid_t>(status.dwProcessId), 10000));
}

}  // namespace
