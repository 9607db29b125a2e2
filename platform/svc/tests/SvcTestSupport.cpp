/*
 * Gives tests a private install root and the means to wait for, end and reap the processes they
 * start. TempRoot makes the test process a subreaper, so detached services become its children
 * once their own parent is gone. Its destructor finds them through /proc and ends them before
 * removing the folder. Waiting polls a pidfd, which becomes readable when the process ends and
 * works for processes that are not children too.
 */
#include "platform/svc/tests/SvcTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace svctest {

namespace {

// Every child process still there, ended or not (adopted orphans included).
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc", std::filesystem::directory_options::skip_permission_denied)) {
        const std::string name = entry.path().filename().string();
        // Only folders with purely numeric names are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        // If the process vanishes after the listing, no line can be read and it is left out.
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) {
                if (std::stoi(line.substr(5)) == ::getpid()) children.push_back(std::stoi(name));
                break;
            }
        }
    }
    return children;
}

}  // namespace

TempRoot::TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mervane-svc-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    // Canonical, as the programs see it through /proc and getcwd (TMPDIR may hold a link).
    m_path = std::filesystem::canonical(made).string();
    ::chmod(m_path.c_str(), 0755);
    ::setenv("MERVANE_ROOT", m_path.c_str(), 1);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

TempRoot::~TempRoot() {
    // Ended first, so that no running service still writes into the folder being removed.
    for (const pid_t pid : Children()) KillAndReap(pid);
    std::error_code ignored;
    // The error_code form does not throw on a failed removal, which matters in a destructor.
    std::filesystem::remove_all(m_path, ignored);
}

bool AwaitExit(pid_t pid, int timeoutMs) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return errno == ESRCH;  // already gone and reaped
    pollfd p{pidfd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, timeoutMs) == 1;
    ::close(pidfd);
    // Fails harmlessly when the process is not a child; the result rests on the poll alone.
    if (ended) ::waitpid(pid, nullptr, WNOHANG);
    return ended;
}

int AwaitExitCode(pid_t pid, int timeoutMs) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const bool ended = ::poll(&p, 1, timeoutMs) == 1;
        ::close(pidfd);
        if (!ended) {
            KillAndReap(pid);
            return -1;
        }
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void KillAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    // Bounded to 5 s, so a process that cannot be ended does not hang the tests.
    AwaitExit(pid, 5000);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text, unsigned mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void CopyProgram(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
}

}  // namespace svctest
