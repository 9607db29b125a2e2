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
constexpr const char* kLoggedIn = "CBrellixDlg::SetIsLogin(1)";
constexpr int kResetButton = 8013;  // IDC_BTN_INIT

std::string WithCommas(int amount) {
    std::string digits = std::to_string(amount);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The processes whose executable is one of paths and that are not zombies.
std::vector<pid_t> ProcessesOf(const std::vector<std::string>& paths) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        const std::string exe = fs::read_symlink(entry.path() / "exe", ignored).string();
        if (ignored) continue;
        bool match = false;
        for (const std::string& p : paths) match = match || exe == p;
        if (!match) continue;
        const std::string stat = agenttest::ReadFile(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
        found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// One HTTP/1.0 POST to 127.0.0.1:port; true on a 200 answer.
bool Post(int port, const std::string& path, const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char chunk[1024];
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer.rfind("HTTP/1.", 0) == 0 && answer.find(" 200 ") != std::string::npos;
}

}  // namespace

std::string ReceiptPrint(int amount) {
    return testsupport::QaposReceipt(WithCommas(amount));
}

int EarnedPoints(int amount) {
    // Single precision, as both sides compute it.
    return static_cast<int>(static_cast<float>(5 / 100.0) * static_cast<float>(amount));
}

std::string PhoneOf(int n) {
    char phone[16];
    std::snprintf(phone, sizeof phone, "0107%07d", n % 10000000);
    return phone;
}

ProcessFigures FiguresOf(pid_t pid) {
    ProcessFigures figures;
    std::istringstream status(agenttest::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        long value = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld", &value) == 1) figures.rssKb = value;
        if (std::sscanf(line.c_str(), "VmHWM: %ld", &value) == 1) figures.peakKb = value;
        if (std::sscanf(line.c_str(), "RssAnon: %ld", &value) == 1) figures.anonKb = value;
        if (std::sscanf(line.c_str(), "RssFile: %ld", &value) == 1) figures.fileKb = value;
        if (std::sscanf(line.c_str(), "Threads: %ld", &value) == 1) figures.threads = static_cast<int>(value);
    }
    std::error_code error;
    int descriptors = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error))
        ++descriptors;
    if (!error) figures.descriptors = descriptors;
    return figures;
}

// ---- the watchdog's namespace ----

struct RunningShop::Watchdog {
    pid_t pid = -1;      // the unshare
    int keyPipe = -1;    // the write end of the watchdog's standard input: no key is pressed
    std::string release;
    std::unique_ptr<update_peer::UpdateServer> server;

    ~Watchdog() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (keyPipe >= 0) ::close(keyPipe);
        if (server) server->Stop();
    }
};

RunningShop::RunningShop(Options options) : m_options(std::move(options)) {
    m_server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED));
    if (m_server->Start() < 0) throw std::runtime_error("the membership server cannot start");
    m_tablet = std::make_unique<peer::TabletApp>();
    if (m_tablet->Port() == 0) throw std::runtime_error("the tablet application cannot listen");
    m_root = std::make_unique<agenttest::InstallRoot>();
    agenttest::Settings settings;
    settings.port = std::to_string(m_server->Port());
    settings.autosave = m_options.autosave;
    settings.posType = "qapos";
    m_root->WriteSettings(settings);
    fs::create_directories(m_root->File("log"));
}

RunningShop::~RunningShop() {
    m_probe.reset();
    m_watchdog.reset();
    m_agent.reset();
    // What the namespace left behind (it ends with its first process) is gone by now; an agent
    // started without namespaces is ended by its path.
    for (pid_t pid : ProcessesOf({m_root->File("Brellix"), m_root->File("Brellix.exe")})) ::kill(pid, SIGKILL);
    m_tablet.reset();
    m_server->Stop();
}

bool RunningShop::StartAgent(Ms limit) {
    agenttest::AgentProcess::Options options;
    options.tabletPort = static_cast<int>(m_tablet->Port());
    options.probe = m_options.probe;
    options.env = m_options.env;
    const int shown = Count(kLoginShown);
    m_agent = std::make_unique<agenttest::AgentProcess>(*m_root, options);
    return m_agent->Start() && WaitForCount(kLoginShown, shown + 1, limit);
}

