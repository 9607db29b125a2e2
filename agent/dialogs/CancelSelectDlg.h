#pragma once

// CCancelSelectDlg: the cancel choice behind the floating cancel sub-button: "직전 내역
// 취소하기" (8074) asks for the recent entries and reports RV_CANCELEVE, "내역 조회 후
// 취소하기" (8075) asks for page 1 of the history and reports RV_HISTORY; a refused query
// shows its box and reports nothing. Results go to the main window as WM_DIALOGLINK
// (IDD_CANCELSELECT_DIALOG, ...).
//
// UI thread only. The fonts are the main window's and must outlive the dialog.

#include "agent/ui/SkinDialog.h"

class CCancelSelectDlg : public CSkinDialog {
public:
    CCancelSelectDlg();
    ~CCancelSelectDlg() override;

    static constexpr UINT kRecent = 8074;
    static constexpr UINT kHistory = 8075;

    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent);

    ui::CFont* m_pTitleFont = nullptr;  // 22 px: the title and both choices
    ui::CFont* m_pBoxFont = nullptr;    // 18 px: the boxes

protected:
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};
