#include "agent/main/tests/AgentHarness.h"

#include "platform/system/Registry.h"
#include "platform/text/Text.h"
#include "shared/settings/StartSwitch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace agenttest {

namespace fs = std::filesystem;

// The agent's settings and logs are in code page 949 while the tests' texts are UTF-8, so they are
// converted here on the way in and out.
std::string Utf8(const std::string& cp949) { return text::Cp949ToUtf8(cp949); }
std::string Cp949(const std::string& utf8) { return text::Utf8ToCp949(utf8); }

namespace {

// A file of the build in the install folder: a hard link where the file system allows it
// (the running program's path is then the link's), else a copy.
void InstallFile(const std::string& from, const std::string& to) {
    std::error_code error;
    // A hard link cannot replace an existing file, so the old one goes first; that there was none
    // is no error.
    fs::remove(to, error);
    fs::create_hard_link(from, to, error);
    // Linking fails across file systems, among other cases. The copy has no error code to fill, so
    // a failure here throws and stops the set-up.
    if (error) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Fills the pattern's three numbers with the local year, month and day. It is worked out anew at
// each call, so a test running past midnight looks for the new day's log.
std::string Today(const char* pattern) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(name, sizeof name, pattern, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return name;
}

}  // namespace

// ---- InstallRoot ----

InstallRoot::InstallRoot(const std::string& prefix) : m_folder(prefix) {
    m_path = m_folder.Path();
    ::setenv("MERVANE_ROOT", m_path.c_str(), 1);
    // Chosen once for the install, so every agent started on this folder is given the same receipt
    // port.
    m_receiptPort = FreeReceiptPort();
    fs::create_directories(File("registry"));
    // The agent and what it loads from its own folder, as a release brings them: the parser
    // beside it, its pictures in res/.
    InstallFile(AGENT_PROGRAM, File("Brellix"));
    InstallFile(PARSER_LIBRARY, File("libTrevolin.so"));
    fs::create_directory(File("res"));
    for (const auto& entry : fs::directory_iterator(AGENT_RES_FOLDER))
        InstallFile(entry.path().string(), File("res/" + entry.path().filename().string()));
    InstallFile(ADB_PROGRAM, File("adb"));
    InstallFile(WEMBO_PROGRAM, File("wembo"));
    // Each batch file only leaves a trace: running release.bat appends a line to release.bat.ran
    // in the current folder, by which a test can tell that it ran and how often.
    for (const char* name : {"initializationa.bat", "release.bat", "reconnect.bat"})
        WriteBatch(name, std::string("echo run >> ") + name + ".ran\n");
}

InstallRoot::~InstallRoot() = default;

// Writes all three ini files anew, so a second call replaces the earlier settings entirely. A key
// named in `omit` gets no line at all, which is a different case for the agent than a key with an
// empty value.
void InstallRoot::WriteSettings(const Settings& s) {
    auto entry = [&s](const std::string& key, const std::string& value) {
        return s.omit.count(key) ? std::string() : key + "=" + value + "\r\n";
    };
    // [Update] PORT shares its key with [Agent] PORT, so `omit` does not reach the section.
    const std::string update = s.updateUrl.empty()
                                   ? std::string()
                                   : "[Update]\r\nURL=" + s.updateUrl + "\r\nPORT=" + s.updatePort +
                                         "\r\nFOLDER=" + s.updateFolder + "\r\nREVISION=" + s.updateRevision + "\r\n";
    // The [Update] section is there only when an update URL is set.
    Write("server.ini",
          Cp949("[Agent]\r\n" + entry("IP", s.ip) + entry("PORT", s.port) + entry("HTTPS", s.https) + update));
    Write("data.ini", Cp949("[Agent]\r\n" + entry("AUTOSAVE", s.autosave) + entry("CALLCENTER", s.callcenter) +
                            entry("PARTNERS", s.partners) + entry("REMOTE", s.remote)));
    // port.ini's print port has the same key as server.ini's; "PRINTPORT" omits it.
    Write("port.ini", Cp949("[SETUP]\r\n" + entry("TYPE", s.posType) +
                            (s.omit.count("PRINTPORT") ? "" : "PORT=" + s.printPort + "\r\n")));
}

// Compares file names without their extension: id 130 removes 130.bmp or 130.png, but not
// 1300.bmp. Ids with no picture are passed over.
void InstallRoot::RemoveBitmaps(const std::vector<unsigned>& ids) {
    for (const auto& entry : fs::directory_iterator(File("res"))) {
        const std::string stem = entry.path().stem().string();
        for (unsigned id : ids)
            if (stem == std::to_string(id)) fs::remove(entry.path());
    }
}

void InstallRoot::WriteBatch(const std::string& name, const std::string& body) { Write(name, body); }

std::optional<std::uint32_t> InstallRoot::ReadReg(const std::wstring& name) const {
    ::setenv("MERVANE_ROOT", m_path.c_str(), 1);
    // The root variable is set again just before this, because an InstallRoot built in the
    // meantime has pointed it at its own folder. Open creates nothing, so a missing key is
    // reported as no value.
    auto key = os::RegistryKey::Open(os::RootKey::LocalMachine, L"SOFTWARE\\Brellix");
    if (!key) return std::nullopt;
    return key->QueryDword(name);
}

void InstallRoot::WriteReg(const std::wstring& name, std::uint32_t value) const {
    ::setenv("MERVANE_ROOT", m_path.c_str(), 1);
    // Creates the key when it is missing, so a test can prepare the registry before the agent's
    // first start. A failure throws rather than letting the test go on with other values.
    auto key = os::RegistryKey::Create(os::RootKey::LocalMachine, L"SOFTWARE\\Brellix");
    if (!key || !key->SetDword(name, value)) throw std::runtime_error("cannot write the registry");
}

bool InstallRoot::Has(const std::string& name) const {
    // With an error code, a path that cannot be checked counts as absent instead of throwing.
    std::error_code error;
    return fs::exists(File(name), error);
}

std::string InstallRoot::Read(const std::string& name) const { return ReadFile(File(name)); }

void InstallRoot::Write(const std::string& name, const std::string& data) const { WriteFile(File(name), data); }

std::string InstallRoot::MainLog() const { return Utf8(Read(Today("Log_Brellix_%04d%02d%02d.txt"))); }

std::string InstallRoot::RawLog() const { return Utf8(Read(Today("RawDataLog_Brellix_%04d%02d%02d.txt"))); }

std::vector<std::string> InstallRoot::MainLogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(MainLog());
    for (std::string line; std::getline(in, line);) {
        // getline takes off the newline but leaves the '\r' of a CRLF line end, which would spoil
        // comparisons of whole lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Searches the whole log of the day at each poll, so a text logged before the call satisfies it at
// once. To wait for a further occurrence, compare CountLog instead.
bool InstallRoot::WaitForLog(const std::string& text, Ms limit) const {
    return WaitUntil([&] { return MainLog().find(text) != std::string::npos; }, limit);
}

// Counts lines, not occurrences: a line that holds the text twice adds 1.
int InstallRoot::CountLog(const std::string& text) const {
    int count = 0;
    for (const std::string& line : MainLogLines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

std::vector<std::string> InstallRoot::Commands(const std::string& standIn) const {
    std::vector<std::string> lines;
    std::istringstream in(Read(standIn + "_commands.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<pid_t> InstallRoot::StandInPids(const std::string& name) const {
    std::vector<pid_t> pids;
    const fs::path program = fs::path(File(name));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", ignored);
        // The link cannot be read for a process that has just ended or that belongs to another
        // user; such a process is skipped.
        if (ignored || exe != program) continue;
        // A zombie is gone already.
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        // In "123 (adb) Z ..." the state stands two characters after the last ')'.
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
        pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

// A full path, as Spawn uses posix_spawn, which does not search PATH.
constexpr const char* kUnshare = "/usr/bin/unshare";

// The user namespace, with the caller mapped to root, is what lets an ordinary user create the pid
// namespace. --fork makes the shell its first process, --mount-proc gives it a /proc of its own,
// and --kill-child ends the shell when unshare dies; with the shell gone, the kernel kills
// everything left in the namespace.
std::vector<std::string> InNamespaces(const std::string& script) {
    return {kUnshare,       "--user",       "--map-root-user", "--pid", "--fork",
            "--mount-proc", "--kill-child", "/bin/sh",         "-c",    script};
}

// Starts args[0] with exactly the environment given, inheriting none of the caller's. Returns the
// pid, which the caller must reap, or -1. The vectors are taken by value because posix_spawn wants
// pointers to writable characters, which stay valid until the call returns.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& folder, int stdinFd,
            const std::string& output) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in the order they are added, so a relative output path is opened inside
    // this folder.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Without a descriptor of its own the child reads an immediate end of file, so it cannot take
    // input from the test's terminal.
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier runs. Standard error is made a copy of descriptor 1
    // after that is opened, so both share one file; with no output path both are inherited.
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// ---- AgentProcess ----

namespace {

std::vector<std::string> Isolate(std::vector<std::string> command) {
    // A shell is the namespace's first process: it reaps what the agent leaves, and the agent
    // itself keeps the ordinary signal handling of a process that is not the namespace's init.
    std::vector<std::string> args = InNamespaces("\"$0\" \"$@\" & wait $!");
    // After `sh -c script` the first argument becomes $0 and the others $@, so the command passes
    // through without any quoting. The shell ends with the status `wait` reports, and unshare
    // hands that on.
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// The kernel keeps this list per thread: it holds the children started by the main thread of pid,
// separated by blanks.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}

}  // namespace

// Does a trial run, because unshare may be installed while the system forbids user namespaces. The
// result is kept for the life of the test process, so Start and Kill act on the same answer.
bool AgentProcess::Isolated() {
    static const bool isolated = [] {
        if (::access(kUnshare, X_OK) != 0) return false;
        const pid_t pid = Spawn(Isolate({"/bin/true"}), {}, "");
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return isolated;
}

AgentProcess::AgentProcess(const InstallRoot& root, Options options) : m_root(root), m_options(std::move(options)) {
    // The start switch is filled in only when the test gave no arguments; a test that wants to
    // start the agent with none turns useDefaultArgs off.
    if (m_options.useDefaultArgs && m_options.args.empty()) m_options.args = {kAgentStartSwitchAnsi};
}

// Keeps the tester's own MERVANE_ settings and desktop session away from the agent, so that it
// sees only what Start adds.
std::vector<std::string> EnvironmentWithoutOurs() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool skip = false;
        // rfind at position 0 tests for a prefix. The '=' in "DISPLAY=" makes it match the whole
        // name, while "MERVANE_" matches every variable that starts so.
        for (const char* name : {"MERVANE_", "DISPLAY=", "XAUTHORITY="}) skip = skip || entry.rfind(name, 0) == 0;
        if (!skip) env.push_back(entry);
    }
    return env;
}

AgentProcess::~AgentProcess() { Kill(); }

bool AgentProcess::Start() {
    std::vector<std::string> env = EnvironmentWithoutOurs();
    env.push_back("MERVANE_ROOT=" + m_root.Path());
    env.push_back("MERVANE_RECEIPT_PORT=" + std::to_string(m_root.ReceiptPort()));
    // A tablet port of 0 means that the test has no tablet peer: the agent still gets a free port,
    // so that agents running side by side do not collide.
    env.push_back("MERVANE_TABLET_PORT=" + std::to_string(m_options.tabletPort ? m_options.tabletPort : FreePort()));
    if (m_options.display.empty()) {
        env.push_back("MERVANE_UI=headless");
    } else {
        env.push_back("MERVANE_UI=x11");
        env.push_back("DISPLAY=" + m_options.display);
    }
    if (m_options.probe) env.push_back("MERVANE_UI_PROBE=" + m_root.ProbeSocket());
    for (const auto& [name, value] : m_options.env) env.push_back(name + "=" + value);

    std::vector<std::string> command{m_root.File("Brellix")};
    command.insert(command.end(), m_options.args.begin(), m_options.args.end());
    // Taken before the spawn, so that times measured from it include the start of the process.
    m_started = std::chrono::steady_clock::now();
    m_pid = Spawn(Isolated() ? Isolate(command) : command, env, m_root.Path());
    // Without namespaces the spawned process is the agent itself. Otherwise m_pid is unshare, and
    // AgentPid looks the agent up when it is first needed.
    if (!Isolated()) m_agent = m_pid;
    // True means only that a process was spawned; whether the agent came up shows in its log or
    // through the probe.
    return m_pid > 0;
}

// With namespaces the processes form a chain: unshare (m_pid), its shell, the agent. The search
// goes down two levels and keeps the pid it finds, so later calls return at once. The pid is the
// one seen outside the namespace, as needed for signals and /proc.
pid_t AgentProcess::AgentPid(Ms limit) {
    if (m_agent > 0 || m_pid <= 0) return m_agent;
    WaitUntil(
        [this] {
            for (pid_t shell : ChildrenOf(m_pid))
                for (pid_t child : ChildrenOf(shell)) {
                    std::error_code error;
                    // Between fork and exec the shell's child still shows the shell as its
                    // program, so the pid is taken only when the link names the agent.
                    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == m_root.File("Brellix")) {
                        m_agent = child;
                        return true;
                    }
                }
            return false;
        },
        limit);
    return m_agent;
}

std::optional<int> AgentProcess::Wait(Ms limit) {
    // A process can be reaped only once, so a status already collected here or by Running is
    // handed out again.
    if (m_exit || m_pid <= 0) return m_exit;
    int status = 0;
    // Polls without blocking. When the limit passes, the process is left running and the caller
    // gets no value.
    if (!WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit)) return std::nullopt;
    // Follows the shell's convention for a death by signal, so the result is the same with and
    // without the namespace shell: SIGTERM, 15, gives 143.
    m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Once reaped, the number may be given to another process; clearing it keeps Kill from
    // signalling that one.
    m_pid = -1;
    return m_exit;
}

// Reaps the process when it has ended and keeps its exit status, so a later Wait still returns it.
bool AgentProcess::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return false;
    }
    return true;
}

// A snapshot for the message of a failed or hanging test: the state of each thread, the children,
// and the stacks where gdb is installed.
std::string AgentProcess::Describe() {
    // A limit of 0 because the report should not wait for an agent that is not there.
    const pid_t agent = AgentPid(Ms(0));
    if (agent <= 0 || !Running()) return "the agent has ended\n";
    auto field = [](const std::string& path) {
        std::string text = ReadFile(path);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    };
    // "<pid> (<name>) <state> ...": the name may hold blanks, the state follows the last ')'.
    auto state = [&](const std::string& stat) {
        const std::string text = field(stat);
        const std::size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() ? text.substr(close + 2, 1) : "?";
    };
    std::ostringstream out;
    const std::string proc = "/proc/" + std::to_string(agent);
    out << "agent " << agent << " threads:\n";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(proc + "/task", error)) {
        const std::string t = task.path().string();
        // wchan names the kernel function a thread sleeps in, which helps tell a wait on a lock
        // from a wait on a socket.
        out << "  " << task.path().filename().string() << " " << field(t + "/comm") << " " << state(t + "/stat") << " "
            << field(t + "/wchan") << "\n";
    }
    for (pid_t child : ChildrenOf(agent)) {
        const std::string c = "/proc/" + std::to_string(child);
        std::error_code ignored;
        out << "  child " << child << " " << fs::read_symlink(c + "/exe", ignored).string() << " " << state(c + "/stat")
            << "\n";
    }
    // Each thread's stack, where the machine has a debugger to read them with.
    if (::access("/usr/bin/gdb", X_OK) == 0) {
        // The timeout keeps a stuck debugger from hanging the test. -nx skips the user's gdb
        // start-up files, `bt 12` keeps the 12 innermost frames of each thread, and grep drops
        // everything but thread headings and frames.
        const std::string command = "timeout 20 /usr/bin/gdb -p " + std::to_string(agent) +
                                    " -batch -nx -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^(Thread|#)'";
        if (FILE* gdb = ::popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, gdb) != nullptr) out << "  " << line;
            ::pclose(gdb);
        }
    }
    return out.str();
}

