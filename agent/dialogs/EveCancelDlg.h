#pragma once

// CEveCancelDlg: the recent-cancel dialog: the store's latest entries (CmdEveHistory) in the
// list page without paging, their payment details (8076), the cancel of the checked row
// (8077, the flow of CancelReasonDlg.h) and the way to the full history (8078, RV_HISTORY).
// Results go to the main window as WM_DIALOGLINK (IDD_EVECANCEL_DIALOG, ...).
//
// UI thread only. The fonts and records are the main window's and must outlive the dialog.

#include "agent/dialogs/HistoryListDlg.h"

class CEveCancelDlg : public CHistoryListDlg {
public:
    CEveCancelDlg();

    static constexpr UINT kDetails = 8076;
    static constexpr UINT kCancel = 8077;
    static constexpr UINT kHistory = 8078;

    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent);
    void SetFontA(ui::CFont* pTitle, ui::CFont* pList, ui::CFont* pButton);
    // Takes the record and fills the list (no page, and no message for an empty answer).
    void SetHistoryParam(CHistoryParam* pHistory) override;

protected:
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};
