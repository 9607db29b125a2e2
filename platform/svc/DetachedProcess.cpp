/*
 * Starts a program detached through two forks and tells the caller over a pipe how that went. The
 * starter gets the pipe's read end; the new process writes its pid there, then prepares its
 * descriptors, account, directory and signals and executes the program. The two readers must be
 * called in that order, pid first and then the exec result, because each consumes its record from
 * the same stream.
 */
#include "platform/svc/DetachedProcess.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace svc::detail {

namespace {

// The tag goes first because the readers choose by it what follows. _exit skips the exit handlers
// and buffered output copied from the starter.
[[noreturn]] void ReportAndExit(int fd, int error) {
    const char tag = 'E';
    (void)!::write(fd, &tag, 1);
    (void)!::write(fd, &error, sizeof error);
    ::_exit(127);
}

// Joins short reads until the size is reached. At end of file or on an error it returns false, and
// part of the data may already be filled in.
bool ReadExact(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The pointers lead into the given strings, which must stay alive and unchanged until the exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The program's side, after the second fork. Only system calls from here on.
[[noreturn]] void RunProgram(const DetachedStart& start, int report, char* const* argv, char* const* envp) {
    const char tag = 'P';
    const pid_t self = ::getpid();
    (void)!::write(report, &tag, 1);
    (void)!::write(report, &self, sizeof self);

    // With the pipe already on descriptor 3, dup2 would do nothing and leave close-on-exec set, so
    // the flag is cleared instead. From 5, say, it is copied to 3, and the range call marks 4 and
    // up, the old 5 included.
    if (start.keepReportPipe) {
        if (report == kReportFd)
            ::fcntl(kReportFd, F_SETFD, 0);
        else if (::dup2(report, kReportFd) < 0)
            ReportAndExit(report, errno);
        else
            report = kReportFd;
        ::close_range(kReportFd + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    } else {
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // the report pipe is close-on-exec already
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) ReportAndExit(report, errno);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);

    // Groups and gid change before the uid, since the process loses the right to change them once
    // it is no longer root.
    if (const UserAccount* account = start.account; account && account->uid != ::geteuid()) {
        if (::setgroups(account->groups.size(), account->groups.data()) != 0 || ::setgid(account->gid) != 0 ||
            ::setuid(account->uid) != 0)
            ReportAndExit(report, errno);
        // A drop that could be undone is no drop.
        if (account->uid != 0 && (::setuid(0) == 0 || ::geteuid() != account->uid || ::getegid() != account->gid))
            ReportAndExit(report, EPERM);
    }
    // Comes after the account change, so the folder is entered with the account's own rights.
    if (!start.directory.empty() && ::chdir(start.directory.c_str()) != 0) ReportAndExit(report, errno);
    // Blocked and ignored signals would carry over into the program through the exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
    ::execve(start.program.c_str(), argv, envp);
    // Reached only when execve failed; the 'E' record then follows the 'P' record.
    ReportAndExit(report, errno);
}

}  // namespace

std::optional<UserAccount> LookUpAccount(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    UserAccount account;
    account.uid = entry.pw_uid;
    account.gid = entry.pw_gid;
    account.name = entry.pw_name;
    account.home = entry.pw_dir && *entry.pw_dir ? entry.pw_dir : "/";
    account.shell = entry.pw_shell && *entry.pw_shell ? entry.pw_shell : "/bin/sh";
    int count = 64;
    account.groups.resize(static_cast<size_t>(count));
    // When the list is too small the call fails and stores the needed count: with 70 groups, 64
    // places fail and the second try has 70. A second failure leaves the list empty.
    if (::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count) < 0) {
        account.groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count) < 0) count = 0;
    }
    account.groups.resize(static_cast<size_t>(count));
    return account;
}

int StartDetached(const DetachedStart& start) {
    // Everything the program needs is built before fork; after it only system calls run.
    std::vector<std::string> arguments = start.arguments;
    std::vector<std::string> environment = start.environment;
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved because the closes may overwrite errno.
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = error;
        return -1;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t program = ::fork();
        // Here 'E' arrives without a 'P' before it, so ReadStartedPid returns 0 with this errno.
        if (program < 0) ReportAndExit(report[1], errno);
        if (program > 0) ::_exit(0);
        RunProgram(start, report[1], argv.data(), envp.data());
    }
    ::close(report[1]);
    // Reaps only the first child, which exits right after its fork, so the wait is short.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return report[0];
}

pid_t ReadStartedPid(int reportFd, int& error) {
    error = 0;
    char tag = 0;
    pid_t pid = 0;
    if (!ReadExact(reportFd, &tag, 1)) {
        error = EIO;
        return 0;
    }
    if (tag == 'P' && ReadExact(reportFd, &pid, sizeof pid)) return pid;
    // A foreign tag or a cut-off record becomes EIO, so a result of 0 always comes with an error
    // set by this function or reported by the child.
    if (tag != 'E' || !ReadExact(reportFd, &error, sizeof error)) error = EIO;
    return 0;
}

int ReadExecResult(int reportFd) {
    char tag = 0;
    // End of file means success: the exec closed the last write end.
    if (!ReadExact(reportFd, &tag, 1)) return 0;
    int error = EIO;
    if (tag != 'E' || !ReadExact(reportFd, &error, sizeof error)) return EIO;
    return error;
}

}  // namespace svc::detail
