#pragma once

// CHistoryDlg: one page of the store's save and use history (the main window's CHistoryParam,
// as CmdHistory left it) in the list page CListCtrlBDlg, with its paging, the searches by
// phone (8059) and by date and time (8060), the payment details of the selected row (8061),
// the cancel of the checked row (8062) and the manual save for the selected row (8063).
// Results go to the main window as WM_DIALOGLINK (IDD_HISTORY_DIALOG, ...); the manual save
// also as WM_COMMANDEX (RV_MANUALSAVE, row). The dialog never destroys itself.
//
// A page query that the server refuses leaves the page shown and its number as they were, so
// the next "이전" or "다음" starts from the page on screen.
//
// UI thread only. The fonts and records are the main window's and must outlive the dialog.

#include "agent/dialogs/HistoryListDlg.h"

#include <string>

class CHistoryDlg : public CHistoryListDlg {
public:
    CHistoryDlg();

    static constexpr UINT kSearchPhone = 8059;
    static constexpr UINT kSearchDate = 8060;
    static constexpr UINT kDetails = 8061;
    static constexpr UINT kCancel = 8062;
    static constexpr UINT kManualSave = 8063;

    // From nIDTemplate (214) under pParent (the desktop: null), 360 x 510, with its list page
    // at (0, 112). FALSE when the window, the list page, the bitmap or a button cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent);
    // Title (22 px), list (14 px) and button (18 px, also the boxes') fonts.
    void SetFontA(ui::CFont* pTitle, ui::CFont* pList, ui::CFont* pButton);
    // Takes the record and its page and fills the list; nothing for null.
    void SetHistoryParam(CHistoryParam* pHistory) override;

    int m_nPage = 1;
    int m_bFill = 0;

protected:
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
    void OnMove(int x, int y) override;

private:
    void QueryPage(int page);
};

// Whether a paging key of the server names a further page ("end", or no key, names none).
bool HasFurtherPage(const std::string& key);
