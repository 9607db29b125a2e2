/*
 * Checks drawing by its pixels: most tests paint into a white bitmap in memory, then read back
 * single pixels or the box around everything that is no longer white. Boxes are half-open, so
 * right and bottom name the first column and row without ink. Fills, copies and lines are held to
 * exact edges, while text gets a few pixels of tolerance, since glyphs seldom fill their line to
 * the rim. The surface tests look at which copies share a change, and the region test asks only
 * which points are hit. No test opens a window; each makes its own contexts and bitmaps.
 */
#include "platform/ui/Dc.h"
#include "platform/ui/Font.h"
#include "platform/ui/FontFace.h"
#include "platform/ui/Image.h"
#include "platform/ui/Region.h"
#include "platform/ui/tests/Headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace ui {
namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 0x0000FF;  // COLORREF 0x00BBGGRR
constexpr COLORREF kBlue = 0xFF0000;

// A memory context over a bitmap of the given size, filled white.
struct Canvas {
    // The bitmap has to be selected before the fill, because the fill lands in whatever the
    // context holds. Transparent background mode keeps text from painting a box behind its glyphs,
    // so what a test finds afterwards is the glyphs alone.
    Canvas(int w, int h) {
        bitmap.CreateCompatibleBitmap(nullptr, w, h);
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(RECT{0, 0, w, h}, kWhite);
        dc.SetBkMode(TRANSPARENT);
    }
    // Converts the stored pixel to a COLORREF, so results compare directly with the constants
    // above, whose low byte is red.
    COLORREF At(int x, int y) const { return ToColorRef(bitmap.GetSurface()->At(x, y)); }
    // The smallest rectangle holding every pixel that is not white; empty if none.
    RECT Ink() const {
        const Surface& s = *bitmap.GetSurface();
        // Starts inside out (left at the width, right at 0), so the first inked pixel sets all
        // four sides: a lone pixel at (3, 2) gives {3, 2, 4, 3}. With no ink the rectangle stays
        // inside out and the empty one is returned. The mask ignores the top byte, and anything
        // drawn in white goes unseen.
        RECT r{s.Width(), s.Height(), 0, 0};
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x)
                if ((s.At(x, y) & 0xFFFFFF) != 0xFFFFFF)
                    r = RECT{std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
                             std::max(r.bottom, y + 1)};
        return IsRectEmpty(r) ? RECT{} : r;
    }
    // Declared before the context so that it is destroyed after it: the context never outlives the
    // bitmap selected into it.
    CBitmap bitmap;
    CDC dc;
};

