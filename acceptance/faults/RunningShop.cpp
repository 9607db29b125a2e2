/*
 * Runs the agent as a real process for fault runs, started directly or by a restarting shell loop,
 * and steers it with signals, its probe and control requests to the server. Each start first
 * counts the login marker and then waits for one more, so markers from earlier agents don't pass
 * for the new one. Process ids are looked up afresh rather than stored, because the agent can be
 * replaced at any time. The probe connection belongs to one process id, kept in m_probeFor, so the
 * window helpers go through ProbeReady before they touch a window; AnswerBox instead relies on the
 * connection WaitForBox made.
 */
#include "acceptance/faults/RunningShop.h"

#include "peers/capture/CaptureSender.h"
#include "peers/update/UpdateServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace acceptance {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoginShown = "CBrellixDlg::ShowLoginDialog";
constexpr int kResetButton = 8013;  // IDC_BTN_INIT

// Works from the right, so an inserted comma never shifts a position still to come: 1234567 gets
// one at 4, then at 1, giving 1,234,567. With three digits or fewer the loop doesn't run. The
// amount must not be negative, as a minus sign would count as a digit.
std::string WithCommas(int amount) {
    std::string digits = std::to_string(amount);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// One HTTP/1.0 POST to 127.0.0.1:port; true on a 200 answer.
bool Post(int port, const std::string& path, const std::string& body) {
    // Close-on-exec keeps the socket out of processes spawned meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Five seconds for each recv, not for the whole answer; a timeout ends the read loop and what
    // has arrived is judged.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "POST " + path +
                                    " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // MSG_NOSIGNAL turns a connection closed by the server into an error instead of a SIGPIPE
        // that would end the test program. A short send leaves the answer empty and so counts as
        // failure.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char chunk[1024];
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
                answer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // rfind from position 0 can match only at the start, which makes it a prefix test. An empty
    // answer fails it, so a failed connect or send needs no return of its own.
    return answer.rfind("HTTP/1.", 0) == 0 && answer.find(" 200 ") != std::string::npos;
}

}  // namespace

std::string ReceiptPrint(int amount) { return testsupport::QaposReceipt(WithCommas(amount)); }

// The fraction is cut off, not rounded: 13510 gives about 675.5 and books 675.
int EarnedPoints(int amount) {
    // Single precision, as both sides compute it.
    return static_cast<int>(static_cast<float>(5 / 100.0) * static_cast<float>(amount));
}

std::string PhoneOf(int n) {
    char phone[16];
    // 42 becomes 01070000042. The remainder keeps seven digits, so numbers repeat after ten
    // million sales; eleven characters and the terminator fit the buffer.
    std::snprintf(phone, sizeof phone, "0107%07d", n % 10000000);
    return phone;
}

// A figure that can't be read keeps its -1, so callers can tell "unknown" from zero.
ProcessFigures FiguresOf(pid_t pid) {
    ProcessFigures figures;
    std::istringstream status(agenttest::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        long value = 0;
        // The blank in the format matches any run of white space, including the tab that /proc
        // puts after the colon.
        if (std::sscanf(line.c_str(), "VmRSS: %ld", &value) == 1) figures.rssKb = value;
        if (std::sscanf(line.c_str(), "VmHWM: %ld", &value) == 1) figures.peakKb = value;
        if (std::sscanf(line.c_str(), "RssAnon: %ld", &value) == 1) figures.anonKb = value;
        if (std::sscanf(line.c_str(), "RssFile: %ld", &value) == 1) figures.fileKb = value;
        if (std::sscanf(line.c_str(), "Threads: %ld", &value) == 1) figures.threads = static_cast<int>(value);
    }
    std::error_code error;
    int descriptors = 0;
    // The error_code forms are used because the process may end while its folder is being read;
    // that must not throw.
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error))
        ++descriptors;
    // A count broken off by an error is dropped rather than reported too low.
    if (!error) figures.descriptors = descriptors;
    return figures;
}

// ---- the watchdog's namespace ----

struct RunningShop::Watchdog {
    pid_t pid = -1;       // the unshare
    int keyPipe = -1;     // the write end of the watchdog's standard input: no key is pressed
    std::string release;  // the update server's folder, beside the install folder
    std::unique_ptr<update_peer::UpdateServer> server;

    // Also cleans up after a StartWatchdog that returned early, so each step checks that its field
    // was set. The processes go first, then the server they talk to, then the folder it serves.
    ~Watchdog() {
        // The guard matters: kill with -1 would signal every process this user may signal.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (keyPipe >= 0) ::close(keyPipe);
        if (server) server->Stop();
        // The install folder goes with the shop; the release beside it goes with the run.
        std::error_code error;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        if (!release.empty()) fs::remove_all(release, error);
    }
};

namespace {

agenttest::Settings ShopSettings(const RunningShop::Options& options) {
    agenttest::Settings settings;
    settings.autosave = options.autosave;
    settings.posType = "qapos";
    return settings;
}

}  // namespace

