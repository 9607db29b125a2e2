#pragma once

// GDI-style drawing: bitmaps, brushes and pens, and the drawing context CDC that draws into a
// 32-bit Surface, either a window's (CPaintDC, CClientDC) or a bitmap selected into a memory
// context (CreateCompatibleDC). UI thread of the window; bitmaps may be made on any thread.

#include "platform/ui/Font.h"
#include "platform/ui/Surface.h"
#include "platform/ui/Win32Types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class CWnd;

struct BITMAP {
    int bmWidth = 0;
    int bmHeight = 0;
    int bmBitsPixel = 32;
};

using HBITMAP = Surface*;

class CBitmap {
public:
    CBitmap() = default;
    virtual ~CBitmap() = default;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // The program's bitmap resource nID (kind bitmap). FALSE when there is none or it does
    // not decode.
    BOOL LoadBitmap(UINT nID);
    // A bitmap of width x height in the target's format, black. FALSE for a size of 0.
    BOOL CreateCompatibleBitmap(class CDC* pDC, int width, int height);
    // Takes a decoded picture as this bitmap's content (loaders use it). FALSE if empty.
    BOOL Attach(std::shared_ptr<Surface> surface);
    std::shared_ptr<Surface> Detach();
    BOOL DeleteObject();

    // The size; FALSE without a bitmap.
    BOOL GetBitmap(BITMAP* info) const;
    int GetObject(int size, void* info) const;

    HBITMAP GetSafeHandle() const { return m_surface.get(); }
    Surface* GetSurface() const { return m_surface.get(); }

private:
    std::shared_ptr<Surface> m_surface;
};

// Loads a resource of the custom kind "PNG" into a bitmap it owns until Detach.
class CPngImage : public CBitmap {
public:
    BOOL Load(UINT nID);
};

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour) {
        m_colour = colour;
        m_created = true;
        return 1;
    }
    BOOL DeleteObject() {
        m_created = false;
        return 1;
    }
    bool IsCreated() const { return m_created; }
    COLORREF Colour() const { return m_colour; }
    // A non-null value while created, like a brush handle.
    const void* GetSafeHandle() const { return m_created ? this : nullptr; }

private:
    COLORREF m_colour = 0;
    bool m_created = false;
};

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour) {
        m_style = style;
        m_width = width < 1 ? 1 : width;
        m_colour = colour;
        return 1;
    }
    int Style() const { return m_style; }
    int Width() const { return m_width; }
    COLORREF Colour() const { return m_colour; }

private:
    int m_style = PS_SOLID;
    int m_width = 1;
    COLORREF m_colour = 0;
};

// A text drawn into a window, kept for the test probe: what was drawn where.
struct DrawnText {
    std::wstring text;
    RECT rect{};  // the DrawText rectangle, in the window's client coordinates
    COLORREF colour = 0;
    unsigned pass = 0;  // the drawing (paint or client context) that drew it
};

class CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A memory context with the format of pDC (or of the screen for null). Until a bitmap is
    // selected it draws into a 1 x 1 placeholder.
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();

    CBitmap* SelectObject(CBitmap* pBitmap);  // memory contexts only; returns the previous
    CFont* SelectObject(CFont* pFont);
    CBrush* SelectObject(CBrush* pBrush);
    CPen* SelectObject(CPen* pPen);

    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_textColour; }
    COLORREF SetBkColor(COLORREF colour);
    int SetBkMode(int mode);

    // SRCCOPY only: copies w x h from pSrc at (sx, sy) to (x, y), clipped.
    BOOL BitBlt(int x, int y, int w, int h, CDC* pSrc, int sx, int sy, DWORD rop);
    // Copies pSrc's (sx, sy, sw, sh) to (x, y, w, h); source pixels of colour key leave the
    // target unchanged. Sizes that differ are scaled by nearest pixel.
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* pSrc, int sx, int sy, int sw, int sh, UINT key);

    // Fills the rectangle exactly.
    void FillSolidRect(const RECT& r, COLORREF colour);
    void FillRect(const RECT& r, CBrush* pBrush);
    // GDI's Rectangle: outline with the current pen, inside with the current brush. With a
    // null pen the fill stops one pixel short of the right and bottom edges, as in GDI.
    BOOL Rectangle(const RECT& r);
    BOOL Rectangle(int l, int t, int r, int b) { return Rectangle(RECT{l, t, r, b}); }
    POINT MoveTo(int x, int y);
    // A horizontal or vertical line of the pen's width (GDI's geometry for those); other
    // directions are stepped pixel by pixel.
    BOOL LineTo(int x, int y);

    // GDI's DrawText with the formats DT_LEFT, DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM
    // (single line), DT_SINGLELINE, DT_WORDBREAK, DT_END_ELLIPSIS, DT_WORD_ELLIPSIS,
    // DT_NOCLIP and DT_CALCRECT. Texts are drawn literally ("&" is an ordinary character).
    // Returns the height of the text drawn.
    int DrawText(std::wstring_view text, RECT* pRect, UINT format);
    int DrawText(const std::wstring& text, RECT rect, UINT format) { return DrawText(text, &rect, format); }
    SIZE GetTextExtent(std::wstring_view text) const;

    // The clip box in this context's coordinates.
    int GetClipBox(RECT* pRect) const;

    Surface* GetSurface() const { return m_surface; }

protected:
    // Drawing contexts over a window (CPaintDC, CClientDC) aim here.
    void AttachToWindow(CWnd* pWnd, const RECT& clip);

    CWnd* m_pWnd = nullptr;  // the window drawn into, directly or through memory contexts

private:
    FontFace* CurrentFace() const;

    Surface* m_surface = nullptr;
    Surface m_placeholder{1, 1};
    CBitmap* m_pBitmap = nullptr;
    CFont* m_pFont = nullptr;
    CBrush* m_pBrush = nullptr;
    CPen* m_pPen = nullptr;
    RECT m_clip{0, 0, 1, 1};
    COLORREF m_textColour = 0;
    COLORREF m_bkColour = 0xFFFFFF;
    int m_bkMode = OPAQUE;
    POINT m_pos{};
    std::vector<DrawnText>* m_pTextLog = nullptr;
    unsigned m_textPass = 0;  // this drawing's number in the window's text log
};

// The context of one WM_PAINT: clipped to what was invalid; the background is erased through
// WM_ERASEBKGND first when the invalidation asked for it.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
};

// A context over the whole client area, outside WM_PAINT.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;
};

}  // namespace ui