// Signals the agent itself; sent to m_pid, the signal would reach unshare when namespaces are in
// use.
bool AgentProcess::Signal(int signal) {
    const pid_t agent = AgentPid();
    return agent > 0 && ::kill(agent, signal) == 0;
}

// Ends the agent without giving it a chance to clean up, and reaps the spawned process. Does
// nothing when that process was never started or is already reaped.
void AgentProcess::Kill() {
    if (m_pid <= 0) return;
    // The namespace's end takes every process in it along.
    if (m_agent > 0 && m_agent != m_pid) ::kill(m_agent, SIGKILL);
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    if (!Isolated()) {
        // Without namespaces, the stand-ins this agent started are ended by their paths.
        for (const char* standIn : {"wembo", "adb"})
            for (pid_t pid : m_root.StandInPids(standIn)) ::kill(pid, SIGKILL);
    }
}

// ---- ProbeClient ----

ProbeClient::~ProbeClient() {
    if (m_fd >= 0) ::close(m_fd);
}

// Starts afresh: an earlier connection is closed and its unread bytes are dropped, so they cannot
// be taken for the answer to a new command.
bool ProbeClient::Connect(Ms limit) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    return WaitUntil(
        [this] {
            // Each try takes a new socket, because POSIX leaves the state of a socket unspecified
            // after a failed connect. Tries fail until the agent listens on the path.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // The path must fit with its closing zero: with the 108 bytes of sun_path on Linux,
            // 107 characters are the longest that pass.
            if (fd < 0 || m_path.size() >= sizeof addr.sun_path) {
                if (fd >= 0) ::close(fd);
                return false;
            }
            std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                return false;
            }
            m_fd = fd;
            return true;
        },
        limit);
}

