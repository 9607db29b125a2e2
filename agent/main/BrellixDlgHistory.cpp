// Use of stamps, points and coupons, history, search, cancellation and payment details.
// Their presenters and the main window's steps that belong to them (the routing of their
// results is in BrellixDlgRouting.cpp).

#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/CancelSelectDlg.h"
#include "agent/dialogs/DialogSupport.h"
#include "agent/dialogs/EveCancelDlg.h"
#include "agent/dialogs/HistoryDlg.h"
#include "agent/dialogs/SearchDlg.h"
#include "agent/dialogs/UseDlg.h"
#include "agent/ui/MessageDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/WindowUtil.h"

#include <cstdio>
#include <mutex>

namespace {

int PresenterFailed(const char* utf8Line) {
    LogWrite("%s", text::Ansi(utf8Line).c_str());
    ui::PostQuitMessage(0);
    return 0;
}

template <class T>
void BringToFront(T* dialog) {
    SetCenterPos(&dialog->m_rect, dialog, ui::HWND_TOP);
    SetForegroundWindowForce(dialog->m_hWnd);
    dialog->SetForegroundWindow();
}

}  // namespace

void CBrellixDlg::CloseHistoryDialogs() {
    SAFE_DELETE_DIALOG(m_pUseDlg);
    SAFE_DELETE_DIALOG(m_pHistoryDlg);
    SAFE_DELETE_DIALOG(m_pSearchDlg);
    SAFE_DELETE_DIALOG(m_pCancelSelectDlg);
    SAFE_DELETE_DIALOG(m_pEveCancelDlg);
}

void CBrellixDlg::AddHistoryDialogs(std::vector<const ui::CWnd*>& dialogs) const {
    dialogs.insert(dialogs.end(), {m_pUseDlg, m_pHistoryDlg, m_pSearchDlg, m_pCancelSelectDlg, m_pEveCancelDlg});
}

int CBrellixDlg::ShowUseDialog(int nStamp) {
    LogWrite("CBrellixDlg::ShowUseDialog");
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pUseDlg);
    m_pUseDlg = new CUseDlg;
    if (!m_pUseDlg->Create(IDD_USE_DIALOG, this, nullptr, nStamp)) {
        SAFE_DELETE_DIALOG(m_pUseDlg);
        return PresenterFailed("[Error] 사용하기 대화상자를 생성하지 못하였습니다");
    }
    m_pUseDlg->SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Amount),
                        Font(FontRole::Pad), Font(FontRole::Box));
    m_pUseDlg->SetBoxFont(Font(FontRole::Box));
    m_pUseDlg->UpdateData(&m_MemberParam, &m_StoreParam);
    BringToFront(m_pUseDlg);
    return 1;
}

int CBrellixDlg::ShowHistoryDialog() {
    LogWrite("CBrellixDlg::ShowHistoryDialog");
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pHistoryDlg);
    m_pHistoryDlg = new CHistoryDlg;
    if (!m_pHistoryDlg->Create(IDD_HISTORY_DIALOG, this, nullptr)) {
        SAFE_DELETE_DIALOG(m_pHistoryDlg);
        return PresenterFailed("[Error] 내역조회 대화상자를 생성하지 못하였습니다");
    }
    m_pHistoryDlg->SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Box));
    m_pHistoryDlg->SetCancelRecords(&m_StoreParam, &m_MemberParam);
    m_pHistoryDlg->SetHistoryParam(&m_HistoryParam);
    // The centring moves the dialog: an empty page tells the cashier so now.
    BringToFront(m_pHistoryDlg);
    return 1;
}

int CBrellixDlg::ShowSearchDialog(int nMode) {
    LogWrite("CBrellixDlg::ShowSearchDialog");
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pSearchDlg);
    m_pSearchDlg = new CSearchDlg;
    if (!m_pSearchDlg->Create(IDD_SEARCH_DIALOG, this, nullptr, nMode)) {
        SAFE_DELETE_DIALOG(m_pSearchDlg);
        return PresenterFailed("[Error] 검색 대화상자를 생성하지 못하였습니다");
    }
    m_pSearchDlg->SetFontA(Font(FontRole::Title), Font(FontRole::Box), Font(FontRole::Small),
                           Font(FontRole::Number), Font(FontRole::Pad));
    m_pSearchDlg->SetHistoryParam(&m_HistoryParam);
    BringToFront(m_pSearchDlg);
    return 1;
}

