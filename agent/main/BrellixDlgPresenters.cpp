// The presenters: every child dialog of the agent is opened here. Each presenter replaces the
// dialog of its kind (the old one is destroyed and deleted first), hands it the main window's
// fonts, places it and brings it to the front, all under the dialog lock. CloseAllDialog ends
// a transaction's dialogs; the panels, the administrator dialog and the sub-buttons stay.

#include "agent/main/BrellixDlg.h"

#include "agent/api/Busy.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/LoginDlg.h"
#include "agent/ui/MessageBoxDlg.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/WaitDlg.h"
#include "shared/codec/LogPrivacy.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/WindowUtil.h"

namespace {

bool IsLiveWindow(const ui::CWnd* w) { return w != nullptr && ui::IsWindow(w->m_hWnd); }

// The failure of a presenter: its line, and the agent ends.
int PresenterFailed(const char* utf8Line) {
    LogWrite("%s", text::Ansi(utf8Line).c_str());
    ui::PostQuitMessage(0);
    return 0;
}

template <class T>
int OpenWaitPanel(T*& panel, UINT templateId, ui::CWnd* parent, const ui::CString& text, const char* errorUtf8) {
    SAFE_DELETE_DIALOG(panel);
    panel = new T;
    if (!panel->Create(templateId, parent)) {
        SAFE_DELETE_DIALOG(panel);
        return PresenterFailed(errorUtf8);
    }
    panel->SetText(text);
    SetCenterPos(&panel->m_rect, panel, ui::HWND_TOPMOST);
    panel->UpdateWindow();
    return 1;
}

}  // namespace

int CBrellixDlg::ShowIngDialog(const ui::CString& text) {
    LogWrite("CBrellixDlg::ShowIngDialog");
    std::lock_guard lock(m_csDialog);
    return OpenWaitPanel(m_pIngDlg, IDD_ING_DIALOG, this, text, "[Error] Ing 대화상자 초기화에 실패하였습니다");
}

int CBrellixDlg::ShowReconnectDialog() {
    LogWrite("CBrellixDlg::ShowReconnectDialog");
    std::lock_guard lock(m_csDialog);
    LogWrite("ShowReconnectDialog [1]");
    SAFE_DELETE_DIALOG(m_pReconnectDlg);
    LogWrite("ShowReconnectDialog [2]");
    const int shown = OpenWaitPanel(m_pReconnectDlg, IDD_RECONNECT_DIALOG, nullptr, CReconnectDlg::kText,
                                    "[Error] Reconnect 대화상자 초기화에 실패하였습니다");
    LogWrite("ShowReconnectDialog [3]");
    if (shown) SetForegroundWindowForce(m_pReconnectDlg->m_hWnd);
    LogWrite("ShowReconnectDialog [4]");
    return shown;
}

int CBrellixDlg::ShowLoginDialog() {
    LogWrite("CBrellixDlg::ShowLoginDialog");
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pLoginDlg);
    m_pLoginDlg = new CLoginDlg;
    if (!m_pLoginDlg->Create(IDD_LOGIN_DIALOG, m_strCallCenter, this, nullptr)) {
        SAFE_DELETE_DIALOG(m_pLoginDlg);
        return PresenterFailed("[Error] 로그인 대화상자 초기화에 실패하였습니다");
    }
    // The dialog takes its fonts by height: 22 for labels and fields, 14 for the small texts,
    // 12 kept spare, and 18 for its message boxes.
    m_pLoginDlg->SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Fine));
    m_pLoginDlg->SetBoxFont(Font(FontRole::Box));
    SetCenterPos(&m_pLoginDlg->m_rect, m_pLoginDlg, ui::HWND_TOP);
    SetForegroundWindowForce(m_pLoginDlg->m_hWnd);
    m_pLoginDlg->SetForegroundWindow();
    return 1;
}

int CBrellixDlg::ShowMessageDialog(PanelMode mode, const PanelTexts& texts) {
    // The name is the member's display name (name and phone): the log shows the member's
    // phone by its last four digits only, as every other line does.
    const std::string member =
        texts.name.empty() ? std::string()
                           : (m_MemberParam.phone.empty() ? kLogMask : MaskPhone(m_MemberParam.phone));
    LogWrite("CBrellixDlg::ShowMessageDialog(%d, %s, %d, %d, %s, %s)", static_cast<int>(mode), member.c_str(),
             texts.earned, texts.used, text::WideToCp949(texts.coupon).c_str(),
             text::WideToCp949(texts.spare).c_str());
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pMessageDlg);
    m_pMessageDlg = new CMessageDlg;
    if (!m_pMessageDlg->Create(IDD_MESSAGE_DIALOG, this, this, m_StoreParam.stamp_flag)) {
        SAFE_DELETE_DIALOG(m_pMessageDlg);
        return PresenterFailed("[Error] 메세지 대화상자를 생성하지 못하였습니다");
    }
    LogWrite("TRUE");
    MoveSubButtons();
    m_pMessageDlg->m_pLargeFont = Font(FontRole::Title);
    m_pMessageDlg->m_pMediumFont = Font(FontRole::Box);
    m_pMessageDlg->m_pSmallFont = Font(FontRole::Small);
    m_pMessageDlg->SetMessage(mode, texts.name, texts.earned, texts.used, texts.coupon, texts.spare);
    m_pMessageDlg->SetWindowPos(ui::HWND_TOPMOST, m_ptMessage.x, m_ptMessage.y, 0, 0,
                                ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    SetForegroundWindowForce(m_pMessageDlg->m_hWnd);
    m_pMessageDlg->SetForegroundWindow();
    m_pMessageDlg->SetFocus();
    return 1;
}

void CBrellixDlg::CloseAllDialog() {
    LogWrite("CBrellixDlg::CloseAllDialog()");
    {
        std::lock_guard lock(m_csDialog);
        SAFE_DELETE_DIALOG(m_pLoginDlg);
        CloseSaleDialogs();
        CloseHistoryDialogs();
        CloseSetupDialogs();
    }
    ClearBusy(BusyOwner::MainWindow);
}

std::vector<const ui::CWnd*> CBrellixDlg::TransactionDialogs() const {
    // The dialogs of a transaction (save-or-use, phone input, member information, manual save,
    // use, history, search, cancel choice, previous history, more menu, setup, print test);
    // the login dialog, the panels, the administrator dialog and the sub-buttons are not.
    std::vector<const ui::CWnd*> dialogs;
    AddSaleDialogs(dialogs);
    AddHistoryDialogs(dialogs);
    AddSetupDialogs(dialogs);
    return dialogs;
}

int CBrellixDlg::IsDialogVisible() const {
    for (const ui::CWnd* dialog : TransactionDialogs())
        if (IsLiveWindow(dialog) && dialog->IsWindowVisible()) return 1;
    return 0;
}

void CBrellixDlg::ClearThreadTimer() {
    std::lock_guard lock(m_csTimer);
    LogWrite("CBrellixDlg::ClearThreadTimer");
    m_dwTickStart = Tick();
    m_payment.Stop();
    m_phoneInput.Stop();
    m_result.Stop();
    m_statusPanel.Stop();
}

int CBrellixDlg::MessageBox(const ui::CString& title, const ui::CString& text, int twoButtons) {
    if (m_bUnattended) {
        LogWrite("[MessageBox] %s: %s", text::WideToCp949(title).c_str(), text::WideToCp949(text).c_str());
        return ui::IDOK;
    }
    CMessageBoxDlg box(title, text, twoButtons, Font(FontRole::Box), ui::DT_CENTER, this);
    return static_cast<int>(box.DoModal());
}
