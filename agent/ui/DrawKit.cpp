/*
 * Gives paint handlers an off-screen picture and the helpers that draw bitmaps and text into it.
 * CMemoryDC shows its picture only when destroyed, so it must go out of scope before its target
 * does. The helpers put back each object they replace, leaving the contexts as they found them.
 */
#include "agent/ui/DrawKit.h"

CMemoryDC::CMemoryDC(const RECT& rect, CDC* pTarget) : m_pTarget(pTarget), m_rect(rect) {
    CreateCompatibleDC(pTarget);
    // The bitmap is made from the target, because a new memory context holds a monochrome bitmap
    // and would give a monochrome picture.
    m_bitmap.CreateCompatibleBitmap(pTarget, rect.right - rect.left, rect.bottom - rect.top);
    m_pOldBitmap = SelectObject(&m_bitmap);
}

CMemoryDC::~CMemoryDC() {
    // The copy needs m_bitmap still selected; it is deselected afterwards because a selected
    // bitmap cannot be deleted.
    if (m_pTarget)
        m_pTarget->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, this,
                          m_rect.left, m_rect.top, ui::SRCCOPY);
    SelectObject(m_pOldBitmap);
    m_bitmap.DeleteObject();
}

namespace {

int Copy(CDC* pSource, CBmp* pBitmap, CDC* pTarget, int x, int y, bool keyed) {
    if (!pSource || !pTarget || !pBitmap || !pBitmap->IsLoaded()) return 1;
    ui::CBitmap* old = pSource->SelectObject(pBitmap);
    const int w = pBitmap->Width(), h = pBitmap->Height();
    if (keyed)
        pTarget->TransparentBlt(x, y, w, h, pSource, 0, 0, w, h, ui::kTransparentKey);
    else
        pTarget->BitBlt(x, y, w, h, pSource, 0, 0, ui::SRCCOPY);
    pSource->SelectObject(old);
    return 1;
}

}  // namespace

int DrawBitmap(CDC* pSource, CBmp* pBitmap, CDC* pTarget, int x, int y) {
    return Copy(pSource, pBitmap, pTarget, x, y, false);
}

int DrawTransparentBitmap(CDC* pSource, CBmp* pBitmap, CDC* pTarget, int x, int y) {
    return Copy(pSource, pBitmap, pTarget, x, y, true);
}

BOOL MakeFont(BOOL bBold, CFont* pFont, int nHeight) {
    if (!pFont) return 0;
    constexpr unsigned char kHangeulCharset = 129, kClearTypeQuality = 5;
    return pFont->CreateFont(nHeight, 0, 0, 0, bBold ? ui::FW_BOLD : ui::FW_NORMAL, 0, 0, 0, kHangeulCharset, 0, 0,
                             kClearTypeQuality, 0, kAgentFace);
}

int DrawString(CFont* pFont, CDC* pDC, const RECT* pRect, const std::wstring& text, UINT nFormat) {
    if (!pDC || !pRect) return 1;
    CFont* old = pDC->SelectObject(pFont);
    // DrawText may change its rectangle, as with DT_CALCRECT, so it works on a copy and the
    // caller's stays as it was.
    RECT r = *pRect;
    pDC->DrawText(text, &r, nFormat);
    pDC->SelectObject(old);
    return 1;
}

int DrawString(CFont* pFont, CDC* pDC, RECT rect, std::wstring text, UINT nFormat) {
    return DrawString(pFont, pDC, &rect, text, nFormat);
}

int DrawString(CFont* pFont, CDC* pDC, RECT rect, const wchar_t* text, UINT nFormat) {
    return DrawString(pFont, pDC, &rect, std::wstring(text ? text : L""), nFormat);
}
