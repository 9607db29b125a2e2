/*
 * Measures how well the texts of a window stand out from what lies behind them. TextsInPicture
 * gathers the drawn texts of a window and its visible children and moves them into the coordinates
 * of the top window's picture. Measure takes that list with the picture, finds the commonest
 * colour around each text and returns the contrast between the two, which Describe turns into a
 * line to print. The list must stay in drawing order, because a shadow is recognised by coming
 * before its text.
 */
#include "platform/ui/tests/Legibility.h"

#include "platform/text/Text.h"
#include "platform/ui/Probe.h"
#include "platform/ui/Wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace ui::test {

namespace {

// Undoes the sRGB curve, giving light from 0 to 1. Near black the curve is a straight line:
// channel 10 (0.0392) still takes that branch, 11 takes the power.
double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Rectangles that do not meet give one turned inside out, such as left 20 and right 10, so callers
// must test for it.
ui::RECT Intersect(const ui::RECT& a, const ui::RECT& b) {
    return ui::RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

// Whether texts[shadow], drawn before texts[top] in the same window, is its shadow: the same
// text within 2 pixels under another colour.
bool ShadowOf(const std::vector<PlacedText>& texts, std::size_t shadow, std::size_t top) {
    const ui::DrawnText& s = texts[shadow].text;
    const ui::DrawnText& t = texts[top].text;
    // The colours must differ, so the same text painted twice in one colour is not a shadow. An
    // offset of (2, 2) passes, (3, 0) does not.
    return shadow < top && s.text == t.text && s.colour != t.colour && texts[shadow].window == texts[top].window &&
           std::abs(s.rect.left - t.rect.left) <= 2 && std::abs(s.rect.top - t.rect.top) <= 2;
}

bool IsShadow(const std::vector<PlacedText>& texts, std::size_t i) {
    // Only a later text can lie over this one, so the last in the list is never a shadow.
    for (std::size_t j = i + 1; j < texts.size(); ++j)
        if (ShadowOf(texts, i, j)) return true;
    return false;
}

}  // namespace

double RelativeLuminance(ui::COLORREF c) {
    // The weights add up to 1, so white gives 1 and black 0.
    return 0.2126 * Linear(ui::GetRValue(c)) + 0.7152 * Linear(ui::GetGValue(c)) + 0.0722 * Linear(ui::GetBValue(c));
}

double ContrastRatio(ui::COLORREF a, ui::COLORREF b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    // The order of the arguments does not matter. Adding 0.05 keeps the divisor above zero for
    // black: white on black gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Blank, shadow and fully cut off texts give no reading, so the result can be shorter than the
// list and its indexes do not match.
std::vector<Reading> Measure(const std::vector<PlacedText>& texts, const ui::Surface& picture) {
    std::vector<Reading> out;
    const ui::RECT bounds{0, 0, picture.Width(), picture.Height()};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ui::DrawnText& t = texts[i].text;
        if (t.text.find_first_not_of(L" \n") == std::wstring::npos || IsShadow(texts, i)) continue;
        // Cutting to the picture's bounds also keeps the pixel reads below in range.
        const ui::RECT r = Intersect(Intersect(t.rect, texts[i].clip), bounds);
        if (r.left >= r.right || r.top >= r.bottom) continue;
        // The glyphs of the text and of its shadows are not the face they are drawn on.
        const ui::Pixel own = ui::ToPixel(t.colour);
        std::set<ui::Pixel> ink{own};
        for (std::size_t j = 0; j < i; ++j)
            if (ShadowOf(texts, j, i)) ink.insert(ui::ToPixel(texts[j].text.colour));
        std::map<ui::Pixel, int> counts;
        int ownCount = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const ui::Pixel p = picture.At(x, y) & 0xFFFFFF;
                if (p == own)
                    ++ownCount;
                else if (!ink.count(p))
                    ++counts[p];
            }
        // Where the text's own colour covers more than any other colour, the text lies on a
        // face of that colour (the glyphs alone never cover most of their rectangle).
        ui::Pixel face = own;
        // Another colour must cover strictly more to win: 200 own pixels against 900 grey make
        // grey the face, 500 against 300 leave the text's own colour and a ratio of 1.
        int most = ownCount;
        for (const auto& [pixel, n] : counts)
            if (n > most) most = n, face = pixel;
        const ui::COLORREF faceColour = ui::ToColorRef(face);
        out.push_back({texts[i].window, t.text, t.colour, faceColour, ContrastRatio(t.colour, faceColour)});
    }
    return out;
}

std::vector<PlacedText> TextsInPicture(ui::HWND hwnd) {
    std::vector<PlacedText> out;
    // Finds only windows of the calling thread, so a call from another thread gives an empty list.
    ui::CWnd* top = ui::CWnd::FromHandle(hwnd);
    if (!top) return out;
    ui::RECT origin{};
    top->GetWindowRect(&origin);
    // Grows as windows are accepted, and a child counts only once its parent is in, so parents
    // have to be listed before their children.
    std::set<ui::HWND> inside{hwnd};
    for (const auto& w : ui::probe::ListWindows()) {
        if (w.hwnd != hwnd && !inside.count(w.parent)) continue;
        ui::CWnd* window = ui::CWnd::FromHandle(w.hwnd);
        if (!window || !window->IsWindowVisible()) continue;
        // Owned top-level windows (a box over its dialog) have pictures of their own.
        if (w.hwnd != hwnd && !(window->GetStyle() & ui::WS_CHILD)) continue;
        inside.insert(w.hwnd);
        ui::POINT client{0, 0};
        window->ClientToScreen(&client);
        ui::RECT frame{};
        window->GetWindowRect(&frame);
        const ui::RECT clip{frame.left - origin.left, frame.top - origin.top, frame.right - origin.left,
                            frame.bottom - origin.top};
        // Texts are relative to their window's client area. With the top window at (100, 50) and a
        // child's client area at (130, 90), a text at (5, 5) moves to (35, 45).
        const int dx = client.x - origin.left, dy = client.y - origin.top;
        // Copied by value so that the shift leaves the listed text alone.
        for (ui::DrawnText t : w.texts) {
            t.rect = ui::RECT{t.rect.left + dx, t.rect.top + dy, t.rect.right + dx, t.rect.bottom + dy};
            out.push_back({w.className, t, clip});
        }
    }
    return out;
}

std::string Describe(const Reading& r) {
    char numbers[96];
    // Colours print with blue first, so pure red reads 0000FF.
    std::snprintf(numbers, sizeof numbers, "%.2f:1 (%06X on %06X, COLORREF)", r.ratio, static_cast<unsigned>(r.colour),
                  static_cast<unsigned>(r.face));
    return text::WideToUtf8(r.window) + ": \"" + text::WideToUtf8(r.text) + "\" reads " + numbers;
}

}  // namespace ui::test
