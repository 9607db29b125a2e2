#pragma once

// The shop around the agent, for the acceptance suite: the membership server and the tablet
// application on loopback, the install folder and the agent of agent_test_harness, a cashier
// at the probe, and the POS program's receipts. Everything the tests look at is what a shop
// would see: texts drawn, frames the tablet received, balances on the server, files and logs.
//
// For the updater and the watchdog, which end and find programs by name, an IsolatedShell runs
// commands in process and mount namespaces of the test's own.
//
// Every wait has a limit; a test fails instead of hanging.

#include "agent/main/tests/AgentHarness.h"
#include "peers/membership/MembershipServer.h"
#include "peers/tablet/TabletApp.h"

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace acceptance {

using agenttest::Ms;

using agenttest::Count;
using agenttest::ReadFile;
using agenttest::WriteFile;

std::string Bin(const std::string& program);

// The seed's store and members.
inline const std::string kStore = "store01";
inline const std::string kPassword = "pass01";
inline const std::string kPhone = "01012345678";  // 12,000 points in the seed
constexpr int kPointKey = 11;

// The qapos receipt of the parser's seeds with its amounts ("13,500") replaced.
using testsupport::QaposReceipt;

// A /bin/sh in user, process and mount namespaces of its own, reading command lines from a
// pipe. Each line runs in the shell's folder with its environment; its output goes to a file.
// Ending the shell ends every process in its namespace.
class IsolatedShell {
public:
    IsolatedShell(const std::string& folder, const std::vector<std::string>& env, const std::string& output);
    ~IsolatedShell();
    IsolatedShell(const IsolatedShell&) = delete;
    IsolatedShell& operator=(const IsolatedShell&) = delete;

    static bool Available() { return agenttest::AgentProcess::Isolated(); }
    bool Started() const { return m_pid > 0; }
    // Runs the line in the shell (asynchronously); false when the shell is gone.
    bool Run(const std::string& line);

private:
    pid_t m_pid = -1;
    int m_in = -1;
};

// The local update server as a process, serving a release of the build's agent and parser
// (with their digests) from a folder of its own.
class UpdateServerProcess {
public:
    explicit UpdateServerProcess(const std::string& folder);
    ~UpdateServerProcess();
    UpdateServerProcess(const UpdateServerProcess&) = delete;
    UpdateServerProcess& operator=(const UpdateServerProcess&) = delete;
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// A shop: the install folder, the membership server and the tablet in this process, the agent
// as a process. Start() runs the agent as the updater would; Login() logs the cashier in.
class Shop {
public:
    explicit Shop(agenttest::Settings settings = {});
    ~Shop();

    bool Start(agenttest::AgentProcess::Options options = {});
    // Waits for the login dialog and types the store's id and password into it; true once
    // both are typed. The login button is left to the caller.
    bool EnterLogin(const std::string& store = kStore, const std::string& password = kPassword);
    // EnterLogin, then presses the login button; true once the agent logged in.
    bool Login(const std::string& store = kStore, const std::string& password = kPassword);

    // Waits for a visible window with the control id and clicks it.
    bool ClickControl(int id, Ms limit = Ms(10000));
    // Queues a click on a visible control without waiting for what it sets off (a modal dialog,
    // a login), so the next commands are served meanwhile; true once the click was queued.
    bool ClickNoWait(int id, Ms limit = Ms(10000));
    bool Visible(int id, Ms limit = Ms(10000));
    // What every visible window draws now, one window a line (UTF-8).
    std::string DrawnTexts();
    bool WaitForDrawn(const std::string& text, Ms limit = Ms(10000));
    // The POS program prints: one connection on the receipt port with these bytes.
    bool SendReceipt(const std::string& bytes);
    // The main log since the agent's start, UTF-8.
    std::string Log() const { return root.MainLog(); }
    bool WaitForLog(const std::string& text, Ms limit = Ms(15000)) const { return root.WaitForLog(text, limit); }
    int Requests(const std::string& path) const;
    // Whether the agent still runs and its window layer still answers.
    bool Alive();

    agenttest::InstallRoot root;
    agenttest::Settings settings;
    std::unique_ptr<membership::Server> server;
    peer::TabletApp tablet;
    std::unique_ptr<agenttest::AgentProcess> agent;
    agenttest::ProbeClient probe{root.ProbeSocket()};
};

}  // namespace acceptance
