/*
 * Offers two ways into a sale, by phone number or from the history, and posts the choice to the
 * main window. The phone and close buttons post at once. The history button first asks the server
 * for the history and posts only if that succeeds, so a failure leaves the user on this menu with
 * a message.
 */
#include "agent/dialogs/SavUseSelectDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/Messages.h"
#include "agent/ui/MessageBoxDlg.h"

#include "shared/log/Log.h"

CSavUseSelectDlg::CSavUseSelectDlg() : CSkinDialog(kModelessFrame) {}

CSavUseSelectDlg::~CSavUseSelectDlg() { ReleaseDialogSkin(this); }

BOOL CSavUseSelectDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent) {
    m_pMainWnd = pMainWnd;
    const SkinButton buttons[] = {
        {kPhoneButton, {200, 201, 201, 200}, POINT{10, 130}, 0, L"번호 입력 후 적립/사용", 51},
        {kHistoryButton, {200, 201, 201, 200}, POINT{10, 264}, 0, L"내역 조회 후 수동적립", 51},
        kCloseButton,
    };
    if (!CreateSkin(nIDTemplate, pParent, 131, buttons, static_cast<int>(std::size(buttons)), L"적립/사용")) return 0;
    ShowWindow(ui::SW_SHOW);
    return 1;
}

void CSavUseSelectDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    // The title waits for its font, which is assigned from outside.
    if (!m_pCaptionFont) return;
    pMem->SetTextColor(0xFFFFFF);
    DrawString(m_pCaptionFont, pMem, RECT{0, 0, 360, 50}, L"적립/사용",
               ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
}

LRESULT CSavUseSelectDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CSavUseSelectDlg::OnButtonUp(WPARAM, LPARAM)");
    switch (static_cast<UINT>(nID)) {
    case kPhoneButton: PostResult(IDD_SAVUSESELECT_DIALOG, RV_PHONEINPUT); break;
    case kHistoryButton: {
        // Without an API client the request is skipped and the result is posted directly.
        if (g_pHTTPClient != nullptr) {
            // The dialog may be destroyed before CmdHistory returns, so the handle is kept in a
            // local and checked before any member is used again.
            const HWND self = m_hWnd;
            const int result = g_pHTTPClient->CmdHistory(1, "", "", "", "");
            if (!ui::IsWindow(self)) return 0;
            std::wstring message, title;
            // ValidityCheck judges the result and fills the message and title that the box shows
            // on failure.
            if (!ValidityCheck(message, result, title)) {
                CMessageBoxDlg box(title, message, 0, m_pBoxFont, ui::DT_CENTER, this);
                box.DoModal();
                return 0;
            }
        }
        PostResult(IDD_SAVUSESELECT_DIALOG, RV_HISTORY);
        break;
    }
    case kCloseButtonId: PostResult(IDD_SAVUSESELECT_DIALOG, RV_CLOSE); break;
    default: break;
    }
    return 0;
}
