/*
 * Draws on plain pixel surfaces in the manner of GDI. A context aims at a window's picture, a
 * selected bitmap or its own 1 x 1 placeholder, so its surface pointer is never null, and aiming
 * also sets the clip that the drawing calls obey. Selected objects are held as bare pointers, so
 * the caller must keep them alive while they are in use. A window context also takes a drawing
 * number and the window's text log, which memory contexts made from it share, and its destructor
 * marks the picture as changed.
 */
#include "platform/ui/Dc.h"

#include "platform/ui/FontFace.h"
#include "platform/ui/Image.h"
#include "platform/ui/Wnd.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

// ---- CBitmap ----

BOOL CBitmap::LoadBitmap(UINT nID) { return Attach(LoadResourceImage(nID, ResourceKind::Bitmap)); }

BOOL CPngImage::Load(UINT nID) { return Attach(LoadResourceImage(nID, ResourceKind::Png)); }

// The context is not consulted, as the surface is the same for any target. A size below 1 leaves
// the earlier content in place.
BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    m_surface = std::make_shared<Surface>(width, height);
    return 1;
}

BOOL CBitmap::Attach(std::shared_ptr<Surface> surface) {
    // A refused picture leaves the present content alone, so a failed load does not lose the old
    // bitmap.
    if (!surface || surface->Empty()) return 0;
    m_surface = std::move(surface);
    return 1;
}

// A context that has this bitmap selected goes on using the same pixels, so the returned pointer
// must outlive that use.
std::shared_ptr<Surface> CBitmap::Detach() { return std::move(m_surface); }

BOOL CBitmap::DeleteObject() {
    const bool had = m_surface != nullptr;
    m_surface.reset();
    return had ? 1 : 0;
}

BOOL CBitmap::GetBitmap(BITMAP* info) const {
    if (!m_surface || !info) return 0;
    info->bmWidth = m_surface->Width();
    info->bmHeight = m_surface->Height();
    info->bmBitsPixel = 32;
    return 1;
}

int CBitmap::GetObject(int size, void* info) const {
    if (!m_surface || !info || size < static_cast<int>(sizeof(BITMAP))) return 0;
    GetBitmap(static_cast<BITMAP*>(info));
    return sizeof(BITMAP);
}

// ---- CDC ----

CDC::CDC() : m_surface(&m_placeholder) {}
CDC::~CDC() = default;

// Only the window, its text log and the drawing number come from pDC; font, pen, brush and colours
// stay this context's own. The shared number makes texts drawn through a back buffer count as part
// of the same paint.
BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    m_surface = &m_placeholder;
    m_clip = m_placeholder.Bounds();
    m_pBitmap = nullptr;
    // Texts drawn through a memory context still belong to the window being painted.
    if (pDC) {
        m_pWnd = pDC->m_pWnd;
        m_pTextLog = pDC->m_pTextLog;
        m_textPass = pDC->m_textPass;
    }
    return 1;
}

BOOL CDC::DeleteDC() {
    m_surface = &m_placeholder;
    m_pBitmap = nullptr;
    return 1;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    CBitmap* old = m_pBitmap;
    m_pBitmap = pBitmap;
    // The surface address is read once, here. A bitmap that gets new content while selected has to
    // be selected again.
    m_surface = pBitmap && pBitmap->GetSurface() ? pBitmap->GetSurface() : &m_placeholder;
    m_clip = m_surface->Bounds();
    return old;
}

CFont* CDC::SelectObject(CFont* pFont) {
    CFont* old = m_pFont;
    m_pFont = pFont;
    return old;
}

CBrush* CDC::SelectObject(CBrush* pBrush) {
    CBrush* old = m_pBrush;
    m_pBrush = pBrush;
    return old;
}

CPen* CDC::SelectObject(CPen* pPen) {
    CPen* old = m_pPen;
    m_pPen = pPen;
    return old;
}

COLORREF CDC::SetTextColor(COLORREF colour) {
    const COLORREF old = m_textColour;
    m_textColour = colour;
    return old;
}

COLORREF CDC::SetBkColor(COLORREF colour) {
    const COLORREF old = m_bkColour;
    m_bkColour = colour;
    return old;
}

int CDC::SetBkMode(int mode) {
    const int old = m_bkMode;
    m_bkMode = mode;
    return old;
}

int CDC::GetClipBox(RECT* pRect) const {
    if (pRect) *pRect = m_clip;
    return IsRectEmpty(m_clip) ? 1 : 2;  // NULLREGION : SIMPLEREGION
}

