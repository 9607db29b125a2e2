/*
 * Tests the bitmap loader and the button, edit, list and icon controls on a headless window
 * system. Simulated mouse and keyboard input goes to real control windows under a recording
 * parent; the tests then compare the posted messages, the drawn texts and single pixels of the
 * composed picture with what is expected. Messages and paints wait in a queue, so a test calls
 * Pump, or Shown which pumps first, before it checks their effect. Two tests swap the global
 * resource folder and put it back at the end.
 */
#include "agent/core/Messages.h"
#include "agent/ui/BitmapListCtrl.h"
#include "agent/ui/Bmp.h"
#include "agent/ui/ButtonEx.h"
#include "agent/ui/DrawKit.h"
#include "agent/ui/EditEx.h"
#include "agent/ui/State.h"
#include "platform/ui/tests/Headless.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Image.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/tests/Watchdog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using ui::test::Watchdog;

// The parent of the controls under test: records what they post and answers the row height.
class Parent : public ui::CWnd {
public:
    struct Post {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Post> posts;
    int rowHeight = 43;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The controls' own messages are recorded and end here; the base class does not see them.
        switch (message) {
        case WM_BUTTONDOWN:
        case WM_BUTTONUP:
        case WM_EDITCLICK:
        case WM_EDITKEY:
        case WM_DIALOGUPDATE: posts.push_back({message, wParam, lParam}); return 0;
        case ui::WM_MEASUREITEM:
            // An owner-drawn list asks its parent for the row height while it is being created, so
            // a test that wants another height must set rowHeight before Create.
            reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lParam)->itemHeight = static_cast<UINT>(rowHeight);
            return 1;
        default: return ui::CWnd::WindowProc(message, wParam, lParam);
        }
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        for (const Post& p : posts) out.push_back(p.message);
        return out;
    }
};

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the framework skip the test body, which would otherwise run
        // without a parent window.
        ASSERT_TRUE(
            parent.CreateEx(0, L"Parent", L"", ui::WS_POPUP | ui::WS_VISIBLE, RECT{0, 0, 400, 400}, nullptr, 0));
    }
    void TearDown() override { parent.DestroyWindow(); }
    static void Pump() {
        // Several rounds, because handling one message can queue more, such as a button's post to
        // its parent or a repaint.
        for (int i = 0; i < 4; ++i) ui::DeliverWaitingMessages();
    }
    // The colour shown at a point of the parent, after everything pending was painted.
    COLORREF Shown(int x, int y) {
        Pump();
        return ui::ToColorRef(parent.ComposedPicture().At(x, y));
    }
    static COLORREF BitmapColour(UINT id, int x, int y) {
        CBmp bmp;
        // EXPECT rather than ASSERT: the fatal form returns without a value and does not compile
        // in a function that returns a colour.
        EXPECT_EQ(bmp.Load(id), 1) << id;
        return ui::ToColorRef(bmp.GetSurface()->At(x, y));
    }
    // Declared before the parent, so it is constructed first and destroyed last and covers the
    // parent's whole life.
    Watchdog watchdog{"control test"};
    Parent parent;
};

TEST(Bitmaps, LoadTakesBmpThenPngAndFailsCleanly) {
    CBmp bmp;
    EXPECT_EQ(bmp.Load(237), 1);
    EXPECT_EQ(bmp.m_rect.right, 340);
    EXPECT_EQ(bmp.m_rect.bottom, 322);
    // A null PNG image shows that the BMP path was taken; the next case expects the opposite.
    EXPECT_EQ(bmp.m_pPngImage, nullptr);

    CBmp png;
    EXPECT_EQ(png.Load(131), 1) << "an id that exists only as a PNG";
    EXPECT_NE(png.m_pPngImage, nullptr);
    EXPECT_EQ(png.Width(), 360);
    EXPECT_EQ(png.Height(), 510);

    CBmp missing;
    EXPECT_EQ(missing.Load(4242), -1);
    // After a failed load the rectangle keeps its starting value of -1.
    EXPECT_EQ(missing.m_rect.left, -1);
    EXPECT_EQ(missing.m_rect.bottom, -1);
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.m_pPngImage, nullptr) << "the failed loader is not kept";
}

