// The presenters: every child dialog of the agent is opened here. Each presenter replaces the
// dialog of its kind (the old one is destroyed and deleted first), hands it the main window's
// fonts, places it and brings it to the front, all under the dialog lock. CloseAllDialog ends
// a transaction's dialogs; the panels, the administrator dialog and the sub-buttons stay.

#include "agent/main/BrellixDlg.h"

#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/CancelSelectDlg.h"
#include "agent/dialogs/EveCancelDlg.h"
#include "agent/dialogs/HistoryDlg.h"
#include "agent/dialogs/LoginDlg.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/MoreSelectDlg.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/PrintTestDlg.h"
#include "agent/dialogs/SavUseSelectDlg.h"
#include "agent/dialogs/SearchDlg.h"
#include "agent/dialogs/SetupDlg.h"
#include "agent/dialogs/UseDlg.h"
#include "agent/main/Presenter.h"
#include "agent/ui/MessageBoxDlg.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/WaitDlg.h"
#include "shared/codec/LogPrivacy.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/WindowUtil.h"

#include <tuple>

namespace {

// Puts the agent's child dialogs on screen and takes them down again. The Show methods describe a
// dialog to Present, and PlaceDialog turns the chosen placement into window calls. CloseAllDialog
// and IsDialogVisible walk the same TransactionDialogs list, so a dialog added there is both
// closed and counted. The lock m_csDialog guards the dialog pointers, and CloseTransactionDialogs
// relies on its caller to hold it. IsLiveWindow keeps a null pointer or an already destroyed
// window from being used.
bool IsLiveWindow(const ui::CWnd* w) { return w != nullptr && ui::IsWindow(w->m_hWnd); }

}  // namespace

// Centres on rect in the Centred, CentredShown and Panel cases; panel is read only for
// StatusPanel, as the top left corner.
void PlaceDialog(ui::CWnd& dialog, const RECT* rect, DialogPlacement placement, POINT panel) {
    switch (placement) {
    case DialogPlacement::Centred:
        SetCenterPos(rect, &dialog, ui::HWND_TOP);
        // Windows may refuse a plain SetForegroundWindow while another program is in front, so the
        // forcing helper goes first.
        SetForegroundWindowForce(dialog.m_hWnd);
        dialog.SetForegroundWindow();
        break;
    case DialogPlacement::CentredShown:
        SetCenterPos(rect, &dialog, ui::HWND_TOP);
        dialog.SetForegroundWindow();
        dialog.ShowWindow(ui::SW_SHOW);
        break;
    case DialogPlacement::Panel:
        SetCenterPos(rect, &dialog, ui::HWND_TOPMOST);
        // Paints at once instead of waiting for the message loop, which matters when the caller
        // goes straight on to blocking work, as StoreLogin does. This case does not take the
        // foreground.
        dialog.UpdateWindow();
        break;
    case DialogPlacement::StatusPanel:
        // SWP_NOSIZE makes the two zeros meaningless, so the dialog keeps its size; SWP_SHOWWINDOW
        // shows it in the same call.
        dialog.SetWindowPos(ui::HWND_TOPMOST, panel.x, panel.y, 0, 0, ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
        SetForegroundWindowForce(dialog.m_hWnd);
        dialog.SetForegroundWindow();
        dialog.SetFocus();
        break;
    case DialogPlacement::Shown:
        dialog.ShowWindow(ui::SW_SHOW);
        dialog.SetForegroundWindow();
        break;
    }
}

int CBrellixDlg::ShowIngDialog(const ui::CString& text) {
    LogWrite("CBrellixDlg::ShowIngDialog");
    // The text is captured by reference, which holds because Present fills the dialog before it
    // returns.
    return Present<CIngDlg>({
        .dialog = &CBrellixDlg::m_pIngDlg,
        .create = [this](CIngDlg& d) { return d.Create(IDD_ING_DIALOG, this); },
        .fill = [&text](CIngDlg& d) { d.SetText(text); },
        .placement = DialogPlacement::Panel,
        .failure = "[Error] Ing 대화상자 초기화에 실패하였습니다",
    });
}

int CBrellixDlg::ShowReconnectDialog() {
    LogWrite("CBrellixDlg::ShowReconnectDialog");
    // Held over the removal, Present and the foreground call, so m_pReconnectDlg cannot be
    // replaced between them. The same thread must be able to take this lock twice, since the
    // presenter works under it too.
    std::lock_guard lock(m_csDialog);
    LogWrite("ShowReconnectDialog [1]");
    SAFE_DELETE_DIALOG(m_pReconnectDlg);
    LogWrite("ShowReconnectDialog [2]");
    // Created without a parent, unlike the progress, login and message dialogs.
    const int shown = Present<CReconnectDlg>({
        .dialog = &CBrellixDlg::m_pReconnectDlg,
        .create = [](CReconnectDlg& d) { return d.Create(IDD_RECONNECT_DIALOG, nullptr); },
        .fill = [](CReconnectDlg& d) { d.SetText(CReconnectDlg::kText); },
        .placement = DialogPlacement::Panel,
        .failure = "[Error] Reconnect 대화상자 초기화에 실패하였습니다",
    });
    LogWrite("ShowReconnectDialog [3]");
    // The Panel placement leaves the foreground alone, so it is taken here, and only on success,
    // when the pointer is known to be set.
    if (shown) SetForegroundWindowForce(m_pReconnectDlg->m_hWnd);
    LogWrite("ShowReconnectDialog [4]");
    return shown;
}

int CBrellixDlg::ShowLoginDialog() {
    LogWrite("CBrellixDlg::ShowLoginDialog");
    return Present<CLoginDlg>({
        .dialog = &CBrellixDlg::m_pLoginDlg,
        .create = [this](CLoginDlg& d) { return d.Create(IDD_LOGIN_DIALOG, m_strCallCenter, this, nullptr); },
        // The dialog takes its fonts by height: 22 for labels and fields, 14 for the small
        // texts, 12 kept spare, and 18 for its message boxes.
        .fill =
            [this](CLoginDlg& d) {
                d.SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Fine));
                d.SetBoxFont(Font(FontRole::Box));
            },
        .placement = DialogPlacement::Centred,
        .failure = "[Error] 로그인 대화상자 초기화에 실패하였습니다",
    });
}