// Raising the window's counter gives this context a number of its own, by which DrawText tells its
// texts from those of earlier drawings.
void CDC::AttachToWindow(CWnd* pWnd, const RECT& clip) {
    m_pWnd = pWnd;
    m_surface = &pWnd->Picture();
    m_clip = IntersectRect(clip, m_surface->Bounds());
    m_pTextLog = &pWnd->DrawnTexts();
    m_textPass = ++pWnd->m_textPasses;
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* pSrc, int sx, int sy, DWORD) {
    if (!pSrc) return 0;
    m_surface->Copy(x, y, w, h, *pSrc->m_surface, sx, sy, m_clip);
    return 1;
}

BOOL CDC::TransparentBlt(int x, int y, int w, int h, CDC* pSrc, int sx, int sy, int sw, int sh, UINT key) {
    if (!pSrc || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
    const Pixel keyPixel = ToPixel(key);
    const Surface& src = *pSrc->m_surface;
    if (w == sw && h == sh) {
        m_surface->Copy(x, y, w, h, src, sx, sy, m_clip, &keyPixel);
        return 1;
    }
    // Clipping the target first keeps ty - y and tx - x at 0 or above, so the divisions below
    // round down. With sh = 10 and h = 20, target rows 4 and 5 both read source row 2.
    const RECT area = IntersectRect(IntersectRect(RECT{x, y, x + w, y + h}, m_clip), m_surface->Bounds());
    for (int ty = area.top; ty < area.bottom; ++ty) {
        const int py = sy + (ty - y) * sh / h;
        // The source area may reach beyond its surface; target pixels that map there stay as they
        // are.
        if (py < 0 || py >= src.Height()) continue;
        for (int tx = area.left; tx < area.right; ++tx) {
            const int px = sx + (tx - x) * sw / w;
            if (px < 0 || px >= src.Width()) continue;
            const Pixel p = src.At(px, py) & 0xFFFFFF;
            if (p != keyPixel) m_surface->Set(tx, ty, p);
        }
    }
    return 1;
}

void CDC::FillSolidRect(const RECT& r, COLORREF colour) { m_surface->Fill(r, ToPixel(colour), m_clip); }

void CDC::FillRect(const RECT& r, CBrush* pBrush) {
    if (pBrush && pBrush->IsCreated()) FillSolidRect(r, pBrush->Colour());
}

BOOL CDC::Rectangle(const RECT& r) {
    // No selected pen counts as a null pen here, while LineTo then draws a black line one pixel
    // wide. Without an outline, a rectangle of 0, 0, 10, 10 is filled as 0, 0, 9, 9.
    const bool nullPen = !m_pPen || m_pPen->Style() == PS_NULL;
    if (nullPen) {
        if (m_pBrush && m_pBrush->IsCreated())
            FillSolidRect(RECT{r.left, r.top, r.right - 1, r.bottom - 1}, m_pBrush->Colour());
        return 1;
    }
    // The fill covers the full rectangle first, and the four pen strips then go over its border,
    // growing inwards from the edges.
    if (m_pBrush && m_pBrush->IsCreated()) FillSolidRect(r, m_pBrush->Colour());
    const int pw = m_pPen->Width();
    const Pixel pen = ToPixel(m_pPen->Colour());
    m_surface->Fill(RECT{r.left, r.top, r.right, r.top + pw}, pen, m_clip);
    m_surface->Fill(RECT{r.left, r.bottom - pw, r.right, r.bottom}, pen, m_clip);
    m_surface->Fill(RECT{r.left, r.top, r.left + pw, r.bottom}, pen, m_clip);
    m_surface->Fill(RECT{r.right - pw, r.top, r.right, r.bottom}, pen, m_clip);
    return 1;
}

POINT CDC::MoveTo(int x, int y) {
    const POINT old = m_pos;
    m_pos = POINT{x, y};
    return old;
}

BOOL CDC::LineTo(int x, int y) {
    const POINT from = m_pos;
    // The position moves even when a null pen draws nothing, so the next LineTo starts from the
    // right place.
    m_pos = POINT{x, y};
    if (m_pPen && m_pPen->Style() == PS_NULL) return 1;
    // Width 1 gives lo 0 and hi 1, width 2 gives -1 and 1, width 3 gives -1 and 2; hi - lo is the
    // pen's width.
    const int width = m_pPen ? m_pPen->Width() : 1;
    const Pixel colour = ToPixel(m_pPen ? m_pPen->Colour() : 0);
    // GDI leaves out the end point; a wide pen is centred on the line.
    const int lo = -(width / 2), hi = lo + width;
    if (from.y == y) {
        m_surface->Fill(RECT{std::min(from.x, x), y + lo, std::max(from.x, x), y + hi}, colour, m_clip);
        return 1;
    }
    if (from.x == x) {
        m_surface->Fill(RECT{x + lo, std::min(from.y, y), x + hi, std::max(from.y, y)}, colour, m_clip);
        return 1;
    }
    // Equal points have returned above, so steps is at least 1 and the divisions are defined. From
    // (0, 0) to (4, 2) the loop visits (0, 0), (1, 0), (2, 1) and (3, 1).
    const int steps = std::max(std::abs(x - from.x), std::abs(y - from.y));
    for (int i = 0; i < steps; ++i) {
        const int px = from.x + (x - from.x) * i / steps, py = from.y + (y - from.y) * i / steps;
        m_surface->Fill(RECT{px + lo, py + lo, px + hi, py + hi}, colour, m_clip);
    }
    return 1;
}

namespace {

// The stock font of a context without one selected: the standard dialogs' font, whose line
// is the 13 pixels of a dialog unit's height (DialogUnitsToPixels), so that template texts
// fit the controls laid out for them.
CFont* DefaultFont() {
    static CFont* font = [] {
        auto* f = new CFont;
        f->Create(13, FW_NORMAL, L"나눔바른고딕");
        return f;
    }();
    return font;
}

constexpr std::wstring_view kEllipsis = L"...";

// Drops characters from the end until the rest and the dots fit: with dots 9 wide and a width of
// 50, the text is cut to 41 or less. If the dots alone are too wide, they are still returned.
std::wstring Ellipsize(FontFace& face, std::wstring line, int width) {
    if (face.TextWidth(line) <= width) return line;
    const int ellipsis = face.TextWidth(kEllipsis);
    while (!line.empty() && face.TextWidth(line) + ellipsis > width) line.pop_back();
    return line + std::wstring(kEllipsis);
}

// Adds words to a line while they fit. With words 15 wide, spaces 5 and a width of 40, "aa bb cc"
// gives "aa bb" (35) and "cc", since all three need 55. A word wider than the limit is not split,
// and an empty line gives one empty piece, so it keeps its height.
std::vector<std::wstring> WrapLine(FontFace& face, const std::wstring& line, int width) {
    std::vector<std::wstring> out;
    std::wstring current;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t end = line.find(L' ', i);
        if (end == std::wstring::npos) end = line.size();
        const std::wstring word = line.substr(i, end - i);
        const std::wstring candidate = current.empty() ? word : current + L" " + word;
        if (!current.empty() && face.TextWidth(candidate) > width) {
            out.push_back(current);
            current = word;
        } else {
            current = candidate;
        }
        i = end + 1;
    }
    out.push_back(current);
    return out;
}

}  // namespace