// Resource ids map to files by number, so id 2 is read from 2.bmp or 2.png in the resource folder.
// The four files cover one good picture and three kinds of damage, and the damaged ones must end
// in -1.
TEST(Bitmaps, DamagedFilesFailWithoutReadingPastThem) {
    const auto folder = std::filesystem::temp_directory_path() / ("mervane_res_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string good = ui::EncodeBmp(ui::Surface(7, 3, 0x123456));
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    };
    write("1.bmp", good);
    write("2.bmp", good.substr(0, good.size() - 5));                                       // cut inside the pixels
    // Offset 18 is the width field of a BMP header: 14 bytes of file header and 4 bytes of header
    // size come before it. The bytes FF FF FF 7F, low byte first, make 2147483647.
    write("3.bmp", std::string(good).replace(18, 4, std::string("\xFF\xFF\xFF\x7F", 4)));  // absurd width
    // The signature is that of a real PNG, so the failure has to come from decoding what follows
    // it.
    write("4.png", "\x89PNG\r\n\x1a\n garbage");
    const std::string saved = ui::ResourceFolder();
    ui::SetResourceFolder(folder.string());
    struct Case {
        UINT id;
        int expected;
    };
    for (const Case c : {Case{1, 1}, Case{2, -1}, Case{3, -1}, Case{4, -1}}) {
        CBmp bmp;
        EXPECT_EQ(bmp.Load(c.id), c.expected) << c.id;
    }
    CBmp good7;
    good7.Load(1);
    EXPECT_EQ(good7.Width(), 7);
    // (6, 2) is the last pixel of the 7 x 3 picture. Both sides go through ToColorRef, as a
    // surface and a COLORREF order their colour bytes differently.
    EXPECT_EQ(ui::ToColorRef(good7.GetSurface()->At(6, 2)), ui::ToColorRef(0x123456));
    // The folder is global: left on the temporary one, later tests would not find their bitmaps.
    ui::SetResourceFolder(saved);
    std::filesystem::remove_all(folder);
}

// A PNG is decoded once for each version of its file: each load gets its own picture, and a
// rewritten file (another size, or the same size at another time) is decoded anew.
TEST(Bitmaps, APngLoadedAgainIsItsFileAsItIsNow) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const auto folder = fs::temp_directory_path() / ("mervane_png_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "5.png").string();
    const std::string saved = ui::ResourceFolder();
    ui::SetResourceFolder(folder.string());
    auto colourOf = [](UINT id) -> std::optional<COLORREF> {
        CBmp bmp;
        if (bmp.Load(id) != 1) return std::nullopt;
        // Reads the bottom right pixel, (3, 1) in the 4 x 2 picture, which is the very pixel the
        // first owner paints white below.
        return ui::ToColorRef(bmp.GetSurface()->At(bmp.Width() - 1, bmp.Height() - 1));
    };

    ASSERT_TRUE(ui::WritePng(path, ui::Surface(4, 2, 0x102030)));
    {
        CBmp first;
        ASSERT_EQ(first.Load(5), 1);
        first.GetSurface()->Set(3, 1, 0xFFFFFF);  // drawn into by its owner
    }
    EXPECT_EQ(colourOf(5), ui::ToColorRef(0x102030)) << "a load does not see another's drawing";

    ASSERT_TRUE(ui::WritePng(path, ui::Surface(6, 3, 0x405060)));
    EXPECT_EQ(colourOf(5), ui::ToColorRef(0x405060)) << "rewritten in another size";

    const auto written = fs::last_write_time(path);
    ASSERT_TRUE(ui::WritePng(path, ui::Surface(6, 3, 0x708090)));
    // Both writes can fall within one tick of the file clock. Moving the time one second on makes
    // the new version differ although its size is the same.
    fs::last_write_time(path, written + std::chrono::seconds(1));
    EXPECT_EQ(colourOf(5), ui::ToColorRef(0x708090)) << "rewritten in the same size";

    fs::remove(path);
    EXPECT_EQ(colourOf(5), std::nullopt) << "a file that is gone is not shown from memory";
    ui::SetResourceFolder(saved);
    fs::remove_all(folder);
}

