#include "agent/dialogs/EveCancelDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"
#include "agent/dialogs/HistoryDlg.h"

#include "shared/log/Log.h"

CEveCancelDlg::CEveCancelDlg() : CSkinDialog(kModelessFrame) { m_nIDTemplate = IDD_EVECANCEL_DIALOG; }

CEveCancelDlg::~CEveCancelDlg() {
    if (m_pListDlg && m_pListDlg->m_hWnd) m_pListDlg->DestroyWindow();
    m_pListDlg.reset();
    ReleaseDialogSkin(this);
}

BOOL CEveCancelDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent) {
    m_pMainWnd = pMainWnd;
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    m_pListDlg = std::make_unique<CListCtrlBDlg>();
    if (!m_pListDlg->Create(IDD_LISTCTRLB_DIALOG, this, 1)) return 0;
    m_pListDlg->SetWindowPos(ui::HWND_TOP, 0, 50, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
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
    m_pTitleFont = pTitle;
    m_pListFont = pList;
    m_pButtonFont = pButton;
    for (UINT id : {kDetails, kCancel}) SetCaptionColours(Button(id), 0xFEFEFE, 0x333333, 0xFEFEFE, 0x333333, pButton);
    SetCaptionColours(Button(kHistory), 0xFFFFFF, 0x2220FF, 0xFFFFFF, 0x2220FF, pButton);
    if (m_pListDlg) m_pListDlg->SetFontA(pList, pButton);
    if (m_hWnd) Invalidate();
}

void CEveCancelDlg::SetHistoryParam(CHistoryParam* pHistory) {
    if (pHistory == nullptr) return;
    m_pHistoryParam = pHistory;
    FillHistoryList(List(), *pHistory);
}

void CEveCancelDlg::SetCancelRecords(CStoreParam* pStore, CMemberParam* pMember) {
    m_records.store = pStore;
    m_records.member = pMember;
}

void CEveCancelDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    if (!m_pTitleFont) return;
    pMem->SetTextColor(0xFFFFFF);
    DrawString(m_pTitleFont, pMem, RECT{0, 0, 360, 50}, L"직전 내역 취소", ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
}

LRESULT CEveCancelDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CEveCancelDlg::OnButtonUp(WPARAM, LPARAM)");
    switch (nID) {
    case kDetails: ShowHistoryDetails(this, List(), m_pHistoryParam, m_pTitleFont, m_pListFont); break;
    case kCancel: {
        if (m_pHistoryParam == nullptr) break;
        CancelRecords records = m_records;
        records.history = m_pHistoryParam;
        CancelOpener opener;
        opener.window = this;
        opener.list = List();
        opener.boxFont = m_pButtonFont;
        opener.reasonFont = m_pTitleFont;
        opener.fromHistory = 0;
        opener.refill = [this] { SetHistoryParam(m_pHistoryParam); };
        RunCancelFlow(opener, records);
        break;
    }
    case kHistory: {
        if (g_pHTTPClient == nullptr) break;
        const HWND self = m_hWnd;
        const int nRet = g_pHTTPClient->CmdHistory(1, "", "", "", "");
        if (!ui::IsWindow(self)) break;
        std::wstring message = kCommandFailedText, title = L"알림";
        if (ValidityCheck(message, nRet, title)) PostResult(IDD_EVECANCEL_DIALOG, RV_HISTORY);
        else ShowAgentBox(this, m_pButtonFont, title, message);
        break;
    }
    case kCloseButtonId: PostResult(IDD_EVECANCEL_DIALOG, RV_CLOSE); break;
    default: break;
    }
    return 0;
}
