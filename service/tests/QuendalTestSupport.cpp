#include "service/tests/QuendalTestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace quendaltest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as waiting forever: 300 ms past the deadline
// gives 0, so poll only looks at what is ready.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The pointers borrow from program and args, so both must outlive the array; execv needs the
// closing null.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int out[2];
    int err[2];
    // Close-on-exec keeps the original pipe ends out of the started program; the copies dup2 makes
    // on 0, 1 and 2 lack the flag and survive. A failure here returns exitCode -1.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    std::vector<char*> argv = Argv(program, args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Result result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    // Both pipes are drained together, since a program blocked on a full stderr pipe would never
    // finish its stdout. The loop ends when both reach end of file or the time is up.
    while (open > 0 && ::poll(fds, 2, RemainingMs(deadline)) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, and the cleanup below then does not close this
                // one twice.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    // If the output took 59 s of 60, the exit gets the last one.
    result.exitCode = svctest::AwaitExitCode(pid, RemainingMs(deadline));
    return result;
}

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv = Argv(program, args);
    m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
    if (m_pid == 0) {
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // Programs started later from this process must not inherit the master, or the terminal would
    // outlive the session.
    if (m_master >= 0) ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession() {
    if (m_pid > 0) svctest::KillAndReap(m_pid);
    if (m_master >= 0) ::close(m_master);
}

// Searches everything gathered so far, so text split over two reads is found and text already read
// succeeds at once. A read may also take in output beyond the text.
bool PtySession::ReadUntil(const std::string& text, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_output.find(text) == std::string::npos) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0) return false;  // EIO: the program has ended and the terminal is gone
        // The terminal turns "\n" into "\r\n"; dropping the CR lets tests compare with plain "\n".
        for (ssize_t i = 0; i < got; ++i)
            if (buffer[i] != '\r') m_output += buffer[i];
    }
    return true;
}

void PtySession::Type(char key) { ASSERT_EQ(::write(m_master, &key, 1), 1); }

bool PtySession::WaitForEchoOff(int timeoutMs) {
    // The terminal's modes are no event one can wait on; look at them every millisecond.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        termios modes{};
        if (::tcgetattr(m_master, &modes) == 0 && (modes.c_lflag & ECHO) == 0) {
            return true;
        }
        // Tested after the modes, so even a timeout of 0 looks once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int PtySession::Wait(int timeoutMs) {
    const int code = svctest::AwaitExitCode(m_pid, timeoutMs);
    // Forgotten whatever the result, so the destructor cannot signal a pid that may since belong
    // to another process.
    m_pid = -1;
    return code;
}

std::vector<Launch> Launches(const std::string& root, const std::string& name) {
    std::vector<Launch> launches;
    std::stringstream lines(svctest::ReadFile(root + "/launches.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream words(line);
        Launch launch;
        words >> launch.name;
        if (launch.name != name) continue;
        std::string word;
        while (words >> word) {
            // "pid=41" splits into key "pid" and value "41"; unknown keys are skipped. Words end
            // at whitespace, so values must hold none.
            const auto equals = word.find('=');
            const std::string key = word.substr(0, equals);
            const std::string value = word.substr(equals + 1);
            if (key == "pid")
                launch.pid = std::stoi(value);
            else if (key == "uid")
                launch.uid = static_cast<unsigned>(std::stoul(value));
            else if (key == "args")
                launch.args = std::stoi(value);
            else if (key == "cwd")
                launch.cwd = value;
            else if (key == "user")
                launch.user = value;
        }
        launches.push_back(launch);
    }
    return launches;
}

bool AwaitLaunches(const std::string& root, size_t count, int timeoutMs, const std::string& name) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Watching starts before the first count, so a line appended between a count and the poll
    // still leaves an event that wakes it. The folder is watched because launches.txt may not
    // exist yet.
    if (watch < 0 || ::inotify_add_watch(watch, root.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE) < 0) return false;
    bool arrived = false;
    for (;;) {
        if (Launches(root, name).size() >= count) {
            arrived = true;
            break;
        }
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0) break;
        char events[4096];
        // Empties the queue so the next poll sleeps until something new happens; the non-blocking
        // descriptor ends the loop once nothing is left.
        while (::read(watch, events, sizeof events) > 0) {
        }
    }
    ::close(watch);
    return arrived;
}

QuendalTest::QuendalTest() {
    m_program = m_root / "Quendal";
    svctest::CopyProgram(QUENDAL_PROGRAM, m_program);
    svctest::CopyProgram(STAND_IN_PROGRAM, m_root / "Update");
    const passwd* self = ::getpwuid(::geteuid());
    // A uid without a passwd entry is used as its number, such as "1234".
    m_user = self ? self->pw_name : std::to_string(::geteuid());
    ::setenv("MERVANE_CONSOLE_USER", m_user.c_str(), 1);
}

}  // namespace quendaltest
