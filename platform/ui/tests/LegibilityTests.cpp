// The legibility measure itself: known ratios, and texts drawn through a real drawing
// context onto faces that do and do not carry them.

#include "platform/ui/tests/Legibility.h"

#include "platform/ui/Font.h"

#include <gtest/gtest.h>

namespace {

using ui::test::ContrastRatio;
using ui::test::Measure;
using ui::test::PlacedText;

TEST(Legibility, ContrastRatioOfKnownPairs) {
    const struct {
        ui::COLORREF a, b;
        double ratio;
    } cases[] = {
        {0x000000, 0xFFFFFF, 21.0}, {0xFFFFFF, 0x000000, 21.0}, {0x777777, 0x777777, 1.0},
        {0x767676, 0xFFFFFF, 4.54},  // the lightest grey that still reads as body text on white
        {0xFFFFFF, 0xF6F6F6, 1.08},
    };
    for (const auto& c : cases) EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " on " << c.b;
}

// One text drawn onto a 120 x 30 face, as a dialog's paint draws it: optionally a black
// shadow first at the rectangle, then the text 2 pixels up and left.
struct Drawn {
    std::shared_ptr<ui::Surface> picture;
    std::vector<PlacedText> texts;
};
Drawn DrawOn(ui::COLORREF face, ui::COLORREF colour, bool shadow) {
    ui::CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(nullptr, 120, 30);
    ui::CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
    dc.SetBkMode(ui::TRANSPARENT);
    dc.FillSolidRect(ui::RECT{0, 0, 120, 30}, face);
    ui::CFont font;
    EXPECT_TRUE(font.Create(18, ui::FW_BOLD, L"나눔바른고딕"));
    dc.SelectObject(&font);
    Drawn out;
    auto draw = [&](ui::COLORREF c, ui::RECT r) {
        dc.SetTextColor(c);
        dc.DrawText(L"아이디 저장", &r, ui::DT_SINGLELINE | ui::DT_VCENTER);
        out.texts.push_back({L"test", ui::DrawnText{L"아이디 저장", r, c, 1}, ui::RECT{0, 0, 120, 30}});
    };
    if (shadow) draw(0x000000, ui::RECT{4, 4, 118, 28});
    draw(colour, shadow ? ui::RECT{2, 2, 116, 26} : ui::RECT{4, 4, 118, 28});
    dc.SelectObject(static_cast<ui::CFont*>(nullptr));
    out.picture = std::make_shared<ui::Surface>(*bitmap.GetSurface());
    return out;
}

TEST(Legibility, MeasuresTheFaceUnderTheText) {
    const struct {
        const char* name;
        ui::COLORREF face, colour;
        bool shadow;
        double low, high;
    } cases[] = {
        {"white on near-white", 0xF6F6F6, 0xFFFFFF, false, 1.0, 1.1},
        {"white on its own colour", 0xFFFFFF, 0xFFFFFF, false, 1.0, 1.0},
        {"white on a dark band", 0x303030, 0xFFFFFF, false, 13.0, 14.0},
        {"grey label on a dark band", 0x303030, 0x9C9B9A, false, 4.5, 5.0},
        // The black shadow is not measured on its own: only the white text over it counts.
        {"white with a black shadow on a dark face", 0x1C1E1C, 0xFFFFFF, true, 16.0, 18.0},
        {"white with a black shadow on white", 0xFFFFFF, 0xFFFFFF, true, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        const Drawn d = DrawOn(c.face, c.colour, c.shadow);
        const auto readings = Measure(d.texts, *d.picture);
        ASSERT_EQ(readings.size(), 1u) << c.name;
        EXPECT_EQ(readings[0].face, c.face) << c.name;
        EXPECT_GE(readings[0].ratio, c.low) << c.name;
        EXPECT_LE(readings[0].ratio, c.high) << c.name;
    }
}

TEST(Legibility, LeavesOutTextsOutsideThePictureAndEmptyTexts) {
    Drawn d = DrawOn(0xFFFFFF, 0x000000, false);
    d.texts.push_back({L"test", ui::DrawnText{L"밖", ui::RECT{200, 0, 260, 20}, 0xFFFFFF, 1}, ui::RECT{0, 0, 120, 30}});
    d.texts.push_back({L"test", ui::DrawnText{L"  ", ui::RECT{0, 0, 60, 20}, 0xFFFFFF, 1}, ui::RECT{0, 0, 120, 30}});
    // A child's text is cut to the child: here the child lies outside the picture.
    d.texts.push_back(
        {L"test", ui::DrawnText{L"숨김", ui::RECT{0, 0, 60, 20}, 0xFFFFFF, 1}, ui::RECT{130, 0, 200, 30}});
    const auto readings = Measure(d.texts, *d.picture);
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].text, L"아이디 저장");
    EXPECT_NEAR(readings[0].ratio, 21.0, 0.01);
}

}  // namespace
