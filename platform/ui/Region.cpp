/*
 * Builds window regions as one [x0, x1) span per row and answers point tests from them. RoundRect
 * does all the building, with Rect as its case without corners; Contains goes through Span, and
 * CRgn wraps a freshly built Region for hand-over.
 */
#include "platform/ui/Region.h"

#include <algorithm>
#include <cmath>

namespace ui {

Region Region::RoundRect(int left, int top, int right, int bottom, int width, int height) {
    Region r;
    if (right <= left || bottom <= top) return r;
    r.m_bounds = RECT{left, top, right, bottom};
    const int w = right - left, h = bottom - top;
    const double a = std::min(width, w) / 2.0, b = std::min(height, h) / 2.0;
    for (int y = 0; y < h; ++y) {
        int inset = 0;
        if (a > 0 && b > 0) {
            // Distance of the row's centre from the nearer corner ellipse's centre line.
            const double cy = y + 0.5;
            double dy = 0;
            if (cy < b)
                dy = b - cy;
            else if (cy > h - b)
                dy = cy - (h - b);
            if (dy > 0) {
                const double t = std::max(0.0, 1.0 - (dy * dy) / (b * b));
                // With b = 5 the first row has dy = 4.5 and t = 0.19, so for a = 5 the inset is 5
                // - 5 * 0.436, rounded to 3.
                inset = static_cast<int>(std::lround(a - a * std::sqrt(t)));
            }
        }
        // The max keeps x0 <= x1, so a narrow row can be empty but not reversed.
        r.m_rows.emplace_back(left + inset, std::max(left + inset, right - inset));
    }
    return r;
}

Region Region::Rect(const RECT& rect) { return RoundRect(rect.left, rect.top, rect.right, rect.bottom, 0, 0); }

std::pair<int, int> Region::Span(int y) const {
    if (y < m_bounds.top || y >= m_bounds.bottom) return {0, 0};
    return m_rows[static_cast<std::size_t>(y - m_bounds.top)];
}

bool Region::Contains(POINT p) const {
    const auto [x0, x1] = Span(p.y);
    return p.x >= x0 && p.x < x1;
}

BOOL CRgn::CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3) {
    m_region = std::make_unique<Region>(Region::RoundRect(x1, y1, x2, y2, x3, y3));
    return 1;
}

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2) {
    m_region = std::make_unique<Region>(Region::Rect(RECT{x1, y1, x2, y2}));
    return 1;
}

}  // namespace ui