// The base is initialised before m_options, so ShopSettings reads the options before they are
// moved from.
RunningShop::RunningShop(Options options) : Shop(ShopSettings(options), Files::None), m_options(std::move(options)) {
    fs::create_directories(root.File("log"));
}

RunningShop::~RunningShop() {
    // The restart loop has to end first, or it could bring up another agent while the remaining
    // ones are being ended.
    m_watchdog.reset();
    agent.reset();
    // What the namespace left behind (it ends with its first process) is gone by now; an agent
    // started without namespaces is ended by its path.
    for (pid_t pid : AgentPids()) ::kill(pid, SIGKILL);
}

bool RunningShop::StartAgent(Ms limit) {
    agenttest::AgentProcess::Options options;
    options.probe = m_options.probe;
    options.env = m_options.env;
    // Counted before the start, since a quick agent could show its dialog before the wait begins.
    // With 2 markers so far, the wait is for the third.
    const int shown = Count(kLoginShown);
    return Start(options) && WaitForCount(kLoginShown, shown + 1, limit);
}

bool RunningShop::StartWatchdog(Ms limit) {
    // Stays local until the spawn succeeded, so every early return destroys it and with it the
    // server, pipe and folder made so far.
    auto watchdog = std::make_unique<Watchdog>();
    // A release on the update server: one skippable notice, so that each run of the updater
    // checks the server, finds nothing new after the first, and starts the agent.
    watchdog->release = root.Path() + "-release";
    fs::create_directories(watchdog->release + "/release");
    {
        // The text is 8 bytes with its line end, matching sourcesize in info.txt; binary mode
        // keeps it so. The temporary stream closes at the end of the statement, and info at the
        // end of the block, before PublishDigests gets the path.
        std::ofstream(watchdog->release + "/release/notice.txt", std::ios::binary) << "notice\r\n";
        std::ofstream info(watchdog->release + "/release/info.txt", std::ios::binary);
        info << "[$registry]\r\npath=SOFTWARE\\Mervane\\Release\r\nversion=1,179,0\r\n"
             << "[notice.txt]\r\nversion=1,0,0\r\nskippable=true\r\nsourcesize=8\r\n"
             << "path=C:\\Mervane\\notice.txt\r\nurl=\r\n";
    }
    if (!update_peer::PublishDigests(watchdog->release + "/release/info.txt")) return false;
    watchdog->server = std::make_unique<update_peer::UpdateServer>(watchdog->release);
    // The server has to run before server.ini is written, because the port it reports goes in
    // there.
    const int httpPort = watchdog->server->StartHttp(0);
    if (httpPort <= 0) return false;
    const std::string serverIni = root.Read("server.ini");
    root.Write("server.ini", serverIni + "[Update]\r\nURL=http://127.0.0.1\r\nPORT=" + std::to_string(httpPort) +
                                 "\r\nFOLDER=release\r\nREVISION=info.txt\r\n");
    for (const char* program : {"Quendal", "Update"}) {
        std::error_code error;
        // A hard link saves copying the program, but can't cross file systems; then the copy takes
        // over.
        fs::create_hard_link(Bin(program), root.File(program), error);
        if (error) fs::copy_file(Bin(program), root.File(program));
    }
    root.WriteBatch("initializationu.bat", "echo run >> initializationu.bat.ran\n");

    int keys[2];
    // Close-on-exec on both ends, so the write end doesn't pass to the child. While this process
    // holds it, a read on the other end waits instead of meeting end of file.
    if (::pipe2(keys, O_CLOEXEC) != 0) return false;
    watchdog->keyPipe = keys[1];

    std::vector<std::string> env = agenttest::EnvironmentWithoutOurs();
    env.push_back("MERVANE_ROOT=" + root.Path());
    env.push_back("MERVANE_RECEIPT_PORT=" + std::to_string(root.ReceiptPort()));
    env.push_back("MERVANE_TABLET_PORT=" + std::to_string(tablet.Port()));
    env.push_back("MERVANE_UI=headless");
    env.push_back("MERVANE_CONSOLE_USER=0");  // root inside the user namespace
    if (m_options.probe) env.push_back("MERVANE_UI_PROBE=" + root.ProbeSocket());

    // The namespace's first process is a shell that plays the service manager: it starts the
    // watchdog again whenever it ended (the updater ends it by name before it updates).
    const std::string loop = "while :; do \"$0\" w >/dev/null 2>&1; sleep 0.2; done";
    std::vector<std::string> args = agenttest::InNamespaces(loop);
    // The argument after the script becomes $0, which is how the loop knows what to run.
    args.push_back(root.File("Quendal"));
    // Without namespaces the same loop runs under a plain shell.
    if (!agenttest::AgentProcess::Isolated()) args = {"/bin/sh", "-c", loop, root.File("Quendal")};
    const int shown = Count(kLoginShown);
    watchdog->pid = agenttest::Spawn(args, env, root.Path(), keys[0], "/dev/null");
    ::close(keys[0]);
    if (watchdog->pid < 0) return false;
    // Handed over before the wait, so a start that times out is still cleaned up by the
    // destructor.
    m_watchdog = std::move(watchdog);
    return WaitForCount(kLoginShown, shown + 1, limit);
}

