// The watch loop: in the real Quendal program, in the console (debug mode, through a
// pseudo-terminal) and as a service; and in this process against a fake clock, where its
// pauses take no time. The stand-in updater records every start.

#include "service/tests/QuendalTestSupport.h"

#include "service/CServiceUtility.h"
#include "service/WatchLoop.h"

#include "platform/svc/ServiceControl.h"
#include "platform/system/Clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

using namespace quendaltest;

namespace {

// Generous: a process of the same name elsewhere on the machine delays a launch, never adds one.
constexpr int kLaunchTimeoutMs = 60000;
// How long a test watches for a launch that must not happen: two passes of the loop and more.
constexpr auto kQuietWindow = std::chrono::milliseconds(2500);

// The loop's surroundings in this process: Sleep moves a fake clock on at once, and the loop
// ends and pauses when the test's rules say so at that time.
class FakeWatch final : public quendal::WatchControl {
public:
    bool Ended() override { return end(clock.TickMs()); }
    bool Paused() override { return paused(clock.TickMs()); }
    void Sleep(uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        clock.Advance(milliseconds);
    }

    std::function<bool(uint32_t now)> end = [](uint32_t) { return true; };
    std::function<bool(uint32_t now)> paused = [](uint32_t) { return false; };
    os::FakeClock clock;
    std::vector<uint32_t> sleeps;
};

// The real launch, with the fake time of each call written down.
class CountingUtility final : public CServiceUtility {
public:
    explicit CountingUtility(const os::Clock& clock) : m_clock(clock) {}
    svc::DWORD LaunchUpdaterInUserSession() override {
        starts.push_back(m_clock.TickMs());
        results.push_back(CServiceUtility::LaunchUpdaterInUserSession());
        return results.back();
    }