// Sends one command line and collects the answer's lines up to a line holding just ".", which is
// not returned. No value means no connection, a failed send, a closed connection or a passed
// limit; an empty list is a complete answer without lines.
std::optional<std::vector<std::string>> ProbeClient::Ask(const std::string& command, Ms limit) {
    if (m_fd < 0) return std::nullopt;
    const std::string line = command + "\n";
    // MSG_NOSIGNAL turns writing to an agent that has gone into an error here, instead of a
    // SIGPIPE that would end the test program.
    if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return std::nullopt;
    std::vector<std::string> answer;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Takes whole lines only; the rest waits in m_buffer for more bytes. From "ok\n.\nwin" the
        // answer is one line, "ok", and "win" stays.
        for (std::size_t eol; (eol = m_buffer.find('\n')) != std::string::npos;) {
            std::string got = m_buffer.substr(0, eol);
            m_buffer.erase(0, eol + 1);
            if (got == ".") return answer;
            answer.push_back(std::move(got));
        }
        // Measured against a fixed deadline, so an answer that trickles in does not extend the
        // limit.
        const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{m_fd, POLLIN, 0};
        // Neither a timeout nor an interrupted poll ends the wait here; the loop goes back to
        // check the time left.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[8192];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ProbeClient::Ok(const std::string& command) {
    const auto answer = Ask(command);
    return answer && !answer->empty() && answer->front() == "ok";
}

