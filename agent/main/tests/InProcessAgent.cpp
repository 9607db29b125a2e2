#include "agent/main/tests/InProcessAgent.h"

#include "agent/core/Busy.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "testing/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace agenttest {

namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Utf8(const std::string& cp949) { return text::WideToUtf8(text::Cp949ToWide(cp949)); }

}  // namespace

InProcessAgent::InProcessAgent(const std::string& prefix, const InProcessSettings& settings) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    ::setenv("MERVANE_ROOT", root.c_str(), 1);
    if (::chdir(root.c_str()) != 0) return;
    WriteSettings(settings);
    std::error_code copied;
    fs::copy_file(WEMBO_PROGRAM, root + "/wembo", copied);
    ::setenv("MERVANE_TABLET_PORT", std::to_string(tablet.Port()).c_str(), 1);
    ::setenv("MERVANE_RECEIPT_PORT", std::to_string(testsupport::FreeReceiptPort()).c_str(), 1);
    if (copied || !log.Open("Brellix") || !rawLog.OpenRawData("Brellix")) return;
    g_pLog = &log;
    g_pRawDataLog = &rawLog;
    // An earlier test's window may have ended with a hold still counted.
    for (BusyOwner owner : {BusyOwner::Command, BusyOwner::ModalBox, BusyOwner::Reconnect, BusyOwner::MainWindow})
        ClearBusy(owner);
    m_ready = true;
}

InProcessAgent::~InProcessAgent() { Close(); }

void InProcessAgent::WriteSettings(const InProcessSettings& s) {
    WriteFile(root + "/server.ini", "[Agent]\r\nIP=127.0.0.1\r\nPORT=" + s.serverPort +
                                       "\r\nHTTPS=0\r\n[Update]\r\nURL=" + s.updateUrl + "\r\nPORT=" + s.updatePort +
                                       "\r\nFOLDER=agent\r\nREVISION=rev.txt\r\n");
    WriteFile(root + "/data.ini", "[Agent]\r\nAUTOSAVE=1\r\nCALLCENTER=1588-0000\r\nPARTNERS=" + s.partners +
                                     "\r\nREMOTE=" + s.remote + "\r\n");
    WriteFile(root + "/port.ini", "[SETUP]\r\nTYPE=OKPOS\r\nPORT=COM3\r\n");
}

bool InProcessAgent::Open(std::chrono::milliseconds linkLimit) {
    CBrellixDlg::Options options;
    options.clock = &clock;
    options.startThreads = false;
    options.probeServer = true;
    dlg = std::make_unique<CBrellixDlg>(options);
    if (!dlg->Create(CBrellixDlg::IDD, nullptr) || !dlg->InitDone()) return false;
    const auto end = std::chrono::steady_clock::now() + linkLimit;
    while (!tablet.Linked()) {
        if (std::chrono::steady_clock::now() > end) return false;
        ui::DeliverWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void InProcessAgent::Close() {
    if (m_closed) return;
    m_closed = true;
    if (dlg) {
        auto queue = ui::MessageQueue::ForCurrentThread();
        if (queue->QuitAtHead()) queue->RemoveQuit();
        dlg->DestroyWindow();
        dlg.reset();
    }
    g_pLog = nullptr;
    g_pRawDataLog = nullptr;
    log.Close();
    rawLog.Close();
    if (root.empty()) return;
    [[maybe_unused]] const int back = ::chdir("/");
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::string InProcessAgent::MainLog() const { return Utf8(ReadFile(log.FileName())); }
std::string InProcessAgent::RawLog() const { return Utf8(ReadFile(rawLog.FileName())); }

}  // namespace agenttest