bool RunningShop::StartWatchdog(Ms limit) {
    auto watchdog = std::make_unique<Watchdog>();
    // A release on the update server: one skippable notice, so that each run of the updater
    // checks the server, finds nothing new after the first, and starts the agent.
    watchdog->release = m_root->Path() + "-release";
    fs::create_directories(watchdog->release + "/release");
    {
        std::ofstream(watchdog->release + "/release/notice.txt", std::ios::binary) << "notice\r\n";
        std::ofstream info(watchdog->release + "/release/info.txt", std::ios::binary);
        info << "[$registry]\r\npath=SOFTWARE\\Mervane\\Release\r\nversion=1,179,0\r\n"
             << "[notice.txt]\r\nversion=1,0,0\r\nskippable=true\r\nsourcesize=8\r\n"
             << "path=C:\\Mervane\\notice.txt\r\nurl=\r\n";
    }
    if (!update_peer::PublishDigests(watchdog->release + "/release/info.txt")) return false;
    watchdog->server = std::make_unique<update_peer::UpdateServer>(watchdog->release);
    const int httpPort = watchdog->server->StartHttp(0);
    if (httpPort <= 0) return false;
    const std::string serverIni = m_root->Read("server.ini");
    m_root->Write("server.ini", serverIni + "[Update]\r\nURL=http://127.0.0.1\r\nPORT=" + std::to_string(httpPort) +
                                    "\r\nFOLDER=release\r\nREVISION=info.txt\r\n");
    for (const char* program : {"Quendal", "Update"}) {
        std::error_code error;
        fs::create_hard_link(std::string(MERVANE_BIN_DIR) + "/" + program, m_root->File(program), error);
        if (error) fs::copy_file(std::string(MERVANE_BIN_DIR) + "/" + program, m_root->File(program));
    }
    m_root->WriteBatch("initializationu.bat", "echo run >> initializationu.bat.ran\n");

    int keys[2];
    if (::pipe2(keys, O_CLOEXEC) != 0) return false;
    watchdog->keyPipe = keys[1];

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool skip = false;
        for (const char* name : {"MERVANE_", "DISPLAY=", "XAUTHORITY="}) skip = skip || entry.rfind(name, 0) == 0;
        if (!skip) env.push_back(entry);
    }
    env.push_back("MERVANE_ROOT=" + m_root->Path());
    env.push_back("MERVANE_RECEIPT_PORT=" + std::to_string(m_root->ReceiptPort()));
    env.push_back("MERVANE_TABLET_PORT=" + std::to_string(m_tablet->Port()));
    env.push_back("MERVANE_UI=headless");
    env.push_back("MERVANE_CONSOLE_USER=0");  // root inside the user namespace
    if (m_options.probe) env.push_back("MERVANE_UI_PROBE=" + m_root->ProbeSocket());

    // The namespace's first process is a shell that plays the service manager: it starts the
    // watchdog again whenever it ended (the updater ends it by name before it updates).
    const std::string loop = "while :; do \"$0\" w >/dev/null 2>&1; sleep 0.2; done";
    std::vector<std::string> args = agenttest::InNamespaces(loop);
    args.push_back(m_root->File("Quendal"));
    if (!agenttest::AgentProcess::Isolated()) args = {"/bin/sh", "-c", loop, m_root->File("Quendal")};
    const int shown = Count(kLoginShown);
    watchdog->pid = agenttest::Spawn(args, env, m_root->Path(), keys[0], "/dev/null");
    ::close(keys[0]);
    if (watchdog->pid < 0) return false;
    m_watchdog = std::move(watchdog);
    return WaitForCount(kLoginShown, shown + 1, limit);
}

pid_t RunningShop::AgentPid() const {
    const std::vector<pid_t> pids = ProcessesOf({m_root->File("Brellix"), m_root->File("Brellix.exe")});
    return pids.empty() ? -1 : pids.front();
}

bool RunningShop::KillAgent(Ms limit) {
    const pid_t pid = AgentPid();
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return false;
    m_probe.reset();
    return agenttest::WaitUntil([&] { return ProcessesOf({m_root->File("Brellix"), m_root->File("Brellix.exe")}).empty(); },
                                limit);
}

