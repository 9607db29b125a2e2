#include "platform/system/Process.h"

#include "platform/system/Paths.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long long kMaxPollMs = 1000000;  // one poll of a long wait; the loop goes on after it
constexpr auto kEndReapTimeout =
    std::chrono::milliseconds(2000);  // a killed program is gone at once, bar a stuck kernel call

// Children started here and not yet reaped. A pid is only waited for under this lock, so no
// two threads reap the same child.
class ChildTable {
public:
    void Add(pid_t pid) {
        std::lock_guard guard(m_lock);
        m_pids.insert(pid);
    }
    void ReapEnded() {
        std::lock_guard guard(m_lock);
        for (auto it = m_pids.begin(); it != m_pids.end();) {
            pid_t got = waitpid(*it, nullptr, WNOHANG);
            if (got == *it || (got < 0 && errno == ECHILD)) {
                it = m_pids.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Reaps `pid` when it is a remembered child that has ended; true when it was one.
    bool Reap(pid_t pid) {
        std::lock_guard guard(m_lock);
        auto it = m_pids.find(pid);
        if (it == m_pids.end()) {
            return false;
        }
        pid_t got = waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD)) {
            m_pids.erase(it);
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::set<pid_t> m_pids;
};

ChildTable& Children() {
    static ChildTable* table = new ChildTable;  // never destroyed: children may outlive statics
    return *table;
}

bool ParsePid(const char* name, pid_t& pid) {
    if (*name == '\0') {
        return false;
    }
    long value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + (*p - '0');
        if (value > 0x7FFFFFFF) {
            return false;
        }
    }
    pid = static_cast<pid_t>(value);
    return true;
}

// The process state letter from /proc/<pid>/stat ("R", "S", "Z" ...); 0 when unreadable.
char ProcessState(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buffer[512];
    ssize_t got = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (got <= 0) {
        return 0;
    }
    buffer[got] = '\0';
    // The command name in parentheses may itself hold ") ": the state follows the last ")".
    const char* close = strrchr(buffer, ')');
    return (close != nullptr && close[1] == ' ') ? close[2] : 0;
}

bool IsGone(pid_t pid) {
    char state = ProcessState(pid);
    return state == 0 || state == 'Z' || state == 'X' || state == 'x';
}

// The full path of the process's executable, "" when it cannot be read (another user's).
std::string ExecutablePath(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
    char target[4096];
    ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0) {
        return "";
    }
    std::string_view exe(target, static_cast<size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";  // the file was replaced while it ran
    if (exe.size() > kDeleted.size() && exe.substr(exe.size() - kDeleted.size()) == kDeleted) {
        exe.remove_suffix(kDeleted.size());
    }
    return std::string(exe);
}

// The real user id of the process, from /proc/<pid>/status; nullopt when it cannot be read.
std::optional<uid_t> RealUserOf(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    buffer[got] = '\0';
    const char* line = strstr(buffer, "\nUid:");
    if (line == nullptr) {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long uid = strtoul(line + 5, &end, 10);
    if (end == line + 5) {
        return std::nullopt;
    }
    return static_cast<uid_t>(uid);
}

std::string ExecutableName(pid_t pid) {
    std::string exe = ExecutablePath(pid);
    if (exe.empty()) {
        return "unknown";
    }
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool SendKill(pid_t pid, int pidfd) {
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0) {
        return syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
    }
#endif
    return kill(pid, SIGKILL) == 0;
}

// Waits until the process has ended (a zombie counts as ended) or the deadline passes.
bool WaitGone(pid_t pid, int pidfd, Clock::time_point deadline) {
    for (;;) {
        if (IsGone(pid)) {
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kMaxPollMs)));
        } else {
            usleep(2000);  // no pidfd on this kernel: look again shortly
        }
    }
}

unsigned WinExecCode(int error) {
    switch (error) {
    case 0: return 33;
    case ENOENT:
    case ENOTDIR: return 2;
    case EACCES:
    case EPERM: return 5;
    case ENOEXEC: return 11;
    default: return 0;
    }
}

