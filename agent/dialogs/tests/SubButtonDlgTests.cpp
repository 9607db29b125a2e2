/*
 * Creates each of the four sub-button dialogs in a headless window system and checks its look,
 * then the way of a click. Both tests walk the same table, where a row holds how to make one
 * dialog and what is expected of it. The fixture's main window owns the dialogs and keeps the ids
 * of the WM_BUTTONUP messages that reach it. Input is simulated through the probe, and the queue
 * has to be pumped before that record is compared.
 */
#include "platform/ui/tests/Headless.h"

#include "agent/core/Messages.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/res/DialogTemplates.h"

#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/tests/Watchdog.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

using ui::test::Watchdog;

// Several rounds, so that a message posted while another is being handled has a later round to
// arrive in.
void Pump() {
    for (int i = 0; i < 4; ++i) ui::DeliverWaitingMessages();
}

class MainWindow : public ui::CWnd {
public:
    std::vector<WPARAM> buttons;
    int others = 0;  // the agent's other messages
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The wParam is the button's id; ids are kept in order of arrival, which the click test
        // compares too.
        if (message == WM_BUTTONUP)
            buttons.push_back(wParam);
        else if (message >= WM_SOCKET && message <= WM_LISTENMESSAGE)
            ++others;
        // Recording swallows nothing: a counted message still gets the base class's handling.
        return ui::CWnd::WindowProc(message, wParam, lParam);
    }
};

class SubButtons : public ::testing::Test {
protected:
    // The dialogs are created by template id, so the templates have to be registered before the
    // first test runs.
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }
    void SetUp() override {
        ASSERT_TRUE(
            main.CreateEx(0, L"Main", L"main", ui::WS_POPUP | ui::WS_VISIBLE, RECT{900, 500, 1024, 596}, nullptr, 0));
    }
    void TearDown() override { main.DestroyWindow(); }
    // Declared before the main window, so it is constructed first and destroyed last, and covers
    // the window's whole life.
    Watchdog watchdog{"sub-button test"};
    MainWindow main;
};

struct Kind {
    const char* name;
    // Makes a fresh object at each call, because every test creates its own windows; the result is
    // held by the common base class.
    std::function<std::unique_ptr<CSubButtonDlg>()> make;
    UINT templateId;
    // The side in dialog units, used for both directions of the conversion, though only the width
    // is compared.
    int templateUnits;
    UINT buttonId;
    const wchar_t* caption;
    int captionTop;
    ui::SIZE size;  // of the button's bitmap
};

const Kind kKinds[] = {
    {"point", [] { return std::make_unique<CPointButtonDlg>(); }, IDD_POINTBUTTON_DIALOG, 50, IDC_BTN_POINT,
     L"적립/사용", 60, ui::SIZE{124, 96}},
    {"cancel", [] { return std::make_unique<CCancelButtonDlg>(); }, IDD_CANCELBUTTON_DIALOG, 35, IDC_BTN_CANCEL,
     L"취소", 60, ui::SIZE{124, 96}},
    {"more", [] { return std::make_unique<CMoreButtonDlg>(); }, IDD_MOREBUTTON_DIALOG, 50, IDC_BTN_MORE, L"더보기", 60,
     ui::SIZE{124, 96}},
    {"init", [] { return std::make_unique<CInitButtonDlg>(); }, IDD_INITBUTTON_DIALOG, 35, IDC_BTN_INIT, L"초기화", 18,
     ui::SIZE{124, 52}},
};

