/*
 * Starts the helper processes of the suite and ends them with the object that owns them. A
 * constructor that fails returns early and leaves its fields at their defaults, so callers ask
 * Started() or Port() before going on. Commands reach the shell through a pipe, and the update
 * server's port comes back through its output file.
 */
#include "acceptance/suite/AcceptanceHarness.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace acceptance {

namespace fs = std::filesystem;
using agenttest::WaitUntil;

namespace {

void EndProcess(pid_t pid) {
    // A pid of -1 means never started; kill() would take it as every process it may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // A successful waitpid has reaped the child, so its pid must not be signalled after this.
    if (WaitUntil([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, Ms(3000))) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

// ---- IsolatedShell ----

IsolatedShell::IsolatedShell(const std::string& folder, const std::vector<std::string>& env,
                             const std::string& output) {
    int fds[2];
    // Close-on-exec keeps the write end out of the started shell, which would otherwise never read
    // end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    m_in = fds[1];
    m_pid = agenttest::Spawn(agenttest::InNamespaces("while read -r line; do eval \"$line\"; done"), env, folder,
                             fds[0], output);
    ::close(fds[0]);
}

IsolatedShell::~IsolatedShell() {
    if (m_in >= 0) ::close(m_in);
    if (m_pid > 0) {
        // The namespace's end takes every process in it along.
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool IsolatedShell::Run(const std::string& line) {
    const std::string l = line + "\n";
    // True means only that the whole line is in the pipe; its effects show later.
    return m_in >= 0 && ::write(m_in, l.data(), l.size()) == static_cast<ssize_t>(l.size());
}

// ---- UpdateServerProcess ----

UpdateServerProcess::UpdateServerProcess(const std::string& folder) {
    // The release as it is published: the agent, the parser beside it and its pictures, with
    // the info file and its digests.
    const std::string release = "'" + std::string(MERVANE_RELEASE_SCRIPT) + "' '" + std::string(MERVANE_BIN_DIR) +
                                "' '" + folder + "/release' 1,179,0 >/dev/null";
    if (std::system(release.c_str()) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    const std::string out = folder + "/update-server.out";
    m_pid = agenttest::Spawn({Bin("mervane-update-server"), folder, "0", "0"}, env, "", -1, out);
    WaitUntil(
        [&] {
            const std::string text = ReadFile(out);
            const std::size_t at = text.find("http ");
            // "http 8080" gives 8080; with no digits yet atoi gives 0 and the wait goes on.
            if (at != std::string::npos) m_port = std::atoi(text.c_str() + at + 5);
            return m_port > 0;
        },
        Ms(10000));
}

UpdateServerProcess::~UpdateServerProcess() { EndProcess(m_pid); }

}  // namespace acceptance
