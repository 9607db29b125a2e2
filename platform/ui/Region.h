#pragma once

// A window region: the set of a window's pixels that are shown and take the mouse. Kept
// as one horizontal span per row, which is exact for the rounded rectangles the system
// uses and cheap to test, to draw through and to hand to a display's shape extension.

#include "platform/ui/Win32Types.h"

#include <memory>
#include <vector>

namespace ui {

class Region {
public:
    // GDI's CreateRoundRectRgn: the rectangle [left, right) x [top, bottom) with corners cut
    // by an ellipse of width x height.
    static Region RoundRect(int left, int top, int right, int bottom, int width, int height);
    static Region Rect(const RECT& r);

    bool Contains(POINT p) const;
    RECT Bounds() const { return m_bounds; }
    // The span [x0, x1) of row y; x0 == x1 when the row is outside.
    std::pair<int, int> Span(int y) const;

private:
    RECT m_bounds{};
    std::vector<std::pair<int, int>> m_rows;  // per row from m_bounds.top
};

using HRGN = Region*;

// MFC's region object: owns its region until Detach hands it to a window.
class CRgn {
public:
    CRgn() = default;
    CRgn(const CRgn&) = delete;
    CRgn& operator=(const CRgn&) = delete;

    BOOL CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3);
    BOOL CreateRectRgn(int x1, int y1, int x2, int y2);
    // Gives up ownership; the caller (SetWindowRgn) takes it.
    HRGN Detach() { return m_region.release(); }
    HRGN GetSafeHandle() const { return m_region.get(); }

private:
    std::unique_ptr<Region> m_region;
};

}  // namespace ui
