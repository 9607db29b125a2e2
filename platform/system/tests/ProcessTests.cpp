/*
 * Exercises starting, finding, ending and waiting for real processes. InstallChild copies a small
 * child program into a root under a chosen name, and the tests then start it through the os
 * functions or by fork and exec, and look at it by name, by path and by pid. Pipes, a FIFO and a
 * folder watch tell when a child has reached a certain point. Children left running are ended and
 * reaped within the test, so that none remains for the next one.
 */
#include "platform/system/Process.h"

#include "platform/system/tests/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_root::ReadFile;
using testing_root::TempRoot;
using testing_root::WriteFile;

// Copies the test child into the root under `name`, so that its executable has that name.
std::string InstallChild(const TempRoot& root, const std::string& name) {
    const std::string path = root / name;
    testing_root::CopyProgram(TEST_CHILD_PROGRAM, path);
    return path;
}

// A program name of this test process alone: tests run in parallel, and the peers' own
// stand-ins for wembo and adb may run meanwhile.
std::string Unique(const std::string& base) { return base + "-" + std::to_string(getpid()); }

std::string Upper(std::string s) {
    for (char& c : s) {
        // toupper is undefined for negative values, so the char goes through unsigned char first.
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// Signal 0 sends nothing and only tests the pid. An error such as EPERM still means that the
// process exists, and so does a zombie: false comes only once the process is gone and reaped.
bool Exists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Waits until the child's report file appears (it is renamed into place whole); empty after
// 10 s without it.
std::string AwaitReport(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('/'));
    int watch = inotify_init1(IN_CLOEXEC);
    // The watch is set before the first look at the file. A report renamed into place between the
    // two is then either seen by access or queued as an event, and cannot be missed.
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO) < 0) {
        return "";
    }
    std::string report;
    // 100 rounds of at most 100 ms make up the 10 s. Another file moved into the folder uses up a
    // round early.
    for (int round = 0; round < 100 && report.empty(); ++round) {
        if (access(path.c_str(), F_OK) == 0) {
            report = ReadFile(path);
            break;
        }
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            char events[4096];
            // The events are read only to empty the queue; left there, they would make each later
            // poll return at once. The file itself is tested by access.
            ssize_t ignored = read(watch, events, sizeof events);
            (void)ignored;
        }
    }
    close(watch);
    return report;
}