namespace {

// The value after `key=` in a list line: a quoted text (with \" \\ \n escapes) or a word.
std::string Field(const std::string& line, const std::string& key) {
    // The blank before the key keeps "id" from matching the end of a longer key such as "grid".
    // The value then starts after the blank, the key and '=', hence the size plus 2.
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return {};
    std::size_t i = at + key.size() + 2;
    std::string value;
    if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
                // \n becomes a newline; for any other escape the character after the backslash is
                // taken as it is, which covers \" and \\.
                value += line[i] == 'n' ? '\n' : line[i];
            } else {
                value += line[i];
            }
        }
        return value;
    }
    const std::size_t end = line.find(' ', i);
    return line.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

}  // namespace

// #32770 is the window class that Windows dialogs share, so the title and the exact size are
// needed as well to tell the main window from the others.
bool IsMainWindow(const ProbeWindow& w) {
    return w.className == "#32770" && w.title == "메르베인" && w.Width() == 124 && w.Height() == 96;
}

std::optional<ProbeWindow> ParseWindowLine(const std::string& line) {
    if (line.rfind("window ", 0) != 0) return std::nullopt;
    ProbeWindow w;
    // The handle is the word after "window ", which is 7 characters long. It stays text, since it
    // is only sent back in later commands.
    w.hwnd = line.substr(7, line.find(' ', 7) - 7);
    w.parent = Field(line, "parent");
    w.id = std::atoi(Field(line, "id").c_str());
    w.className = Field(line, "class");
    w.title = Field(line, "title");
    // A line without four whole numbers for the rectangle is rejected, while a missing id reads as
    // 0 and missing flags as false.
    if (std::sscanf(Field(line, "rect").c_str(), "%d,%d,%d,%d", &w.left, &w.top, &w.right, &w.bottom) != 4)
        return std::nullopt;
    w.visible = Field(line, "visible") == "1";
    w.enabled = Field(line, "enabled") == "1";
    return w;
}

