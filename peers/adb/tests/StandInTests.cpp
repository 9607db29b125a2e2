#include "platform/system/Process.h"
#include "platform/system/tests/TempRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/types.h>

namespace {

using testing_root::ReadFile;
using testing_root::TempRoot;
using testing_root::WriteFile;
using namespace std::chrono_literals;

// Puts the program in front of its arguments as argv[0]. A run that outlasts the limit comes back
// as TimedOut, and the tests that expect this kill and reap the child themselves.
os::RunResult RunStandIn(const char* program, const std::vector<std::string>& args,
                         std::chrono::milliseconds limit = 10s) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    os::RunOptions options;
    options.timeout = limit;
    return os::RunProgram(argv, options);
}

struct ModeCase {
    const char* mode;
    std::vector<std::string> args;
    int exitCode;
};

TEST(AdbStandIn, ExitsAsItsModeSaysAndLogsEveryCommandLine) {
    TempRoot root;
    WriteFile(root / "pic.png", "png");
    const std::string pic = root / "pic.png";
    const std::vector<ModeCase> cases = {
        {"ok", {"shell", "am", "force-stop", "pkg"}, 0},
        {"fail", {"uninstall", "pkg"}, 1},
        {"exit:7", {"shell", "am", "start"}, 7},
        {"install=fail,ok", {"install", "-r", pic}, 1},
        {"install=fail,ok", {"shell", "x"}, 0},
        {"ok", {"push", pic, "/download/1/pic.png"}, 0},
        {"ok", {"push", root / "missing.png", "/download/1/missing.png"}, 1},
        {"ok", {"install", "-r", root / "download"}, 1},  // a folder is no package
    };
    // The cases share one folder and the log is only appended to, so the expected text grows in
    // the order of the runs.
    std::string expected;
    for (const ModeCase& c : cases) {
        setenv("MERVANE_ADB_MODE", c.mode, 1);
        const os::RunResult result = RunStandIn(ADB_PROGRAM, c.args);
        EXPECT_EQ(result.status, os::WaitStatus::Exited) << c.mode;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.mode << " " << c.args[0];
        // Joined without quotes, which matches the log as long as no argument is empty or holds a
        // blank, the temporary folder's path included.
        std::string line;
        for (const std::string& a : c.args) line += (line.empty() ? "" : " ") + a;
        expected += line + "\n";
    }
    unsetenv("MERVANE_ADB_MODE");
    EXPECT_EQ(ReadFile(root / "adb_commands.log"), expected);
}

TEST(AdbStandIn, HangsUntilEndedAndQuotesArgumentsWithBlanks) {
    TempRoot root;
    setenv("MERVANE_ADB_MODE", "hang", 1);
    const os::RunResult result = RunStandIn(ADB_PROGRAM, {"push", "a b", ""}, 200ms);
    unsetenv("MERVANE_ADB_MODE");
    ASSERT_EQ(result.status, os::WaitStatus::TimedOut);
    ::kill(result.pid, SIGKILL);
    os::ReapChildren();
    EXPECT_EQ(ReadFile(root / "adb_commands.log"), "push \"a b\" \"\"\n");
}

TEST(WemboStandIn, TrayStaysRunningWhileOtherRunsEnd) {
    TempRoot root;
    EXPECT_EQ(RunStandIn(WEMBO_PROGRAM, {"status"}).exitCode, 0);
    const os::RunResult tray = RunStandIn(WEMBO_PROGRAM, {"tray"}, 200ms);
    ASSERT_EQ(tray.status, os::WaitStatus::TimedOut);
    ::kill(tray.pid, SIGKILL);
    os::ReapChildren();
    setenv("MERVANE_WEMBO_MODE", "exit:4", 1);
    EXPECT_EQ(RunStandIn(WEMBO_PROGRAM, {"tray"}).exitCode, 4);
    unsetenv("MERVANE_WEMBO_MODE");
    EXPECT_EQ(ReadFile(root / "wembo_commands.log"), "status\ntray\ntray\n");
}

}  // namespace
