/*
 * Offers two ways to pick an entry to cancel and runs the matching query before reporting the
 * choice. The main window is therefore told to open the next dialog only once the query has been
 * accepted.
 */
#include "agent/dialogs/CancelSelectDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"

#include "shared/log/Log.h"

CCancelSelectDlg::CCancelSelectDlg() : CSkinDialog(kModelessFrame) { m_nIDTemplate = IDD_CANCELSELECT_DIALOG; }

CCancelSelectDlg::~CCancelSelectDlg() { ReleaseDialogSkin(this); }

BOOL CCancelSelectDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent) {
    m_pMainWnd = pMainWnd;
    const SkinButton buttons[] = {
        {kRecent, {200, 201, 201, 200}, POINT{10, 130}, 0, L"직전 내역 취소하기", 51},
        {kHistory, {200, 201, 201, 200}, POINT{10, 264}, 0, L"내역 조회 후 취소하기", 51},
        kCloseButton,
    };
    return CreateSkin(nIDTemplate, pParent, 131, buttons, 3, L"취소");
}

void CCancelSelectDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    if (!m_pTitleFont) return;
    pMem->SetTextColor(0xFFFFFF);
    DrawString(m_pTitleFont, pMem, RECT{0, 0, 360, 50}, L"취소", ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
}

LRESULT CCancelSelectDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CCancelSelectDlg::OnButtonUp(WPARAM, LPARAM)");
    if (nID == kCloseButtonId) {
        PostResult(IDD_CANCELSELECT_DIALOG, RV_CLOSE);
        return 0;
    }
    // Other ids are ignored, so from here on anything but kRecent means kHistory.
    if ((nID != kRecent && nID != kHistory) || g_pHTTPClient == nullptr) return 0;
    // The query can deliver messages that destroy this dialog. The saved handle is tested first,
    // and no member is touched when the window is gone.
    const HWND self = m_hWnd;
    const int nRet = nID == kRecent ? g_pHTTPClient->CmdEveHistory() : g_pHTTPClient->CmdHistory(1, "", "", "", "");
    if (!ui::IsWindow(self)) return 0;
    std::wstring message = kCommandFailedText, title = L"알림";
    // The result code must match the query just sent, because it tells the main window which list
    // was asked for.
    if (ValidityCheck(message, nRet, title))
        PostResult(IDD_CANCELSELECT_DIALOG, nID == kRecent ? RV_CANCELEVE : RV_HISTORY);
    else
        ShowAgentBox(this, m_pBoxFont, title, message);
    return 0;
}