int CBrellixDlg::ShowCancelSelectDialog() {
    LogWrite("CBrellixDlg::ShowCancelSelectDialog");
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pCancelSelectDlg);
    m_pCancelSelectDlg = new CCancelSelectDlg;
    if (!m_pCancelSelectDlg->Create(IDD_CANCELSELECT_DIALOG, this, nullptr)) {
        SAFE_DELETE_DIALOG(m_pCancelSelectDlg);
        return PresenterFailed("[Error] 취소 선택 대화상자 초기화에 실패하였습니다");
    }
    m_pCancelSelectDlg->m_pTitleFont = Font(FontRole::Title);
    m_pCancelSelectDlg->m_pBoxFont = Font(FontRole::Box);
    for (UINT id : {CCancelSelectDlg::kRecent, CCancelSelectDlg::kHistory})
        SetCaptionColours(m_pCancelSelectDlg->Button(id), 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000,
                          Font(FontRole::Title));
    BringToFront(m_pCancelSelectDlg);
    return 1;
}

int CBrellixDlg::ShowEveCancelDialog() {
    LogWrite("CBrellixDlg::ShowEveCancelDialog");
    std::lock_guard lock(m_csDialog);
    SAFE_DELETE_DIALOG(m_pEveCancelDlg);
    m_pEveCancelDlg = new CEveCancelDlg;
    if (!m_pEveCancelDlg->Create(IDD_EVECANCEL_DIALOG, this, nullptr)) {
        SAFE_DELETE_DIALOG(m_pEveCancelDlg);
        return PresenterFailed("[Error] 직전내역 대화상자를 생성하지 못하였습니다");
    }
    m_pEveCancelDlg->SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Box));
    m_pEveCancelDlg->SetCancelRecords(&m_StoreParam, &m_MemberParam);
    m_pEveCancelDlg->SetHistoryParam(&m_HistoryParam);
    BringToFront(m_pEveCancelDlg);
    return 1;
}

void CBrellixDlg::ManualSaveForRow(LPARAM row) {
    if (row < 0 || static_cast<size_t>(row) >= m_HistoryParam.customer_list.size()) return;
    const HISTORYITEM entry = m_HistoryParam.customer_list[static_cast<size_t>(row)];
    m_MemberParam.Reset();
    m_MemberParam.phone = entry.phone;
    m_MemberParam.visit_key = GenerateVisitKey();
    if (!IsOffLine() && g_pHTTPClient != nullptr) {
        const int nRet = g_pHTTPClient->CmdMemberInfo(entry.phone.c_str());
        std::wstring message = kCommandFailedText, title = L"알림";
        if (!ValidityCheck(message, nRet, title)) {
            MessageBox(title, message, 0);
            return;
        }
    }
    CloseAllDialog();
    m_bHistorySave = 1;
    ShowManualSaveDialog(0, m_StoreParam.stamp_flag, m_StoreParam.offline_flag);
}

void CBrellixDlg::RequestUseCode(int command) {
    if (g_pHTTPClient == nullptr || g_pTCPIPClient == nullptr) return;
    g_pTCPIPClient->ResetFailCount();
    CloseAllDialog();
    if (command == RV_SMS) {
        const int nRet = g_pHTTPClient->CmdGenerateOTP(m_MemberParam.phone.c_str());
        std::wstring message = kCommandFailedText, title = L"알림";
        if (!ValidityCheck(message, nRet, title)) {
            MessageBox(title, message, 0);
            return;
        }
    }
    m_MemberParam.auth_requested = 1;
    ShowMessageDialog(command == RV_SMS ? PanelMode::SmsCode : PanelMode::UsePassword,
                      PanelTexts().Name(DisplayName()));
    g_pTCPIPClient->SendDisplay(command == RV_SMS ? tablet::screen::kSmsCode : tablet::screen::kUsePassword);
}