TEST(Drawing, TransparentBltKeepsTheTargetWherePureGreenIs) {
    Canvas source(4, 1), target(6, 1);
    // The third colour is one step of green away from the key, so a comparison with any tolerance
    // would drop it and fail the test.
    const COLORREF row[4] = {0x00FF00, kRed, 0x00FE00, kBlue};
    for (int x = 0; x < 4; ++x) source.dc.FillSolidRect(RECT{x, 0, x + 1, 1}, row[x]);
    // A colour that the source lacks shows which target pixels were left alone, including the two
    // outside the copied span.
    target.dc.FillSolidRect(RECT{0, 0, 6, 1}, 0x123456);
    target.dc.TransparentBlt(1, 0, 4, 1, &source.dc, 0, 0, 4, 1, 0x00FF00);
    EXPECT_EQ(target.At(0, 0), 0x123456u);
    EXPECT_EQ(target.At(1, 0), 0x123456u) << "the key colour is not copied";
    EXPECT_EQ(target.At(2, 0), kRed);
    EXPECT_EQ(target.At(3, 0), 0x00FE00u) << "only the exact key is transparent";
    EXPECT_EQ(target.At(4, 0), kBlue);
    EXPECT_EQ(target.At(5, 0), 0x123456u);

    // An opaque copy takes the key colour like any other.
    target.dc.BitBlt(1, 0, 4, 1, &source.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(target.At(1, 0), 0x00FF00u);
}

TEST(Drawing, CopiesAndFillsAreCutToBothBuffers) {
    Canvas source(10, 10), target(8, 8);
    source.dc.FillSolidRect(RECT{0, 0, 10, 10}, kRed);
    // From source column 2 only 8 of 10 columns remain, landing on target columns -3 to 4; the
    // first three are cut, which leaves 0 to 4. The 8 rows land on 5 to 12 and are cut at the
    // target's height of 8.
    target.dc.BitBlt(-3, 5, 10, 10, &source.dc, 2, 2, SRCCOPY);  // sticks out left and below
    EXPECT_EQ(target.Ink().left, 0);
    EXPECT_EQ(target.Ink().top, 5);
    EXPECT_EQ(target.Ink().right, 5) << "the source ends after 8 columns, at x = -3 + 8";
    EXPECT_EQ(target.Ink().bottom, 8);
    target.dc.FillSolidRect(RECT{-100, -100, 1000, 1000}, kBlue);
    EXPECT_EQ(target.At(7, 7), kBlue);
}

TEST(Drawing, FillEdgesFollowGdi) {
    struct Case {
        const char* what;
        bool nullPen;
        RECT expectedInk;
    };
    // For Rectangle(2, 3, 10, 8) the pen draws its right and bottom lines on column 9 and row 7,
    // so the ink ends at 10 and 8. Without a pen only the brush paints, and it stops at column 8
    // and row 6.
    const Case cases[] = {
        {"a null pen stops one pixel short right and below", true, RECT{2, 3, 9, 7}},
        {"a pen outlines the whole rectangle", false, RECT{2, 3, 10, 8}},
    };
    for (const Case& c : cases) {
        Canvas canvas(20, 20);
        CBrush brush(kRed);
        CPen pen(c.nullPen ? PS_NULL : PS_SOLID, 1, kBlue);
        canvas.dc.SelectObject(&brush);
        canvas.dc.SelectObject(&pen);
        canvas.dc.Rectangle(2, 3, 10, 8);
        const RECT ink = canvas.Ink();
        EXPECT_EQ(ink.left, c.expectedInk.left) << c.what;
        EXPECT_EQ(ink.top, c.expectedInk.top) << c.what;
        EXPECT_EQ(ink.right, c.expectedInk.right) << c.what;
        EXPECT_EQ(ink.bottom, c.expectedInk.bottom) << c.what;
        // This point is inside both shapes and off the outline, so it shows the brush whether or
        // not there is a pen.
        EXPECT_EQ(canvas.At(5, 5), kRed) << c.what;
    }
    // A solid fill takes neither pen nor brush and covers the full half-open rectangle, unlike the
    // null pen case with the same numbers.
    Canvas exact(20, 20);
    exact.dc.FillSolidRect(RECT{2, 3, 10, 8}, kRed);
    EXPECT_EQ(exact.Ink().right, 10);
    EXPECT_EQ(exact.Ink().bottom, 8);

    Canvas line(20, 20);
    CPen wide(PS_SOLID, 2, kRed);
    line.dc.SelectObject(&wide);
    line.dc.MoveTo(0, 10);
    line.dc.LineTo(15, 10);
    // Only the thickness is checked, not which two rows around y = 10 the pen covers.
    EXPECT_EQ(line.Ink().bottom - line.Ink().top, 2);
    EXPECT_EQ(line.Ink().right, 15) << "the end point is left out";
}

TEST(Fonts, HeightIsTheFullLineAndWeightPicksTheFace) {
    // A positive height asks for the whole line, ascent and descent together, so the metrics must
    // give back the number requested.
    for (int height : {12, 18, 22, 58}) {
        CFont font;
        ASSERT_TRUE(font.CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 129, 0, 0, 5, 0, L"나눔바른고딕"));
        EXPECT_EQ(font.Metrics().height, height);
        EXPECT_GT(font.Metrics().ascent, font.Metrics().descent);
        EXPECT_FALSE(font.IsSubstitute()) << font.Family();

        Canvas canvas(200, 100);
        canvas.dc.SelectObject(&font);
        canvas.dc.SetTextColor(0);
        // The sample mixes a Hangul syllable, a capital and a letter with a descender, so the ink
        // reaches towards both ends of the line.
        canvas.dc.DrawText(L"가Ag", RECT{0, 0, 200, 100}, DT_LEFT | DT_SINGLELINE);
        const RECT ink = canvas.Ink();
        EXPECT_GE(ink.top, 0);
        EXPECT_LE(ink.bottom, height) << "the ink stays within the line";
        EXPECT_GT(ink.bottom - ink.top, height / 2) << "the line is not mostly empty";
    }
    CFont regular, bold;
    ASSERT_TRUE(regular.Create(26, FW_NORMAL, L"나눔바른고딕"));
    ASSERT_TRUE(bold.Create(26, FW_BOLD, L"나눔바른고딕"));
    auto inkCount = [](CFont& f) {
        Canvas c(300, 40);
        c.dc.SelectObject(&f);
        c.dc.DrawText(L"메르베인 포인트", RECT{0, 0, 300, 40}, DT_SINGLELINE);
        int n = 0;
        // One channel is enough for dark text on white. Counting only values under 128 leaves out
        // the faint edge pixels and so compares the weight of the strokes.
        for (Pixel p : c.bitmap.GetSurface()->Pixels()) n += (p & 0xFF) < 128;
        return n;
    };
    // Bold needs over a tenth more dark pixels: with 1000 for regular, 1101 passes and 1100 does
    // not.
    EXPECT_GT(inkCount(bold), inkCount(regular) * 11 / 10) << "bold is the heavier face";
}