// An empty result can mean that there are no windows or that the probe did not answer.
std::vector<ProbeWindow> ProbeClient::List() {
    std::vector<ProbeWindow> windows;
    if (const auto answer = Ask("list"))
        for (const std::string& line : *answer)
            if (auto w = ParseWindowLine(line)) windows.push_back(*w);
    return windows;
}

// Asks for a new list at each poll and returns the first window, in the probe's order, that
// satisfies pred. The result is a copy from that moment; the window may have changed or closed
// since.
std::optional<ProbeWindow> ProbeClient::WaitWindow(const std::function<bool(const ProbeWindow&)>& pred, Ms limit) {
    std::optional<ProbeWindow> found;
    WaitUntil(
        [&] {
            for (const ProbeWindow& w : List())
                if (pred(w)) {
                    found = w;
                    return true;
                }
            return false;
        },
        limit);
    return found;
}

// Searches the windows of the whole agent, not of one dialog, so with an id used in two places the
// first one listed is returned.
std::optional<ProbeWindow> ProbeClient::Control(int id, Ms limit) {
    return WaitWindow([id](const ProbeWindow& w) { return w.id == id; }, limit);
}

std::string ProbeClient::Texts(const std::string& hwnd) {
    const auto answer = Ask("texts " + hwnd);
    if (!answer || answer->empty() || answer->front().rfind("texts \"", 0) != 0) return {};
    // Drops "texts " (6 characters) and puts " t=" before the quoted text, so that Field can undo
    // its escapes: texts "a\"b" becomes a"b.
    return Field(" t=" + answer->front().substr(6), "t");
}

}  // namespace agenttest
