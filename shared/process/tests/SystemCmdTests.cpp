#include "shared/process/SystemCmd.h"

#include "platform/system/Paths.h"
#include "shared/process/ProcessUtil.h"
#include "shared/settings/tests/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    EXPECT_THAT(capture.NewMessages(), ElementsAre("Command(char *)", "IsReady(void)", "OK!!!",
                                                   "adb shell \"am start\" exit=3", "리턴: 3"));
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

TEST_F(SystemCmd, LogsItsCreationWithTheProgramsFolder) {
    capture.NewMessages();
    CSystemCmd cmd;
    std::string self = os::ModulePath();
    EXPECT_EQ(cmd.GetFolder(), self.substr(0, self.rfind('/')));
    EXPECT_THAT(capture.NewMessages(), ElementsAre("CSystemCmd(void)", "Module 경로: " + cmd.GetFolder()));
}

}  // namespace
