#include "updater/App.h"

#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "platform/ui/Wnd.h"
#include "shared/log/Log.h"
#include "shared/log/StartReport.h"
#include "shared/process/ProcessUtil.h"
#include "updater/MainDlg.h"

#include <cerrno>

namespace {

constexpr int kVersionMajor = 0;
constexpr int kVersionMinor = 1;
constexpr wchar_t kProgramName[] = L"Update";

void CloseIngDialog(CIngDlg*& dialog) {
    if (dialog == nullptr) return;
    ui::CWnd::DestroyAndDelete(dialog);
    dialog = nullptr;
}

}  // namespace

CApp::CApp() = default;

CApp::~CApp() { Cleanup(); }

void CApp::Cleanup() {
    m_hMutex.reset();
    CloseIngDialog(m_pIngDlg);
    if (m_log) {
        if (g_pLog == m_log.get()) g_pLog = nullptr;
        m_log->Close();
        m_log.reset();
    }
}

BOOL CApp::Refuse(const char* logLine, const wchar_t* boxText) {
    LogWrite("%s", logLine);
    // Shown while the log is still open, so that an unattended run's box is logged too.
    UpdaterMessageBox(nullptr, boxText, kProgramName, MB_ICONERROR);
    Cleanup();
    return 0;
}

BOOL CApp::InitInstance() {
    // Its log lies in the install folder's "log"; where that cannot be written, standard error
    // says why the updater ends.
    if (!EnterInstallFolder("Update")) return 0;
    m_log = std::make_unique<CLog>(CLog::Layout::Updater);
    if (!m_log->Open("Update")) {
        ReportLogNotOpened("Update", os::InstallRoot() + "/log", errno);
        Cleanup();
        return 0;
    }
    g_pLog = m_log.get();
    LogWrite("");
    LogWrite("");
    LogWrite("");
    LogWriteUtf8("[Info] 프로그램 시작점입니다");
    LogWriteUtf8("Version 정보: [%d.%d] Build: %s %s", kVersionMajor, kVersionMinor, __DATE__, __TIME__);

    m_hMutex = std::make_unique<os::NamedMutex>("MERVANEUPDATE");
    if (m_hMutex->TryAcquire() == os::NamedMutex::Result::HeldElsewhere)
        return Refuse(text::Ansi("[Error] 업데이트가 이미 실행중입니다[1]").c_str(),
                      L"업데이트가 이미 실행중입니다[1]");
    if (ui::FindWindow(nullptr, L"Mervane Update"))
        return Refuse(text::Ansi("[Error] 업데이트가 이미 실행중입니다[2]").c_str(),
                      L"업데이트가 이미 실행중입니다[2]");
    if (ui::FindWindow(L"Mervane", L"Mervane"))
        return Refuse(text::Ansi("[Error] 메르베인가 이미 실행중입니다[1]").c_str(),
                      L"메르베인가 이미 실행중입니다[1]");
    if (ui::FindWindow(L"메르베인", L"메르베인"))
        return Refuse(text::Ansi("[Error] 메르베인가 이미 실행중입니다[2]").c_str(),
                      L"메르베인가 이미 실행중입니다[2]");
    if (IsProcessRunning(L"Brellix.exe"))
        return Refuse(text::Ansi("[Error] 메르베인가 이미 실행중입니다[3]").c_str(),
                      L"메르베인가 이미 실행중입니다[3]");

    ShowIngDialog();
    RunBatFile(L"initializationu.bat");
    // Only what could hold a file of this installation: the programs of the install folder
    // running from it, and adb, wherever it lies; never another user's processes.
    for (const wchar_t* name :
         {L"C:\\Mervane\\Quendal.exe", L"C:\\Mervane\\Brellix.exe", L"adb.exe", L"C:\\Mervane\\wembo.exe"})
        ExitProcess(name, ExitLog::Omit);
    CloseIngDialog(m_pIngDlg);

    {
        CMainDlg dialog;
        dialog.DoModal();
    }
    Cleanup();
    return 0;
}

int CApp::ShowIngDialog() {
    CloseIngDialog(m_pIngDlg);
    auto* dialog = new CIngDlg;
    if (!dialog->Open(L"업데이트 정보를 초기화 중입니다...\n잠시만 기다려주십시오.")) {
        delete dialog;
        LogWriteUtf8("[Error] Ing 대화상자 초기화에 실패하였습니다");
        return 0;
    }
    m_pIngDlg = dialog;
    return 1;
}
