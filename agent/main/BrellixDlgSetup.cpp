// The more menu, the setup dialog, the administrator mode and the print test.
// Their presenters and the main window's steps that belong to them (the routing of their
// results is in BrellixDlgRouting.cpp).

#include "agent/main/BrellixDlg.h"
#include "agent/main/Presenter.h"

#include "agent/controller/TCPIPClient.h"
#include "agent/controller/TCPIPServer.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/AdminModeDlg.h"
#include "agent/dialogs/AdminSettings.h"
#include "agent/dialogs/MoreSelectDlg.h"
#include "agent/dialogs/PrintTestDlg.h"
#include "agent/dialogs/SetupDlg.h"
#include "agent/ui/MessageBoxDlg.h"
#include "agent/ui/MessageDlg.h"

#include "platform/inet/Fetch.h"
#include "platform/system/Process.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/ProcessUtil.h"
#include "shared/process/WindowUtil.h"
#include "shared/settings/IniFile.h"
#include "shared/settings/RegValues.h"

#include <mutex>
#include <string>

namespace {

constexpr const wchar_t* kServerIni = L"C:\\Mervane\\server.ini";
constexpr const wchar_t* kPortIni = L"C:\\Mervane\\port.ini";
constexpr const wchar_t* kDataIni = L"C:\\Mervane\\data.ini";

// The programs that open a page, in the order they are tried: the browsers the install
// names, then the desktop's default opener.
constexpr const char* kBrowsers[] = {"chrome.exe", "iexplore.exe", "xdg-open"};

std::string Cp949(const std::wstring& s) { return text::WideToCp949(s); }

// The value as a log line shows it: an address without the user and password it may carry.
std::string Shown(const wchar_t* key, const std::wstring& value) {
    const std::string bytes = Cp949(value);
    return std::wstring(key) == L"URL" ? inet::RedactUrl(bytes) : bytes;
}

// Reads file/section/key as the start-up does, logging the value or its absence.
std::wstring ReadLogged(const CIniFile& ini, const wchar_t* section, const wchar_t* key) {
    std::wstring value;
    const std::string file = Cp949(ini.GetPath()), s = Cp949(section), k = Cp949(key);
    if (ini.ReadString(section, key, value) > 0) {
        LogWrite("%s > [%s][%s]: %s", file.c_str(), s.c_str(), k.c_str(), Shown(key, value).c_str());
        return value;
    }
    LogWriteUtf8("[Error] %s, [%s], [%s] 값을 읽을 수 없습니다", file.c_str(), s.c_str(), k.c_str());
    return {};
}

// Writes file/section/key and logs the result (also to the raw-data log when asked); false when
// it could not be written.
bool WriteLogged(const CIniFile& ini, const wchar_t* section, const wchar_t* key, const std::wstring& value,
                 bool rawLog = false) {
    const std::string file = Cp949(ini.GetPath()), s = Cp949(section), k = Cp949(key);
    const bool written = ini.WriteString(section, key, value) != 0;
    const std::string line = written ? file + " > [" + s + "][" + k + "]: " + Shown(key, value)
                                     : text::Ansi("[Error] ") + file + ", [" + s + "], [" + k + "] " +
                                           text::Ansi("값을 변경할 수 없습니다");
    LogWrite("%s", line.c_str());
    if (rawLog && g_pRawDataLog != nullptr) g_pRawDataLog->WriteRawData("%s", line.c_str());
    return written;
}

// An address to hand to a browser: http or https with a host, nothing that could end a line.
bool IsPageAddress(const std::wstring& address) {
    for (wchar_t c : address)
        if (c < 0x20 || c == 0x7F) return false;
    for (const wchar_t* scheme : {L"http://", L"https://"}) {
        const std::wstring prefix = scheme;
        if (address.size() <= prefix.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < prefix.size() && same; ++i) {
            wchar_t c = address[i];
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
            same = c == prefix[i];
        }
        const wchar_t first = address[prefix.size()];
        if (same && first != L'/' && first != L' ') return true;
    }
    return false;
}

}  // namespace

void CBrellixDlg::CloseSetupDialogs() {
    SAFE_DELETE_DIALOG(m_pMoreSelectDlg);
    SAFE_DELETE_DIALOG(m_pSetupDlg);
    SAFE_DELETE_DIALOG(m_pPrintTestDlg);
}

void CBrellixDlg::AddSetupDialogs(std::vector<const ui::CWnd*>& dialogs) const {
    dialogs.insert(dialogs.end(), {m_pMoreSelectDlg.get(), m_pSetupDlg.get(), m_pPrintTestDlg.get()});
}

