// Writes pictures of every control state, the message box, the panels, the number pad and an
// empty framed dialog into <build>/gallery, for people to look at; each picture is also
// checked for its size, for a few pixels that must show, and for every text it draws reading
// at 3:1 or better against its face.

#include "agent/core/Messages.h"
#include "agent/res/DialogTemplates.h"
#include "agent/ui/BitmapListCtrl.h"
#include "agent/ui/ButtonEx.h"
#include "agent/ui/EditEx.h"
#include "agent/ui/MessageBoxDlg.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/NumPadDlg.h"
#include "agent/ui/SkinDialog.h"
#include "agent/ui/State.h"
#include "agent/ui/WaitDlg.h"
#include "platform/ui/tests/Headless.h"

#include "platform/ui/Image.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/tests/Legibility.h"
#include "platform/ui/tests/Watchdog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using ui::test::Watchdog;

// Save puts the slash between folder and name itself, so the path needs no trailing separator.
const std::string kFolder = MERVANE_GALLERY_DIR;

// Saves w and returns the picture read back from the file; each text under 3:1 fails the test.
std::shared_ptr<ui::Surface> Save(ui::CWnd& w, const std::string& name) {
    // Creates missing parent folders too and does nothing when the folder is already there, so
    // tests can run in any order. This overload throws on failure.
    std::filesystem::create_directories(kFolder);
    const std::string path = kFolder + "/" + name + ".png";
    // Null stands for a failed write or decode alike. Callers assert on the result before they
    // look at a pixel.
    if (!ui::probe::SavePng(w.m_hWnd, path)) return nullptr;
    // Binary mode keeps line-end translation away from the PNG bytes.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Sizes, pixels and contrast are then judged on the file people will open, not on the window's
    // own surface.
    auto picture = ui::DecodePng(bytes.str());
    // A ratio of exactly 3.0 passes. ADD_FAILURE does not return, so one run names each text that
    // is too faint and the picture still reaches the caller.
    if (picture)
        for (const ui::test::Reading& r : ui::test::Measure(ui::test::TextsInPicture(w.m_hWnd), *picture))
            if (r.ratio < 3.0) ADD_FAILURE() << name << " (" << ui::test::Describe(r) << ")";
    return picture;
}

// Supplies fonts and a dark parent window to the gallery tests. Controls and dialogs keep raw
// pointers to these fonts. They are locals of the test bodies, so they are destroyed before the
// fixture's host and fonts.
class Gallery : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the dialogs below are created from these
    // templates by their IDD_ ids.
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test draws with a font
        // that was not made.
        ASSERT_TRUE(MakeFont(0, &font14, 14));
        ASSERT_TRUE(MakeFont(0, &font18, 18));
        ASSERT_TRUE(MakeFont(0, &font22, 22));
        ASSERT_TRUE(MakeFont(1, &font26b, 26));
    }
    // A dark host window for controls.
    void Host(int w, int h) {
        struct Dark : ui::CWnd {
            // The list pages give their lists 43-pixel rows.
            LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
                // A list asks its parent for the row height, so the host has to answer here. The
                // height goes back through the structure behind l, and 1 reports the message as
                // handled.
                if (m == ui::WM_MEASUREITEM) {
                    reinterpret_cast<ui::MEASUREITEMSTRUCT*>(l)->itemHeight = 43;
                    return 1;
                }
                return ui::CWnd::WindowProc(m, w, l);
            }
            void OnPaint() override {
                ui::CPaintDC dc(this);
                RECT r;
                GetClientRect(&r);
                // The colour has equal red and blue parts (1C, 1E, 1C), so it reads the same in
                // either byte order.
                dc.FillSolidRect(r, 0x1C1E1C);
            }
        };
        host = std::make_unique<Dark>();
        ASSERT_TRUE(host->CreateEx(0, L"Host", L"", ui::WS_POPUP | ui::WS_VISIBLE, RECT{0, 0, w, h}, nullptr, 0));
    }
    Watchdog watchdog{"gallery"};
    CFont font14, font18, font22, font26b;
    // Declared after the fonts, so it is destroyed before them.
    std::unique_ptr<ui::CWnd> host;
};

