#pragma once

// The agent's main window made inside a test, on the test's thread: an install folder of its
// own (the working folder and MERVANE_ROOT while it lives) with the three settings files, the
// capture stand-in and both logs open; the tablet application on a free port; a fake clock.
// Open() makes the window without its worker threads, its probe server on so that the test
// can answer its boxes, and waits for the tablet link. Test fixtures derive from it beside
// ::testing::Test and drive the window through the probe.

#include "agent/main/BrellixDlg.h"
#include "peers/tablet/TabletApp.h"
#include "platform/system/Clock.h"
#include "shared/log/Log.h"

#include <chrono>
#include <memory>
#include <string>

namespace agenttest {

struct InProcessSettings {
    std::string serverPort = "18080";  // the membership server's port in server.ini
    std::string updateUrl = "http://update.example";
    std::string updatePort = "80";
    std::string partners = "http://127.0.0.1/partners";
    std::string remote = "https://127.0.0.1/remote";
};

class InProcessAgent {
public:
    // Makes /tmp/<prefix>-XXXXXX with the settings files and opens the logs; Ready() tells
    // whether all of it worked.
    explicit InProcessAgent(const std::string& prefix, const InProcessSettings& settings = {});
    ~InProcessAgent();
    InProcessAgent(const InProcessAgent&) = delete;
    InProcessAgent& operator=(const InProcessAgent&) = delete;

    bool Ready() const { return m_ready; }
    // Writes server.ini, data.ini and port.ini (OKPOS on COM3) anew.
    void WriteSettings(const InProcessSettings& settings);
    // The main window up and the tablet linked; false when either failed.
    bool Open(std::chrono::milliseconds linkLimit = std::chrono::seconds(10));
    // Destroys the window, closes the logs and removes the folder (the destructor does it
    // when nobody did).
    void Close();

    // The logs so far, UTF-8.
    std::string MainLog() const;
    std::string RawLog() const;

    std::string root;
    peer::TabletApp tablet;
    os::FakeClock clock{os::LocalTime{2016, 8, 24, 13, 5, 9, 0, 3}};
    CLog log;
    CLog rawLog;
    std::unique_ptr<CBrellixDlg> dlg;

private:
    bool m_ready = false;
    bool m_closed = false;
};

}  // namespace agenttest
