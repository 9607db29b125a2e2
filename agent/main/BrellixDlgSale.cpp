// The dialogs of a sale: member information, phone input, save-or-use choice and manual save.
// Their presenters and the main window's steps that belong to them (the routing of their
// results is in BrellixDlgRouting.cpp).

#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Messages.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/SavUseSelectDlg.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/ui/MessageDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/WindowUtil.h"

#include <mutex>

namespace {

bool IsLive(const ui::CWnd* w) { return w != nullptr && ui::IsWindow(w->m_hWnd); }

int PresenterFailed(const char* utf8Line) {
    LogWrite("%s", text::Ansi(utf8Line).c_str());
    ui::PostQuitMessage(0);
    return 0;
}

// A step of the member presenter between its two log lines.
template <class Step>
auto Logged(const char* name, Step step) {
    LogWrite("CBrellixDlg::ShowMemberInfoDialog-> %s(); [S]", name);
    auto result = step();
    LogWrite("CBrellixDlg::ShowMemberInfoDialog-> %s(); [E]", name);
    return result;
}

void ColourSelectButton(CButtonEx* button, ui::CFont* font) {
    if (button == nullptr) return;
    button->m_crNormalText = button->m_crPressedText = 0xFFFFFF;
    button->m_crNormalShadow = button->m_crPressedShadow = 0x000000;
    button->m_pFont = font;
    button->Invalidate(1);
}

}  // namespace

void CBrellixDlg::PhoneTyped() { ApplySale(m_sale.CashierPhone(Facts())); }

void CBrellixDlg::ManualSaveDone() { ApplySale(m_sale.ManualSaved(m_MemberParam.use_done != 0)); }

int CBrellixDlg::CreateMemberInfoDialog() {
    LogWrite("IDD_LOGIN_DIALOG-> SAFE_DELETE_DIALOG [S]");
    SAFE_DELETE_DIALOG(m_pMemberInfoDlg);
    LogWrite("IDD_LOGIN_DIALOG-> SAFE_DELETE_DIALOG [E]");
    LogWrite("IDD_LOGIN_DIALOG-> new CMemberInfoDlg [S]");
    m_pMemberInfoDlg = new CMemberInfoDlg;
    LogWrite("IDD_LOGIN_DIALOG-> new CMemberInfoDlg [E]");
    LogWrite("IDD_LOGIN_DIALOG-> Create [S]");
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
    std::lock_guard lock(m_csDialog);
    if (m_pMemberInfoDlg == nullptr) {
        LogWrite("[Error] ShowMemberInfoDialog is NULL");
        return 0;
    }
    CMemberInfoDlg* dlg = m_pMemberInfoDlg;
    Logged("SetClicked", [&] { SetClicked(1); return 0; });
    Logged("SetFontA", [&] {
        dlg->SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Body),
                      Font(FontRole::Box));
        return 0;
    });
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
    if (m_pMemberInfoDlg != dlg || !IsLive(dlg)) return 0;
    Logged("Clear", [&] { dlg->Clear(); return 0; });
    Logged("UpdateData", [&] { dlg->UpdateData(&m_MemberParam); return 0; });
    Logged("SetStateMember", [&] { SetStateMember(1); return 0; });
    Logged("SetCenterPos", [&] { SetCenterPos(&dlg->m_rect, dlg, ui::HWND_TOP); return 0; });
    Logged("SetForegroundWindowForce", [&] { SetForegroundWindowForce(dlg->m_hWnd); return 0; });
    Logged("SetForegroundWindow", [&] { dlg->SetForegroundWindow(); return 0; });
    return 1;
}

int CBrellixDlg::ShowSavUseSelectDialog() {
    LogWrite("CBrellixDlg::ShowSavUseSelectDialog");
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pSavUseSelectDlg);
    m_pSavUseSelectDlg = new CSavUseSelectDlg;
    if (!m_pSavUseSelectDlg->Create(IDD_SAVUSESELECT_DIALOG, this, nullptr)) {
        SAFE_DELETE_DIALOG(m_pSavUseSelectDlg);
        return PresenterFailed("[Error] 적립사용 선택 대화상자 초기화에 실패하였습니다");
    }
    m_pSavUseSelectDlg->m_pCaptionFont = Font(FontRole::Title);
    m_pSavUseSelectDlg->m_pBoxFont = Font(FontRole::Box);
    ColourSelectButton(m_pSavUseSelectDlg->Button(CSavUseSelectDlg::kPhoneButton), Font(FontRole::Title));
    ColourSelectButton(m_pSavUseSelectDlg->Button(CSavUseSelectDlg::kHistoryButton), Font(FontRole::Title));
    SetCenterPos(&m_pSavUseSelectDlg->m_rect, m_pSavUseSelectDlg, ui::HWND_TOP);
    SetForegroundWindowForce(m_pSavUseSelectDlg->m_hWnd);
    m_pSavUseSelectDlg->SetForegroundWindow();
    return 1;
}