// Draws four buttons from the same four bitmaps, side by side, each put in its state through its
// fields rather than by mouse input.
TEST_F(Gallery, ButtonStates) {
    Host(4 * 165, 52);
    CButtonEx buttons[4];
    const UINT ids[4] = {241, 242, 174, 239};
    const wchar_t* captions[4] = {L"보통", L"눌림", L"선택", L"사용 안 함"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(buttons[i].Create(ids, host.get(), 8100 + i, 1));
        // SWP_NOSIZE makes the two zero sizes ignored, so the button keeps its own. The left edges
        // come out at 0, 165, 330 and 495.
        buttons[i].SetWindowPos(ui::HWND_BOTTOM, i * 165, 0, 0, 0, ui::SWP_NOSIZE);
        buttons[i].m_pFont = &font18;
        buttons[i].m_nTextTop = 16;
        buttons[i].m_crNormalText = buttons[i].m_crPressedText = 0xFFFFFF;
        buttons[i].m_crNormalShadow = buttons[i].m_crPressedShadow = 0x2220FF;
        buttons[i].SetText(captions[i]);
    }
    // Button 0 stays as created. The other three get one state each, matching their captions:
    // pressed, selected, disabled.
    buttons[1].m_bDown = 1;
    buttons[2].m_bCheck = 1;
    // A checked face is light (the tabs' 174): its caption is dark, as the tabs draw it.
    buttons[2].m_crPressedText = 0x1C1E1C;
    // The checked button draws its caption with the pressed colours, which is why these are the
    // ones changed.
    buttons[2].m_crPressedShadow = 0x099CFF;
    buttons[3].m_bDisabled = 1;
    const auto picture = Save(*host, "buttons");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 660);
    // Compares the same spot on two faces: x 77 in button 0 and 165 + 77 = 242 in button 1. At y
    // 45 it is low on the face, well under the start of the caption at 16.
    EXPECT_NE(picture->At(77, 45), picture->At(165 + 77, 45)) << "normal and pressed differ";
}

TEST_F(Gallery, EditsListsAndStateIcons) {
    Host(700, 240);
    CEditEx plain, dark;
    ASSERT_TRUE(plain.Create(ui::WS_VISIBLE, RECT{10, 10, 300, 50}, host.get(), 8002));
    ASSERT_TRUE(dark.Create(ui::WS_VISIBLE | ui::ES_PASSWORD, RECT{10, 60, 300, 100}, host.get(), 8003));
    plain.SetFont(&font18);
    dark.SetFont(&font18);
    plain.SetWindowText(L"아이디 mervane");
    dark.SetWindowText(L"secret");
    // Only this edit gets the dark style, so the two pixel checks at the end tell the styles
    // apart.
    dark.SetDarkStyle();

    CListCtrlA couponList;
    const UINT idsA[4] = {133, 135, 249, 250};
    ASSERT_TRUE(couponList.Create(idsA, host.get(), 8300));
    couponList.SetWindowPos(ui::HWND_TOP, 320, 10, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    couponList.m_pFont = &font14;
    // The second name is overlong on purpose, to show how the list draws a text that does not fit
    // its column.
    const wchar_t* names[] = {L"아메리카노 1잔 무료", L"10% 할인 쿠폰 (아주 긴 이름의 쿠폰입니다)", L"케이크 교환권"};
    for (int i = 0; i < 3; ++i) {
        // The row must exist before its other columns can be filled. Column 0 gets no text; the
        // name and date go into columns 1 and 2.
        couponList.InsertItem(i, L"");
        couponList.SetItemText(i, 1, names[i]);
        couponList.SetItemText(i, 2, L"26.12.31");
    }
    // Checked and selected sit on different rows, so the picture shows each by itself.
    couponList.SetCheck(0, 1);
    // The second argument is the mask: only the selected bit changes.
    couponList.SetItemState(1, ui::LVIS_SELECTED, ui::LVIS_SELECTED);

    CState states[4];
    const UINT idsS[4] = {185, 186, 187, 188};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(states[i].Create(idsS, host.get(), 8007));
        states[i].SetWindowPos(ui::HWND_TOP, 10 + 30 * i, 120, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
        // Covers the four combinations: i = 0, 1, 2, 3 gives state/pressed 0/0, 0/1, 1/0, 1/1.
        states[i].m_nState = i / 2;
        states[i].m_nPressed = i % 2;
    }
    const auto picture = Save(*host, "edits_lists_states");
    ASSERT_TRUE(picture);
    // Both points lie inside their edit near the lower right, away from the short text at the
    // left, so they hit plain background.
    EXPECT_EQ(ui::ToColorRef(picture->At(250, 95)), 0x303030u) << "the dark edit";
    EXPECT_EQ(ui::ToColorRef(picture->At(250, 45)), 0xFFFFFFu) << "the plain edit";
}

TEST_F(Gallery, HistoryList) {
    Host(360, 215);
    CListCtrlB history;
    const UINT ids[4] = {222, 223, 251, 252};
    ASSERT_TRUE(history.Create(ids, host.get(), 8400));
    history.m_pFont = &font14;
    for (int i = 0; i < 4; ++i) {
        history.InsertItem(i, L"");
        history.SetItemText(i, 1, std::to_wstring(i + 1).c_str());
        // Gives the times 10:20 to 10:23, one for each row.
        history.SetItemText(i, 2, (L"12-18 10:2" + std::to_wstring(i)).c_str());
        history.SetItemText(i, 3, L"12,000원(120 P)");
        // Only the third row is marked as cancelled, so both looks of the last column are in the
        // picture.
        history.SetItemText(i, 4, i == 2 ? L"취소" : L"");
    }
    // Here one row is both checked and selected, unlike the coupon list above.
    history.SetCheck(1, 1);
    history.SetItemState(1, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    const auto picture = Save(*host, "history_list");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 360);
}

// Adds no content of its own, so the picture shows just the skin, the title and the close button.
class Framed : public CSkinDialog {
public:
    Framed() : CSkinDialog(kModelessFrame) {}
    BOOL Create() { return CreateSkin(IDD_MEMBERINFO_DIALOG, nullptr, 131, &kCloseButton, 1, L"메르베인"); }
};

TEST_F(Gallery, EmptyFramedDialogAndPanels) {
    Framed framed;
    ASSERT_TRUE(framed.Create());
    auto picture = Save(framed, "framed_dialog");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 360);
    EXPECT_EQ(picture->Height(), 510);

    // Each mode gets a new panel and its own file, such as status_panel_mode4.png. Mode 7 alone is
    // created with the last argument set, which selects stamps instead of points.
    for (int mode : {1, 2, 4, 7, 9, 10}) {
        CMessageDlg panel;
        ASSERT_TRUE(panel.Create(IDD_MESSAGE_DIALOG, nullptr, nullptr, mode == 7));
        panel.m_pLargeFont = &font22;
        panel.m_pMediumFont = &font18;
        panel.m_pSmallFont = &font14;
        panel.SetMessage(static_cast<PanelMode>(mode), L"홍길동", 1200, 3000, L"아메리카노 1잔", L"");
        picture = Save(panel, "status_panel_mode" + std::to_string(mode));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Width(), 290);
    }

    CIngDlg wait;
    ASSERT_TRUE(wait.Create(IDD_ING_DIALOG, nullptr));
    wait.m_pText->SetFont(&font14);
    wait.SetText(L"메르베인을 시작하고 있습니다.\n잠시만 기다려주십시오.");
    wait.ShowWindow(ui::SW_SHOW);
    picture = Save(wait, "please_wait");
    ASSERT_TRUE(picture);
    // Only a lower bound: the exact width of this panel is not fixed here.
    EXPECT_GT(picture->Width(), 250);
}

