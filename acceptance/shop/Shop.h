#pragma once

// A shop around the agent, for the acceptance suite, the fault runs and the soak: the install
// folder of agent_test_harness with its settings files, the membership server and the tablet
// application in this process, the agent as a process of its own, a cashier at the window
// layer's probe, and the POS program's receipts sent to the intake port. Everything the tests
// look at is what a shop would see: texts drawn, frames the tablet received, balances on the
// server, files and logs.
//
// RunningShop (acceptance/faults) adds what the fault runs need: the watchdog that brings the
// agent back through the updater, killing the agent, message boxes, faults of the server.
//
// Every wait has a limit; a test fails instead of hanging.

#include "agent/main/tests/AgentHarness.h"
#include "peers/membership/MembershipServer.h"
#include "peers/tablet/TabletApp.h"

#include <memory>
#include <string>

namespace acceptance {

using agenttest::Ms;

using agenttest::Count;
using agenttest::ReadFile;
using agenttest::WriteFile;

// A program of the build (its folder is a compile definition of the library).
std::string Bin(const std::string& program);

// The seed's store and members.
inline const std::string kStore = "store01";
inline const std::string kPassword = "pass01";
inline const std::string kPhone = "01012345678";  // 12,000 points in the seed
constexpr int kPointKey = 11;

// How long after an accepted receipt the intake takes the next one (a copy printed twice within
// 3 s is dropped), with a margin: a test that sends two receipts waits this long between them.
constexpr Ms kRepeatWindow{3200};

// The qapos receipt of the parser's seeds with its amounts ("13,500") replaced.
using testsupport::QaposReceipt;

class Shop {
public:
    // What the membership server serves besides its answers.
    enum class Files {
        Tablet,  // the tablet's images and application package (server-files in the root)
        None,
    };

    // The membership server started (its port into settings.port unless one is given) and the
    // settings files written. Throws std::runtime_error when a peer cannot start.
    explicit Shop(agenttest::Settings settings = {}, Files files = Files::Tablet);
    ~Shop();  // kills the agent, stops the server
    Shop(const Shop&) = delete;
    Shop& operator=(const Shop&) = delete;

    // The agent started as the updater would start it, on this shop's tablet port unless the
    // options name one.
    bool Start(agenttest::AgentProcess::Options options = {});
    // Connects the probe anew, waits for the login dialog and types the store's id and
    // password into it; true once both are typed. The login button is left to the caller.
    bool EnterLogin(const std::string& store = kStore, const std::string& password = kPassword);
    // EnterLogin, then presses the login button; true once the agent logged in once more.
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
    // The POS program prints: one connection on the receipt port with these bytes; true when
    // the intake took every byte.
    bool SendReceipt(const std::string& bytes);

    // The main log (UTF-8, every run of the day), how often text occurs in it, and waits for it.
    std::string Log() const { return root.MainLog(); }
    bool WaitForLog(const std::string& text, Ms limit = Ms(15000)) const { return root.WaitForLog(text, limit); }
    int Count(const std::string& text) const;
    bool WaitForCount(const std::string& text, int count, Ms limit = Ms(15000)) const;
    // How often the membership server was asked for path.
    int Requests(const std::string& path) const;
    // Whether the agent started by Start() still runs and its window layer still answers.
    bool Alive();

    agenttest::InstallRoot root;
    agenttest::Settings settings;
    std::unique_ptr<membership::Server> server;
    peer::TabletApp tablet;
    std::unique_ptr<agenttest::AgentProcess> agent;
    agenttest::ProbeClient probe{root.ProbeSocket()};
};

}  // namespace acceptance
