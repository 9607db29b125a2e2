// Draws the agent's stand-in bitmaps from the manifest (bitmaps.txt) into a resource folder.
//   BitmapGenerator <manifest> <output folder>
// Exit status 0 when every image was written; otherwise each failure is named on stderr.

#include "platform/text/Text.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ui::COLORREF;
using ui::RECT;

// One parsed manifest line. The text `101 png 80 40 button #336699 #224466 "OK"` gives id 101,
// kind png, size 80 x 40, recipe button, two colours in args and the caption OK; main writes it as
// 101.png.
struct Line {
    unsigned id = 0;
    std::string kind;
    int width = 0, height = 0;
    std::string recipe;
    std::vector<std::string> args;
    std::wstring caption;
};

// "#RRGGBB" as a COLORREF.
bool ParseColour(const std::string& text, COLORREF& out) {
    // Both checks return before out is set, so a caller's default colour survives a failed parse.
    if (text.size() != 7 || text[0] != '#') return false;
    unsigned v = 0;
    if (std::sscanf(text.c_str() + 1, "%6x", &v) != 1) return false;
    out = ui::RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return true;
}

// The face the dialogs' controls sit on: the body of the standard background. Rounded faces
// fill their corners with it unless told another surround, so no light dots show between keys.
constexpr COLORREF kDialogBody = 0x1C1E1C;

// A symbol colour that stands out on fill: white on dark faces, near-black on light ones.
COLORREF SymbolColour(COLORREF fill) {
    // The weights add up to 10000, so luma stays within 0 to 255. Pure green gives 182 and takes
    // the dark symbol; pure red gives 54 and takes the white one.
    const int luma = (2126 * ui::GetRValue(fill) + 7152 * ui::GetGValue(fill) + 722 * ui::GetBValue(fill)) / 10000;
    return luma > 150 ? 0x1C1E1C : 0xFFFFFF;
}

// Each channel stops at 0: 30 darkened by 40 becomes 0, not a negative value.
COLORREF Darker(COLORREF c, int by) {
    auto f = [by](int v) { return v > by ? v - by : 0; };
    return ui::RGB(f(ui::GetRValue(c)), f(ui::GetGValue(c)), f(ui::GetBValue(c)));
}

bool ParseLine(const std::string& raw, Line& line) {
    std::string text = raw;
    // The caption is cut out before the fields are split because it may hold blanks. It runs from
    // the first quote to the last, so quotes inside it are kept and text after the last one is
    // dropped.
    if (auto q = text.find('"'); q != std::string::npos) {
        auto end = text.rfind('"');
        // With a single quote in the line both searches find the same position, which makes the
        // line unreadable.
        if (end <= q) return false;
        line.caption = text::Utf8ToWide(text.substr(q + 1, end - q - 1));
        text = text.substr(0, q);
    }
    std::istringstream in(text);
    if (!(in >> line.id >> line.kind >> line.width >> line.height >> line.recipe)) return false;
    for (std::string a; in >> a;) line.args.push_back(a);
    // The size must be positive before main builds a bitmap from it, and kind serves as both the
    // file extension and the choice of encoder.
    return line.width > 0 && line.height > 0 && (line.kind == "bmp" || line.kind == "png");
}

// A canvas for one image. The bitmap stays selected in the device context, so drawing through m_dc
// and single pixels set through the surface land in the same image.
class Painter {
public:
    Painter(int w, int h) : m_w(w), m_h(h) {
        m_bitmap.CreateCompatibleBitmap(nullptr, w, h);
        m_dc.CreateCompatibleDC(nullptr);
        m_dc.SelectObject(&m_bitmap);
        // Text is drawn without a background box, so the face stays visible around the letters.
        m_dc.SetBkMode(ui::TRANSPARENT);
    }
    ui::CDC& dc() { return m_dc; }
    ui::Surface& surface() { return *m_bitmap.GetSurface(); }

    void Fill(const RECT& r, COLORREF c) { m_dc.FillSolidRect(r, c); }