std::vector<pid_t> RunningShop::AgentPids() const {
    std::vector<pid_t> pids = root.StandInPids("Brellix");
    for (pid_t pid : root.StandInPids("Brellix.exe")) pids.push_back(pid);
    return pids;
}

pid_t RunningShop::AgentPid() const {
    const std::vector<pid_t> pids = AgentPids();
    return pids.empty() ? -1 : pids.front();
}

bool RunningShop::EndAgent(int signal, Ms limit) {
    const pid_t pid = AgentPid();
    // A missing agent is -1, which kill would take as "every process", hence the check before the
    // signal.
    if (pid <= 0 || ::kill(pid, signal) != 0) return false;
    // Forces a new probe connection, even if the next agent should get the same process id.
    m_probeFor = -1;
    return agenttest::WaitUntil([&] { return AgentPids().empty(); }, limit);
}

bool RunningShop::WaitForRestart(pid_t previous, Ms limit) {
    // Counted on entry, so call this before the new agent can have shown its dialog; a marker
    // already there is not counted. The limit applies to each of the two waits, which can take
    // twice as long together.
    const int shown = Count(kLoginShown);
    pid_t now = -1;
    const bool started = agenttest::WaitUntil(
        [&] {
            now = AgentPid();
            return now > 0 && now != previous;
        },
        limit);
    return started && WaitForCount(kLoginShown, shown + 1, limit);
}

std::optional<std::string> RunningShop::WaitForBox(Ms limit) {
    if (!ProbeReady(limit)) return std::nullopt;
    // The box draws its title "알림" and its text; found by what it draws.
    std::optional<std::string> texts;
    // The result can be ignored: after a timeout texts is still empty and becomes the nullopt
    // returned.
    agenttest::WaitUntil(
        [&] {
            for (const agenttest::ProbeWindow& w : probe.List()) {
                if (!w.visible) continue;
                const std::string drawn = probe.Texts(w.hwnd);
                if (drawn.find("알림") != std::string::npos) {
                    texts = drawn;
                    return true;
                }
            }
            return false;
        },
        limit);
    return texts;
}

bool RunningShop::AnswerBox() { return probe.Ok("answer 1"); }

bool RunningShop::ProbeReady(Ms limit) {
    const pid_t running = AgentPid();
    // Without the test for a positive id, -1 for "no agent" would equal the -1 set by EndAgent and
    // pass as connected.
    if (running > 0 && m_probeFor == running) return true;
    m_probeFor = running;
    return probe.Connect(limit);
}

bool RunningShop::ClickReset(Ms limit) {
    if (!ProbeReady(limit)) return false;
    // The reset button shows when its popup and the button are both visible.
    const auto shownReset = [this]() -> std::optional<agenttest::ProbeWindow> {
        // Button and popup are looked up in one snapshot, so their visibility belongs to the same
        // moment. A button marked visible inside a hidden popup counts as not shown.
        const std::vector<agenttest::ProbeWindow> all = probe.List();
        for (const agenttest::ProbeWindow& w : all) {
            if (w.id != kResetButton || !w.visible) continue;
            for (const agenttest::ProbeWindow& popup : all)
                if (popup.hwnd == w.parent) return popup.visible ? std::optional(w) : std::nullopt;
        }
        return std::nullopt;
    };
    std::optional<agenttest::ProbeWindow> reset = shownReset();
    if (!reset) {
        const auto floating =
            probe.WaitWindow([](const agenttest::ProbeWindow& w) { return agenttest::IsMainWindow(w); }, limit);
        if (!floating || !probe.Ok("click " + floating->hwnd)) return false;
        // The condition stores what it finds in reset, so the click below uses the window seen by
        // the last poll.
        agenttest::WaitUntil([&] { return (reset = shownReset()).has_value(); }, limit);
        if (!reset) return false;
    }
    return probe.Ok("click " + reset->hwnd);
}

bool RunningShop::SendReceipt(int amount) { return SendReceipt(ReceiptPrint(amount)); }

bool RunningShop::Fault(const std::string& json) { return Post(server->Port(), "/control/fault", json); }

bool RunningShop::ClearFaults() { return Post(server->Port(), "/control/clear", "{}"); }

int RunningShop::UpdaterStarts() const {
    int starts = 0;
    std::error_code error;
    // A missing log folder yields an empty iteration and thus 0 starts. The counts of all matching
    // logs are added up, and each is converted first because the marker is compared as UTF-8.
    for (const auto& entry : fs::directory_iterator(root.File("log"), error))
        if (entry.path().filename().string().rfind("Log_Update_", 0) == 0)
            starts += agenttest::Count(agenttest::Utf8(agenttest::ReadFile(entry.path().string())),
                                       "[Info] 프로그램 시작점입니다");
    return starts;
}

std::vector<std::string> RunningShop::OfflineLines() const {
    std::vector<std::string> lines;
    std::istringstream in(root.Read("OffLineMode.dat"));
    // Blank lines are kept as empty entries, while a line end at the very end of the file adds
    // none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace acceptance