// posix_spawn with the hidden, detached set-up; returns 0 or the errno of the failure.
int Spawn(const std::string& program, const std::vector<std::string>& argv, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    int error = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// A wait that gave up: the child is left to the child table, or, with endOnGiveUp, it and its
// process group (it leads one: it was started in a session of its own) are killed and reaped.
void GiveUp(pid_t pid, int pidfd, const RunOptions& options, RunResult& result) {
    if (!options.endOnGiveUp) {
        Children().Add(pid);
        return;
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // in case it left its group
    result.ended = true;
    if (WaitGone(pid, pidfd, Clock::now() + kEndReapTimeout) && ::waitpid(pid, nullptr, WNOHANG) == pid) return;
    Children().Add(pid);  // not gone yet (stuck in the kernel): reaped once it is
}

// Waits for a child started by RunProgram: reaps it when it ends, hands it to the child table
// when the wait gives up.
RunResult WaitChild(pid_t pid, const RunOptions& options) {
    RunResult result;
    result.pid = pid;
    const auto deadline = Clock::now() + options.timeout;
    int pidfd = OpenPidFd(pid);
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            result.status = WaitStatus::Exited;
            result.exitCode = ExitCodeOf(status);
            break;
        }
        if (got < 0 && errno != EINTR) {
            result.status = WaitStatus::Exited;  // reaped elsewhere; its code is lost
            break;
        }
        if (options.idle && !options.idle()) {
            result.status = WaitStatus::Stopped;
            GiveUp(pid, pidfd, options, result);
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.status = WaitStatus::TimedOut;
            GiveUp(pid, pidfd, options, result);
            break;
        }
        // With a hook, wake often enough to keep the caller's windows responsive.
        int slice = static_cast<int>(std::min<long long>(left.count(), options.idle ? 10 : kMaxPollMs));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, slice);
        } else {
            usleep(static_cast<useconds_t>(std::min(slice, 2)) * 1000);
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    return result;
}

}  // namespace

void ReapChildren() { Children().ReapEnded(); }

namespace {

// Calls `visit(pid, name)` for every live process whose name matches `moduleName` (every live
// process when it is empty) until `visit` returns false; false when /proc cannot be read.
// The name is read before the state, since most processes fail the name test.
template <typename Visit>
bool ScanProcesses(std::string_view moduleName, Visit visit) {
    ReapChildren();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return false;
    }
    while (dirent* entry = readdir(proc)) {
        pid_t pid = 0;
        if (!ParsePid(entry->d_name, pid)) {
            continue;
        }
        std::string name = ExecutableName(pid);
        if ((!moduleName.empty() && !ModuleNameMatches(moduleName, name)) || IsGone(pid)) {
            continue;
        }
        if (!visit(pid, std::move(name))) {
            break;
        }
    }
    closedir(proc);
    return true;
}

}  // namespace

std::optional<std::vector<ProcessEntry>> ListProcesses() {
    std::vector<ProcessEntry> entries;
    bool listed = ScanProcesses({}, [&entries](pid_t pid, std::string name) {
        entries.push_back({pid, std::move(name)});
        return true;
    });
    if (!listed) {
        return std::nullopt;
    }
    return entries;
}

bool IsProcessRunning(std::string_view moduleName) {
    if (moduleName.empty()) {
        return false;
    }
    bool found = false;
    ScanProcesses(moduleName, [&found](pid_t, std::string) {
        found = true;
        return false;
    });
    return found;
}