// A selected font that is not created gives way to the stock font. Callers test the result for
// null.
FontFace* CDC::CurrentFace() const {
    CFont* font = m_pFont && m_pFont->IsCreated() ? m_pFont : DefaultFont();
    return font->Face();
}

SIZE CDC::GetTextExtent(std::wstring_view text) const {
    FontFace* face = CurrentFace();
    if (!face) return SIZE{};
    return SIZE{face->TextWidth(text), face->Metrics().height};
}

int CDC::DrawText(std::wstring_view text, RECT* pRect, UINT format) {
    FontFace* face = CurrentFace();
    if (!face || !pRect) return 0;
    const RECT r = *pRect;
    const int width = r.right - r.left;
    const TextMetrics metrics = face->Metrics();

    std::vector<std::wstring> lines;
    if (format & DT_SINGLELINE) {
        std::wstring one;
        // Breaks are removed with no space in their place, so words on two lines are joined.
        for (wchar_t ch : text)
            if (ch != L'\r' && ch != L'\n') one += ch;
        lines.push_back(std::move(one));
    } else {
        // Dropping carriage returns lets both common line endings work. A text that ends in a line
        // feed gets a last empty line, which counts in the height.
        std::size_t start = 0;
        for (;;) {
            std::size_t end = text.find(L'\n', start);
            std::wstring line(
                text.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start));
            std::erase(line, L'\r');
            if (format & DT_WORDBREAK) {
                for (auto& piece : WrapLine(*face, line, width)) lines.push_back(std::move(piece));
            } else {
                lines.push_back(std::move(line));
            }
            if (end == std::wstring_view::npos) break;
            start = end + 1;
        }
    }
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
        for (auto& line : lines) line = Ellipsize(*face, line, width);

    const int lineHeight = metrics.height;
    const int total = lineHeight * static_cast<int>(lines.size());
    // Measuring returns before anything is drawn or logged. The old width has already served as
    // the limit for wrapping and dots.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const auto& line : lines) widest = std::max(widest, face->TextWidth(line));
        pRect->right = r.left + widest;
        pRect->bottom = r.top + total;
        return total;
    }

    int y = r.top;
    // In a rectangle 20 high, a centred line of 13 starts (20 - 13) / 2 = 3 pixels down. Several
    // lines start at the top whatever the format says.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = r.top + (r.bottom - r.top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = r.bottom - lineHeight;
    }
    // DT_NOCLIP lifts only the limit of the text rectangle; the context's own clip still holds.
    const RECT clip = (format & DT_NOCLIP) ? m_clip : IntersectRect(r, m_clip);
    const Pixel colour = ToPixel(m_textColour);
    std::wstring drawn;
    for (const auto& line : lines) {
        const int lineWidth = face->TextWidth(line);
        int x = r.left;
        if (format & DT_CENTER)
            x = r.left + (width - lineWidth) / 2;
        else if (format & DT_RIGHT)
            x = r.right - lineWidth;
        if (m_bkMode == OPAQUE) m_surface->Fill(RECT{x, y, x + lineWidth, y + lineHeight}, ToPixel(m_bkColour), clip);
        const int baseline = y + metrics.ascent;
        for (wchar_t ch : line) {
            const Glyph& g = face->GetGlyph(static_cast<char32_t>(ch));
            if (!g.mask.empty())
                m_surface->BlendMask(x + g.left, baseline - g.top, g.width, g.height, g.mask.data(), g.width, colour,
                                     clip);
            x += g.advance;
        }
        if (!drawn.empty()) drawn += L'\n';
        drawn += line;
        y += lineHeight;
    }
    if (m_pTextLog && !drawn.empty()) {
        // A text drawn again where an earlier drawing put one replaces it: a paint of part of
        // the window redraws texts outside that part too. Texts of this drawing stay together.
        std::erase_if(*m_pTextLog, [&](const DrawnText& t) {
            return t.pass != m_textPass && t.rect.left == r.left && t.rect.top == r.top && t.rect.right == r.right &&
                   t.rect.bottom == r.bottom;
        });
        // The record holds the caller's rectangle, not the extent of the glyphs, and the lines as
        // they stand after wrapping and shortening.
        m_pTextLog->push_back(DrawnText{drawn, r, m_textColour, m_textPass});
    }
    return total;
}

