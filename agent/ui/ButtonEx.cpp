/*
 * Runs a bitmap button as a small state machine: a press sets m_bDown, a release clears it and may
 * flip m_bCheck, and each change asks for a repaint that picks the bitmap from these flags. The
 * parent hears of presses and releases through posted messages.
 */
#include "agent/ui/ButtonEx.h"

#include "agent/core/Messages.h"
#include "agent/ui/DrawKit.h"

#include "platform/ui/MessageQueue.h"

BOOL CButtonEx::Create(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID, BOOL bToggle) {
    if (!ui::CButton::Create(L"", ui::WS_CHILD | ui::WS_VISIBLE, RECT{-1, -1, -1, -1}, pParent, nID)) return 0;
    if (!LoadBitmaps(nIDBitmap, m_pBmp)) return 0;
    m_bToggle = bToggle;
    // Bitmap 0 sets both the window size and the area Draw covers, so the other three are drawn
    // into its size.
    m_rect = m_pBmp[0].m_rect;
    SetWindowPos(ui::HWND_BOTTOM, 0, 0, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, ui::SWP_SHOWWINDOW);
    return 1;
}

void CButtonEx::SetText(const wchar_t* text) {
    m_strText = text ? text : L"";
    Invalidate(1);
}

void CButtonEx::SetCheck(BOOL bCheck) {
    m_bCheck = bCheck;
    Invalidate(1);
}

LRESULT CButtonEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_MOUSEMOVE: return 0;
    case ui::WM_LBUTTONDBLCLK:
        // The second press of a double click: pressed again, without a second WM_BUTTONDOWN.
        if (!m_bDisabled) Press(false);
        return 0;
    default: return ui::CButton::WindowProc(message, wParam, lParam);
    }
}

void CButtonEx::PostToParent(UINT message) {
    ui::CWnd* parent = GetParent();
    if (parent && ui::IsWindow(parent->m_hWnd))
        ui::PostMessage(parent->m_hWnd, message, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

void CButtonEx::Press(bool postDown) {
    // Capture brings the release here even when the pointer has left the button; without it
    // m_bDown could stay set.
    SetCapture();
    if (postDown) PostToParent(WM_BUTTONDOWN);
    m_bDown = 1;
    Invalidate(1);
}

void CButtonEx::OnLButtonDown(UINT, POINT) {
    if (m_bDisabled) {
        SetCapture();
        Invalidate(1);
        return;
    }
    Press(true);
}

void CButtonEx::OnLButtonUp(UINT, POINT) {
    ReleaseCapture();
    // The release counts wherever the pointer is, but only after a press on this button.
    if (!m_bDisabled && m_bDown) {
        // The message is only queued, so a parent on the same thread handles it after the flip
        // below and reads the new m_bCheck.
        PostToParent(WM_BUTTONUP);
        m_bDown = 0;
        if (m_bToggle) m_bCheck = !m_bCheck;
    }
    Invalidate(1);
}

void CButtonEx::OnPaint() {
    ui::CPaintDC dc(this);
    Draw(&dc);
}

void CButtonEx::Draw(ui::CDC* pDC) {
    CMemoryDC mem(m_rect, pDC);
    mem.SetBkMode(ui::TRANSPARENT);
    ui::CDC source;
    source.CreateCompatibleDC(pDC);
    int slot = 0;
    // Disabled wins over pressed, and pressed over checked, so a checked toggle shows bitmap 1
    // while held.
    if (m_bDisabled)
        slot = 3;
    else if (m_bDown)
        slot = 1;
    else if (m_bCheck)
        slot = 2;
    if (m_pBmp) DrawBitmap(&source, &m_pBmp[slot], &mem, 0, 0);
    if (m_pFont) {
        const RECT caption{m_nTextLeft, m_nTextTop, m_rect.right, m_rect.bottom};
        const bool lit = m_bDown || m_bCheck;
        const int shift = lit ? -1 : 1;
        constexpr UINT kFormat = ui::DT_CENTER | ui::DT_SINGLELINE;
        mem.SetTextColor(lit ? m_crPressedShadow : m_crNormalShadow);
        // The shadow goes first so that the caption covers it: one pixel right and down normally,
        // left and up when lit.
        DrawString(m_pFont, &mem, ui::OffsetRect(caption, shift, shift), m_strText, kFormat);
        mem.SetTextColor(lit ? m_crPressedText : m_crNormalText);
        DrawString(m_pFont, &mem, caption, m_strText, kFormat);
    }
}
