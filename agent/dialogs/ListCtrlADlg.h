#pragma once

// CListCtrlADlg: the coupon page inside the use dialog: the column header strip, the coupon
// list CListCtrlA (control 8056, rows of 43 pixels, three shown) and the paging buttons 8057
// (three rows up) and 8058 (three rows down). A click on a row is told to the parent as
// WM_DIALOGUPDATE (207, part) once the checked count and the first checked name are current.
//
// UI thread only. The font is the use dialog's and must outlive the page.

#include "agent/ui/BitmapListCtrl.h"
#include "agent/ui/SkinDialog.h"

#include <memory>

class CListCtrlADlg : public CSkinDialog {
public:
    CListCtrlADlg();
    ~CListCtrlADlg() override;

    static constexpr UINT kListId = 8056;
    static constexpr UINT kUpButton = 8057;
    static constexpr UINT kDownButton = 8058;
    static constexpr int kRowHeight = 43;

    // A child of pParent from nIDTemplate (207), 360 x 160. FALSE when the window, the list
    // or a button cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pParent);
    void SetFontA(ui::CFont* pHeader);

    CListCtrlA* List() { return m_pList.get(); }

    ui::CFont* m_pHeaderFont = nullptr;
    std::unique_ptr<CListCtrlA> m_pList;
    int m_nTopIndex = 0;
    int m_nChecked = 0;
    ui::CString m_strFirstChecked;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};