    std::vector<uint32_t> starts;
    std::vector<svc::DWORD> results;

private:
    const os::Clock& m_clock;
};

// Waits until the process has ended but is not yet reaped (a zombie); false when it did not.
bool AwaitZombie(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class QuendalWatchTest : public QuendalTest {
protected:
    QuendalWatchTest() : m_utility(m_watch.clock) {}

    // Runs the loop in this process for this much fake time from now.
    void RunFor(uint32_t milliseconds) {
        const uint32_t until = m_watch.clock.TickMs() + milliseconds;
        m_watch.end = [until](uint32_t now) { return now >= until; };
        quendal::RunWatchLoop(m_watch, m_utility);
    }
    // Runs the loop in this process until it starts the updater once more (or a minute of fake
    // time passed); the fake time of that start.
    uint32_t RunUntilAStart() {
        const size_t before = m_utility.starts.size();
        const uint32_t until = m_watch.clock.TickMs() + 60000;
        m_watch.end = [&, until](uint32_t now) { return m_utility.starts.size() > before || now >= until; };
        quendal::RunWatchLoop(m_watch, m_utility);
        EXPECT_GT(m_utility.starts.size(), before) << "no start within a minute";
        return m_utility.starts.empty() ? 0 : m_utility.starts.back();
    }

    FakeWatch m_watch;
    CountingUtility m_utility;

    // Starts the debug mode in a terminal and waits for its banner.
    std::unique_ptr<PtySession> StartDebugMode(const std::string& argument = "x") {
        auto session = std::make_unique<PtySession>(m_program, std::vector<std::string>{argument});
        EXPECT_TRUE(session->ReadUntil("run debug mode\npress any key close...\n", 10000)) << session->Output();
        return session;
    }

    void StopDebugMode(PtySession& session) {
        session.Type(' ');
        EXPECT_TRUE(session.ReadUntil("stop debug mode\n", 15000)) << session.Output();
        EXPECT_EQ(session.Wait(10000), 0);
    }
};

// Commands are lower-case letters; anything else, an empty argument included, is the debug mode.
TEST_F(QuendalWatchTest, OtherArgumentsRunTheDebugMode) {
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

TEST_F(QuendalWatchTest, AbnormalEndStartsTheUpdaterInTheConsoleUsersSession) {
    auto session = StartDebugMode();
    ASSERT_TRUE(AwaitLaunches(m_root.Path(), 1, kLaunchTimeoutMs));
    const Launch launch = Launches(m_root.Path()).front();
    EXPECT_EQ(launch.uid, ::geteuid());
    EXPECT_EQ(launch.user, m_user);
    EXPECT_EQ(launch.args, 0);
    EXPECT_EQ(launch.cwd, m_root.Path());
    StopDebugMode(*session);
}

// The agent runs, or it closed normally (marker present): no launch, however long; the launch
// follows at the first pass once both reasons are gone.
TEST_F(QuendalWatchTest, NoLaunchWhileTheMarkerExistsOrTheAgentRuns) {
    svctest::CopyProgram(STAND_IN_PROGRAM, Path("Brellix"));
    svctest::WriteFile(Path("Brellix.hold"), "");
    const pid_t agent = ::fork();
    if (agent == 0) {
        const std::string program = Path("Brellix");
        ::execl(program.c_str(), program.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_TRUE(AwaitLaunches(m_root.Path(), 1, 10000, "Brellix"));

    RunFor(30000);
    EXPECT_TRUE(m_utility.starts.empty()) << "agent running";
    svctest::WriteFile(Path("finish.dat"), "0");
    RunFor(30000);
    EXPECT_TRUE(m_utility.starts.empty()) << "agent running and marker present";

    // Only the marker is left.
    ::kill(agent, SIGTERM);
    EXPECT_GE(svctest::AwaitExitCode(agent, 10000), 0);
    RunFor(30000);
    EXPECT_TRUE(m_utility.starts.empty()) << "marker present";
    // Nothing but one-second passes so far.
    EXPECT_EQ(m_watch.sleeps, std::vector<uint32_t>(90, 1000));

    ::unlink(Path("finish.dat").c_str());
    EXPECT_EQ(RunUntilAStart(), 90000u);
    EXPECT_TRUE(AwaitLaunches(m_root.Path(), 1, kLaunchTimeoutMs));
}

// While the updater runs nothing else is started; once it has ended (and until it is reaped it
// is a zombie) the next launch follows.
TEST_F(QuendalWatchTest, NoSecondUpdaterWhileOneRuns) {
    svctest::WriteFile(Path("Update.hold"), "");
    RunFor(60000);
    ASSERT_EQ(m_utility.starts, std::vector<uint32_t>{0});
    ASSERT_EQ(m_utility.results, std::vector<svc::DWORD>{svc::NO_ERROR});
    ASSERT_TRUE(AwaitLaunches(m_root.Path(), 1, kLaunchTimeoutMs));
    // The 5 s pause after the launch, then a pass a second.
    ASSERT_FALSE(m_watch.sleeps.empty());
    EXPECT_EQ(m_watch.sleeps.front(), 5000u);
    EXPECT_EQ(std::vector<uint32_t>(m_watch.sleeps.begin() + 1, m_watch.sleeps.end()), std::vector<uint32_t>(55, 1000));

    // The stand-in is this test's child (the test is its subreaper); it is not reaped here, so
    // it stays a zombie that the loop must not count.
    ::unlink(Path("Update.hold").c_str());
    const pid_t updater = Launches(m_root.Path()).front().pid;
    ASSERT_EQ(::kill(updater, SIGTERM), 0);
    ASSERT_TRUE(AwaitZombie(updater, 10000));
    EXPECT_EQ(RunUntilAStart(), 60000u);
    EXPECT_TRUE(AwaitLaunches(m_root.Path(), 2, kLaunchTimeoutMs));
}

// With nobody at the console the launch starts nothing and reports no failure, and the checks go
// on: the next try follows the pause after the launch and a pass.
TEST_F(QuendalWatchTest, NobodyAtTheConsoleStartsNothingAndTheChecksGoOn) {
    ::setenv("MERVANE_CONSOLE_USER", "", 1);
    RunFor(20000);
    EXPECT_EQ(m_utility.starts, (std::vector<uint32_t>{0, 6000, 12000, 18000}));
    EXPECT_EQ(m_utility.results, std::vector<svc::DWORD>(4, svc::NO_ERROR));
    EXPECT_TRUE(Launches(m_root.Path()).empty());
}

// A paused service only waits, a second at a time, and checks again once it is continued.
TEST_F(QuendalWatchTest, APausedLoopStartsNothingUntilContinued) {
    m_watch.paused = [](uint32_t now) { return now < 5000; };
    EXPECT_EQ(RunUntilAStart(), 5000u);
    EXPECT_EQ(std::vector<uint32_t>(m_watch.sleeps.begin(), m_watch.sleeps.begin() + 5),
              std::vector<uint32_t>(5, 1000));
    EXPECT_TRUE(AwaitLaunches(m_root.Path(), 1, kLaunchTimeoutMs));
}

// As a service: a paused service starts nothing until it is continued; a stop ends it.
TEST_F(QuendalWatchTest, ServiceLaunchesOnlyWhileRunning) {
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
