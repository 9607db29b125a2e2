/*
 * Runs a whole shop in the test process with the agent as a separate process, and drives it from
 * outside. The constructor starts the peers first because the settings the agent reads need the
 * server's port. Start() then launches the agent, and EnterLogin() connects the probe that the
 * clicks and drawn-text checks go through. Results are read back from the agent's log, the
 * server's request record and the windows' texts.
 */
#include "acceptance/shop/Shop.h"

#include "peers/capture/CaptureSender.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace acceptance {

namespace fs = std::filesystem;
using agenttest::ProbeWindow;
using agenttest::WaitUntil;

namespace {

// Login() counts this log line to tell that a login went through.
constexpr const char* kLoggedIn = "CBrellixDlg::SetIsLogin(1)";

}  // namespace

std::string Bin(const std::string& program) { return std::string(MERVANE_BIN_DIR) + "/" + program; }

Shop::Shop(agenttest::Settings s, Files files) : settings(std::move(s)) {
    // Stays empty for Files::None, and the server is given that empty folder name.
    std::string served;
    if (files == Files::Tablet) {
        served = root.File("server-files");
        fs::create_directories(served);
        for (const char* name : {"rolling1.png", "rolling2.png", "enter.png", "stamp.png"})
            fs::copy_file(std::string(AGENT_RES_FOLDER) + "/193.png", served + "/" + name,
                          fs::copy_options::overwrite_existing);
        WriteFile(served + "/orvatabletapp.apk", "PK\x03\x04 stand-in package");
    }
    server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED), served);
    const int port = server->Start();
    if (port <= 0) throw std::runtime_error("the membership server cannot start");
    if (tablet.Port() == 0) throw std::runtime_error("the tablet application cannot listen");
    // A port set by the caller is kept, so the agent can be pointed somewhere other than this
    // server.
    if (settings.port.empty()) settings.port = std::to_string(port);
    root.WriteSettings(settings);
}

Shop::~Shop() {
    // The agent goes first, so it never runs on against a stopped server; it is null if Start()
    // was never called.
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
    // The log keeps every run of the day, so earlier logins must not count: with 2 lines already
    // there, the wait is for a third.
    const int before = Count(kLoggedIn);
    return EnterLogin(store, password) && ClickControl(8004) && WaitForCount(kLoggedIn, before + 1, Ms(20000));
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
    // Texts are gathered afresh on each try. Windows are joined by a newline, so a phrase split
    // between two windows does not match.
    return WaitUntil([&] { return DrawnTexts().find(text) != std::string::npos; }, limit);
}

bool Shop::SendReceipt(const std::string& bytes) {
    return peer::SendPrint(static_cast<unsigned>(root.ReceiptPort()), bytes);
}

int Shop::Count(const std::string& text) const { return agenttest::Count(Log(), text); }

bool Shop::WaitForCount(const std::string& text, int count, Ms limit) const {
    // At least count, so lines arriving in a burst between two looks cannot be missed.
    return WaitUntil([&] { return Count(text) >= count; }, limit);
}

int Shop::Requests(const std::string& path) const {
    int n = 0;
    for (const auto& r : server->Requests()) n += r.path == path ? 1 : 0;
    return n;
}

bool Shop::Alive() {
    if (!agent || !agent->Running()) return false;
    // A hung agent still counts as running, so it must also answer the probe within 5 seconds.
    return probe.Ask("list", Ms(5000)).has_value();
}

}  // namespace acceptance