    // A rounded face: corners filled with the outer colour so the image stays opaque.
    void RoundFace(COLORREF fill, COLORREF edge, COLORREF outside, int radius) {
        // The whole image gets the outer colour first; pixels in neither region below simply keep
        // it.
        Fill(RECT{0, 0, m_w, m_h}, outside);
        const ui::Region outer = ui::Region::RoundRect(0, 0, m_w, m_h, radius * 2, radius * 2);
        const ui::Region inner = ui::Region::RoundRect(2, 2, m_w - 2, m_h - 2, radius * 2 - 2, radius * 2 - 2);
        for (int y = 0; y < m_h; ++y) {
            for (int x = 0; x < m_w; ++x) {
                // The inner region is tested first because its points also lie in the outer one;
                // what remains of the outer region is the two-pixel edge.
                if (inner.Contains(ui::POINT{x, y}))
                    Pixel(x, y, fill);
                else if (outer.Contains(ui::POINT{x, y}))
                    Pixel(x, y, edge);
            }
        }
    }
    void Pixel(int x, int y, COLORREF c) { surface().Set(x, y, ui::ToPixel(c)); }

    void Caption(const std::wstring& text, COLORREF colour, int height, const RECT& r) {
        ui::CFont font;
        // Without the font the caption is left out, and Draw still counts the image as drawn.
        if (!font.Create(height, ui::FW_BOLD, L"나눔바른고딕")) return;
        m_dc.SelectObject(&font);
        m_dc.SetTextColor(colour);
        RECT box = r;
        m_dc.DrawText(text, &box, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
        // The font is a local object, so it is deselected before it is destroyed.
        m_dc.SelectObject(static_cast<ui::CFont*>(nullptr));
    }

    // A symbol of three-pixel strokes centred in the image, or in the band above top when
    // top is given (an icon over the caption its control draws).
    void Symbol(const std::string& name, COLORREF c, int top = 0) {
        // s is half the symbol's extent. A 40 x 40 glyph gets its centre at 20,20 and s = 8; an 80
        // x 80 icon with top 48 gets its centre at 40,26 and s = 16. A name that matches no branch
        // draws nothing.
        const int band = top > 0 ? top : m_h;
        const int cx = m_w / 2, cy = band / 2 + (top > 0 ? 2 : 0), s = std::min(m_w, band) / (top > 0 ? 3 : 5);
        ui::CPen pen(ui::PS_SOLID, 3, c);
        m_dc.SelectObject(&pen);
        auto line = [&](int x0, int y0, int x1, int y1) {
            m_dc.MoveTo(x0, y0);
            m_dc.LineTo(x1, y1);
        };
        if (name == "close") {
            line(cx - s, cy - s, cx + s, cy + s);
            line(cx + s, cy - s, cx - s, cy + s);
        } else if (name == "plus") {
            line(cx - s, cy, cx + s, cy);
            line(cx, cy - s, cx, cy + s);
        } else if (name == "minus") {
            line(cx - s, cy, cx + s, cy);
        } else if (name == "left" || name == "right") {
            // d mirrors the arrowhead: its tip lies at cx + d * s / 2, left of the centre for -1
            // and right of it for 1.
            const int d = name == "left" ? -1 : 1;
            line(cx - d * s / 2, cy - s, cx + d * s / 2, cy);
            line(cx + d * s / 2, cy, cx - d * s / 2, cy + s);
        } else if (name == "ring") {
            const ui::Region outer = ui::Region::RoundRect(cx - s, cy - s, cx + s + 1, cy + s + 1, 2 * s, 2 * s);
            // Each side moves in by three pixels, which makes the ring as thick as the pen strokes
            // of the other symbols.
            const ui::Region inner =
                ui::Region::RoundRect(cx - s + 3, cy - s + 3, cx + s - 2, cy + s - 2, 2 * s - 6, 2 * s - 6);
            for (int y = cy - s; y <= cy + s; ++y)
                for (int x = cx - s; x <= cx + s; ++x)
                    if (outer.Contains(ui::POINT{x, y}) && !inner.Contains(ui::POINT{x, y})) Pixel(x, y, c);
        } else if (name == "dots") {
            for (int d = -1; d <= 1; ++d) m_dc.FillSolidRect(RECT{cx + d * s - 2, cy - 2, cx + d * s + 3, cy + 3}, c);
        } else if (name == "back") {
            line(cx - s, cy, cx + s, cy);
            line(cx - s, cy, cx - s / 2, cy - s / 2);
            line(cx - s, cy, cx - s / 2, cy + s / 2);
        }
        m_dc.SelectObject(static_cast<ui::CPen*>(nullptr));
    }

private:
    int m_w, m_h;
    // Declared before m_dc, so the device context is destroyed first, while the bitmap selected in
    // it still exists.
    ui::CBitmap m_bitmap;
    ui::CDC m_dc;
};

// Paints the recipe, then the caption. On false the canvas may be half painted, but main drops it
// unwritten. Where only the argument count is wrong, error can stay empty and main prints a
// general text instead.
bool Draw(const Line& line, Painter& p, std::string& error) {
    const auto& a = line.args;
    // Covers a missing and a malformed argument alike, counting from 1 in the message. Optional
    // colours are therefore tested for presence before this is called.
    auto colour = [&](std::size_t i, COLORREF& c) {
        if (i < a.size() && ParseColour(a[i], c)) return true;
        error = "bad colour argument " + std::to_string(i + 1);
        return false;
    };
    const int w = line.width, h = line.height;
    COLORREF c1 = 0, c2 = 0;
    if (line.recipe == "panel") {
        if (!colour(0, c1) || !colour(1, c2) || a.size() < 3) return false;
        const int band = std::atoi(a[2].c_str());
        p.Fill(RECT{0, 0, w, h}, c1);
        p.Fill(RECT{0, 0, w, band}, c2);
        p.Fill(RECT{0, h - 1, w, h}, Darker(c1, 40));
    } else if (line.recipe == "field") {
        if (!colour(0, c1) || !colour(1, c2)) return false;
        COLORREF outside = kDialogBody;
        if (a.size() > 2 && !colour(2, outside)) return false;
        p.RoundFace(c1, c2, outside, 6);
    } else if (line.recipe == "button" || line.recipe == "glyph" || line.recipe == "icon") {
        if (!colour(0, c1) || !colour(1, c2)) return false;
        // The optional surround comes after the recipe's own arguments: a button has two colours
        // before it, a glyph also a symbol name, an icon also the caption top.
        const std::size_t out = line.recipe == "button" ? 2 : line.recipe == "glyph" ? 3 : 4;
        COLORREF outside = kDialogBody;
        if (a.size() > out && !colour(out, outside)) return false;
        // The radius shrinks with small images: 80 x 20 gets 5, 40 x 40 gets the full 8.
        p.RoundFace(c1, c2, outside, std::min(8, std::min(w, h) / 4));
        if (line.recipe == "glyph") {
            if (a.size() < 3) return false;
            p.Symbol(a[2], SymbolColour(c1));
        } else if (line.recipe == "icon") {
            if (a.size() < 4) return false;
            const int top = std::atoi(a[3].c_str());
            // atoi yields 0 for text that is no number, so such an argument is refused here too.
            if (top <= 0 || top >= h) {
                error = "the caption top of an icon lies outside the image";
                return false;
            }
            p.Symbol(a[2], SymbolColour(c1), top);
        }
    } else if (line.recipe == "box" || line.recipe == "keyedbox") {
        if (!colour(0, c1) || !colour(1, c2) || a.size() < 3) return false;
        const bool keyed = line.recipe == "keyedbox";
        // For a keyed box the surround is the transparent key, so c1 moves to the inside of the
        // box; a plain box has c1 around it and white inside.
        p.Fill(RECT{0, 0, w, h}, keyed ? ui::kTransparentKey : c1);
        const RECT box{3, 4, w - 3, h - 4};
        p.Fill(box, Darker(c2, 0));
        p.Fill(RECT{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2}, keyed ? c1 : 0xFFFFFF);
        // The mark starts five pixels in and the frame is two thick, leaving a gap of three. Any
        // third argument other than "on" gives the empty box.
        if (a[2] == "on") p.Fill(RECT{box.left + 5, box.top + 5, box.right - 5, box.bottom - 5}, c2);
    } else if (line.recipe == "dot") {
        if (!colour(0, c1) || !colour(1, c2)) return false;
        p.Fill(RECT{0, 0, w, h}, c1);
        const ui::Region dot =
            ui::Region::RoundRect((w - 10) / 2, (h - 10) / 2, (w - 10) / 2 + 10, (h - 10) / 2 + 10, 10, 10);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (dot.Contains(ui::POINT{x, y})) p.Pixel(x, y, c2);
    } else if (line.recipe == "flat") {
        if (!colour(0, c1)) return false;
        p.Fill(RECT{0, 0, w, h}, c1);
    } else if (line.recipe == "stamp") {
        if (!colour(0, c1)) return false;
        p.Fill(RECT{0, 0, w, h}, kDialogBody);
        const ui::Region ring = ui::Region::RoundRect(w / 2 - 34, h / 2 - 34, w / 2 + 34, h / 2 + 34, 68, 68);
        // The circle is always 68 pixels across; the loops visit only pixels of the image, so a
        // smaller image just cuts it off.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (ring.Contains(ui::POINT{x, y})) p.Pixel(x, y, c1);
        p.Caption(L"STAMP", 0xFFFFFF, 16, RECT{0, 0, w, h});
    } else if (line.recipe == "logo") {
        p.RoundFace(0xE0E0E0, 0xC0C0C0, kDialogBody, 10);
        p.Caption(L"LOGO", 0x777777, 26, RECT{0, 0, w, h});
    } else {
        error = "unknown recipe " + line.recipe;
        return false;
    }
    // Drawn last so that it lies over the face. The height follows the image up to a limit: 30
    // pixels high gives 16, 60 gives 22.
    if (!line.caption.empty()) p.Caption(line.caption, 0xFFFFFF, std::min(22, h / 3 + 6), RECT{0, 0, w, h});
    return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out errors of buffered writes; a file that could not be
    // opened also ends up false here.
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <manifest> <output folder>\n", argv[0]);
        return 2;
    }
    std::ifstream manifest(argv[1]);
    if (!manifest) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string folder = argv[2];
    int failures = 0, written = 0, number = 0;
    for (std::string raw; std::getline(manifest, raw);) {
        // Skipped lines are counted too, so the number in a message matches the manifest.
        ++number;
        if (raw.empty() || raw[0] == '#') continue;
        Line line;
        std::string error;
        if (!ParseLine(raw, line)) {
            std::fprintf(stderr, "%s:%d: cannot read the line\n", argv[1], number);
            ++failures;
            // A bad line does not stop the run: the images after it are still written, and only
            // the exit status tells of the failure.
            continue;
        }
        Painter painter(line.width, line.height);
        if (!Draw(line, painter, error)) {
            std::fprintf(stderr, "%s:%d: %s\n", argv[1], number, error.empty() ? "bad arguments" : error.c_str());
            ++failures;
            continue;
        }
        // The name comes from id and kind alone, so a later line with the same pair replaces the
        // earlier image.
        const std::string path = folder + "/" + std::to_string(line.id) + "." + line.kind;
        const bool ok = line.kind == "png" ? ui::WritePng(path, painter.surface())
                                           : WriteFile(path, ui::EncodeBmp(painter.surface()));
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures;
            continue;
        }
        ++written;
    }
    std::printf("BitmapGenerator: %d images written to %s\n", written, folder.c_str());
    return failures == 0 ? 0 : 1;
}
