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
#include "agent/main/Presenter.h"
#include "agent/ui/MessageDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/WindowUtil.h"

#include <cstdio>
#include <mutex>

// Opens the dialogs for using, listing, searching and cancelling, and starts two sale steps that
// no receipt triggers: a manual save for a history row and a verification for a use. Each Show
// method only describes its dialog (member pointer, create, fill, placement, failure text) and
// leaves the work to Present. The dialogs receive addresses of the main window's member, store and
// history records, so those records carry data from one dialog to the next. Both sale steps put
// their server result through ValidityCheck and stop at a message box if it fails, before the sale
// moves on.
int CBrellixDlg::ShowUseDialog(int nStamp) {
    LogWrite("CBrellixDlg::ShowUseDialog");
    return Present<CUseDlg>({
        .dialog = &CBrellixDlg::m_pUseDlg,
        .create = [this, nStamp](CUseDlg& d) { return d.Create(IDD_USE_DIALOG, this, nullptr, nStamp); },
        .fill =
            [this](CUseDlg& d) {
                // The roles are matched by position and share one type, so a swapped pair
                // compiles. The order differs per dialog: here Small comes second, in the search
                // dialog Box does.
                d.SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Amount), Font(FontRole::Pad),
                           Font(FontRole::Box));
                d.SetBoxFont(Font(FontRole::Box));
                d.UpdateData(&m_MemberParam, &m_StoreParam);
            },
        .placement = DialogPlacement::Centred,
        .failure = "[Error] 사용하기 대화상자를 생성하지 못하였습니다",
    });
}

int CBrellixDlg::ShowHistoryDialog() {
    LogWrite("CBrellixDlg::ShowHistoryDialog");
    return Present<CHistoryDlg>({
        .dialog = &CBrellixDlg::m_pHistoryDlg,
        .create = [this](CHistoryDlg& d) { return d.Create(IDD_HISTORY_DIALOG, this, nullptr); },
        .fill =
            [this](CHistoryDlg& d) {
                d.SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Box));
                d.SetCancelRecords(&m_StoreParam, &m_MemberParam);
                // The search dialog gets this same record, and both its success and its cancel
                // lead back to this page.
                d.SetHistoryParam(&m_HistoryParam);
            },
        // The centring moves the dialog: an empty page tells the cashier so now.
        .placement = DialogPlacement::Centred,
        .failure = "[Error] 내역조회 대화상자를 생성하지 못하였습니다",
    });
}

// The routing passes nMode 0 for a search by phone and 1 for a search by date.
int CBrellixDlg::ShowSearchDialog(int nMode) {
    LogWrite("CBrellixDlg::ShowSearchDialog");
    return Present<CSearchDlg>({
        .dialog = &CBrellixDlg::m_pSearchDlg,
        .create = [this, nMode](CSearchDlg& d) { return d.Create(IDD_SEARCH_DIALOG, this, nullptr, nMode); },
        .fill =
            [this](CSearchDlg& d) {
                d.SetFontA(Font(FontRole::Title), Font(FontRole::Box), Font(FontRole::Small), Font(FontRole::Number),
                           Font(FontRole::Pad));
                d.SetHistoryParam(&m_HistoryParam);
            },
        .placement = DialogPlacement::Centred,
        .failure = "[Error] 검색 대화상자를 생성하지 못하였습니다",
    });
}

int CBrellixDlg::ShowCancelSelectDialog() {
    LogWrite("CBrellixDlg::ShowCancelSelectDialog");
    return Present<CCancelSelectDlg>({
        .dialog = &CBrellixDlg::m_pCancelSelectDlg,
        .create = [this](CCancelSelectDlg& d) { return d.Create(IDD_CANCELSELECT_DIALOG, this, nullptr); },
        .fill =
            [this](CCancelSelectDlg& d) {
                // The fonts go straight into the dialog's fields here, and both choice buttons get
                // the same colours and title font.
                d.m_pTitleFont = Font(FontRole::Title);
                d.m_pBoxFont = Font(FontRole::Box);
                for (UINT id : {CCancelSelectDlg::kRecent, CCancelSelectDlg::kHistory})
                    SetCaptionColours(d.Button(id), 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, Font(FontRole::Title));
            },
        .placement = DialogPlacement::Centred,
        .failure = "[Error] 취소 선택 대화상자 초기화에 실패하였습니다",
    });
}

int CBrellixDlg::ShowEveCancelDialog() {
    LogWrite("CBrellixDlg::ShowEveCancelDialog");
    return Present<CEveCancelDlg>({
        .dialog = &CBrellixDlg::m_pEveCancelDlg,
        .create = [this](CEveCancelDlg& d) { return d.Create(IDD_EVECANCEL_DIALOG, this, nullptr); },
        .fill =
            [this](CEveCancelDlg& d) {
                d.SetFontA(Font(FontRole::Title), Font(FontRole::Small), Font(FontRole::Box));
                d.SetCancelRecords(&m_StoreParam, &m_MemberParam);
                d.SetHistoryParam(&m_HistoryParam);
            },
        .placement = DialogPlacement::Centred,
        .failure = "[Error] 직전내역 대화상자를 생성하지 못하였습니다",
    });
}

void CBrellixDlg::ManualSaveForRow(LPARAM row) {
    // Valid rows run from 0 to size - 1: with three customers row 2 passes and row 3 is ignored,
    // and an empty list refuses every row.
    if (row < 0 || static_cast<size_t>(row) >= m_HistoryParam.customer_list.size()) return;
    // A copy, so the phone stays valid through the server call and message box even if the list
    // changes meanwhile.
    const HISTORYITEM entry = m_HistoryParam.customer_list[static_cast<size_t>(row)];
    // Takes a fresh key rather than VisitKeyFor, so a save from the history does not reuse the key
    // kept for an unanswered sale.
    m_sale.NewMember(entry.phone, GenerateVisitKey());
    // Offline, or without a client, the look-up is skipped and the save dialog opens all the same.
    if (!IsOffLine() && g_pHTTPClient != nullptr) {
        const int nRet = g_pHTTPClient->CmdMemberInfo(entry.phone.c_str());
        std::wstring message = kCommandFailedText, title = L"알림";
        // Returning before CloseAllDialog leaves the history on screen for another choice.
        if (!ValidityCheck(message, nRet, title)) {
            MessageBox(title, message, 0);
            return;
        }
    }
    CloseAllDialog();
    // Marks where the save came from: cancelling the manual save reads this mark to return to the
    // history instead of the member card.
    m_sale.StartHistorySave();
    ShowManualSaveDialog(0, m_StoreParam.stamp_flag, m_StoreParam.offline_flag);
}

void CBrellixDlg::RequestUseCode(int command) {
    if (g_pHTTPClient == nullptr || g_pTCPIPClient == nullptr) return;
    g_pTCPIPClient->ResetFailCount();
    CloseAllDialog();
    // Only RV_SMS asks the server for a code. If that fails, the verification does not begin.
    if (command == RV_SMS) {
        const int nRet = g_pHTTPClient->CmdGenerateOTP(m_MemberParam.phone.c_str());
        std::wstring message = kCommandFailedText, title = L"알림";
        if (!ValidityCheck(message, nRet, title)) {
            MessageBox(title, message, 0);
            return;
        }
    }
    // SaleEvent calls the lambda at once and carries out the steps that Verification returns.
    SaleEvent([this, command] { return m_sale.Verification(command == RV_SMS); });
}
