#pragma once

// CSavUseSelectDlg: the point sub-button's choice: type the customer's number, then save or
// use (RV_PHONEINPUT), or look at the history and save by hand from an entry (RV_HISTORY,
// after the first history page was fetched). The presenter sets the caption font and the
// buttons' colours.
//
// UI thread only.

#include "agent/ui/SkinDialog.h"

class CSavUseSelectDlg : public CSkinDialog {
public:
    CSavUseSelectDlg();
    ~CSavUseSelectDlg() override;

    static constexpr UINT kPhoneButton = 8014;
    static constexpr UINT kHistoryButton = 8015;

    // Builds the dialog from nIDTemplate (199) under pParent (null: the desktop); pMainWnd
    // receives the results. FALSE when a window, the background or a button cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent);

    ui::CFont* m_pCaptionFont = nullptr;  // 22 px, set by the presenter
    ui::CFont* m_pBoxFont = nullptr;      // 18 px, the history failure's box

protected:
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};
