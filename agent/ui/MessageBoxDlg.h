#pragma once

// CMessageBoxDlg: the agent's own modal message box: a title, up to ten lines of text, and
// OK or OK and Cancel. Run it with DoModal and read IDOK or IDCANCEL. Enter and Escape mean
// OK and Cancel. While it is open the box holds the busy state (BusyOwner::ModalBox), so the
// floating window ignores clicks and the tablet ping pauses; closing gives back its own hold
// only, so a command or replay that still runs keeps the agent busy.

#include "agent/ui/SkinDialog.h"

class CMessageBoxDlg : public CSkinDialog {
public:
    CMessageBoxDlg(ui::CString strTitle, ui::CString strText, int nTwoButtons, ui::CFont* pFont, UINT nAlign,
                   ui::CWnd* pParent);
    ~CMessageBoxDlg() override;

    std::intptr_t DoModal() override;

    static constexpr UINT kCancelId = 8093;
    static constexpr UINT kOkId = 8094;

    ui::CFont* m_pFont;
    ui::CString m_strTitle;
    ui::CString m_strText;
    int m_nTwoButtons;
    int m_nLines = 1;
    int m_nTop = 150;
    UINT m_nAlign;

protected:
    BOOL OnInitDialog() override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};
