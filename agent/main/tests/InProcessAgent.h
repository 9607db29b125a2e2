#pragma once

// The agent's main window made inside a test, on the test's thread: an install folder of its
// own (an InstallRoot: the settings files, the batch files and the stand-in programs; the
// working folder and MERVANE_ROOT while it lives) with both logs open; the tablet application
// on a free port; the membership server from its seed when the test starts it; a fake clock.
// Open() makes the window without its worker threads, its probe server on so that the test
// can answer its boxes, and waits for the tablet link. Test fixtures derive from it beside
// ::testing::Test and drive the window through the probe and its steps.

#include "agent/main/BrellixDlg.h"
#include "agent/main/tests/AgentHarness.h"
#include "peers/membership/MembershipServer.h"
#include "peers/tablet/TabletApp.h"
#include "platform/system/Clock.h"
#include "shared/log/Log.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace agenttest {

// The settings files of the window in process, where they differ from the agent's defaults.
struct InProcessSettings {
    std::string serverPort = "18080";  // the membership server's port in server.ini
    std::string updateUrl = "http://update.example";
    std::string updatePort = "80";
    std::string partners = "http://127.0.0.1/partners";
    std::string remote = "https://127.0.0.1/remote";
};

class InProcessAgent {
public:
    // What Open() waits for besides the window's start-up.
    enum class Link {
        Tablet,  // the tablet application is linked
        Hello,   // and its hello was taken through Thread2's steps (the tablet client is up)
    };

    // Makes /tmp/<prefix>-XXXXXX with the settings files and opens the logs; the fake clock's
    // tick starts at startTick. Ready() tells whether all of it worked.
    explicit InProcessAgent(const std::string& prefix, std::uint32_t startTick = 0);
    ~InProcessAgent();
    InProcessAgent(const InProcessAgent&) = delete;
    InProcessAgent& operator=(const InProcessAgent&) = delete;

    bool Ready() const { return m_ready; }
    // Writes server.ini, data.ini and port.ini (OKPOS on COM3, automatic save on) anew; the
    // install folder's own WriteSettings writes any other settings.
    void WriteSettings(const InProcessSettings& settings);
    // Starts the membership server from its seed (its served files in served, when given);
    // its port, or 0 when it did not start.
    int StartServer(const std::string& served = {});
    // The main window up and the link as told; false when either failed within the limit.
    bool Open(Link link = Link::Tablet, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Destroys the window, stops the server, closes the logs and leaves the folder (the
    // destructor does it when nobody did; the folder goes with the object).
    void Close();

    // The logs so far, UTF-8.
    std::string MainLog() const;
    std::string RawLog() const;

    InstallRoot root;
    peer::TabletApp tablet;
    std::unique_ptr<membership::Server> server;
    os::FakeClock clock;
    CLog log;
    CLog rawLog;
    std::unique_ptr<CBrellixDlg> dlg;

private:
    bool m_ready = false;
    bool m_closed = false;
};

}  // namespace agenttest