int CBrellixDlg::ShowMessageDialog(PanelMode mode, const PanelTexts& texts) {
    // The name is the member's display name (name and phone): the log shows the member's
    // phone by its last four digits only, as every other line does.
    const std::string member =
        texts.name.empty() ? std::string() : (m_MemberParam.phone.empty() ? kLogMask : MaskPhone(m_MemberParam.phone));
    // The member argument has three forms: empty without a name, the bare mask when a name has no
    // phone, otherwise the masked phone. The converted strings are temporaries that live until the
    // call ends.
    LogWrite("CBrellixDlg::ShowMessageDialog(%d, %s, %d, %d, %s, %s)", static_cast<int>(mode), member.c_str(),
             texts.earned, texts.used, text::WideToCp949(texts.coupon).c_str(), text::WideToCp949(texts.spare).c_str());
    return Present<CMessageDlg>({
        .dialog = &CBrellixDlg::m_pMessageDlg,
        .create = [this](CMessageDlg& d) { return d.Create(IDD_MESSAGE_DIALOG, this, this, m_StoreParam.stamp_flag); },
        .fill =
            [&](CMessageDlg& d) {
                LogWrite("TRUE");
                // The sub-buttons' placement gives the panel its place.
                MoveSubButtons();
                d.m_pLargeFont = Font(FontRole::Title);
                d.m_pMediumFont = Font(FontRole::Box);
                d.m_pSmallFont = Font(FontRole::Small);
                d.SetMessage(mode, texts.name, texts.earned, texts.used, texts.coupon, texts.spare);
            },
        .placement = DialogPlacement::StatusPanel,
        .failure = "[Error] 메세지 대화상자를 생성하지 못하였습니다",
    });
}

namespace {

// The general case deletes the dialog. For the member card, overload resolution prefers the
// non-template function below, so the card is only hidden.
template <class T>
void CloseForTransaction(DialogPtr<T>& dialog) {
    SAFE_DELETE_DIALOG(dialog);
}

// The member card stays for the next member, hidden.
void CloseForTransaction(DialogPtr<CMemberInfoDlg>& card) {
    // The card does not exist until StoreLogin creates it, and StoreLogin itself calls
    // CloseAllDialog before that, hence the check.
    if (IsLiveWindow(card.get())) card->ShowWindow(ui::SW_HIDE);
}

}  // namespace

void CBrellixDlg::CloseTransactionDialogs() {
    // The fold closes the dialogs in list order. Binding to auto& needs the list to hold
    // references, so that the window's own pointers are reset.
    std::apply([](auto&... dialogs) { (CloseForTransaction(dialogs), ...); }, TransactionDialogs(*this));
}

void CBrellixDlg::CloseAllDialog() {
    LogWrite("CBrellixDlg::CloseAllDialog()");
    {
        // The scope ends before ClearBusy, so the dialog lock is not held while the busy state
        // changes.
        std::lock_guard lock(m_csDialog);
        SAFE_DELETE_DIALOG(m_pLoginDlg);
        CloseTransactionDialogs();
    }
    ClearBusy(BusyOwner::MainWindow);
}

int CBrellixDlg::IsDialogVisible() const {
    const auto shown = [](const auto&... dialogs) {
        // Existence is not enough: the member card outlives a transaction hidden, so visibility is
        // asked as well. The fold stops at the first visible dialog, and an empty list gives 0.
        return ((IsLiveWindow(dialogs.get()) && dialogs->IsWindowVisible()) || ...);
    };
    return std::apply(shown, TransactionDialogs(*this)) ? 1 : 0;
}

void CBrellixDlg::ClearThreadTimer() {
    // Countdowns are started under this same lock, so a start and a stop cannot overlap.
    std::lock_guard lock(m_csTimer);
    LogWrite("CBrellixDlg::ClearThreadTimer");
    m_countdowns.StopAll(Tick());
}

// The title comes before the text, the reverse of MFC's CWnd::MessageBox.
int CBrellixDlg::MessageBox(const ui::CString& title, const ui::CString& text, int twoButtons) {
    // Unattended, no box opens and the answer is IDOK, for two-button questions too: the exit
    // question then counts as confirmed.
    if (m_bUnattended) {
        LogWrite("[MessageBox] %s: %s", text::WideToCp949(title).c_str(), text::WideToCp949(text).c_str());
        return ui::IDOK;
    }
    CMessageBoxDlg box(title, text, twoButtons, Font(FontRole::Box), ui::DT_CENTER, this);
    // DoModal blocks the caller but runs its own message loop, so posted notices and dialog
    // results can be handled before it returns.
    return static_cast<int>(box.DoModal());
}
