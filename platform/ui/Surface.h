#pragma once

// An off-screen 32-bit pixel buffer and the few raster operations the layer is built from.
//
//   pixel = 0x00RRGGBB, rows top-down, no padding:  px[y * width + x]
//
// That is the byte order of an X11 ZPixmap of depth 24 on a little-endian machine, so a
// window's picture reaches the display without conversion. COLORREF values (0x00BBGGRR)
// are swapped once, by ToPixel, where drawing calls enter. Every operation clips to both
// buffers; none reads or writes outside them.

#include "platform/ui/Win32Types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

using Pixel = std::uint32_t;

constexpr Pixel ToPixel(COLORREF c) {
    return static_cast<Pixel>(GetRValue(c)) << 16 | static_cast<Pixel>(GetGValue(c)) << 8 |
           static_cast<Pixel>(GetBValue(c));
}
constexpr COLORREF ToColorRef(Pixel p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// The colour key of every bitmap drawn with TransparentBlt: pure green, the same in both orders.
inline constexpr COLORREF kTransparentKey = 0x00FF00;

class Surface {
public:
    Surface() = default;
    Surface(int width, int height, Pixel fill = 0);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_width <= 0 || m_height <= 0; }
    Pixel* Row(int y) { return Pixels().data() + static_cast<std::size_t>(y) * m_width; }
    const Pixel* Row(int y) const { return Pixels().data() + static_cast<std::size_t>(y) * m_width; }
    Pixel At(int x, int y) const { return Row(y)[x]; }
    void Set(int x, int y, Pixel p) { Row(y)[x] = p; }
    // Writing access: the pixels become this surface's own first.
    std::vector<Pixel>& Pixels() {
        if (!m_px || m_px.use_count() > 1) Own();
        return *m_px;
    }
    const std::vector<Pixel>& Pixels() const {
        if (!m_px) Fulfil();
        return *m_px;
    }

    // Resizes to width x height; the content is lost and filled with fill. The pixels are
    // made when they are first read or written: a window is made and sized several times
    // before its first paint, and most of those sizes are never drawn.
    void Reset(int width, int height, Pixel fill = 0);

    // Fills [r.left, r.right) x [r.top, r.bottom), cut to clip and to the buffer.
    void Fill(const RECT& r, Pixel p, const RECT& clip);

    // Copies w x h pixels from src at (sx, sy) to (dx, dy), cut to clip, this buffer and src.
    // With a key, source pixels equal to it leave the target as it was.
    void Copy(int dx, int dy, int w, int h, const Surface& src, int sx, int sy, const RECT& clip,
              const Pixel* key = nullptr);

    // Blends colour over the target by an 8-bit coverage mask (a glyph) placed at (dx, dy).
    void BlendMask(int dx, int dy, int w, int h, const std::uint8_t* mask, int pitch, Pixel colour, const RECT& clip);

    RECT Bounds() const { return RECT{0, 0, m_width, m_height}; }

private:
    void Fulfil() const;
    void Own();

    int m_width = 0;
    int m_height = 0;
    // The pixels, null until the first access: until then every pixel is m_fill. A copy
    // shares them (a bitmap loaded from a kept picture, read by every paint and seldom drawn
    // into) until either side writes. A surface is used by one thread at a time, as a window
    // or a bitmap is; a shared buffer is only read while it is shared.
    mutable std::shared_ptr<std::vector<Pixel>> m_px;
    Pixel m_fill = 0;
};

// Rectangle helpers shared by the layer.
bool IsRectEmpty(const RECT& r);
RECT IntersectRect(const RECT& a, const RECT& b);
RECT UnionRect(const RECT& a, const RECT& b);  // an empty side counts as nothing
RECT OffsetRect(const RECT& r, int dx, int dy);
bool PtInRect(const RECT& r, POINT p);

}  // namespace ui
