/*
 * Shows the history page by page on top of the shared list dialog. The paging buttons query a
 * neighbouring page into the shared record, and SetHistoryParam then takes rows and page number
 * from it. Searches and manual saving are only reported to the main window, which acts on them.
 * SetHistoryParam also arms a flag that lets the next move of the window announce an empty result.
 */
#include "agent/dialogs/HistoryDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"

#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

// The server's paging key counts as a page only when it is neither empty nor the word "end".
bool HasFurtherPage(const std::string& key) { return !key.empty() && key != "end"; }

CHistoryDlg::CHistoryDlg() : CHistoryListDlg(IDD_HISTORY_DIALOG) {}

BOOL CHistoryDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent) {
    m_pMainWnd = pMainWnd;
    if (!CreateWithList(nIDTemplate, pParent, 0, 112)) return 0;
    const SkinButton buttons[] = {
        {kSearchPhone, {220, 221, 221, 220}, POINT{10, 50}, 0, L"번호 검색", 13},
        {kSearchDate, {220, 221, 221, 220}, POINT{185, 50}, 0, L"날짜/시간 검색", 13},
        {kDetails, {216, 217, 217, 216}, POINT{10, 448}, 0, L"상세보기", 17},
        {kCancel, {216, 217, 217, 216}, POINT{126, 448}, 0, L"선택내역 취소", 17},
        {kManualSave, {218, 219, 219, 218}, POINT{242, 448}, 0, L"수동적립", 17},
        kCloseButton,
    };
    if (!BuildSkin(131, buttons, 6)) return 0;
    SetWindowText(L"내역조회");
    return 1;
}

void CHistoryDlg::SetFontA(ui::CFont* pTitle, ui::CFont* pList, ui::CFont* pButton) {
    SetFonts(pTitle, pList, pButton, kDetails, kCancel);
    for (UINT id : {kSearchPhone, kSearchDate})
        SetCaptionColours(Button(id), 0xFFFFFF, 0x000000, 0x1C1E1C, 0x099CFF, pButton);
    SetCaptionColours(Button(kManualSave), 0xFFFFFF, 0x2220FF, 0xFFFFFF, 0x2220FF, pButton);
    if (m_hWnd) Invalidate();
}

void CHistoryDlg::SetHistoryParam(CHistoryParam* pHistory) {
    if (pHistory == nullptr) return;
    m_pHistoryParam = pHistory;
    // The page number comes from the record and not from the button pressed, so it always belongs
    // to the rows shown.
    m_nPage = pHistory->page;
    FillHistoryList(List(), *pHistory);
    m_bFill = 1;
}

void CHistoryDlg::PaintContent(ui::CDC* pMem, ui::CDC*) { PaintTitle(pMem, L"내역조회"); }

LRESULT CHistoryDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CHistoryDlg::OnButtonUp(WPARAM, LPARAM)");
    switch (nID) {
    case kSearchPhone: PostResult(IDD_HISTORY_DIALOG, RV_SEARCHPHONE); break;
    case kSearchDate: PostResult(IDD_HISTORY_DIALOG, RV_SEARCHDATE); break;
    case kDetails: ShowDetails(); break;
    case kCancel: CancelChecked(1); break;
    case kManualSave: {
        CListCtrlB* list = List();
        // The selection is tested first, because the selection mark read below can remain set when
        // no row is selected.
        if (list == nullptr || list->GetNextItem(-1, ui::LVNI_SELECTED) < 0) break;
        const int index = list->GetSelectionMark();
        PostResult(IDD_HISTORY_DIALOG, RV_MANUALSAVE);
        // The dialog result carries no row, so the index travels in a message of its own.
        if (IsAlive(m_pMainWnd)) ui::PostMessage(m_pMainWnd->m_hWnd, WM_COMMANDEX, RV_MANUALSAVE, index);
        break;
    }
    case CListCtrlBDlg::kPrevButton:
        // The page never falls below 1: from page 3 this asks for page 2, and from page 2 or lower
        // for page 1.
        if (m_pHistoryParam && HasFurtherPage(m_pHistoryParam->prev)) QueryPage(m_nPage > 2 ? m_nPage - 1 : 1);
        break;
    case CListCtrlBDlg::kNextButton:
        if (m_pHistoryParam && HasFurtherPage(m_pHistoryParam->next)) QueryPage(m_nPage + 1);
        break;
    case kCloseButtonId: PostResult(IDD_HISTORY_DIALOG, RV_CLOSE); break;
    default: break;
    }
    return 0;
}

void CHistoryDlg::QueryPage(int page) {
    if (g_pHTTPClient == nullptr) return;
    const HWND self = m_hWnd;
    const int nRet = g_pHTTPClient->CmdHistory(page, "", "", "", "");
    // Once the window is gone, neither the record pointer nor the box may be used.
    if (!ui::IsWindow(self)) return;
    std::wstring message = kCommandFailedText, title = L"알림";
    if (ValidityCheck(message, nRet, title)) {
        // The command has refilled the same record, so passing it again redraws the rows, updates
        // m_nPage and arms the empty notice.
        SetHistoryParam(m_pHistoryParam);
        return;
    }
    // The page on screen stays, and so does its number.
    ShowAgentBox(this, m_pButtonFont, title, message);
}

void CHistoryDlg::OnMove(int x, int y) {
    CSkinDialog::OnMove(x, y);
    if (m_pHistoryParam == nullptr || !m_bFill) return;
    // The flag is cleared before the box opens, since the box's message loop can deliver another
    // move, which would otherwise open a second box. The notice thus appears at most once for each
    // fill.
    m_bFill = 0;
    if (m_pHistoryParam->customer_list.empty())
        ShowAgentBox(this, m_pButtonFont, L"알림", L"검색 조건에 해당하는 내역이 없습니다.");
}
