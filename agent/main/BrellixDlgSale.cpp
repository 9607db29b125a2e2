// The dialogs of a sale: member information, phone input, save-or-use choice and manual save.
// Their presenters and the main window's steps that belong to them (the routing of their
// results is in BrellixDlgRouting.cpp).

#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Messages.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/dialogs/DialogSupport.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/SavUseSelectDlg.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/main/Presenter.h"
#include "agent/ui/MessageDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/WindowUtil.h"

#include <mutex>

namespace {

// Shows the cashier's windows during a sale and passes a phone entry or a finished manual save to
// m_sale through SaleEvent. The member window takes two steps: CreateMemberInfoDialog builds it
// hidden, then ShowMemberInfoDialog looks the member up on the server and fills it if
// ValidityCheck accepts the result. The other presenters hand Present a description: the member
// that owns the dialog, how to create it and how to fill it.
bool IsLive(const ui::CWnd* w) { return w != nullptr && ui::IsWindow(w->m_hWnd); }

// A step of the member presenter between its two log lines.
template <class Step>
auto Logged(const char* name, Step step) {
    // A start line without its end line in the log names the step that did not come back. The step
    // must return a value, since its result is stored, so steps with nothing to report return 0.
    LogWrite("CBrellixDlg::ShowMemberInfoDialog-> %s(); [S]", name);
    auto result = step();
    LogWrite("CBrellixDlg::ShowMemberInfoDialog-> %s(); [E]", name);
    return result;
}

}  // namespace

// Facts() is called inside the step, so the sale gets the facts as they stand when SaleEvent runs
// it.
void CBrellixDlg::PhoneTyped() {
    SaleEvent([this] { return m_sale.CashierPhone(Facts()); });
}

void CBrellixDlg::ManualSaveDone() {
    SaleEvent([this] { return m_sale.ManualSaved(); });
}

// The dialog takes m_StoreParam.stamp_flag as it stands at this call. An earlier dialog is deleted
// first, so calling again rebuilds the window with the current flag.
int CBrellixDlg::CreateMemberInfoDialog() {
    LogWrite("IDD_LOGIN_DIALOG-> SAFE_DELETE_DIALOG [S]");
    SAFE_DELETE_DIALOG(m_pMemberInfoDlg);
    LogWrite("IDD_LOGIN_DIALOG-> SAFE_DELETE_DIALOG [E]");
    LogWrite("IDD_LOGIN_DIALOG-> new CMemberInfoDlg [S]");
    m_pMemberInfoDlg.reset(new CMemberInfoDlg);
    LogWrite("IDD_LOGIN_DIALOG-> new CMemberInfoDlg [E]");
    LogWrite("IDD_LOGIN_DIALOG-> Create [S]");
    // A dialog whose window could not be made is not kept, so ShowMemberInfoDialog stops at its
    // null test.
    if (!m_pMemberInfoDlg->Create(IDD_MEMBERINFO_DIALOG, this, nullptr, m_StoreParam.stamp_flag)) {
        LogWrite("[Error] IDD_LOGIN_DIALOG-> Create [E]");
        SAFE_DELETE_DIALOG(m_pMemberInfoDlg);
        return 0;
    }
    LogWrite("IDD_LOGIN_DIALOG-> Create [E]");
    LogWrite("IDD_LOGIN_DIALOG-> ShowWindow [S]");
    m_pMemberInfoDlg->ShowWindow(ui::SW_HIDE);
    LogWrite("IDD_LOGIN_DIALOG-> ShowWindow [E]");
    return 1;
}

