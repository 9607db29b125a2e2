#include "acceptance/suite/AcceptanceHarness.h"

#include "peers/capture/CaptureSender.h"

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
using agenttest::ProbeWindow;
using agenttest::WaitUntil;

std::string Bin(const std::string& program) { return std::string(MERVANE_BIN_DIR) + "/" + program; }

namespace {

void EndProcess(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (WaitUntil([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, Ms(3000))) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

// ---- IsolatedShell ----

IsolatedShell::IsolatedShell(const std::string& folder, const std::vector<std::string>& env,
                             const std::string& output) {
    int fds[2];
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
    return m_in >= 0 && ::write(m_in, l.data(), l.size()) == static_cast<ssize_t>(l.size());
}

// ---- UpdateServerProcess ----

UpdateServerProcess::UpdateServerProcess(const std::string& folder) {
    const std::string release = folder + "/release";
    fs::create_directories(release);
    fs::copy_file(Bin("Brellix"), release + "/Brellix.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(Bin("libTrevolin.so"), release + "/libTrevolin.so", fs::copy_options::overwrite_existing);
    auto entry = [&](const std::string& name) {
        return "[" + name + "]\r\nversion=1,179,0\r\nskippable=false\r\nsourcesize=" +
               std::to_string(fs::file_size(release + "/" + name)) + "\r\npath=C:\\Mervane\\" + name + "\r\nurl=\r\n";
    };
    WriteFile(release + "/info.txt", "[$registry]\r\npath=SOFTWARE\\Mervane\\Release\r\nversion=1,179,0\r\n" +
                                         entry("Brellix.exe") + entry("libTrevolin.so"));
    const std::string digests = "'" + Bin("mervane-update-server") + "' --digests '" + release + "/info.txt'";
    if (std::system(digests.c_str()) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    const std::string out = folder + "/update-server.out";
    m_pid = agenttest::Spawn({Bin("mervane-update-server"), folder, "0", "0"}, env, "", -1, out);
    WaitUntil(
        [&] {
            const std::string text = ReadFile(out);
            const std::size_t at = text.find("http ");
            if (at != std::string::npos) m_port = std::atoi(text.c_str() + at + 5);
            return m_port > 0;
        },
        Ms(10000));
}

UpdateServerProcess::~UpdateServerProcess() { EndProcess(m_pid); }

// ---- Shop ----

Shop::Shop(agenttest::Settings s) : settings(std::move(s)) {
    const std::string files = root.File("server-files");
    fs::create_directories(files);
    for (const char* name : {"rolling1.png", "rolling2.png", "enter.png", "stamp.png"})
        fs::copy_file(std::string(AGENT_RES_FOLDER) + "/193.png", files + "/" + name,
                      fs::copy_options::overwrite_existing);
    WriteFile(files + "/orvatabletapp.apk", "PK\x03\x04 stand-in package");
    server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED), files);
    const int port = server->Start();
    if (port <= 0) throw std::runtime_error("the membership server cannot start");
    if (settings.port.empty()) settings.port = std::to_string(port);
    root.WriteSettings(settings);
}

Shop::~Shop() {
    if (agent) agent->Kill();
    if (server) server->Stop();
}

bool Shop::Start(agenttest::AgentProcess::Options options) {
    if (options.tabletPort == 0) options.tabletPort = static_cast<int>(tablet.Port());
    agent = std::make_unique<agenttest::AgentProcess>(root, options);
    return agent->Start();
}

bool Shop::EnterLogin(const std::string& store, const std::string& password) {
    if (!probe.Connect()) return false;
    if (!probe.WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, Ms(30000)))
        return false;
    for (auto [control, text] : {std::pair{8002, store}, std::pair{8003, password}}) {
        if (!ClickControl(control) || !probe.Ok("type " + text)) return false;
    }
    return true;
}

bool Shop::Login(const std::string& store, const std::string& password) {
    return EnterLogin(store, password) && ClickControl(8004) && WaitForLog("CBrellixDlg::SetIsLogin(1)", Ms(20000));
}

bool Shop::ClickControl(int id, Ms limit) {
    const auto w = probe.WaitWindow([id](const ProbeWindow& c) { return c.id == id && c.visible; }, limit);
    return w && probe.Ok("click " + w->hwnd);
}

bool Shop::ClickNoWait(int id, Ms limit) {
    const auto w = probe.WaitWindow([id](const ProbeWindow& c) { return c.id == id && c.visible; }, limit);
    return w && probe.Ok("nowait click " + w->hwnd);
}

bool Shop::Visible(int id, Ms limit) {
    return probe.WaitWindow([id](const ProbeWindow& c) { return c.id == id && c.visible; }, limit).has_value();
}

std::string Shop::DrawnTexts() {
    std::string all;
    for (const ProbeWindow& w : probe.List())
        if (w.visible) all += probe.Texts(w.hwnd) + "\n";
    return all;
}

bool Shop::WaitForDrawn(const std::string& text, Ms limit) {
    return WaitUntil([&] { return DrawnTexts().find(text) != std::string::npos; }, limit);
}

bool Shop::SendReceipt(const std::string& bytes) { return peer::SendPrint(static_cast<unsigned>(root.ReceiptPort()), bytes); }

int Shop::Requests(const std::string& path) const {
    int n = 0;
    for (const auto& r : server->Requests()) n += r.path == path ? 1 : 0;
    return n;
}

bool Shop::Alive() {
    if (!agent || !agent->Running()) return false;
    return probe.Ask("list", Ms(5000)).has_value();
}

}  // namespace acceptance