TEST_F(Gallery, NumberPad) {
    Host(340, 162);
    CNumPadDlg pad;
    // The pad is a child of the host, so the host is what gets saved. The 1 puts "Clear" on key
    // 8027; a 0 would put "000" there.
    ASSERT_TRUE(pad.Create(IDD_NUMPAD_DIALOG, 1, host.get()));
    pad.m_pDigitFont = &font26b;
    pad.m_pKeyFont = &font18;
    // Hands the two fonts to the keys, so both pointers have to be set first.
    pad.ApplyFont();
    const auto picture = Save(*host, "number_pad");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Height(), 162);
}

// Saves the box from inside its own loop, then closes it.
class SnapshotBox : public CMessageBoxDlg {
public:
    using CMessageBoxDlg::CMessageBoxDlg;
    // Must be set before DoModal, since the file is written while the box is open.
    std::string name;
    std::shared_ptr<ui::Surface> picture;
    BOOL OnInitDialog() override {
        const BOOL r = CMessageBoxDlg::OnInitDialog();
        // DoModal blocks the test, so the box has to take its own picture. Posting defers that
        // until the modal loop runs, after the initialisation is done.
        PostMessage(WM_APP + 0x400);
        return r;
    }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_APP + 0x400) {
            picture = Save(*this, name);
            // Ends the loop even when saving failed; otherwise DoModal would not return. The test
            // finds the null picture afterwards.
            EndDialog(ui::IDOK);
            return 0;
        }
        return CMessageBoxDlg::WindowProc(m, w, l);
    }
};

// The third constructor argument picks the buttons: 0 for OK alone, 1 for OK and Cancel.
TEST_F(Gallery, MessageBoxes) {
    SnapshotBox one(L"알림", L"저장되었습니다.", 0, &font18, ui::DT_CENTER, nullptr);
    one.name = "message_box_ok";
    one.DoModal();
    ASSERT_TRUE(one.picture);
    EXPECT_EQ(one.picture->Width(), 340);
    EXPECT_EQ(one.picture->Height(), 322);

    SnapshotBox two(L"확인", L"포인트를 사용하시겠습니까?\n사용 포인트: 1,200 P\n남은 포인트: 3,400 P", 1, &font18,
                    ui::DT_CENTER, nullptr);
    two.name = "message_box_ok_cancel";
    two.DoModal();
    ASSERT_TRUE(two.picture);
}

}  // namespace
