/*
 * Adds dark colours and parent notifications to a standard edit box. Clicks and keys are reported
 * by posted messages and then passed on to the base class, so normal editing goes on.
 */
#include "agent/ui/EditEx.h"

#include "agent/core/Messages.h"

#include "platform/ui/MessageQueue.h"

BOOL CEditEx::Create(DWORD dwStyle, const RECT& rect, ui::CWnd* pParent, UINT nID) {
    return ui::CEdit::Create(dwStyle, rect, pParent, nID);
}

BOOL CEditEx::SetDarkStyle() {
    m_crText = 0xFFFFFF;
    m_crBackground = 0x303030;
    // The old brush is freed first so that a repeated call can make a new one in the same member.
    m_brBackground.DeleteObject();
    const BOOL made = m_brBackground.CreateSolidBrush(0x303030);
    Invalidate(1);
    return made;
}

const ui::CBrush* CEditEx::CtlColor(ui::CDC* pDC, UINT) {
    // Before SetDarkStyle there is no brush, and the edit keeps the system colours.
    if (!m_brBackground.IsCreated()) return nullptr;
    pDC->SetTextColor(m_crText);
    pDC->SetBkColor(m_crBackground);
    // The system paints with this brush after the return, so it has to be a member and not a
    // local.
    return &m_brBackground;
}

void CEditEx::PostToParent(UINT message, LPARAM lParam) {
    ui::CWnd* parent = GetParent();
    if (parent && ui::IsWindow(parent->m_hWnd))
        ui::PostMessage(parent->m_hWnd, message, static_cast<WPARAM>(GetDlgCtrlID()), lParam);
}

void CEditEx::OnLButtonUp(UINT flags, POINT point) {
    PostToParent(WM_EDITCLICK, 0);
    ui::CEdit::OnLButtonUp(flags, point);
}

BOOL CEditEx::PreTranslateMessage(ui::MSG* pMsg) {
    if (pMsg->message == ui::WM_KEYDOWN && pMsg->hwnd == m_hWnd) {
        if (pMsg->wParam == ui::VK_TAB)
            PostToParent(WM_EDITKEY, 9);
        else if (pMsg->wParam == ui::VK_RETURN)
            PostToParent(WM_EDITKEY, 13);
    }
    return ui::CEdit::PreTranslateMessage(pMsg);
}