// ---- CPaintDC, CClientDC ----

CPaintDC::CPaintDC(CWnd* pWnd) {
    RECT paint = pWnd->m_paintRect;
    AttachToWindow(pWnd, paint);
    // Texts inside the area being repainted are drawn anew. Only the part of a text's
    // rectangle that lies in the window counts: a rectangle that sticks out of it (a shadow
    // drawn one pixel off, a caption box wider than its button) would otherwise never be
    // covered by a repaint, and every paint would add one more record for good.
    const RECT bounds = pWnd->Picture().Bounds();
    std::erase_if(pWnd->DrawnTexts(), [&](const DrawnText& t) {
        const RECT shown = IntersectRect(t.rect, bounds);
        return shown.left >= paint.left && shown.top >= paint.top && shown.right <= paint.right &&
               shown.bottom <= paint.bottom;
    });
    if (pWnd->m_eraseNeeded) {
        // Cleared before the message goes out, so an erase request made by the handler is not
        // lost. Old texts have left the log by now, so those the handler draws through this
        // context stay in it.
        pWnd->m_eraseNeeded = false;
        pWnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<CDC*>(this)));
    }
}

CPaintDC::~CPaintDC() {
    // The window may have been destroyed during the paint, and its state is then left alone. The
    // CWnd object itself must still exist.
    if (m_pWnd->m_hWnd) {
        m_pWnd->m_paintRect = RECT{};
        m_pWnd->MarkPictureChanged();
    }
}

// Unlike a paint, this drops no texts up front: DrawText replaces an older one only at the
// identical rectangle.
CClientDC::CClientDC(CWnd* pWnd) {
    RECT client;
    pWnd->GetClientRect(&client);
    AttachToWindow(pWnd, client);
}

CClientDC::~CClientDC() {
    if (m_pWnd->m_hWnd) m_pWnd->MarkPictureChanged();
}

}  // namespace ui
