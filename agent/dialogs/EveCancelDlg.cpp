/*
 * Shows the latest entries on top of the shared list dialog, which supplies the list, the details
 * box and the cancel flow. This class adds its own three buttons and the step to the full history,
 * whose first page is queried here before the main window is told to switch.
 */
#include "agent/dialogs/EveCancelDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"

#include "shared/log/Log.h"

CEveCancelDlg::CEveCancelDlg() : CHistoryListDlg(IDD_EVECANCEL_DIALOG) {}

BOOL CEveCancelDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent) {
    m_pMainWnd = pMainWnd;
    // The list is made before the skin; if either fails, Create returns 0 and the caller must not
    // use the dialog.
    if (!CreateWithList(nIDTemplate, pParent, 1, 50)) return 0;
    const SkinButton buttons[] = {
        {kDetails, {216, 217, 217, 216}, POINT{10, 448}, 0, L"상세보기", 17},
        {kCancel, {216, 217, 217, 216}, POINT{126, 448}, 0, L"선택내역 취소", 17},
        {kHistory, {218, 219, 219, 218}, POINT{242, 448}, 0, L"과거내역 조회", 17},
        kCloseButton,
    };
    if (!BuildSkin(131, buttons, 4)) return 0;
    SetWindowText(L"직전 내역 취소");
    return 1;
}

void CEveCancelDlg::SetFontA(ui::CFont* pTitle, ui::CFont* pList, ui::CFont* pButton) {
    // SetFonts is given only the details and cancel buttons, so the history button is coloured
    // separately. Call this after Create, when the buttons exist.
    SetFonts(pTitle, pList, pButton, kDetails, kCancel);
    SetCaptionColours(Button(kHistory), 0xFFFFFF, 0x2220FF, 0xFFFFFF, 0x2220FF, pButton);
    if (m_hWnd) Invalidate();
}

void CEveCancelDlg::SetHistoryParam(CHistoryParam* pHistory) {
    // A null record is ignored and the rows on screen stay.
    if (pHistory == nullptr) return;
    m_pHistoryParam = pHistory;
    FillHistoryList(List(), *pHistory);
}

void CEveCancelDlg::PaintContent(ui::CDC* pMem, ui::CDC*) { PaintTitle(pMem, L"직전 내역 취소"); }

LRESULT CEveCancelDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CEveCancelDlg::OnButtonUp(WPARAM, LPARAM)");
    switch (nID) {
    case kDetails: ShowDetails(); break;
    case kCancel: CancelChecked(0); break;
    case kHistory: {
        if (g_pHTTPClient == nullptr) break;
        const HWND self = m_hWnd;
        const int nRet = g_pHTTPClient->CmdHistory(1, "", "", "", "");
        // The query may have destroyed the dialog, so its members and the box are used only if the
        // window still exists.
        if (!ui::IsWindow(self)) break;
        std::wstring message = kCommandFailedText, title = L"알림";
        if (ValidityCheck(message, nRet, title))
            PostResult(IDD_EVECANCEL_DIALOG, RV_HISTORY);
        else
            ShowAgentBox(this, m_pButtonFont, title, message);
        break;
    }
    case kCloseButtonId: PostResult(IDD_EVECANCEL_DIALOG, RV_CLOSE); break;
    default: break;
    }
    return 0;
}
