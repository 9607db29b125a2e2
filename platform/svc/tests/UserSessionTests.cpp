/*
 * Checks how an active uid is read from a seat file's text, how the console user follows from
 * MERVANE_CONSOLE_USER, and how a program is started as that user. The launch tests share one
 * fixture helper, which goes from session id to user token, primary token, environment block and
 * process, and returns the code of the first step that failed. The launched programs are shell
 * scripts that write what they see into files under the temporary root, and the tests read those
 * files after the process has ended. The two privilege tests complement each other: one skips as
 * root, the other skips without it.
 */
#include "platform/svc/UserSession.h"
#include "platform/svc/tests/SvcTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <pwd.h>
#include <unistd.h>

using namespace svc;

namespace {

// A uid of 0 is a real answer and must stay distinct from nullopt, which a missing key, a missing
// number or trailing characters as in "10x" give. In the first case the line ACTIVE=c2 must not be
// mistaken for ACTIVE_UID=1000.
TEST(ActiveUidFromSeatFile, ReadsOnlyAWellFormedActiveUid) {
    struct Case {
        const char* text;
        std::optional<unsigned> uid;
    } const cases[] = {
        {"# This is private data.\nIS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=1000\nSESSIONS=c2\n", 1000u},
        {"ACTIVE_UID=0\n", 0u},
        {"IS_SEAT0=1\nCAN_GRAPHICAL=1\n", std::nullopt},
        {"ACTIVE_UID=\n", std::nullopt},
        {"ACTIVE_UID=10x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ActiveUidFromSeatFile(c.text), c.uid) << c.text;
}

class UserSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const passwd* self = ::getpwuid(::geteuid());
        ASSERT_NE(self, nullptr);
        // The record belongs to the C library and a later lookup may overwrite it, so the name is
        // copied.
        m_selfName = self->pw_name;
    }
    // The setting belongs to the whole process and would otherwise carry over into the next test.
    void TearDown() override { ::unsetenv("MERVANE_CONSOLE_USER"); }

    // Runs the launch sequence for the console user and returns the error code (0 started), with
    // the new process's id.
    DWORD Launch(const std::string& program, pid_t& pid) {
        // Cleared first, so a failed launch leaves 0 even when the caller passes in an old id.
        pid = 0;
        const DWORD session = WTSGetActiveConsoleSessionId();
        HANDLE user = nullptr;
        HANDLE primary = nullptr;
        LPVOID environment = nullptr;
        DWORD error = NO_ERROR;
        STARTUPINFO startup;
        startup.cb = sizeof startup;
        startup.lpDesktop = "winsta0\\default";
        PROCESS_INFORMATION info;
        // Nothing has been acquired at this point, so this failure can return without the cleanup
        // below.
        if (!WTSQueryUserToken(session, &user)) return GetLastError();
        // Each step needs the result of the one before, so the chain stops at the first failure.
        // Its code is stored at once, before the cleanup calls can change the last error.
        if (!DuplicateTokenEx(user, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &primary))
            error = GetLastError();
        else if (!CreateEnvironmentBlock(&environment, primary, TRUE))
            error = GetLastError();
        else if (!CreateProcessAsUser(primary, program.c_str(), nullptr, nullptr, nullptr, FALSE,
                                      CREATE_UNICODE_ENVIRONMENT, environment, nullptr, &startup, &info))
            error = GetLastError();
        else
            pid = static_cast<pid_t>(info.dwProcessId);
        // Waits up to 10 seconds for the program to end, because the tests read its output file as
        // soon as this helper returns.
        if (info.hProcess) {
            EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        if (environment) DestroyEnvironmentBlock(environment);
        if (primary) CloseHandle(primary);
        CloseHandle(user);
        return error;
    }

    svctest::TempRoot m_root;
    std::string m_selfName;
};

TEST_F(UserSessionTest, ConsoleUserComesFromTheSetting) {
    ::setenv("MERVANE_CONSOLE_USER", m_selfName.c_str(), 1);
    // The session id is compared with the uid itself: for a user with uid 1000 the expected
    // session is 1000.
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), ::geteuid());
    ::setenv("MERVANE_CONSOLE_USER", std::to_string(::geteuid()).c_str(), 1);
    // The setting may also hold the uid in decimal digits, with the same result as the name.
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), ::geteuid());
    ::setenv("MERVANE_CONSOLE_USER", "no-such-user-here", 1);
    // A name without an account gives no session; it does not fall back to the user running the
    // test.
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), INVALID_SESSION_ID);
    ::setenv("MERVANE_CONSOLE_USER", "", 1);
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), INVALID_SESSION_ID);
}

