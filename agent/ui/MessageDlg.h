#pragma once

// CMessageDlg: the status panel beside the floating window. It shows one of eleven layouts
// with the member's name and amounts; a click on it posts (IDD_MESSAGE_DIALOG, RV_CANCEL) to
// the main window. The presenter sets its three fonts right after Create.

#include "agent/ui/SkinDialog.h"

class CMessageDlg : public CSkinDialog {
public:
    CMessageDlg() : CSkinDialog(kPanelFrame) {}
    ~CMessageDlg() override;

    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, BOOL bStampStore);
    void SetMessage(int nMode, ui::CString strName, int nAmount1, int nAmount2, ui::CString strCoupon,
                    ui::CString strSpare);

    ui::CFont* m_pLargeFont = nullptr;
    ui::CFont* m_pMediumFont = nullptr;
    ui::CFont* m_pSmallFont = nullptr;
    int m_nMode = 0;
    int m_nAmount1 = 0;
    int m_nAmount2 = 0;
    ui::CString m_strName;
    ui::CString m_strAmount1;
    ui::CString m_strAmount2;
    ui::CString m_strCoupon;
    ui::CString m_strSpare;
    BOOL m_bStampStore = 0;

protected:
    BOOL OnInitDialog() override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    void OnLButtonUp(UINT flags, POINT point) override;
};