TEST_F(SubButtons, EachIsABarePopupOfItsButtonsSizeWithRoundedCorners) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const auto t = ui::FindDialogTemplate(k.templateId);
        ASSERT_TRUE(t.has_value());
        // The mask has to come out as zero, so a single one of the three styles is enough to fail.
        EXPECT_EQ(t->style & (ui::WS_CAPTION | ui::WS_BORDER | ui::WS_CHILD), 0u);
        EXPECT_TRUE(t->style & ui::WS_POPUP);
        EXPECT_TRUE(t->controls.empty());
        const RECT units = ui::DialogUnitsToPixels(0, 0, k.templateUnits, k.templateUnits);
        EXPECT_EQ(t->rect.right - t->rect.left, units.right - units.left);

        auto dlg = k.make();
        EXPECT_EQ(dlg->m_pButton, nullptr) << "no button until Create";
        ASSERT_TRUE(dlg->Create(k.templateId, &main));
        ASSERT_NE(dlg->m_pButton, nullptr);
        EXPECT_EQ(dlg->m_pButton->GetDlgCtrlID(), static_cast<int>(k.buttonId));
        EXPECT_EQ(dlg->m_pButton->GetText(), k.caption);
        EXPECT_EQ(dlg->m_pButton->m_nTextTop, k.captionTop);
        EXPECT_EQ(dlg->m_pButton->m_nTextLeft, 0);
        EXPECT_FALSE(dlg->m_pButton->m_bToggle);
        EXPECT_EQ(dlg->GetParent(), &main) << "owned by the main window";
        // The window's size comes from the bitmap, not from the template: point has 50 units and
        // cancel 35, yet both windows must measure 124 by 96.
        RECT r;
        dlg->GetWindowRect(&r);
        EXPECT_EQ(r.right - r.left, k.size.cx);
        EXPECT_EQ(r.bottom - r.top, k.size.cy);
        EXPECT_TRUE(dlg->IsWindowVisible());
        // An assertion that ends the test, since the region is dereferenced right after.
        ASSERT_NE(dlg->GetRegion(), nullptr);
        EXPECT_FALSE(dlg->GetRegion()->Contains(POINT{0, 0})) << "the corner is cut";
        // The middle of the last column, (123, 48) for a bitmap of 124 by 96: the region must cut
        // corners without narrowing the window.
        EXPECT_TRUE(dlg->GetRegion()->Contains(POINT{k.size.cx - 1, k.size.cy / 2}));
    }
}

TEST_F(SubButtons, AClickReachesTheMainWindowWithTheButtonsIdAndEnterOrEscapeCloseNothing) {
    // All four dialogs stay open together, so a click that reached the wrong one would show up as
    // a wrong id.
    std::vector<std::unique_ptr<CSubButtonDlg>> dialogs;
    std::vector<WPARAM> expected;
    int x = 100;
    for (const Kind& k : kKinds) {
        dialogs.push_back(k.make());
        ASSERT_TRUE(dialogs.back()->Create(k.templateId, &main));
        // Left edges are 100, 300, 500 and 700; at 124 wide the last ends at 824, clear of its
        // neighbours and of the main window at 900.
        dialogs.back()->SetWindowPos(ui::HWND_TOP, x, 100, 0, 0, ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
        x += 200;
        expected.push_back(k.buttonId);
    }
    // Every button is clicked before the queue is pumped, so the comparison also proves that the
    // order is kept.
    for (auto& dlg : dialogs) ASSERT_TRUE(ui::probe::Click(dlg->m_pButton->m_hWnd));
    Pump();
    EXPECT_EQ(main.buttons, expected);

    for (auto& dlg : dialogs) {
        // The keys are tried with the focus on the button and then on the dialog itself, as either
        // window could be the one to take them.
        dlg->m_pButton->SetFocus();
        ui::probe::Key(ui::VK_RETURN);
        ui::probe::Key(ui::VK_ESCAPE);
        dlg->SetFocus();
        ui::probe::Key(ui::VK_RETURN);
        ui::probe::Key(ui::VK_ESCAPE);
        EXPECT_TRUE(dlg->IsWindowVisible());
    }
    // A release of another id (none of its own) is not forwarded.
    dialogs[0]->SendMessage(WM_BUTTONUP, IDC_BTN_MORE, 0);
    // Pumped first, so that a message forwarded by mistake would have arrived before the
    // comparison.
    Pump();
    EXPECT_EQ(main.buttons, expected) << "nothing more reached the main window";
    EXPECT_EQ(main.others, 0);
}

}  // namespace
