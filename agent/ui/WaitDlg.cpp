/*
 * A dialog around one text control, whose string SetText stores and pushes to the screen.
 */
#include "agent/ui/WaitDlg.h"

BOOL CWaitPanel::Create(UINT nIDTemplate, ui::CWnd* pParent) {
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    // A missing control or one of another type gives null, and Create then returns FALSE although
    // the window exists.
    m_pText = dynamic_cast<ui::CStatic*>(GetDlgItem(static_cast<int>(m_nTextId)));
    GetClientRect(&m_rect);
    return m_pText != nullptr;
}

BOOL CWaitPanel::UpdateData(BOOL bSaveAndValidate) {
    if (!m_pText) return 0;
    if (bSaveAndValidate) {
        m_strText = m_pText->GetWindowText();
    } else {
        m_pText->SetWindowText(m_strText);
        m_pText->Invalidate(1);
    }
    return 1;
}

void CWaitPanel::SetText(const ui::CString& text) {
    m_strText = text;
    UpdateData(0);
}
