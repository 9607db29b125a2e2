// The more menu, the setup dialog, the administrator mode and the print test.
// Their presenters and the main window's steps that belong to them (the routing of their
// results is in BrellixDlgRouting.cpp).

#include "agent/main/BrellixDlg.h"

#include "agent/controller/TCPIPClient.h"
#include "agent/controller/TCPIPServer.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/AdminModeDlg.h"
#include "agent/dialogs/AdminSettings.h"
#include "agent/dialogs/MoreSelectDlg.h"
#include "agent/dialogs/PrintTestDlg.h"
#include "agent/dialogs/SetupDlg.h"
#include "agent/main/AgentSettings.h"
#include "agent/main/PageOpener.h"
#include "agent/main/Presenter.h"
#include "agent/ui/MessageBoxDlg.h"
#include "agent/ui/MessageDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/ProcessUtil.h"
#include "shared/process/WindowUtil.h"
#include "shared/settings/RegValues.h"

#include <mutex>
#include <string>

namespace {

std::string Cp949(const std::wstring& s) { return text::WideToCp949(s); }

}  // namespace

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
        .placement = DialogPlacement::Centred,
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
        .placement = DialogPlacement::Centred,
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
        .placement = DialogPlacement::CentredShown,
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
                const AgentSettings::AdminValues files = AgentSettings().ReadAdmin();
                d.SetBoxFont(Font(FontRole::Box));
                d.SetUpdateInfo(files.updateUrl, files.updatePort, files.updateFolder, files.revisionFile);
                d.SetAgentInfo(m_strServerIP, std::to_wstring(m_nServerPort), m_bHttps);
                d.SetPosInfo(m_bAutoSave, files.posType, files.printPort);
            },
        .placement = DialogPlacement::Shown,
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
    const bool all = AgentSettings().WriteAdmin(s);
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
    if (!AgentSettings().WritePrint(m_strPosType, m_strPrintPort))
        MessageBox(L"알림", L"출력 설정을 저장하지 못하였습니다.\n설치 폴더의 권한과 로그를 확인하여주세요.", 0);
    // The next receipt is read as the new type; the capture program comes back on the new
    // port when Thread1 restarts it.
    if (g_pTCPIPServer != nullptr) g_pTCPIPServer->SetPosType(m_strPosType);
    ExitProcess(kCaptureProgram);
}

bool CBrellixDlg::OpenPage(const ui::CString& address) {
    switch (PageOpener().Open(address)) {
    case PageOpener::Result::Opened: return true;
    case PageOpener::Result::BadAddress:
        MessageBox(L"알림", L"페이지 주소가 올바르지 않습니다.\n설치 폴더의 data.ini를 확인하여주세요.", 0);
        return false;
    case PageOpener::Result::NoBrowser:
        MessageBox(L"알림", L"페이지를 열 브라우저를 찾을 수 없습니다.", 0);
        return false;
    }
    return false;
}