class Text : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test measures text without
    // its font.
    void SetUp() override { ASSERT_TRUE(font.Create(18, FW_NORMAL, L"나눔바른고딕")); }
    // Each call draws on a fresh canvas, so the box returned belongs to this one text. The
    // rectangle is taken by value because DrawText gets a pointer to it.
    RECT Draw(const std::wstring& text, RECT rect, UINT format) {
        Canvas canvas(400, 200);
        canvas.dc.SelectObject(&font);
        canvas.dc.SetTextColor(0);
        canvas.dc.DrawText(text, &rect, format);
        return canvas.Ink();
    }
    CFont font;
};

TEST_F(Text, AlignmentPlacesTheInkInsideTheRectangle) {
    const RECT box{50, 40, 350, 100};
    const RECT left = Draw(L"적립 포인트", box, DT_LEFT | DT_SINGLELINE);
    const RECT centre = Draw(L"적립 포인트", box, DT_CENTER | DT_SINGLELINE);
    const RECT right = Draw(L"적립 포인트", box, DT_RIGHT | DT_SINGLELINE);
    const RECT vcentre = Draw(L"적립 포인트", box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    const RECT bottom = Draw(L"적립 포인트", box, DT_LEFT | DT_BOTTOM | DT_SINGLELINE);

    EXPECT_LE(std::abs(left.left - box.left), 2);
    // Compares the free space on both sides: gaps of 100 and 98 pass, gaps of 100 and 96 do not.
    EXPECT_LE(std::abs((centre.left - box.left) - (box.right - centre.right)), 3);
    EXPECT_LE(std::abs(right.right - box.right), 2);
    EXPECT_EQ(centre.top, left.top) << "without DT_VCENTER the line sits at the top";
    EXPECT_LT(centre.top - box.top, 5);
    // The tolerance is wider here because it is the 18 pixel line that is centred, and the ink
    // need not sit in the middle of its line.
    EXPECT_LE(std::abs((vcentre.top - box.top) - (box.bottom - vcentre.bottom)), 4);
    EXPECT_LE(box.bottom - bottom.bottom, 6);
    EXPECT_GT(bottom.top, vcentre.top);
}

TEST_F(Text, TextIsClippedToItsRectangleAndEllipsisFits) {
    const std::wstring longText = L"아주 긴 회원 이름이 들어가는 쿠폰 설명 문장입니다";
    const RECT box{10, 10, 110, 40};
    const RECT clipped = Draw(longText, box, DT_LEFT | DT_SINGLELINE);
    EXPECT_LE(clipped.right, box.right);
    EXPECT_GE(clipped.left, box.left);

    Canvas canvas(400, 100);
    canvas.dc.SelectObject(&font);
    RECT r = box;
    canvas.dc.DrawText(longText, &r, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_LE(canvas.Ink().right, box.right);
    // Used for measuring only, so it needs the font but no bitmap.
    CDC probe;
    probe.CreateCompatibleDC(nullptr);
    probe.SelectObject(&font);
    const SIZE whole = probe.GetTextExtent(longText);
    // Makes sure the sample really is wider than the 100 pixel box; otherwise nothing would have
    // to be shortened.
    EXPECT_GT(whole.cx, box.right - box.left);
    EXPECT_GT(canvas.Ink().right - canvas.Ink().left, (box.right - box.left) * 3 / 4) << "it uses the width";

    // DT_CALCRECT measures without drawing and writes the size back, so the height may start at 0.
    // Three lines of 18 give 54, both as the result and as the bottom.
    RECT calc{0, 0, 100, 0};
    const int height = probe.DrawText(L"한 줄\n두 줄\n세 줄", &calc, DT_CALCRECT);
    EXPECT_EQ(height, 3 * 18);
    EXPECT_EQ(calc.bottom, 3 * 18);

    RECT wrap{0, 0, 60, 0};
    probe.DrawText(L"적립 포인트 사용 쿠폰", &wrap, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GE(wrap.bottom, 2 * 18) << "word break makes more lines";
    // A single word wider than the 60 pixels may push the right side out, hence the 40 pixels of
    // slack.
    EXPECT_LE(wrap.right, 60 + 40);
}

TEST_F(Text, AmpersandIsDrawnLiterally) {
    CDC probe;
    probe.CreateCompatibleDC(nullptr);
    probe.SelectObject(&font);
    // An ampersand taken as a shortcut prefix would add no width, and the two extents would be
    // equal.
    EXPECT_GT(probe.GetTextExtent(L"A&B").cx, probe.GetTextExtent(L"AB").cx);
}

TEST(Surfaces, PixelsMadeLateAndSharedCopiesReadAsTheirOwn) {
    // A surface resized before it was read holds its fill at the new size, as one filled at once.
    Surface s(300, 200, 0x111111);
    // Nothing has read the surface yet, so the first fill must vanish without a trace: 7 by 5
    // gives 35 pixels, all in the new colour.
    s.Reset(7, 5, 0xABCDEF);
    EXPECT_EQ(s.Width(), 7);
    EXPECT_EQ(s.Pixels().size(), 35u);
    for (Pixel p : s.Pixels()) EXPECT_EQ(p, 0xABCDEFu);

    // A copy drawn into leaves the original as it was, and the original drawn into leaves the copy.
    Surface copy = s;
    // The copy is written first and the original second, each at a place the other leaves alone,
    // so sharing in either direction would show.
    copy.Fill(RECT{0, 0, 3, 1}, 0x010203, copy.Bounds());
    s.Set(6, 4, 0x040506);
    EXPECT_EQ(s.At(0, 0), 0xABCDEFu);
    EXPECT_EQ(copy.At(0, 0), 0x010203u);
    EXPECT_EQ(copy.At(6, 4), 0xABCDEFu);
    EXPECT_EQ(s.At(6, 4), 0x040506u);
    // A copy of a surface not yet read is not yet made either, and reads the same fill.
    Surface late(2, 2, 0x222222);
    const Surface lateCopy = late;
    late.Set(0, 0, 0x333333);
    EXPECT_EQ(lateCopy.At(0, 0), 0x222222u);
}

TEST(Surfaces, APictureDrawnIntoLeavesTheNextLoadOfItsResourceAsTheFileHasIt) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("surfaces-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    Surface picture(4, 3, 0x00C0FFEE);
    picture.Set(1, 1, 0x00123456);
    ASSERT_TRUE(WritePng(folder + "/901.png", picture));
    const std::string before = ResourceFolder();
    SetResourceFolder(folder);
    const std::shared_ptr<Surface> first = LoadResourceImage(901, ResourceKind::Png);
    const std::shared_ptr<Surface> second = LoadResourceImage(901, ResourceKind::Png);
    ASSERT_TRUE(first && second);
    {
        // Drawn into through a memory context, as a paint does with its target.
        CBitmap bitmap;
        // The bitmap takes the loaded surface itself, not a duplicate, so the fill below changes
        // what first points to.
        bitmap.Attach(first);
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(RECT{0, 0, 4, 3}, 0x0000FF);
    }
    // Has to load before the folder is switched back, as the number 901 is looked up in the
    // current one.
    const std::shared_ptr<Surface> third = LoadResourceImage(901, ResourceKind::Png);
    SetResourceFolder(before);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(third);
    // Proves that the fill reached the first picture; without that, the unchanged colours below
    // would show nothing.
    EXPECT_EQ(first->At(1, 1), ToPixel(0x0000FF));
    // One was loaded before the drawing and one after it, and both must still match the file.
    for (const Surface* s : {second.get(), third.get()}) {
        EXPECT_EQ(s->At(0, 0), 0x00C0FFEEu);
        EXPECT_EQ(s->At(1, 1), 0x00123456u);
    }
}

TEST(Regions, RoundRectCutsTheCornersOnly) {
    // The far edges are exclusive, so the last column is 340 and the last row 322. An 11 by 11
    // ellipse rounds about 5 pixels off each corner: (0, 0) falls outside while (5, 5) and the
    // middles of the sides stay in.
    const Region r = Region::RoundRect(0, 0, 341, 323, 11, 11);
    EXPECT_FALSE(r.Contains(POINT{0, 0}));
    EXPECT_FALSE(r.Contains(POINT{340, 322}));
    EXPECT_TRUE(r.Contains(POINT{5, 5}));
    EXPECT_TRUE(r.Contains(POINT{0, 160}));
    EXPECT_TRUE(r.Contains(POINT{170, 0}));
    EXPECT_TRUE(r.Contains(POINT{340, 160})) << "the +1 of the callers covers the last column";
    EXPECT_TRUE(r.Contains(POINT{170, 322})) << "and the last row";
    EXPECT_FALSE(r.Contains(POINT{341, 100}));
    EXPECT_FALSE(r.Contains(POINT{100, 323}));
}

}  // namespace
}  // namespace ui

namespace {

// A face taken without fontconfig is the file and family fontconfig itself would match, so the
// shortcut changes nothing that is drawn.
TEST(Fonts, KnownFacesAreTheFilesFontconfigMatches) {
    for (const auto& [family, bold] : ui::fonts::KnownFaces()) {
        const std::string known = ui::fonts::KnownFile(family, bold);
        ASSERT_FALSE(known.empty()) << family << ": the font package of scripts/setup.sh is missing";
        EXPECT_EQ(known, ui::fonts::FontconfigFile(family, bold)) << family << (bold ? " bold" : "");
        EXPECT_EQ(ui::fonts::KnownFirstFamily(family, bold), ui::fonts::FontconfigFirstFamily(family, bold)) << family;
    }
    // A family outside the known list gives an empty name instead of a near match.
    EXPECT_EQ(ui::fonts::KnownFile("DejaVu Sans", false), "");
}

}  // namespace