// The program runs without arguments, in the caller's folder, with the user's environment on
// top of the caller's, and without the caller's descriptors; a missing ".exe" file is found
// without the suffix.
TEST_F(UserSessionTest, LaunchRunsTheProgramWithTheUsersEnvironment) {
    ::setenv("MERVANE_CONSOLE_USER", m_selfName.c_str(), 1);
    ::setenv("SVC_TEST_INHERITED", "kept", 1);
    // The script reports its argument count, folder and two variables, then looks in /proc for its
    // own descriptor 37. The braces gather all of it into one output file under MERVANE_ROOT.
    svctest::WriteFile(
        m_root / "probe",
        "#!/bin/sh\n"
        "{ echo \"args=$#\"; echo \"cwd=$(pwd)\"; echo \"user=$USER\"; echo \"inherited=$SVC_TEST_INHERITED\";\n"
        "  [ -e /proc/$$/fd/37 ] && echo leaked=yes || echo leaked=no; } > \"$MERVANE_ROOT/probe.out\"\n",
        0755);
    // The launch passes no folder of its own, so the program should start in the one set here,
    // which the cwd line is compared with.
    ASSERT_EQ(::chdir(m_root.Path().c_str()), 0);
    // A descriptor the caller holds open without close-on-exec must not reach the program.
    ASSERT_EQ(::dup2(STDERR_FILENO, 37), 37);
    pid_t pid = 0;
    // Only "probe" was written, so asking for "probe.exe" succeeds only through the lookup without
    // the suffix.
    ASSERT_EQ(Launch(m_root / "probe.exe", pid), NO_ERROR);
    ASSERT_NE(pid, 0);
    const std::string out = svctest::ReadFile(m_root / "probe.out");
    EXPECT_NE(out.find("args=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cwd=" + m_root.Path() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("user=" + m_selfName + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("inherited=kept\n"), std::string::npos) << out;
    EXPECT_NE(out.find("leaked=no\n"), std::string::npos) << out;
    ::close(37);
    ::unsetenv("SVC_TEST_INHERITED");
}

TEST_F(UserSessionTest, LaunchFailuresHaveTheirCodes) {
    ::setenv("MERVANE_CONSOLE_USER", m_selfName.c_str(), 1);
    pid_t pid = 0;
    // Neither "Update.exe" nor "Update" was written to the root, so the lookup without the suffix
    // fails too.
    EXPECT_EQ(Launch(m_root / "Update.exe", pid), ERROR_FILE_NOT_FOUND);
    // The file has its execute bits but neither a "#!" line nor a binary header, so it is found
    // and permitted, yet the system cannot run it.
    svctest::WriteFile(m_root / "not-a-program", "just text\n", 0755);
    EXPECT_EQ(Launch(m_root / "not-a-program", pid), ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(pid, 0);
}

// Without the privilege (not root) another user's token is refused, and enabling the privilege
// "succeeds" with ERROR_NOT_ALL_ASSIGNED.
TEST_F(UserSessionTest, WithoutThePrivilegeOnlyTheOwnUserIsGiven) {
    if (::geteuid() == 0) GTEST_SKIP() << "root holds the privilege";
    HANDLE process = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &process));
    TOKEN_PRIVILEGES wanted;
    wanted.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValue(nullptr, SE_TCB_NAME, &wanted.Privileges[0].Luid));
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // The call returns TRUE even though nothing was enabled; only the last error, read straight
    // after it, tells the difference.
    EXPECT_TRUE(AdjustTokenPrivileges(process, FALSE, &wanted, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    HANDLE token = nullptr;
    // Session 0 stands for uid 0, which is surely another user here because the test skips as
    // root.
    EXPECT_FALSE(WTSQueryUserToken(0, &token));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    CloseHandle(process);
}

// With the privilege, the program runs as the console user, with that user's groups, and cannot
// become root again.
TEST_F(UserSessionTest, WithThePrivilegeTheProgramRunsAsTheConsoleUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ::setenv("MERVANE_CONSOLE_USER", "nobody", 1);

    HANDLE process = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &process));
    TOKEN_PRIVILEGES wanted;
    TOKEN_PRIVILEGES previous;
    DWORD length = 0;
    wanted.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValue(nullptr, SE_TCB_NAME, &wanted.Privileges[0].Luid));
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // The state before the change is kept in previous, so the privilege can be put back after the
    // launch.
    ASSERT_TRUE(AdjustTokenPrivileges(process, FALSE, &wanted, sizeof previous, &previous, &length));
    // TRUE alone does not prove that the privilege was granted; the last error must be NO_ERROR as
    // well.
    EXPECT_EQ(GetLastError(), NO_ERROR);

    svctest::WriteFile(m_root / "probe",
                       "#!/bin/sh\n"
                       "grep -E '^(Uid|Gid|Groups):' /proc/$$/status > \"$MERVANE_ROOT/out/ids\"\n",
                       0755);
    ASSERT_EQ(::mkdir((m_root / "out").c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, for example from 0777 to 0755 with umask 022, and the
    // script running as nobody could then not write its file here. chmod sets the bits exactly.
    ASSERT_EQ(::chmod((m_root / "out").c_str(), 0777), 0);
    pid_t pid = 0;
    ASSERT_EQ(Launch(m_root / "probe", pid), NO_ERROR);
    AdjustTokenPrivileges(process, FALSE, &previous, 0, nullptr, nullptr);
    CloseHandle(process);

    const std::string uid = std::to_string(nobody->pw_uid);
    const std::string gid = std::to_string(nobody->pw_gid);
    const std::string ids = svctest::ReadFile(m_root / "out/ids");
    // The four numbers are the real, effective, saved and file system uid. All must be nobody's: a
    // saved uid of 0 would let the program become root again.
    EXPECT_NE(ids.find("Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\n"), std::string::npos) << ids;
    EXPECT_NE(ids.find("Gid:\t" + gid + "\t" + gid + "\t" + gid + "\t" + gid + "\n"), std::string::npos) << ids;
    // A list that starts with group 0 would mean that root's supplementary groups were carried
    // over.
    EXPECT_EQ(ids.find("Groups:\t0"), std::string::npos) << ids;
}

}  // namespace
