/*
 * Connects a list page to a history record: the dialog window is made first, the page is created
 * inside it, and fonts and cancel records are handed over afterwards. Details and cancel both
 * start from the page's list, details from the selected row and cancel from whatever RunCancelFlow
 * takes from the opener. Both work on the record last stored in m_pHistoryParam.
 */
#include "agent/dialogs/HistoryListDlg.h"

#include "agent/core/Messages.h"
#include "agent/dialogs/DetailsDlg.h"
#include "agent/dialogs/DialogSupport.h"

#include "shared/log/Log.h"

void ShowHistoryDetails(ui::CWnd* owner, CListCtrlB* pList, CHistoryParam* pHistory, ui::CFont* pTitle,
                        ui::CFont* pRows) {
    if (pList == nullptr || pHistory == nullptr) return;
    // Two conditions must hold: the control reports a selected row, and the list's own
    // m_nSelectIndex is not negative. The second is the index used, because FillHistoryList resets
    // it to -1 on each refill.
    if (pList->GetNextItem(-1, ui::LVNI_SELECTED) < 0) return;
    const int index = pList->m_nSelectIndex;
    if (index < 0) {
        LogWriteUtf8("[Error] 선택된 리스트 항목 위치가 잘못되었습니다 (%d)", index);
        return;
    }
    // Parser runs on the row's index before the dialog opens, because the dialog is given only the
    // record and no row number.
    pHistory->Parser(index);
    CDetailsDlg details(owner, pTitle, pRows);
    details.m_pHistoryParam = pHistory;
    details.DoModal();
}

CHistoryListDlg::CHistoryListDlg(UINT nIDTemplate) : CSkinDialog(kModelessFrame) { m_nIDTemplate = nIDTemplate; }

CHistoryListDlg::~CHistoryListDlg() {
    // The page's window goes while its object still exists; only then is the object freed, and the
    // skin last.
    if (m_pListDlg && m_pListDlg->m_hWnd) m_pListDlg->DestroyWindow();
    m_pListDlg.reset();
    ReleaseDialogSkin(this);
}

BOOL CHistoryListDlg::CreateWithList(UINT nIDTemplate, ui::CWnd* pParent, int listMode, int top) {
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    // The page is a child of this dialog, so the dialog's window must exist first. A failure here
    // leaves that window standing; the caller learns of it only by the return value.
    m_pListDlg = std::make_unique<CListCtrlBDlg>();
    if (!m_pListDlg->Create(IDD_LISTCTRLB_DIALOG, this, listMode)) return 0;
    m_pListDlg->SetWindowPos(ui::HWND_TOP, 0, top, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
    return 1;
}

void CHistoryListDlg::SetFonts(ui::CFont* pTitle, ui::CFont* pList, ui::CFont* pButton, UINT detailsId, UINT cancelId) {
    m_pTitleFont = pTitle;
    m_pListFont = pList;
    m_pButtonFont = pButton;
    for (UINT id : {detailsId, cancelId})
        SetCaptionColours(Button(id), 0xFEFEFE, 0x333333, 0xFEFEFE, 0x333333, pButton);
    // The page is missing until CreateWithList has run, so fonts set earlier would not reach its
    // list.
    if (m_pListDlg) m_pListDlg->SetFontA(pList, pButton);
}

void CHistoryListDlg::SetCancelRecords(CStoreParam* pStore, CMemberParam* pMember) {
    m_records.store = pStore;
    m_records.member = pMember;
}

void CHistoryListDlg::PaintTitle(ui::CDC* pMem, const wchar_t* title) {
    if (!m_pTitleFont) return;
    pMem->SetTextColor(0xFFFFFF);
    DrawString(m_pTitleFont, pMem, RECT{0, 0, 360, 50}, title, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
}

void CHistoryListDlg::ShowDetails() { ShowHistoryDetails(this, List(), m_pHistoryParam, m_pTitleFont, m_pListFont); }

void CHistoryListDlg::CancelChecked(BOOL fromHistory) {
    if (m_pHistoryParam == nullptr) return;
    // A copy is filled in, so the history pointer is set for this run only and m_records keeps
    // just the store and member.
    CancelRecords records = m_records;
    records.history = m_pHistoryParam;
    CancelOpener opener;
    opener.window = this;
    opener.list = List();
    opener.boxFont = m_pButtonFont;
    opener.reasonFont = m_pTitleFont;
    opener.fromHistory = fromHistory;
    // The refill goes through the virtual SetHistoryParam, so the derived dialog's own way of
    // filling the list applies.
    opener.refill = [this] { SetHistoryParam(m_pHistoryParam); };
    RunCancelFlow(opener, records);
}