TEST(Bitmaps, LoadBitmapsLeavesZeroSlotsEmptyAndFailsOnABadId) {
    std::unique_ptr<CBmp[]> slots;
    // Id 0 means no bitmap for that slot and is no error, unlike 4242, which names a missing one.
    const UINT withGap[4] = {154, 0, 155, 0};
    EXPECT_TRUE(LoadBitmaps(withGap, slots));
    EXPECT_TRUE(slots[0].IsLoaded());
    EXPECT_FALSE(slots[1].IsLoaded());
    EXPECT_TRUE(slots[2].IsLoaded());
    const UINT bad[4] = {154, 4242, 0, 0};
    EXPECT_FALSE(LoadBitmaps(bad, slots));
    EXPECT_FALSE(LoadBitmaps(nullptr, slots));
}

TEST(Bitmaps, MakeFontRefusesANullFontAndSetsTheWeight) {
    EXPECT_FALSE(MakeFont(1, nullptr, 18));
    CFont bold, regular;
    ASSERT_TRUE(MakeFont(1, &bold, 26));
    ASSERT_TRUE(MakeFont(0, &regular, 26));
    EXPECT_EQ(bold.Weight(), 700);
    EXPECT_EQ(regular.Weight(), 400);
    EXPECT_EQ(bold.Metrics().height, 26);
}

TEST_F(Controls, TheKeyedCheckBitmapKeepsWhatIsUnderItsGreen) {
    ui::CClientDC dc(&parent);
    // In a COLORREF 0x0000FF is pure red and 0x00FF00 pure green, so target and key colour cannot
    // be confused in the checks below.
    dc.FillSolidRect(RECT{0, 0, 50, 50}, 0x0000FF);
    CBmp keyed;
    ASSERT_EQ(keyed.Load(249), 1);
    ui::CDC source;
    source.CreateCompatibleDC(&dc);
    DrawTransparentBitmap(&source, &keyed, &dc, 10, 10);
    // Read from the parent's own picture without pumping, since the client context draws at once
    // and not in a paint message.
    EXPECT_EQ(ui::ToColorRef(parent.Picture().At(10, 10)), 0x0000FFu) << "the green corner shows the target";
    EXPECT_NE(ui::ToColorRef(parent.Picture().At(22, 23)), 0x0000FFu) << "the box itself is drawn";
    // The same bitmap at the same place, copied without the key, proves that the corner pixel
    // really is the key colour.
    DrawBitmap(&source, &keyed, &dc, 10, 10);
    EXPECT_EQ(ui::ToColorRef(parent.Picture().At(10, 10)), 0x00FF00u) << "an opaque copy shows the key colour";
}

class Buttons : public Controls {
protected:
    void SetUp() override {
        Controls::SetUp();
        // The slots are normal, pressed, checked and disabled, in that order, as the tests below
        // show one by one.
        const UINT ids[4] = {241, 242, 174, 239};
        ASSERT_TRUE(button.Create(ids, &parent, 8094, 0));
        button.SetWindowPos(ui::HWND_BOTTOM, 100, 100, 0, 0, ui::SWP_NOSIZE);
        Pump();
    }
    // The bitmap is 155 x 52, so (77, 26) is its middle. With the button at (100, 100) the parent
    // shows that pixel at (177, 126).
    COLORREF Face() { return Shown(100 + 77, 100 + 26); }
    CButtonEx button;
};

TEST_F(Buttons, TakesTheSizeOfItsFirstBitmap) {
    RECT r;
    button.GetClientRect(&r);
    EXPECT_EQ(r.right, 155);
    EXPECT_EQ(r.bottom, 52);
    // One bad id among the four is enough to make Create fail.
    const UINT bad[4] = {241, 4242, 0, 0};
    CButtonEx broken;
    EXPECT_FALSE(broken.Create(bad, &parent, 8095, 0));
}

TEST_F(Buttons, PressAndReleasePostToTheParentAndShowTheirBitmaps) {
    const COLORREF normal = BitmapColour(241, 77, 26), pressed = BitmapColour(242, 77, 26);
    // Were the two colours equal, the checks below would pass without the face changing.
    ASSERT_NE(normal, pressed);
    EXPECT_EQ(Face(), normal);
    ui::input::MouseDown(POINT{150, 120});
    EXPECT_EQ(Face(), pressed);
    ui::input::MouseUp(POINT{150, 120});
    EXPECT_EQ(Face(), normal);
    ASSERT_EQ(parent.Messages(), (std::vector<UINT>{WM_BUTTONDOWN, WM_BUTTONUP}));
    EXPECT_EQ(parent.posts[0].wParam, 8094u);
    EXPECT_EQ(parent.posts[1].wParam, 8094u);
    EXPECT_EQ(parent.posts[1].lParam, 0);
}

