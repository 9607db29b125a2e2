#include "shared/process/SystemCmd.h"

#include "platform/system/Paths.h"
#include "shared/process/ProcessUtil.h"
#include "shared/settings/tests/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing::ElementsAre;
using testing_root::LogCapture;
using testing_root::ReadFile;
using testing_root::WriteFile;

class SystemCmd : public testing::Test {
protected:
    void SetUp() override {
        testing_root::CopyProgram(TEST_CHILD_PROGRAM, capture.Root() / "adb");
        report = capture.Root() / "report.txt";
        setenv("TEST_CHILD_REPORT", report.c_str(), 1);
    }
    void TearDown() override { unsetenv("TEST_CHILD_REPORT"); }

    // The arguments the stand-in adb received, one per line.
    std::string Arguments() const {
        std::string seen = ReadFile(report);
        return seen.substr(0, seen.find("stdin="));
    }

    LogCapture capture;
    std::string report;
};

TEST_F(SystemCmd, RunsTheInstallFoldersProgramWithItsResult) {
    CSystemCmd cmd;
    EXPECT_EQ(cmd.GetLastResult(), 0);
    capture.NewMessages();
    EXPECT_EQ(cmd.Command("adb shell \"am start\" exit=3"), 3);
    EXPECT_EQ(cmd.GetLastResult(), 3);
    EXPECT_EQ(Arguments(), "shell\nam start\nexit=3\n");
    EXPECT_THAT(capture.NewMessages(),
                ElementsAre("Command(char *)", "IsReady(void)", "OK!!!", "adb shell \"am start\" exit=3", "리턴: 3"));
}

TEST_F(SystemCmd, NoShellReadsTheText) {
    CSystemCmd cmd;
    const std::string hostile = "x; touch pwned1 $(touch pwned2) `touch pwned3` | cat > pwned4";
    EXPECT_EQ(cmd.Command({"adb", "push", hostile, "/sdcard/a b.png"}), 0);
    EXPECT_EQ(Arguments(), "push\n" + hostile + "\n/sdcard/a b.png\n");
    EXPECT_EQ(cmd.Command(("adb push " + hostile).c_str()), 0);
    for (const char* planted : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
        EXPECT_NE(access((capture.Root() / planted).c_str(), F_OK), 0) << planted;
    }
}

TEST_F(SystemCmd, AMissingProgramGivesTheShellsNotFound) {
    CSystemCmd cmd;
    EXPECT_EQ(cmd.Command("no-such-program-anywhere --version"), 127);
    EXPECT_EQ(cmd.Command(std::vector<std::string>{}), 127);
}

TEST_F(SystemCmd, ANeverReadyProcessorTimesOutAfterTheSixHundredAndFirstWait) {
    int sleeps = 0;
    int pumped = 0;
    SetMessagePump([&] {
        ++pumped;
        return true;
    });
    CSystemCmd cmd({[] { return false; },
                    [&](std::chrono::milliseconds pause) {
                        EXPECT_EQ(pause.count(), 100);
                        ++sleeps;
                    }});
    capture.NewMessages();
    EXPECT_EQ(cmd.Command("adb devices"), -1);
    SetMessagePump({});
    EXPECT_EQ(sleeps, 601);
    EXPECT_EQ(pumped, 601) << "the messages are delivered during every wait";
    EXPECT_EQ(cmd.GetLastResult(), -1);
    EXPECT_THAT(capture.NewMessages(),
                ElementsAre("Command(char *)", "IsReady(void)", "[Error] Timeout 601(100 ms unit)/600",
                            "[Error] Cmd를 사용할 수 없습니다"));
    EXPECT_NE(access(report.c_str(), F_OK), 0) << "nothing ran";
}

TEST_F(SystemCmd, AWaitingQuitEndsTheWaitForTheProcessor) {
    int sleeps = 0;
    SetMessagePump([] { return false; });
    CSystemCmd cmd({[] { return false; }, [&](std::chrono::milliseconds) { ++sleeps; }});
    capture.NewMessages();
    EXPECT_EQ(cmd.IsReady(), -1);
    SetMessagePump({});
    EXPECT_EQ(sleeps, 0);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("IsReady(void)", "[Warning] IsReady: a quit is waiting"));
}

// True when the process has gone or is only a zombie waiting for its parent.
bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A command that does not end, with a child of its own: at the limit, or when a quit comes,
// both are ended and the command gives -1 with its line; the window messages flow meanwhile.
TEST_F(SystemCmd, ACommandThatDoesNotEndIsEndedWithItsProcessGroup) {
    struct Case {
        const char* what;
        std::chrono::milliseconds limit;
        int quitAfterPumps;  // the pump reports a waiting quit from this call on; 0: never
        const char* line;
    };
    const Case cases[] = {
        {"the limit", std::chrono::milliseconds(300), 0, "[Error] Command: no end after 300 ms, ended"},
        {"a quit", std::chrono::milliseconds(60000), 5, "[Warning] Command: ended, a quit is waiting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pids = capture.Root() / "pids";
        std::remove(pids.c_str());
        WriteFile(capture.Root() / "adb", "#!/bin/sh\nsleep 600 &\necho $$ $! > '" + pids + "'\nwait\n");
        chmod((capture.Root() / "adb").c_str(), 0755);
        int pumped = 0;
        SetMessagePump([&] { return c.quitAfterPumps == 0 || ++pumped < c.quitAfterPumps || !std::ifstream(pids); });
        CSystemCmd cmd;
        capture.NewMessages();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(cmd.Command({"adb", "shell", "am", "start"}, c.limit), -1);
        SetMessagePump({});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_THAT(capture.NewMessages(), testing::Contains(c.line));
        pid_t shell = 0, child = 0;
        std::ifstream(pids) >> shell >> child;
        ASSERT_GT(shell, 0);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(Gone(shell));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!Gone(child) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(Gone(child)) << "the command's own child was left running";
    }
}

TEST_F(SystemCmd, LogsItsCreationWithTheProgramsFolder) {
    capture.NewMessages();
    CSystemCmd cmd;
    std::string self = os::ModulePath();
    EXPECT_EQ(cmd.GetFolder(), self.substr(0, self.rfind('/')));
    EXPECT_THAT(capture.NewMessages(), ElementsAre("CSystemCmd(void)", "Module 경로: " + cmd.GetFolder()));
}

}  // namespace