void CBrellixDlg::UpdateModeButton() {
    if (m_pMoreSelectDlg != nullptr && ui::IsWindow(m_pMoreSelectDlg->m_hWnd))
        m_pMoreSelectDlg->UpdateModeButton(IsOffLine());
}

int CBrellixDlg::ShowMoreSelectDialog() {
    LogWrite("CBrellixDlg::ShowMoreSelectDialog");
    return Present<CMoreSelectDlg>({
        .dialog = &CBrellixDlg::m_pMoreSelectDlg,
        .create = [this](CMoreSelectDlg& d) { return d.Create(IDD_MORESELECT_DIALOG, this, nullptr); },
        .fill =
            [this](CMoreSelectDlg& d) {
                d.SetFontA(Font(FontRole::Title));
                UpdateModeButton();
            },
        .placement = Placement::Centred,
        .failure = "[Error] 더보기 대화상자를 생성하지 못하였습니다",
    });
}

int CBrellixDlg::ShowSetupDialog() {
    LogWrite("CBrellixDlg::ShowSetupDialog");
    return Present<CSetupDlg>({
        .dialog = &CBrellixDlg::m_pSetupDlg,
        .create = [this](CSetupDlg& d) { return d.Create(IDD_SETUP_DIALOG, this, nullptr); },
        .fill =
            [this](CSetupDlg& d) {
                // By height: the 22-pixel title, 14-pixel sections, 16-pixel choices, 18-pixel
                // questions.
                d.SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Body), Font(FontRole::Box));
                d.SetSetupInfo(m_nPopupViewMode, m_nPhoneInputTime, m_nPaymentAfterTime);
                d.SetSaveHook([this](int popupViewMode, int phoneInputTime, int paymentAfterTime) {
                    m_nPopupViewMode = popupViewMode;
                    m_nPhoneInputTime = phoneInputTime;
                    m_nPaymentAfterTime = paymentAfterTime;
                });
            },
        .placement = Placement::Centred,
        .failure = "[Error] 설정 대화상자를 생성하지 못하였습니다",
    });
}

int CBrellixDlg::ShowPrintTestDialog() {
    LogWrite("CBrellixDlg::ShowPrintTestDialog");
    return Present<CPrintTestDlg>({
        .dialog = &CBrellixDlg::m_pPrintTestDlg,
        // The dialog fills its lists from the current choice as it is made.
        .create =
            [this](CPrintTestDlg& d) {
                d.m_strPosType = m_strPosType;
                d.m_strPrintPort = m_strPrintPort;
                d.SetMainWindow(this);
                d.SetBoxFont(Font(FontRole::Box));
                d.SetApplyHook([this](const ui::CString& type, const ui::CString& port) { SetPosInfo(type, port); });
                return d.Create(IDD_PRINTTEST_DIALOG, this);
            },
        .fill = {},
        .placement = Placement::CentredShown,
        .failure = "[Error] 설정 테스트 대화상자를 생성하지 못하였습니다",
    });
}

void CBrellixDlg::EnterAdminMode() {
    m_bIsLogin = 1;
    m_bAdminMode = 1;
    CloseAllDialog();
    const int shown = Present<CAdminModeDlg>({
        .dialog = &CBrellixDlg::m_pAdminModeDlg,
        .create = [this](CAdminModeDlg& d) { return d.Create(IDD_ADMINMODE_DIALOG, this); },
        .fill =
            [this](CAdminModeDlg& d) {
                CIniFile ini;
                ini.SetPath(kServerIni);
                const std::wstring url = ReadLogged(ini, L"Update", L"URL");
                const std::wstring port = ReadLogged(ini, L"Update", L"PORT");
                const std::wstring folder = ReadLogged(ini, L"Update", L"FOLDER");
                const std::wstring revision = ReadLogged(ini, L"Update", L"REVISION");
                const std::wstring apiPort = std::to_wstring(m_nServerPort);
                ini.SetPath(kPortIni);
                const std::wstring type = ReadLogged(ini, L"SETUP", L"TYPE");
                const std::wstring printPort = ReadLogged(ini, L"SETUP", L"PORT");
                d.SetBoxFont(Font(FontRole::Box));
                d.SetUpdateInfo(url, port, folder, revision);
                d.SetAgentInfo(m_strServerIP, apiPort, m_bHttps);
                d.SetPosInfo(m_bAutoSave, type, printPort);
            },
        .placement = Placement::Shown,
        .failure = "[Error] 관리자모드 대화상자를 생성하지 못하였습니다",
    });
    if (!shown) return;
    // The floating window and its sub-buttons stay out of sight until the agent ends.
    ResetFloating();
    ShowWindow(ui::SW_HIDE);
}