TEST_F(Buttons, ADoubleClickGivesOneDownAndTwoUpsAndFlipsAToggleTwice) {
    button.m_bToggle = 1;
    ui::input::Click(POINT{150, 120}, 5000);
    // 100 ms after the first click at the same point, so the second press arrives as a double
    // click and posts no WM_BUTTONDOWN. Both releases still count: the check goes from 0 to 1 and
    // back to 0.
    ui::input::Click(POINT{150, 120}, 5100);
    Pump();
    EXPECT_EQ(parent.Messages(), (std::vector<UINT>{WM_BUTTONDOWN, WM_BUTTONUP, WM_BUTTONUP}));
    EXPECT_EQ(button.m_bCheck, 0);
}

TEST_F(Buttons, SlidingOffStillReleasesButAReleaseWithoutAPressDoesNothing) {
    ui::input::MouseDown(POINT{150, 120});
    ui::input::MouseMove(POINT{350, 350});
    // (350, 350) lies outside the button, which covers 100 to 255 across and 100 to 152 down. The
    // release still reaches it because the press began there.
    ui::input::MouseUp(POINT{350, 350});
    Pump();
    EXPECT_EQ(parent.Messages(), (std::vector<UINT>{WM_BUTTONDOWN, WM_BUTTONUP}));

    // A press that began elsewhere and ends over the button is no click of it.
    parent.posts.clear();
    ui::input::MouseDown(POINT{350, 350});
    ui::input::MouseMove(POINT{150, 120});
    ui::input::MouseUp(POINT{150, 120});
    Pump();
    EXPECT_TRUE(parent.posts.empty());
}

TEST_F(Buttons, ACheckedToggleShowsPressedThenNormal) {
    button.m_bToggle = 1;
    button.SetCheck(1);
    // A checked toggle at rest shows the third bitmap.
    EXPECT_EQ(Face(), BitmapColour(174, 77, 26));
    ui::input::MouseDown(POINT{150, 120});
    EXPECT_EQ(Face(), BitmapColour(242, 77, 26)) << "pressed wins over checked";
    ui::input::MouseUp(POINT{150, 120});
    EXPECT_EQ(Face(), BitmapColour(241, 77, 26));
    // The release flipped the check from 1 to 0, which is why the normal bitmap is back.
    EXPECT_EQ(button.m_bCheck, 0);
    button.m_bDisabled = 1;
    button.Invalidate();
    EXPECT_EQ(Face(), BitmapColour(239, 77, 26));
    ui::input::Click(POINT{150, 120});
    Pump();
    // The posts were not cleared, so this pair is from the earlier press and the disabled click
    // added nothing.
    EXPECT_EQ(parent.Messages(), (std::vector<UINT>{WM_BUTTONDOWN, WM_BUTTONUP})) << "a disabled button posts nothing";
}

TEST_F(Buttons, ACaptionNeedsAFontAndHasAShadow) {
    button.SetText(L"확인");
    Pump();
    EXPECT_TRUE(button.DrawnTexts().empty()) << "no caption without a caption font";
    CFont font;
    ASSERT_TRUE(MakeFont(0, &font, 18));
    button.m_pFont = &font;
    button.m_nTextTop = 16;
    button.m_crNormalText = 0xFFFFFF;
    button.m_crNormalShadow = 0x2220FF;
    button.Invalidate();
    Pump();
    const auto& texts = button.DrawnTexts();
    // Two texts for one caption: the shadow is drawn first, so the caption lies over it. A top of
    // 16 puts the shadow at 17.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].colour, 0x2220FFu);
    EXPECT_EQ(texts[0].rect.left, 1) << "the shadow sits one pixel right and below";
    EXPECT_EQ(texts[0].rect.top, 17);
    EXPECT_EQ(texts[1].colour, 0xFFFFFFu);
    EXPECT_EQ(texts[1].text, L"확인");
    EXPECT_EQ(texts[1].rect.top, 16);
    EXPECT_EQ(button.GetText(), L"확인");
}