TEST(CommandLine, SplitsByTheWindowsRules) {
    struct Case {
        const char* line;
        std::vector<std::string> argv;
    };
    // Backslashes are plain text unless a quote follows: a\\\\b keeps both, \\\" gives a quote
    // character, and \\\\\" gives one backslash and then closes the quotes. A doubled quote inside
    // quotes gives one quote. Shell characters have no meaning, so $(reboot);ls stays one
    // argument.
    const Case cases[] = {
        {"C:\\Mervane\\wembo.exe tray", {"C:\\Mervane\\wembo.exe", "tray"}},
        {"\"C:\\Mervane\\Brellix.exe\" /start", {"C:\\Mervane\\Brellix.exe", "/start"}},
        {"\"C:\\Program Files\\a.exe\"x y", {"C:\\Program Files\\a.exe", "x", "y"}},
        {"  adb   shell  \"am start\"  ", {"adb", "shell", "am start"}},
        {"p a\\\\b \\\"q\\\" \"c\\\\\"", {"p", "a\\\\b", "\"q\"", "c\\"}},
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
        {"p \"\"", {"p", ""}},
        {"p $(reboot);ls", {"p", "$(reboot);ls"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os::SplitCommandLine(c.line), c.argv) << c.line;
    }
}

TEST(Processes, StartedHiddenFoundByNameEndedAndReaped) {
    TempRoot root;
    const std::string wembo = Unique("wembo");
    InstallChild(root, wembo);
    const std::string report = root / "report.txt";
    // The child inherits this variable and writes its report to the path. It is removed again
    // before the second start, so that only the first child reports.
    setenv("TEST_CHILD_REPORT", report.c_str(), 1);
    int inherited = open("/dev/null", O_RDONLY);  // not close-on-exec: must still not reach the child

    // The quotes keep \"two words\" together, so the child gets three arguments, each on its own
    // line of the report.
    os::StartResult first = os::StartHidden("C:\\Mervane\\" + wembo + ".exe tray \"two words\" wait");
    ASSERT_TRUE(first.Started()) << first.code;
    // The report must be in before the descriptor is closed and the variable removed, as it shows
    // what the child found at its start.
    std::string seen = AwaitReport(report);
    unsetenv("TEST_CHILD_REPORT");
    close(inherited);
    EXPECT_EQ(seen, "tray\ntwo words\nwait\nstdin=/dev/null\nstdout=/dev/null\nstderr=/dev/null\nfd3=closed\n");
    EXPECT_NE(getsid(first.pid), getsid(0)) << "detached into its own session";

    os::StartResult second = os::StartHidden(std::vector<std::string>{wembo, "wait"});
    ASSERT_TRUE(second.Started());

    EXPECT_TRUE(os::IsProcessRunning(wembo + ".exe"));
    EXPECT_TRUE(os::IsProcessRunning(Upper(wembo)));
    // The name without its last character must not match, which rules out a comparison by prefix.
    EXPECT_FALSE(os::IsProcessRunning(wembo.substr(0, wembo.size() - 1)));

    os::EndResult ended = os::EndProcesses(wembo + ".exe", 10s);
    EXPECT_TRUE(ended.listed);
    // Both children count, though one was started by a Windows command line and the other by an
    // argument list.
    EXPECT_EQ(ended.found, 2);
    EXPECT_EQ(ended.ended, 2);
    EXPECT_EQ(ended.timedOut, 0);
    EXPECT_FALSE(os::IsProcessRunning(wembo + ".exe"));
    EXPECT_FALSE(Exists(first.pid)) << "reaped, not left a zombie";
    EXPECT_FALSE(Exists(second.pid));

    EXPECT_EQ(os::EndProcesses(wembo + ".exe", 1s).found, 0);
}

TEST(Processes, ProgramsOfTheInstallFolderAreToldFromNamesakesElsewhere) {
    TempRoot elsewhere;
    const std::string name = Unique("Update");
    InstallChild(elsewhere, name);
    os::StartResult started = os::StartHidden(std::vector<std::string>{elsewhere / name, "wait"});
    ASSERT_TRUE(started.Started());

    {
        TempRoot root;  // the install folder now; the namesake runs from the other one
        EXPECT_TRUE(os::IsProcessRunning(name + ".exe"));
        EXPECT_FALSE(os::IsProgramRunning("C:\\Mervane\\" + name + ".exe"));
    }
    // The root now points to the folder the process runs from, so the same process counts as a
    // program of the install folder without being restarted.
    setenv("MERVANE_ROOT", elsewhere.Path().c_str(), 1);
    EXPECT_TRUE(os::IsProgramRunning("C:\\Mervane\\" + name + ".exe"));
    EXPECT_TRUE(os::IsProgramRunning("C:\\MERVANE\\" + Upper(name)));
    EXPECT_FALSE(os::IsProgramRunning("C:\\Mervane\\" + name + "x.exe"));

    // Ending by name does not look at the folder, which also makes it the cleanup for this test.
    EXPECT_EQ(os::EndProcesses(name, 10s).ended, 1);
    EXPECT_FALSE(os::IsProgramRunning("C:\\Mervane\\" + name + ".exe"));
}

// Ending a program of the install folder leaves its namesakes elsewhere alone.
TEST(Processes, EndingAProgramEndsOnlyThoseRunningFromItsFolder) {
    TempRoot elsewhere;
    const std::string name = Unique("Brellix");
    InstallChild(elsewhere, name);
    os::StartResult namesake = os::StartHidden(std::vector<std::string>{elsewhere / name, "wait"});
    ASSERT_TRUE(namesake.Started());
    {
        TempRoot root;
        InstallChild(root, name);
        os::StartResult own = os::StartHidden(std::vector<std::string>{root / name, "wait"});
        ASSERT_TRUE(own.Started());
        // Two processes of this name are running, but only the one started from the current root
        // is found. The namesake is ended by name after the block.
        const os::EndResult ended = os::EndProgram("C:\\Mervane\\" + name + ".exe", 10s);
        EXPECT_EQ(ended.found, 1);
        EXPECT_EQ(ended.ended, 1);
        EXPECT_FALSE(Exists(own.pid));
        EXPECT_TRUE(Exists(namesake.pid));
    }
    EXPECT_EQ(os::EndProcesses(name, 10s).ended, 1);
}

// Another user's process of the same name is not the caller's to end.
TEST(Processes, OtherUsersProcessesAreLeftAlone) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a process as another user";
    }
    TempRoot root;
    // The other user must be able to enter the root to execute the program in it.
    chmod(root.Path().c_str(), 0755);
    const std::string name = Unique("wembo");
    const std::string program = InstallChild(root, name);
    int ready[2];
    // Both ends are close-on-exec, so a successful exec closes the child's write end, and the
    // parent's read then returns 0.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t other = fork();
    if (other == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(10);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("wait"), nullptr};
        execv(program.c_str(), argv);  // the pipe closes at the exec
        _exit(11);
    }
    // The parent's own write end must go too, or the read below would never see the end of the
    // pipe.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 0);
    close(ready[0]);
    // The read also returns 0 when the child exits before its exec, so this check confirms that
    // the program really runs.
    ASSERT_TRUE(os::IsProcessRunning(name));

    const os::EndResult result = os::EndProcesses(name, 2s);
    EXPECT_EQ(result.found, 0);
    int status = 0;
    // With WNOHANG, waitpid returns 0 for a child that has not ended, and its pid if it had.
    EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "still running";
    // The test forked this child itself, so it also has to end and reap it.
    kill(other, SIGKILL);
    waitpid(other, &status, 0);
}