int CBrellixDlg::ShowPhoneInputDialog(int nOffline) {
    LogWrite("CBrellixDlg::ShowPhoneInputDialog: %d", nOffline);
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pPhoneInputDlg);
    m_pPhoneInputDlg = new CPhoneInputDlg;
    if (!m_pPhoneInputDlg->Create(IDD_PHONEINPUT_DIALOG, this, nullptr, nOffline)) {
        SAFE_DELETE_DIALOG(m_pPhoneInputDlg);
        return PresenterFailed("[Error] 번호입력 대화상자를 생성하지 못하였습니다");
    }
    m_pPhoneInputDlg->SetFontA(Font(FontRole::Box), Font(FontRole::Title), Font(FontRole::Pad),
                               Font(FontRole::Number));
    SetCenterPos(&m_pPhoneInputDlg->m_rect, m_pPhoneInputDlg, ui::HWND_TOP);
    SetForegroundWindowForce(m_pPhoneInputDlg->m_hWnd);
    m_pPhoneInputDlg->SetForegroundWindow();
    return 1;
}

int CBrellixDlg::ShowManualSaveDialog(int nPaymentMode, int nStampFlag, int nOffline) {
    LogWrite("CBrellixDlg::ShowManualSaveDialog(%d, %d, %d)", nPaymentMode, nStampFlag, nOffline);
    // The dialog reads whether a payment waits, under the receipt list's lock. That lock comes
    // first, before the dialog lock, as in the save after a receipt (RunAutoSave, which runs
    // under it, opens dialogs): one order for the two locks everywhere.
    std::unique_lock<std::recursive_mutex> list;
    if (g_pReceiptList != nullptr) list = std::unique_lock(g_pReceiptList->Lock());
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pManualSaveDlg);
    m_pManualSaveDlg = new CManualSaveDlg;
    if (!m_pManualSaveDlg->Create(IDD_MANUALSAVE_DIALOG, this, nPaymentMode, this, nStampFlag, nOffline)) {
        SAFE_DELETE_DIALOG(m_pManualSaveDlg);
        return PresenterFailed("[Error] 수동적립 대화상자를 생성하지 못하였습니다");
    }
    m_pManualSaveDlg->SetFontA(Font(FontRole::Title), Font(FontRole::Box), Font(FontRole::Amount),
                               Font(FontRole::Pad), Font(FontRole::Unit), Font(FontRole::Point));
    m_pManualSaveDlg->SetFocus();
    SetCenterPos(&m_pManualSaveDlg->m_rect, m_pManualSaveDlg, ui::HWND_TOP);
    SetForegroundWindowForce(m_pManualSaveDlg->m_hWnd);
    m_pManualSaveDlg->SetForegroundWindow();
    return 1;
}

void CBrellixDlg::CloseSaleDialogs() {
    SAFE_DELETE_DIALOG(m_pSavUseSelectDlg);
    SAFE_DELETE_DIALOG(m_pPhoneInputDlg);
    SAFE_DELETE_DIALOG(m_pManualSaveDlg);
    // The member card stays for the next member, hidden.
    if (IsLive(m_pMemberInfoDlg)) m_pMemberInfoDlg->ShowWindow(ui::SW_HIDE);
}

void CBrellixDlg::AddSaleDialogs(std::vector<const ui::CWnd*>& dialogs) const {
    dialogs.push_back(m_pSavUseSelectDlg);
    dialogs.push_back(m_pPhoneInputDlg);
    dialogs.push_back(m_pMemberInfoDlg);
    dialogs.push_back(m_pManualSaveDlg);
}

void CBrellixDlg::ReleaseAreaDialogs() {
    CloseSaleDialogs();
    SAFE_DELETE_DIALOG(m_pMemberInfoDlg);
}