TEST_F(Controls, EditReportsClicksTabAndEnterWithoutSwallowingThem) {
    ui::DialogTemplate t;
    t.rect = RECT{0, 0, 300, 100};
    ui::RegisterDialogTemplate(9100, t);
    struct Dlg : ui::CDialog {
        // Counts instead of closing, so the dialog is still there for the click and the colour
        // checks that follow Enter.
        void OnOK() override { ++oks; }
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            // Notes the message and goes on to the base class, so the dialog's normal handling is
            // tested along with the report.
            if (m == WM_EDITKEY || m == WM_EDITCLICK) posts.push_back({m, l});
            return ui::CDialog::WindowProc(m, w, l);
        }
        int oks = 0;
        std::vector<std::pair<UINT, LPARAM>> posts;
    } dlg;
    ASSERT_TRUE(dlg.Create(9100, nullptr));
    dlg.ShowWindow(ui::SW_SHOW);
    CEditEx first, second;
    ASSERT_TRUE(first.Create(ui::WS_VISIBLE | ui::WS_TABSTOP, RECT{10, 10, 200, 40}, &dlg, 8002));
    ASSERT_TRUE(second.Create(ui::WS_VISIBLE | ui::WS_TABSTOP, RECT{10, 50, 200, 80}, &dlg, 8003));
    first.SetFocus();
    // Tab is reported by the first edit and moves the focus, so Enter comes from the second. The
    // click at (20, 20) then lands in the first edit again.
    ui::input::KeyDown(ui::VK_TAB);
    ui::input::KeyDown(ui::VK_RETURN);
    ui::input::Click(POINT{20, 20});
    Pump();
    ASSERT_EQ(dlg.posts.size(), 3u);
    EXPECT_EQ(dlg.posts[0], (std::pair<UINT, LPARAM>{WM_EDITKEY, 9}));
    EXPECT_EQ(dlg.posts[1], (std::pair<UINT, LPARAM>{WM_EDITKEY, 13}));
    EXPECT_EQ(dlg.posts[2].first, static_cast<UINT>(WM_EDITCLICK));
    EXPECT_EQ(dlg.oks, 1) << "Enter still reaches the dialog manager";
    EXPECT_EQ(ui::CWnd::GetFocus(), &first) << "Tab moved on, the click came back";

    // System colours until the dark style is set.
    Pump();
    // (150, 65) lies inside the second edit, away from its borders.
    EXPECT_EQ(ui::ToColorRef(dlg.ComposedPicture().At(150, 65)), 0xFFFFFFu);
    EXPECT_TRUE(second.SetDarkStyle());
    Pump();
    EXPECT_EQ(ui::ToColorRef(dlg.ComposedPicture().At(150, 65)), 0x303030u);
    dlg.DestroyWindow();
}

class Lists : public Controls {
protected:
    // Column 0 stays empty; the texts stand in columns 1 and 2.
    void Fill(CBitmapListCtrl& list, int items) {
        for (int i = 0; i < items; ++i) {
            list.InsertItem(i, L"");
            list.SetItemText(i, 1, (L"쿠폰 " + std::to_wstring(i)).c_str());
            list.SetItemText(i, 2, L"2026-12-31");
        }
    }
};