bool CBrellixDlg::SaveAdminSettings() {
    m_bIsLogin = 1;
    m_bAdminMode = 1;
    CAdminModeDlg* dlg = m_pAdminModeDlg.get();
    if (dlg == nullptr) return false;
    const AdminSettings s = dlg->Settings();
    // The dialog refuses such values already; what reaches the files must pass here too.
    if (const AdminSettingsProblem problem = CheckAdminSettings(s)) {
        LogWriteUtf8("[Error] 관리자 설정에 저장할 수 없는 값이 있어 저장하지 않습니다 (%u)", problem.control);
        AdminBox(problem.message);
        return false;
    }
    CIniFile ini;
    bool all = true;
    ini.SetPath(kServerIni);
    all &= WriteLogged(ini, L"Update", L"URL", s.updateUrl);
    all &= WriteLogged(ini, L"Update", L"PORT", s.updatePort);
    all &= WriteLogged(ini, L"Update", L"FOLDER", s.updateFolder);
    all &= WriteLogged(ini, L"Update", L"REVISION", s.revisionFile);
    all &= WriteLogged(ini, L"Agent", L"IP", s.agentIp);
    all &= WriteLogged(ini, L"Agent", L"PORT", s.agentPort);
    all &= WriteLogged(ini, L"Agent", L"HTTPS", s.https ? L"1" : L"0");
    ini.SetPath(kPortIni);
    all &= WriteLogged(ini, L"SETUP", L"TYPE", s.posType);
    all &= WriteLogged(ini, L"SETUP", L"PORT", s.printPort);
    ini.SetPath(kDataIni);
    all &= WriteLogged(ini, L"Agent", L"AUTOSAVE", s.autoSave ? L"1" : L"0");
    if (!all) AdminBox(L"설정 파일에 저장하지 못한 값이 있습니다.\n설치 폴더의 권한과 로그를 확인하여주세요.");
    return all;
}

void CBrellixDlg::AdminBox(const ui::CString& text) {
    // What the dialog posted together with this save (the exit of "확인") is queued before the
    // mark, so it meets the flag, also when the box's own loop delivers it.
    m_bAdminSaveFailed = true;
    ui::PostMessage(m_hWnd, WM_DIALOGLINK, IDD_ADMINMODE_DIALOG, kAdminSaveHandled);
    if (m_bUnattended || m_pAdminModeDlg == nullptr) {
        MessageBox(L"알림", text, 0);
        return;
    }
    CMessageBoxDlg box(L"알림", text, 0, Font(FontRole::Box), ui::DT_CENTER, m_pAdminModeDlg.get());
    box.DoModal();
}

void CBrellixDlg::SavePrintSettings() {
    // The print test offers only its lists' entries; anything else never reaches port.ini.
    if (!IsOfferedPosType(m_strPosType) || !IsOfferedPrintPort(m_strPrintPort)) {
        LogWriteUtf8("[Error] 출력 설정에 알 수 없는 값이 있어 저장하지 않습니다: %s, %s", Cp949(m_strPosType).c_str(),
                     Cp949(m_strPrintPort).c_str());
        return;
    }
    CIniFile ini;
    ini.SetPath(kPortIni);
    const bool type = WriteLogged(ini, L"SETUP", L"TYPE", m_strPosType, true);
    const bool port = WriteLogged(ini, L"SETUP", L"PORT", m_strPrintPort, true);
    if (!type || !port) MessageBox(L"알림", L"출력 설정을 저장하지 못하였습니다.\n설치 폴더의 권한과 로그를 확인하여주세요.", 0);
    // The next receipt is read as the new type; the capture program comes back on the new
    // port when Thread1 restarts it.
    if (g_pTCPIPServer != nullptr) g_pTCPIPServer->SetPosType(m_strPosType);
    ExitProcess(kCaptureProgram);
}

bool CBrellixDlg::OpenPage(const ui::CString& address) {
    if (!IsPageAddress(address)) {
        LogWriteUtf8("[Error] 열 수 없는 주소입니다: %s", Cp949(address).c_str());
        MessageBox(L"알림", L"페이지 주소가 올바르지 않습니다.\n설치 폴더의 data.ini를 확인하여주세요.", 0);
        return false;
    }
    const std::string page = text::WideToUtf8(address);
    for (const char* browser : kBrowsers) {
        // The address is one argument of the program, never read by a shell.
        const os::StartResult started = os::StartHidden(std::vector<std::string>{browser, page});
        LogWrite("ShellExecute(%s, %s): Ret: %u", browser, Cp949(address).c_str(), started.code);
        if (started.Started()) return true;
    }
    LogWriteUtf8("[Error] 브라우저를 실행할 수 없습니다");
    MessageBox(L"알림", L"페이지를 열 브라우저를 찾을 수 없습니다.", 0);
    return false;
}
