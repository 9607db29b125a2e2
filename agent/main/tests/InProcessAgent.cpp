/*
 * Builds the agent's main window on the test's own thread and takes it down again. The constructor
 * prepares folder, settings, ports and logs, and only its last step makes Ready() true. A test
 * then may start the server, and Open() polls until the link is up. Close() undoes this in
 * reverse, because the window may still log through the global pointers.
 */
#include "agent/main/tests/InProcessAgent.h"

#include "agent/controller/TCPIPClient.h"
#include "agent/core/Busy.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "testing/TestSupport.h"

#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace agenttest {

InProcessAgent::InProcessAgent(const std::string& prefix, std::uint32_t startTick)
    : root(prefix), clock(os::LocalTime{2016, 8, 24, 13, 5, 9, 0, 3}, startTick) {
    if (::chdir(root.Path().c_str()) != 0) return;
    WriteSettings({});
    ::setenv("MERVANE_TABLET_PORT", std::to_string(tablet.Port()).c_str(), 1);
    ::setenv("MERVANE_RECEIPT_PORT", std::to_string(root.ReceiptPort()).c_str(), 1);
    if (!log.Open("Brellix") || !rawLog.OpenRawData("Brellix")) return;
    // The globals point at members of this object, so Close() must clear them before the object
    // goes.
    g_pLog = &log;
    g_pRawDataLog = &rawLog;
    // An earlier test's window may have ended with a hold still counted.
    for (BusyOwner owner : {BusyOwner::Command, BusyOwner::ModalBox, BusyOwner::Reconnect, BusyOwner::MainWindow})
        ClearBusy(owner);
    m_ready = true;
}

InProcessAgent::~InProcessAgent() { Close(); }

void InProcessAgent::WriteSettings(const InProcessSettings& s) {
    Settings settings;
    settings.port = s.serverPort;
    settings.autosave = "1";
    settings.partners = s.partners;
    settings.remote = s.remote;
    settings.printPort = "COM3";
    settings.updateUrl = s.updateUrl;
    settings.updatePort = s.updatePort;
    root.WriteSettings(settings);
}

int InProcessAgent::StartServer(const std::string& served) {
    server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED), served);
    return server->Start();
}

bool InProcessAgent::Open(Link link, std::chrono::milliseconds limit) {
    CBrellixDlg::Options options;
    options.clock = &clock;
    options.startThreads = false;
    options.probeServer = true;
    dlg = std::make_unique<CBrellixDlg>(options);
    if (!dlg->Create(CBrellixDlg::IDD, nullptr) || !dlg->InitDone()) return false;
    // No worker threads run, so waiting for the hello has to take Thread2's step itself on each
    // poll; the tablet case takes none.
    const auto linked = [&] {
        if (link == Link::Tablet) return tablet.Linked();
        dlg->Thread2Step(clock.TickMs());
        return tablet.Linked() && g_pTCPIPClient->IsConnected() && !g_pTCPIPClient->GetAppVersion().empty();
    };
    // The limit runs on real time, since nothing here advances the fake clock.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!linked()) {
        if (std::chrono::steady_clock::now() > end) return false;
        ui::DeliverWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void InProcessAgent::Close() {
    // The destructor calls this again after an explicit Close(), and the second call does nothing.
    if (m_closed) return;
    m_closed = true;
    if (dlg) {
        auto queue = ui::MessageQueue::ForCurrentThread();
        // A quit left in this thread's queue would outlast the window and reach the next test's
        // message loop.
        if (queue->QuitAtHead()) queue->RemoveQuit();
        dlg->DestroyWindow();
        dlg.reset();
    }
    server.reset();
    g_pLog = nullptr;
    g_pRawDataLog = nullptr;
    log.Close();
    rawLog.Close();
    [[maybe_unused]] const int back = ::chdir("/");
}

std::string InProcessAgent::MainLog() const { return Utf8(testsupport::ReadFile(log.FileName())); }
std::string InProcessAgent::RawLog() const { return Utf8(testsupport::ReadFile(rawLog.FileName())); }

}  // namespace agenttest