int CBrellixDlg::ShowMemberInfoDialog(int nStampFlag) {
    LogWrite("CBrellixDlg::ShowMemberInfoDialog: %d", nStampFlag);
    // Held until the return, through the server look-up and the message box too, so another thread
    // that wants m_csDialog waits that long.
    std::lock_guard lock(m_csDialog);
    if (m_pMemberInfoDlg == nullptr) {
        LogWrite("[Error] ShowMemberInfoDialog is NULL");
        return 0;
    }
    // Remembered for comparison after the look-up: if the member holds another pointer by then,
    // this dialog is gone and must not be touched.
    CMemberInfoDlg* dlg = m_pMemberInfoDlg.get();
    Logged("SetClicked", [&] {
        SetClicked(1);
        return 0;
    });
    Logged("SetFontA", [&] {
        dlg->SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Body), Font(FontRole::Box));
        return 0;
    });
    // Without a client the result is 0 and still goes through ValidityCheck, which also supplies
    // the texts for the box.
    const int result = Logged("CmdMemberInfo", [&] {
        return g_pHTTPClient != nullptr ? g_pHTTPClient->CmdMemberInfo(m_MemberParam.phone.c_str()) : 0;
    });
    std::wstring message, title;
    const BOOL valid = Logged("ValidityCheck", [&] { return ValidityCheck(message, result, title); });
    if (!valid) {
        LogWrite("[Error] CBrellixDlg::ShowMemberInfoDialog-> ValidityCheck(); [E1]");
        MessageBox(title, message, 0);
        LogWrite("[Error] CBrellixDlg::ShowMemberInfoDialog-> ValidityCheck(); [E2]");
        return 0;
    }
    // The box or the look-up's wait may have let the card go (the end of the agent).
    if (m_pMemberInfoDlg.get() != dlg || !IsLive(dlg)) return 0;
    // Clearing comes before UpdateData, so nothing of an earlier member stays beside the new
    // values.
    Logged("Clear", [&] {
        dlg->Clear();
        return 0;
    });
    Logged("UpdateData", [&] {
        dlg->UpdateData(&m_MemberParam);
        return 0;
    });
    // The 1 is only logged: ApplyStates paints the member icon from m_sale.StateMember(), so the
    // icon changes only if the sale's stage has changed.
    Logged("SetStateMember", [&] {
        SetStateMember(1);
        return 0;
    });
    Logged("SetCenterPos", [&] {
        SetCenterPos(&dlg->m_rect, dlg, ui::HWND_TOP);
        return 0;
    });
    Logged("SetForegroundWindowForce", [&] {
        SetForegroundWindowForce(dlg->m_hWnd);
        return 0;
    });
    Logged("SetForegroundWindow", [&] {
        dlg->SetForegroundWindow();
        return 0;
    });
    return 1;
}

int CBrellixDlg::ShowSavUseSelectDialog() {
    LogWrite("CBrellixDlg::ShowSavUseSelectDialog");
    return Present<CSavUseSelectDlg>({
        .dialog = &CBrellixDlg::m_pSavUseSelectDlg,
        .create = [this](CSavUseSelectDlg& d) { return d.Create(IDD_SAVUSESELECT_DIALOG, this, nullptr); },
        .fill =
            [this](CSavUseSelectDlg& d) {
                d.m_pCaptionFont = Font(FontRole::Title);
                d.m_pBoxFont = Font(FontRole::Box);
                for (UINT id : {CSavUseSelectDlg::kPhoneButton, CSavUseSelectDlg::kHistoryButton})
                    SetCaptionColours(d.Button(id), 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, Font(FontRole::Title));
            },
        .placement = DialogPlacement::Centred,
        .failure = "[Error] 적립사용 선택 대화상자 초기화에 실패하였습니다",
    });
}

int CBrellixDlg::ShowPhoneInputDialog(int nOffline) {
    LogWrite("CBrellixDlg::ShowPhoneInputDialog: %d", nOffline);
    return Present<CPhoneInputDlg>({
        .dialog = &CBrellixDlg::m_pPhoneInputDlg,
        .create = [this,
                   nOffline](CPhoneInputDlg& d) { return d.Create(IDD_PHONEINPUT_DIALOG, this, nullptr, nOffline); },
        .fill =
            [this](CPhoneInputDlg& d) {
                // The roles are matched by position, and the order differs between dialogs: Box
                // comes first here, Title in the manual save. Swapped roles still compile and show
                // only as wrong fonts.
                d.SetFontA(Font(FontRole::Box), Font(FontRole::Title), Font(FontRole::Pad), Font(FontRole::Number));
            },
        .placement = DialogPlacement::Centred,
        .failure = "[Error] 번호입력 대화상자를 생성하지 못하였습니다",
    });
}

int CBrellixDlg::ShowManualSaveDialog(int nPaymentMode, int nStampFlag, int nOffline) {
    LogWrite("CBrellixDlg::ShowManualSaveDialog(%d, %d, %d)", nPaymentMode, nStampFlag, nOffline);
    // The dialog asks the sale whether a payment waits. Where a step of the sale opens it under
    // the receipt list's lock (the save of a receipt), that lock comes before the dialog lock:
    // one order for the two locks everywhere.
    return Present<CManualSaveDlg>({
        .dialog = &CBrellixDlg::m_pManualSaveDlg,
        .create =
            [=, this](CManualSaveDlg& d) {
                // The main window is passed twice, before and after the payment mode. The three
                // numbers are captured by copy, so the dialog is created with the values of this
                // call.
                return d.Create(IDD_MANUALSAVE_DIALOG, this, nPaymentMode, this, nStampFlag, nOffline);
            },
        .fill =
            [this](CManualSaveDlg& d) {
                d.SetFontA(Font(FontRole::Title), Font(FontRole::Box), Font(FontRole::Amount), Font(FontRole::Pad),
                           Font(FontRole::Unit), Font(FontRole::Point));
                d.SetFocus();
            },
        .placement = DialogPlacement::Centred,
        .failure = "[Error] 수동적립 대화상자를 생성하지 못하였습니다",
    });
}
