/*
 * A static control that picks one of four bitmaps from two plain flags at paint time; writing a
 * flag does not repaint it, so the writer has to invalidate.
 */
#include "agent/ui/State.h"

#include "agent/ui/DrawKit.h"

BOOL CState::Create(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID) {
    if (!ui::CStatic::Create(L"", ui::WS_CHILD | ui::WS_VISIBLE, RECT{-1, -1, -1, -1}, pParent, nID)) return 0;
    if (!LoadBitmaps(nIDBitmap, m_pBmp)) return 0;
    m_rect = m_pBmp[0].m_rect;
    return SetWindowPos(ui::HWND_TOP, 0, 0, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, ui::SWP_SHOWWINDOW);
}

LRESULT CState::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ui::WM_ERASEBKGND) return 1;
    return ui::CStatic::WindowProc(message, wParam, lParam);
}

void CState::OnPaint() {
    ui::CPaintDC dc(this);
    CMemoryDC mem(m_rect, &dc);
    ui::CDC source;
    source.CreateCompatibleDC(&dc);
    // State 1 and pressed 1 give 2 + 1 = slot 3; nonzero values count as 1.
    const int slot = (m_nState ? 2 : 0) + (m_nPressed ? 1 : 0);
    if (m_pBmp) DrawBitmap(&source, &m_pBmp[slot], &mem, 0, 0);
}
