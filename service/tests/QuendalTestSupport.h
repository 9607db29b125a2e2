#pragma once

// Running the real Quendal program in a temporary install root: as a console command with its
// output captured, or in a pseudo-terminal for the debug mode; and watching the launches that
// the stand-in programs record.

#include "platform/svc/tests/SvcTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/types.h>

namespace quendaltest {

struct Result {
    int exitCode = -1;  // -1 when it did not end in time (it is then killed)
    std::string out;
    std::string err;
};

// Runs the program with stdin on /dev/null and waits for its end.
Result Run(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 60000);

// The program in a pseudo-terminal: what it writes (with the terminal's CR removed) and the
// keys it is sent. The destructor ends and reaps it when it still runs.
class PtySession {
public:
    PtySession(const std::string& program, const std::vector<std::string>& args);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Reads until the output holds text; false when it did not come within the time.
    bool ReadUntil(const std::string& text, int timeoutMs);
    void Type(char key);
    // Waits until the program has switched the terminal's echo off (it reads a key then); false
    // when that did not happen within the time. A key typed before would be echoed.
    bool WaitForEchoOff(int timeoutMs);
    // Waits for the end; the exit code, or -1 when it did not end in time.
    int Wait(int timeoutMs);
    const std::string& Output() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_master = -1;
    std::string m_output;
};

struct Launch {
    std::string name;
    pid_t pid = 0;
    unsigned uid = 0;
    int args = -1;
    std::string cwd;
    std::string user;
};

// The starts the stand-ins recorded in <root>/launches.txt, of the given name.
std::vector<Launch> Launches(const std::string& root, const std::string& name = "Update");
// Waits until at least count starts of that name are recorded; false when they did not come.
bool AwaitLaunches(const std::string& root, size_t count, int timeoutMs, const std::string& name = "Update");

// A fresh root holding copies of Quendal and of the stand-in updater, with the console user set
// to the user running the tests.
class QuendalTest : public ::testing::Test {
protected:
    QuendalTest();

    Result Quendal(const std::string& command) { return quendaltest::Run(m_program, {command}); }
    std::string Path(const std::string& name) const { return m_root / name; }

    svctest::TempRoot m_root;
    std::string m_program;
    std::string m_user;
};

}  // namespace quendaltest