namespace {

// The file name and the canonical folder of the program file that a Windows program path
// names; false when it names none.
bool SplitProgramPath(std::string_view programPath, std::string& name, std::filesystem::path& folder) {
    const std::filesystem::path program(MapPath(programPath));
    name = program.filename().string();
    if (name.empty()) {
        return false;
    }
    std::error_code error;
    folder = std::filesystem::weakly_canonical(program.parent_path(), error);
    return !error;
}

bool RunsFrom(pid_t pid, const std::filesystem::path& folder) {
    return std::filesystem::path(ExecutablePath(pid)).parent_path() == folder;
}

bool IsOwnUsers(pid_t pid) {
    const std::optional<uid_t> user = RealUserOf(pid);
    return user && *user == getuid();
}

// EndProcesses and EndProgram: the processes of that name and of the caller's user, and, when
// a folder is given, only those whose executable lies in it.
EndResult EndMatching(std::string_view moduleName, const std::filesystem::path* folder,
                      std::chrono::milliseconds timeout) {
    EndResult result;
    std::vector<pid_t> matches;
    auto wanted = [&](pid_t pid) { return IsOwnUsers(pid) && (folder == nullptr || RunsFrom(pid, *folder)); };
    result.listed = ScanProcesses(moduleName, [&](pid_t pid, std::string) {
        if (wanted(pid)) {
            matches.push_back(pid);
        }
        return true;
    });
    const auto deadline = Clock::now() + timeout;
    const pid_t self = getpid();
    for (pid_t pid : matches) {
        if (pid == self) {
            continue;
        }
        ++result.found;
        int pidfd = OpenPidFd(pid);
        // The pid may have been taken by another program since the list was read; the pidfd
        // now pins whichever process holds it, so look at it once more.
        if (IsGone(pid) || !ModuleNameMatches(moduleName, ExecutableName(pid)) || !wanted(pid)) {
            ++result.ended;
        } else if (!SendKill(pid, pidfd)) {
            ++result.refused;
        } else if (WaitGone(pid, pidfd, deadline)) {
            ++result.ended;
        } else {
            ++result.timedOut;
        }
        Children().Reap(pid);
        if (pidfd >= 0) {
            close(pidfd);
        }
    }
    return result;
}

}  // namespace

bool IsProgramRunning(std::string_view programPath) {
    std::string name;
    std::filesystem::path folder;
    if (!SplitProgramPath(programPath, name, folder)) {
        return false;
    }
    bool found = false;
    ScanProcesses(name, [&](pid_t pid, std::string) {
        found = RunsFrom(pid, folder);
        return !found;
    });
    return found;
}

EndResult EndProcesses(std::string_view moduleName, std::chrono::milliseconds timeout) {
    if (moduleName.empty()) {
        EndResult result;
        result.listed = true;
        return result;
    }
    return EndMatching(moduleName, nullptr, timeout);
}

EndResult EndProgram(std::string_view programPath, std::chrono::milliseconds timeout) {
    std::string name;
    std::filesystem::path folder;
    if (!SplitProgramPath(programPath, name, folder)) {
        EndResult result;
        result.listed = true;
        return result;
    }
    return EndMatching(name, &folder, timeout);
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < line.size() && isBlank(line[i])) {
        ++i;
    }
    if (i == line.size()) {
        return args;
    }
    // The program: no backslash rules, a quote only delimits.
    std::string program;
    if (line[i] == '"') {
        size_t close = line.find('"', i + 1);
        program = std::string(line.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !isBlank(line[i])) {
            program += line[i++];
        }
    }
    args.push_back(std::move(program));

    for (;;) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            if (line[i] == '\\') {
                size_t count = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += line[i++];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

StartResult StartHidden(const std::vector<std::string>& argv) {
    ReapChildren();
    StartResult result;
    if (argv.empty()) {
        result.code = 2;
        return result;
    }
    std::optional<std::string> program = ResolveProgram(argv[0]);
    if (!program) {
        result.code = 2;
        return result;
    }
    pid_t pid = -1;
    int error = Spawn(*program, argv, pid);
    result.code = WinExecCode(error);
    if (error == 0) {
        result.pid = pid;
        Children().Add(pid);
    }
    return result;
}

StartResult StartHidden(std::string_view commandLine) { return StartHidden(SplitCommandLine(commandLine)); }

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    ReapChildren();
    RunResult result;
    std::optional<std::string> program = argv.empty() ? std::nullopt : ResolveProgram(argv[0]);
    if (!program) {
        result.exitCode = 127;
        return result;
    }
    pid_t pid = -1;
    if (Spawn(*program, argv, pid) != 0) {
        result.exitCode = 126;
        return result;
    }
    return WaitChild(pid, options);
}

RunResult RunBatch(std::string_view path, const RunOptions& options) {
    ReapChildren();
    RunResult result;
    std::string file = MapPath(path);
    struct stat info {};
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.exitCode = 127;
        return result;
    }
    pid_t pid = -1;
    if (Spawn("/bin/sh", {"sh", file}, pid) != 0) {
        result.exitCode = 126;
        return result;
    }
    return WaitChild(pid, options);
}

}  // namespace os