bool RunningShop::WaitForRestart(pid_t previous, Ms limit) {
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

bool RunningShop::Login(Ms limit) {
    const pid_t agent = AgentPid();
    if (!m_probe || m_probeFor != agent) {
        m_probe = std::make_unique<agenttest::ProbeClient>(m_root->ProbeSocket());
        m_probeFor = agent;
        if (!m_probe->Connect(limit)) return false;
    }
    const int before = Count(kLoggedIn);
    const auto id = m_probe->Control(8002, limit), password = m_probe->Control(8003, limit),
               button = m_probe->Control(8004, limit);
    if (!id || !password || !button) return false;
    if (!m_probe->Ok("click " + id->hwnd) || !m_probe->Ok("type store01") || !m_probe->Ok("click " + password->hwnd) ||
        !m_probe->Ok("type pass01") || !m_probe->Ok("click " + button->hwnd))
        return false;
    return WaitForLogin(before, limit);
}

bool RunningShop::WaitForLogin(int loginsBefore, Ms limit) { return WaitForCount(kLoggedIn, loginsBefore + 1, limit); }

std::optional<std::string> RunningShop::WaitForBox(Ms limit) {
    if (!m_probe) {
        m_probe = std::make_unique<agenttest::ProbeClient>(m_root->ProbeSocket());
        m_probeFor = AgentPid();
        if (!m_probe->Connect(limit)) return std::nullopt;
    }
    // The box draws its title "알림" and its text; found by what it draws.
    std::optional<std::string> texts;
    agenttest::WaitUntil(
        [&] {
            for (const agenttest::ProbeWindow& w : m_probe->List()) {
                if (!w.visible) continue;
                const std::string drawn = m_probe->Texts(w.hwnd);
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

bool RunningShop::AnswerBox() { return m_probe && m_probe->Ok("answer 1"); }

bool RunningShop::ProbeReady(Ms limit) {
    const pid_t agent = AgentPid();
    if (m_probe && m_probeFor == agent) return true;
    m_probe = std::make_unique<agenttest::ProbeClient>(m_root->ProbeSocket());
    m_probeFor = agent;
    return m_probe->Connect(limit);
}

bool RunningShop::ClickReset(Ms limit) {
    if (!ProbeReady(limit)) return false;
    // The reset button shows when its popup and the button are both visible.
    const auto shownReset = [this]() -> std::optional<agenttest::ProbeWindow> {
        const std::vector<agenttest::ProbeWindow> all = m_probe->List();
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
            m_probe->WaitWindow([](const agenttest::ProbeWindow& w) { return agenttest::IsMainWindow(w); }, limit);
        if (!floating || !m_probe->Ok("click " + floating->hwnd)) return false;
        agenttest::WaitUntil([&] { return (reset = shownReset()).has_value(); }, limit);
        if (!reset) return false;
    }
    return m_probe->Ok("click " + reset->hwnd);
}

bool RunningShop::SendReceipt(int amount) { return SendRaw(ReceiptPrint(amount)); }

bool RunningShop::SendRaw(const std::string& print) {
    return peer::SendPrint(static_cast<unsigned>(m_root->ReceiptPort()), print);
}

bool RunningShop::Fault(const std::string& json) { return Post(m_server->Port(), "/control/fault", json); }

bool RunningShop::ClearFaults() { return Post(m_server->Port(), "/control/clear", "{}"); }

int RunningShop::Count(const std::string& text) const { return agenttest::Count(Log(), text); }

bool RunningShop::WaitForCount(const std::string& text, int count, Ms limit) const {
    return agenttest::WaitUntil([&] { return Count(text) >= count; }, limit);
}

int RunningShop::UpdaterStarts() const {
    int starts = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_root->File("log"), error))
        if (entry.path().filename().string().rfind("Log_Update_", 0) == 0)
            starts += agenttest::Count(agenttest::Utf8(agenttest::ReadFile(entry.path().string())), "[Info] 프로그램 시작점입니다");
    return starts;
}

std::vector<std::string> RunningShop::OfflineLines() const {
    std::vector<std::string> lines;
    std::istringstream in(m_root->Read("OffLineMode.dat"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace acceptance
