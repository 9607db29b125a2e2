#pragma once

// The drawing kit every painted window of the agent uses. A paint handler builds, in this
// order: a CPaintDC; a CMemoryDC over the window's rectangle with the paint context as
// target; the memory context's transparent background mode; a plain source context for
// bitmaps. It draws into the memory context; destroying the CMemoryDC puts the picture on
// the window in one copy.

#include "agent/ui/Bmp.h"

#include "platform/ui/Dc.h"
#include "platform/ui/Font.h"

#include <string>

using ui::CDC;
using ui::CFont;
using ui::COLORREF;

// The font face of the whole agent.
inline constexpr const wchar_t* kAgentFace = L"나눔바른고딕";

class CMemoryDC : public CDC {
public:
    // An off-screen context of rect's size over pTarget (the screen when null).
    CMemoryDC(const RECT& rect, CDC* pTarget);
    // Copies the whole rectangle to the target at (left, top), then frees the bitmap.
    ~CMemoryDC() override;

private:
    ui::CBitmap m_bitmap;
    ui::CBitmap* m_pOldBitmap = nullptr;
    CDC* m_pTarget;
    RECT m_rect;
};

// Opaque copy of the whole bitmap to (x, y) of the target; an empty CBmp draws nothing. 1.
int DrawBitmap(CDC* pSource, CBmp* pBitmap, CDC* pTarget, int x, int y);
// The same, leaving the target where the bitmap is pure green (0x00FF00). 1.
int DrawTransparentBitmap(CDC* pSource, CBmp* pBitmap, CDC* pTarget, int x, int y);

// The agent's font at nHeight (the full line height), weight 700 when bBold else 400.
// FALSE for a null font object or when the font cannot be made.
BOOL MakeFont(BOOL bBold, CFont* pFont, int nHeight);

// Draws text into the rectangle with pFont and nFormat; colours and background mode are the
// caller's. 1.
int DrawString(CFont* pFont, CDC* pDC, const RECT* pRect, const std::wstring& text, UINT nFormat);
int DrawString(CFont* pFont, CDC* pDC, RECT rect, std::wstring text, UINT nFormat);
int DrawString(CFont* pFont, CDC* pDC, RECT rect, const wchar_t* text, UINT nFormat);