// With rows of 43 pixels, y 20 is row 0, y 60 row 1 and y 100 row 2. The item is the top index
// plus the row: 3, 4 and 5, and of the five items number 5 does not exist.
TEST_F(Lists, AClickOnAPagedListActsOnTheItemShown) {
    CListCtrlA list;
    const UINT ids[4] = {133, 135, 249, 250};
    ASSERT_TRUE(list.Create(ids, &parent, 8300));
    Fill(list, 5);
    EXPECT_EQ(list.GetCountPerPage(), 3);
    list.m_nTopIndex = 3;  // the second page: items 3 and 4 in rows 0 and 1
    EXPECT_EQ(list.VisibleRows(), 2);

    struct Case {
        POINT at;
        int checkedItem;  // -1: no item changes its check
        int selected;
        bool posts;
        LPARAM part;
    };
    const Case cases[] = {
        {POINT{200, 20}, 3, 3, true, 0},      // left part of row 0: toggles item 3
        {POINT{250, 60}, -1, 4, true, 1},     // right part of row 1: no toggle, part 1
        {POINT{100, 100}, -1, -1, false, 0},  // below the last row shown
    };
    for (const Case& c : cases) {
        // Checks carry over from case to case, as item 3 stays checked after the first, so the
        // comparison is with the state just before the click.
        std::vector<BOOL> before;
        for (int i = 0; i < 5; ++i) before.push_back(list.GetCheck(i));
        parent.posts.clear();
        ui::input::Click(c.at);
        Pump();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(list.GetCheck(i), i == c.checkedItem ? !before[i] : before[i])
                << "item " << i << " at y " << c.at.y;
        EXPECT_EQ(list.m_nSelectIndex, c.selected);
        ASSERT_EQ(parent.posts.size(), c.posts ? 1u : 0u);
        if (c.posts) {
            EXPECT_EQ(parent.posts[0].wParam, 8300u);
            EXPECT_EQ(parent.posts[0].lParam, c.part);
        }
    }
    // The click below the rows set m_nSelectIndex to -1, yet the list control itself still holds
    // item 4 as selected.
    EXPECT_EQ(list.GetNextItem(-1, ui::LVNI_SELECTED), 4);
    // The third row has no item: it shows the background.
    EXPECT_EQ(Shown(150, 2 * 43 + 20), 0x1C1E1Cu);
}

TEST_F(Lists, HistoryListKeepsExactlyOneItemChecked) {
    CListCtrlB list;
    const UINT ids[4] = {222, 223, 251, 252};
    parent.rowHeight = 43;
    ASSERT_TRUE(list.Create(ids, &parent, 8400));
    Fill(list, 4);
    // Starts from a checked item, so the first click has a check to take away and not just one to
    // set.
    list.SetCheck(0, 1);
    ui::input::Click(POINT{100, 43 + 10});
    ui::input::Click(POINT{100, 2 * 43 + 10});
    Pump();
    EXPECT_EQ(list.GetCheck(0), 0);
    EXPECT_EQ(list.GetCheck(1), 0);
    EXPECT_EQ(list.GetCheck(2), 1);
    // One post for each of the two clicks; the check set by code above posts nothing.
    EXPECT_EQ(parent.posts.size(), 2u);
}

TEST_F(Lists, WithoutAFontOnlyChecksAndSeparatorsAreDrawn) {
    CListCtrlA list;
    const UINT ids[4] = {133, 135, 249, 250};
    ASSERT_TRUE(list.Create(ids, &parent, 8300));
    Fill(list, 2);
    list.Invalidate();
    Pump();
    EXPECT_TRUE(list.DrawnTexts().empty());
    // The first row ends at y 43, and its separator is visible two pixels above that.
    EXPECT_EQ(Shown(100, 43 - 2), 0x333333u) << "the separator";
    CFont font;
    ASSERT_TRUE(MakeFont(0, &font, 14));
    list.m_pFont = &font;
    list.Invalidate();
    Pump();
    EXPECT_FALSE(list.DrawnTexts().empty());
    EXPECT_EQ(list.DrawnTexts().front().text, L"쿠폰 0");
}

TEST_F(Controls, StateIconShowsTheBitmapOfItsTwoFlags) {
    CState state;
    const UINT ids[4] = {185, 186, 187, 188};
    ASSERT_TRUE(state.Create(ids, &parent, 8007));
    struct Case {
        int state, pressed;
        UINT bitmap;
    };
    // The bitmap ids rise with twice the state plus pressed: state 1, pressed 0 is slot 2, bitmap
    // 187.
    for (const Case c : {Case{0, 0, 185}, Case{0, 1, 186}, Case{1, 0, 187}, Case{1, 1, 188}}) {
        state.m_nState = c.state;
        state.m_nPressed = c.pressed;
        state.Invalidate();
        // The icon sits at (0, 0) of the parent, so the same point serves for the screen and for
        // the bitmap.
        EXPECT_EQ(Shown(11, 8), BitmapColour(c.bitmap, 11, 8)) << c.bitmap;
    }
}

}  // namespace