TEST(Processes, StartFailuresGiveWinExecCodes) {
    TempRoot root;
    WriteFile(root / "notes.txt", "x");
    // In the WinExec codes 2 means that the file was not found and 11 that its format is bad.
    EXPECT_EQ(os::StartHidden("C:\\Mervane\\missing.exe").code, 2u);
    EXPECT_EQ(os::StartHidden("C:\\Mervane\\notes.txt").code, 2u) << "not executable";
    EXPECT_EQ(os::StartHidden("").code, 2u);
    const std::string garbage = root / "garbage";
    // The literal is split because a hex escape takes all the hex digits that follow, and the E of
    // ELF would become part of it.
    WriteFile(garbage,
              "\x7f"
              "ELF not really");
    // The file has to be executable to get past the lookup, so that the failure comes from the
    // exec itself.
    chmod(garbage.c_str(), 0755);
    EXPECT_EQ(os::StartHidden("C:\\Mervane\\garbage").code, 11u);
}

TEST(Processes, ZombiesAreNotRunning) {
    TempRoot root;
    const std::string adb = Unique("adb");
    const std::string program = InstallChild(root, adb);
    int execDone[2];
    ASSERT_EQ(pipe2(execDone, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The exec replaces the forked copy of the test, so the process takes the name of the
        // installed program.
        execl(program.c_str(), adb.c_str(), "wait", nullptr);
        _exit(127);
    }
    close(execDone[1]);
    char byte;
    ASSERT_EQ(read(execDone[0], &byte, 1), 0) << "the pipe closes when exec has succeeded";
    close(execDone[0]);
    ASSERT_TRUE(os::IsProcessRunning(adb + ".exe"));
    kill(pid, SIGKILL);
    siginfo_t info{};
    // WNOWAIT waits for the end but leaves the child unreaped, so it is sure to be a zombie during
    // the two checks below.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // a zombie now
    EXPECT_FALSE(os::IsProcessRunning(adb + ".exe"));
    EXPECT_EQ(os::EndProcesses(adb + ".exe", 1s).found, 0);
    // This call finally reaps the zombie.
    waitpid(pid, nullptr, 0);
}

TEST(Processes, RunProgramWaitsAndReportsTheExitCode) {
    TempRoot root;
    InstallChild(root, "adb");
    // The installed file is called adb, so the .exe ending is dropped in the lookup. The child
    // ends with the code given in its argument.
    os::RunResult result = os::RunProgram({"adb.exe", "exit=7"}, {});
    EXPECT_EQ(result.status, os::WaitStatus::Exited);
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_FALSE(Exists(result.pid));

    os::RunResult missing = os::RunProgram({"no-such-program-here"}, {});
    EXPECT_EQ(missing.status, os::WaitStatus::StartFailed);
    // 127 is the code a shell gives for a command it cannot find.
    EXPECT_EQ(missing.exitCode, 127);
}

class Batch : public testing::Test {
protected:
    void SetUp() override {
        // The batch file reads from its own path with .in added, which is this FIFO. Opening it
        // blocks until a writer comes, so the batch runs until Feed is called and then exits with
        // 7.
        fifo = root / "job.bat.in";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        WriteFile(root / "job.bat", "read line < \"$0.in\"\nexit 7\n");
    }
    bool Feed() { return testing_root::FeedPipe(fifo); }

    TempRoot root;
    std::string fifo;
};

TEST_F(Batch, RunsThroughTheShellWhileTheIdleHookKeepsBeingCalled) {
    int calls = 0;
    bool fed = false;
    os::RunOptions options;
    options.timeout = 30s;
    options.idle = [&] {
        ++calls;
        if (!fed && calls >= 3) {
            // A failed Feed leaves fed false, so the next call of the hook tries again.
            fed = Feed();  // the batch file can only end after the hook ran at least three times
        }
        // true means go on waiting; false would end the wait as Stopped.
        return true;
    };
    os::RunResult result = os::RunBatch("job.bat", options);
    EXPECT_TRUE(fed);
    EXPECT_GE(calls, 3);
    EXPECT_EQ(result.status, os::WaitStatus::Exited);
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_FALSE(Exists(result.pid));
}

TEST_F(Batch, AWaitIsBoundedAndTheLeftChildIsReapedLater) {
    os::RunOptions options;
    // Nothing feeds the FIFO in this test, so the batch cannot end by itself and the 50 ms must
    // run out.
    options.timeout = 50ms;
    os::RunResult timedOut = os::RunBatch("C:\\Mervane\\job.bat", options);
    EXPECT_EQ(timedOut.status, os::WaitStatus::TimedOut);
    ASSERT_TRUE(Exists(timedOut.pid));

    int calls = 0;
    options.timeout = 30s;
    // The first call compares 1 < 2 and goes on, the second compares 2 < 2 and stops, so calls
    // ends at 2.
    options.idle = [&] { return ++calls < 2; };  // a quit is waiting: stop
    os::RunResult stopped = os::RunBatch("job.bat", options);
    EXPECT_EQ(stopped.status, os::WaitStatus::Stopped);
    EXPECT_EQ(calls, 2);

    for (pid_t pid : {timedOut.pid, stopped.pid}) {
        kill(pid, SIGKILL);
        siginfo_t info{};
        // This waits until each killed child is a zombie but does not reap it, so ReapChildren
        // below finds both ready and is the one that removes them.
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    }
    os::ReapChildren();
    EXPECT_FALSE(Exists(timedOut.pid));
    EXPECT_FALSE(Exists(stopped.pid));
}

TEST_F(Batch, AMissingFileReturnsAtOnce) {
    int calls = 0;
    os::RunOptions options;
    // The hook would count any call, so a count of 0 shows that no wait was begun.
    options.idle = [&] { return ++calls > 0; };
    os::RunResult result = os::RunBatch("missing.bat", options);
    EXPECT_EQ(result.status, os::WaitStatus::StartFailed);
    EXPECT_EQ(calls, 0);
}

}  // namespace
