/*
 * Holds the pixel storage and its clipped drawing. Reset just records size and fill; the first
 * access allocates the buffer, and a write to a shared buffer detaches it first through Own. The
 * drawing methods reduce their rectangle to the part inside clip and buffer, then walk it row by
 * row, so a call with nothing left to draw allocates nothing.
 */
#include "platform/ui/Surface.h"

#include <algorithm>
#include <cstring>

namespace ui {

bool IsRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT IntersectRect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not overlap give the zero rectangle, not one with reversed sides.
    return IsRectEmpty(r) ? RECT{} : r;
}

RECT UnionRect(const RECT& a, const RECT& b) {
    if (IsRectEmpty(a)) return b;
    if (IsRectEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT OffsetRect(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

bool PtInRect(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

Surface::Surface(int width, int height, Pixel fill) { Reset(width, height, fill); }

void Surface::Reset(int width, int height, Pixel fill) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_fill = fill;
    m_px.reset();
}

// Const because a mere read can trigger it. The cast precedes the product, which is therefore
// computed in size_t and not in int.
void Surface::Fulfil() const {
    m_px = std::make_shared<std::vector<Pixel>>(static_cast<std::size_t>(m_width) * m_height, m_fill);
}

void Surface::Own() {
    if (!m_px)
        Fulfil();
    else
        m_px = std::make_shared<std::vector<Pixel>>(*m_px);
}

void Surface::Fill(const RECT& r, Pixel p, const RECT& clip) {
    const RECT area = IntersectRect(IntersectRect(r, clip), Bounds());
    for (int y = area.top; y < area.bottom; ++y) std::fill(Row(y) + area.left, Row(y) + area.right, p);
}

void Surface::Copy(int dx, int dy, int w, int h, const Surface& src, int sx, int sy, const RECT& clip,
                   const Pixel* key) {
    // Cut the destination rectangle, then shift the source origin by what was cut.
    RECT dst = IntersectRect(IntersectRect(RECT{dx, dy, dx + w, dy + h}, clip), Bounds());
    // Source column 0 lands at dx - sx: with dx = 10 and sx = 4 that is target column 6, so
    // columns left of 6 are cut.
    dst = IntersectRect(dst, OffsetRect(src.Bounds(), dx - sx, dy - sy));
    if (IsRectEmpty(dst)) return;
    const int width = dst.right - dst.left;
    for (int y = dst.top; y < dst.bottom; ++y) {
        const Pixel* from = src.Row(y - dy + sy) + (dst.left - dx + sx);
        Pixel* to = Row(y) + dst.left;
        if (!key) {
            std::memcpy(to, from, static_cast<std::size_t>(width) * sizeof(Pixel));
            continue;
        }
        // Only the low 24 bits of the source pixel are compared, so a key needs a zero top byte to
        // match.
        for (int x = 0; x < width; ++x)
            if ((from[x] & 0xFFFFFF) != *key) to[x] = from[x];
    }
}

void Surface::BlendMask(int dx, int dy, int w, int h, const std::uint8_t* mask, int pitch, Pixel colour,
                        const RECT& clip) {
    const RECT area = IntersectRect(IntersectRect(RECT{dx, dy, dx + w, dy + h}, clip), Bounds());
    const int cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* m = mask + static_cast<std::ptrdiff_t>(y - dy) * pitch;
        Pixel* to = Row(y);
        for (int x = area.left; x < area.right; ++x) {
            const int a = m[x - dx];
            if (a == 0) continue;
            const Pixel d = to[x];
            if (a == 255) {
                to[x] = colour;
                continue;
            }
            const int dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
            // Moves each channel from target to colour by a / 255: from 100 to 200 with a = 128
            // gives 100 + 12800 / 255 = 150. The division truncates toward the target's value.
            const int r = dr + (cr - dr) * a / 255, g = dg + (cg - dg) * a / 255, b = db + (cb - db) * a / 255;
            to[x] = static_cast<Pixel>(r) << 16 | static_cast<Pixel>(g) << 8 | static_cast<Pixel>(b);
        }
    }
}

}  // namespace ui
