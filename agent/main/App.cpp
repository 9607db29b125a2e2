#include "agent/main/App.h"

#include "agent/main/BrellixDlg.h"
#include "agent/res/DialogTemplates.h"

#include "platform/system/Paths.h"
#include "platform/system/Signals.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "shared/log/Log.h"
#include "shared/log/StartReport.h"
#include "shared/settings/StartSwitch.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 178;
constexpr char kLogPrefix[] = "Brellix";

void WriteBanner(void (*write)(const std::string&)) {
    write("");
    write("");
    write("");
    write(text::Ansi("[Info] 프로그램 시작점입니다"));
    char banner[160];
    std::snprintf(banner, sizeof banner, "%s [%d.%d] Build: %s %s", text::Ansi("Version 정보:").c_str(), kVersionMajor,
                  kVersionMinor, __DATE__, __TIME__);
    write(banner);
}

}  // namespace

CApp::CApp() = default;

CApp::~CApp() { CloseMainLog(); }

void CApp::CloseMainLog() {
    if (!m_pLog) return;
    if (g_pLog == m_pLog.get()) g_pLog = nullptr;
    m_pLog->Close();
    m_pLog.reset();
}

BOOL CApp::Refuse(const char* utf8Line) {
    LogWrite("%s", text::Ansi(utf8Line).c_str());
    m_hMutex.reset();
    CloseMainLog();
    return 0;
}

BOOL CApp::InitInstance(const std::vector<std::string>& args) {
    // The logs belong in the install folder; without it there is nowhere to record the start,
    // and standard error says why the agent ends.
    if (!EnterInstallFolder(kLogPrefix)) return 0;

    // The raw-data log stays open for the whole process; one that cannot open is no error.
    m_pRawDataLog = std::make_unique<CLog>();
    if (m_pRawDataLog->OpenRawData(kLogPrefix)) {
        g_pRawDataLog = m_pRawDataLog.get();
        WriteBanner([](const std::string& line) { g_pRawDataLog->WriteRawData("%s", line.c_str()); });
    }
    m_pLog = std::make_unique<CLog>();
    if (!m_pLog->Open(kLogPrefix)) {
        ReportLogNotOpened(kLogPrefix, os::InstallRoot(), errno);
        m_pLog.reset();
        return 0;
    }
    g_pLog = m_pLog.get();
    WriteBanner([](const std::string& line) { LogWrite("%s", line.c_str()); });

    if (args.empty()) return Refuse("[Error] 단독 프로그램 실행 [1]");
    // The tail as one text: the arguments joined by single blanks, so that the switch with
    // a trailing blank or followed by another word never matches.
    std::string tail;
    for (const std::string& arg : args) tail += (tail.empty() ? "" : " ") + arg;
    if (text::Utf8ToWide(tail) != kAgentStartSwitch) return Refuse("[Error] 단독 프로그램 실행 [2]");

    // A lock that cannot be taken for any reason refuses the start: two agents on one till
    // would answer the same receipts twice.
    m_hMutex = std::make_unique<os::NamedMutex>("ORVAMERVANE");
    if (m_hMutex->TryAcquire() != os::NamedMutex::Result::Acquired) {
        m_hMutex.reset();
        return Refuse("[Error] Mutex 생성에 실패하였습니다.");
    }
    if (ui::FindWindow(L"메르베인", L"메르베인") != nullptr) return Refuse("[Error] 이미 실행중입니다.");

    RegisterAgentDialogTemplates();
    CBrellixDlg::Options options;
    options.probeServer = ui::probe::StartServerFromSetting();
    {
        // A session that ends (SIGTERM, SIGINT, SIGHUP) closes the agent the orderly way: the
        // quit reaches the main window's loop, which writes the exit marker and shuts down.
        std::shared_ptr<ui::MessageQueue> queue = ui::MessageQueue::ForCurrentThread();
        os::TerminationWatch watch([queue] { queue->PostQuit(0); });
        auto dialog = std::make_unique<CBrellixDlg>(options);
        dialog->DoModal();
        if (dialog->WorkerLeft()) {
            // A worker that did not end within its wait (a batch file that runs on) still uses
            // the main window's members and the main log. Neither is freed: the process ends
            // here, with its exit marker written and its mutex released, instead of waiting
            // for that worker.
            [[maybe_unused]] CBrellixDlg* kept = dialog.release();
            ui::probe::StopServer();
            m_hMutex.reset();
            m_pLog->Close();
            std::_Exit(0);
        }
    }
    ui::probe::StopServer();
    m_hMutex.reset();
    CloseMainLog();
    return 0;
}
