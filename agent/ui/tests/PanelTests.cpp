/*
 * Drives the dialogs with simulated mouse and keyboard input and checks what they draw, which
 * results they post and whether the agent counts as busy. Results go by message to a main window
 * that records them, so a test sends input, pumps the queue and only then looks at the records. A
 * message box blocks its caller in DoModal, so a subclass inspects and answers it from inside its
 * own loop. Busy state is counted per owner, and the tests check that one owner's release leaves
 * the others' holds alone.
 */
#include "agent/api/HTTPClient.h"
#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/res/DialogTemplates.h"
#include "agent/ui/MessageBoxDlg.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/NumPadDlg.h"
#include "agent/ui/SkinDialog.h"
#include "agent/ui/WaitDlg.h"
#include "platform/ui/tests/Headless.h"

#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/tests/Watchdog.h"

#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

using ui::test::Watchdog;

// Taken from the WM_APP range, which is left to applications for private messages.
constexpr UINT kLook = WM_APP + 0x300;

// Handling one message can post another, as when a click leads to a button message and that to a
// result. Several rounds let such chains finish before a test checks.
void Pump() {
    for (int i = 0; i < 4; ++i) ui::DeliverWaitingMessages();
}

// The point is in screen coordinates, as the simulated input expects. The main window at 1500,900
// to 1624,996 gives 1562,948.
POINT Centre(ui::CWnd& w) {
    RECT r;
    w.GetWindowRect(&r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The main window: records the results posted to it.
class MainWindow : public ui::CWnd {
public:
    // Pairs of dialog id and result code in order of arrival. Each test has a new fixture, so the
    // records start empty.
    std::vector<std::pair<WPARAM, LPARAM>> links;
    std::vector<WPARAM> buttons;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DIALOGLINK) links.emplace_back(wParam, lParam);
        if (message == WM_BUTTONUP) buttons.push_back(wParam);
        // Recording takes nothing away: recorded messages still get the base handling.
        return ui::CWnd::WindowProc(message, wParam, lParam);
    }
};

// Keeps the main window and the fonts alive around each test body. Dialogs are locals of the body,
// so they are gone before TearDown destroys the window they report to.
class Panels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }
    void SetUp() override {
        ASSERT_TRUE(
            main.CreateEx(0, L"Main", L"main", ui::WS_POPUP | ui::WS_VISIBLE, RECT{1500, 900, 1624, 996}, nullptr, 0));
        ASSERT_TRUE(MakeFont(0, &font18, 18));
        ASSERT_TRUE(MakeFont(0, &font14, 14));
        ASSERT_TRUE(MakeFont(0, &font22, 22));
    }
    void TearDown() override { main.DestroyWindow(); }
    // Copies only the strings, in the order the window reports them, so that a test can compare a
    // whole dialog at once.
    static std::vector<std::wstring> Texts(ui::CWnd& w) {
        std::vector<std::wstring> out;
        for (const auto& t : w.DrawnTexts()) out.push_back(t.text);
        return out;
    }
    Watchdog watchdog{"panel test"};
    MainWindow main;
    CFont font14, font18, font22;
};

// A skinned modeless dialog as the dialog classes build it: background 131 and a close button.
class Framed : public CSkinDialog {
public:
    Framed() : CSkinDialog(kModelessFrame) {}
    BOOL Create(UINT id, ui::CWnd* mainWnd) {
        // The dialog is created without a parent, so this pointer is how its results find the main
        // window.
        m_pMainWnd = mainWnd;
        return CreateSkin(id, nullptr, 131, &kCloseButton, 1, L"메르베인");
    }
    void PaintContent(ui::CDC* mem, ui::CDC*) override {
        // Without a font no text is drawn at all; the first test relies on this to see the dialog
        // before and after its font is set.
        if (!m_pFont) return;
        mem->SetTextColor(0x1C1E1C);
        DrawString(m_pFont, mem, RECT{0, 100, 360, 130}, L"본문", ui::DT_CENTER | ui::DT_SINGLELINE);
    }
    LRESULT OnButtonUp(WPARAM id, LPARAM) override {
        // Only reports the press. The dialog stays open, so a test can still read its position
        // afterwards.
        if (id == kCloseButtonId) PostResult(IDD_MEMBERINFO_DIALOG, RV_CLOSE);
        return 0;
    }
    ui::CFont* m_pFont = nullptr;
};

TEST_F(Panels, TheFrameTakesItsBackgroundsSizeRoundsItAndIgnoresEnterAndEscape) {
    Framed dlg;
    ASSERT_TRUE(dlg.Create(IDD_MEMBERINFO_DIALOG, &main));
    RECT r;
    dlg.GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 360);
    EXPECT_EQ(r.bottom - r.top, 510);
    EXPECT_EQ(dlg.GetWindowText(), L"메르베인");
    ASSERT_NE(dlg.GetRegion(), nullptr);
    // The corner pixel is cut off by the rounding, while the last column, 359, is still inside at
    // half height. The region's bounds end one past the window's width: 361 for 360, and 201 for
    // 200 below.
    EXPECT_FALSE(dlg.GetRegion()->Contains(POINT{0, 0}));
    EXPECT_TRUE(dlg.GetRegion()->Contains(POINT{359, 255}));
    EXPECT_EQ(dlg.GetRegion()->Bounds().right, 361);

    dlg.SetWindowPos(ui::HWND_TOP, 0, 0, 200, 100, ui::SWP_NOMOVE);
    EXPECT_EQ(dlg.GetRegion()->Bounds().right, 201) << "a new size makes a new region";
    // Restores the first size before the keyboard and drawing checks.
    dlg.SetWindowPos(ui::HWND_TOP, 0, 0, 360, 510, ui::SWP_NOMOVE);

    // Key input goes to the window with the focus, so without this the two keys would prove
    // nothing about the dialog.
    dlg.SetFocus();
    ui::input::KeyDown(ui::VK_RETURN);
    ui::input::KeyDown(ui::VK_ESCAPE);
    Pump();
    EXPECT_TRUE(dlg.IsWindowVisible()) << "Enter and Escape close nothing";
    EXPECT_TRUE(main.links.empty());

    EXPECT_TRUE(Texts(dlg).empty()) << "before its fonts are set the dialog shows its bitmaps only";
    dlg.m_pFont = &font18;
    // Setting the field alone repaints nothing; the dialog has to be invalidated and the paint
    // message delivered.
    dlg.Invalidate();
    Pump();
    EXPECT_EQ(Texts(dlg), (std::vector<std::wstring>{L"본문"}));
}

TEST_F(Panels, TheTopBandDragsTheDialogButItsCloseButtonStillClicks) {
    Framed dlg;
    ASSERT_TRUE(dlg.Create(IDD_MEMBERINFO_DIALOG, &main));
    dlg.SetWindowPos(ui::HWND_TOP, 100, 100, 0, 0, ui::SWP_NOSIZE);
    // One whole drag: press, a single move, then release at the end point, with the queue pumped
    // so that the new position can be read.
    auto dragBy = [](POINT from, int dx, int dy) {
        ui::input::MouseDown(from);
        ui::input::MouseMove(POINT{from.x + dx, from.y + dy});
        ui::input::MouseUp(POINT{from.x + dx, from.y + dy});
        Pump();
    };
    // The dialog's top is at 100, so the press is 20 pixels down. The drag takes its corner from
    // 100,100 to 140,130.
    dragBy(POINT{200, 120}, 40, 30);  // inside the 50-pixel band
    RECT r;
    dlg.GetWindowRect(&r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 130);
    // The top is now at 130, so this press is 170 pixels down and must leave the dialog where it
    // is.
    dragBy(POINT{200, 300}, 40, 30);  // below it
    dlg.GetWindowRect(&r);
    EXPECT_EQ(r.left, 140);

    // Counts from the moved corner 140,130: the close button starts 308 pixels in, which makes the
    // click 468,150. That is also inside the drag band, so the button has to win over dragging.
    ui::input::Click(POINT{140 + 308 + 20, 130 + 20});
    Pump();
    ASSERT_EQ(main.links.size(), 1u);
    EXPECT_EQ(main.links[0], (std::pair<WPARAM, LPARAM>{IDD_MEMBERINFO_DIALOG, RV_CLOSE}));
    dlg.GetWindowRect(&r);
    EXPECT_EQ(r.left, 140) << "the close button's press is no drag";
}

// A message box that looks at itself once its loop runs, then answers as the test says.
class LookingBox : public CMessageBoxDlg {
public:
    using CMessageBoxDlg::CMessageBoxDlg;
    // Must be set before DoModal; the box reads it while its loop runs.
    enum class Answer { Ok, Escape, Cancel } answer = Answer::Ok;
    std::vector<std::wstring> texts;
    // The -1 means the box never looked, which a count of 0 would not tell apart.
    int busyInside = -1;              // the box's own holds while its loop runs
    std::function<void()> whileOpen;  // runs once inside the loop, before the answer

    BOOL OnInitDialog() override {
        const BOOL result = CMessageBoxDlg::OnInitDialog();
        // Posted rather than done here, so that the look happens once the modal loop is running.
        PostMessage(kLook);
        return result;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kLook) return CMessageBoxDlg::WindowProc(message, wParam, lParam);
        // Delivers the pending paint first; the drawn texts are read right after it.
        Pump();
        for (const auto& t : DrawnTexts()) texts.push_back(t.text);
        busyInside = BusyHolds(BusyOwner::ModalBox);
        // Runs before the answer is given, so the box is certainly still open meanwhile.
        if (whileOpen) whileOpen();
        // The answer goes in as real input, not through EndDialog, so the box's own handling of
        // keys and clicks is tested as well.
        if (answer == Answer::Escape)
            ui::input::KeyDown(ui::VK_ESCAPE);
        else
            ui::input::Click(CentreOf(answer == Answer::Ok ? kOkId : kCancelId));
        return 0;
    }
    POINT CentreOf(UINT id) {
        // The last button with the id: Cancel itself rather than the close button.
        for (int i = m_nButtons - 1; i >= 0; --i)
            if (static_cast<UINT>(m_pButton[i].GetDlgCtrlID()) == id) return Centre(m_pButton[i]);
        // An id that no button has gives the point 0,0.
        return POINT{};
    }
};

TEST_F(Panels, TheMessageBoxDrawsUpToTenLinesAndAnswersOkOrCancel) {
    struct Case {
        std::wstring text;
        int lines;
        int top;
        std::wstring lastLine;
    };
    std::wstring twelve = L"1";
    // The text has thirteen lines, 1 to 13. The first nine keep a line each and the tenth takes
    // the remaining four without breaks, hence "10111213".
    for (int i = 2; i <= 13; ++i) twelve += L"\n" + std::to_wstring(i);
    // The expected tops follow 160 - 10 * lines: 150 for one line, 120 for four and 60 for ten.
    // Each further line moves the block up by 10 pixels.
    const Case cases[] = {{L"한 줄", 1, 150, L"한 줄"}, {L"a\nb\nc\nd", 4, 120, L"d"}, {twelve, 10, 60, L"10111213"}};
    for (const Case& c : cases) {
        LookingBox box(L"알림", c.text, 0, &font18, ui::DT_CENTER, &main);
        EXPECT_EQ(box.DoModal(), ui::IDOK);
        EXPECT_EQ(box.m_nLines, c.lines);
        EXPECT_EQ(box.m_nTop, c.top);
        // One more than the line count, because the title is drawn as a text of its own and comes
        // first.
        ASSERT_EQ(box.texts.size(), static_cast<std::size_t>(c.lines + 1)) << "the title and the lines";
        EXPECT_EQ(box.texts[0], L"알림");
        // The longer cases begin with a one-character line, "a" or "1", so the first character is
        // the whole first line.
        EXPECT_EQ(box.texts[1], c.lines == 1 ? c.text : c.text.substr(0, 1));
        EXPECT_EQ(box.texts.back(), c.lastLine) << "the last line takes the rest, on one line";
        // The box holds the busy state exactly once while open and has let go of it by the time
        // DoModal returns.
        EXPECT_EQ(box.busyInside, 1);
        EXPECT_FALSE(IsBusy());
    }
    LookingBox twoButtons(L"확인", L"취소할까요?", 1, &font18, ui::DT_CENTER, &main);
    twoButtons.answer = LookingBox::Answer::Cancel;
    EXPECT_EQ(twoButtons.DoModal(), ui::IDCANCEL);

    // Escape gives the same answer as a click on Cancel.
    LookingBox escape(L"알림", L"Escape", 1, &font18, ui::DT_CENTER, &main);
    escape.answer = LookingBox::Answer::Escape;
    EXPECT_EQ(escape.DoModal(), ui::IDCANCEL);
    EXPECT_FALSE(IsBusy());
}

TEST_F(Panels, ABoxClosingWhileACommandRunsLeavesTheAgentBusy) {
    const BusyScope command(BusyOwner::Command);  // a command is running and pumps messages
    LookingBox box(L"알림", L"text", 0, &font18, ui::DT_CENTER, &main);
    box.DoModal();
    // The box has given back its own hold and the command's is still there. With a single shared
    // flag, the closing box would have cleared both.
    EXPECT_TRUE(IsBusy());
    EXPECT_EQ(BusyHolds(BusyOwner::Command), 1);
    EXPECT_EQ(BusyHolds(BusyOwner::ModalBox), 0);
}

TEST_F(Panels, AReplayEndingOnAnotherThreadWhileABoxIsOpenLeavesTheAgentBusy) {
    // The offline replay of Thread1: a real command against a port where nothing listens, so
    // it ends at once, while the box is open on this thread.
    CHTTPClient client;
    client.SetServerName(L"127.0.0.1");
    client.m_nServerPort = 1;
    bool busyAfterReplay = false;
    // A starting value that the thread must overwrite with the command's result.
    int replayResult = 1;
    LookingBox box(L"알림", L"text", 0, &font18, ui::DT_CENTER, &main);
    // Captures by reference, which works because these locals outlive DoModal and the function
    // runs only inside it.
    box.whileOpen = [&] {
        std::thread thread1([&] { replayResult = client.CmdOffLineModeSave("c2F2ZQ=="); });
        // Joining first means the command has ended and its result can be read without a race. The
        // box's own thread waits here, so the box is still open when IsBusy is asked.
        thread1.join();
        busyAfterReplay = IsBusy();
    };
    EXPECT_EQ(box.DoModal(), ui::IDOK);
    EXPECT_EQ(replayResult, HTTP_ERROR_FUNCTION) << "the replay did not run";
    EXPECT_TRUE(busyAfterReplay) << "the replay's end cleared the open box's busy state";
    // Once the box is closed as well, no hold of either kind may remain.
    EXPECT_FALSE(IsBusy());
}

TEST_F(Panels, TheStatusPanelShowsItsModeWithUnitsAndReportsAClick) {
    struct Case {
        int mode;
        BOOL stamp;
        std::vector<std::wstring> texts;
    };
    // Mode 4 appears twice to show that the stamp flag alone changes the label and the unit,
    // "1,200 개" against "1,200 P". Mode 9 uses neither the name nor the amount, and modes 0 and 12
    // draw no text.
    const Case cases[] = {
        {4, 1, {L"홍길동님, 적립 완료", L"적립 스탬프", L"1,200 개"}},
        {4, 0, {L"홍길동님, 적립 완료", L"적립 포인트", L"1,200 P"}},
        {9, 0, {L"결제가 감지되었습니다.", L"전화번호를 입력하여주세요."}},
        {0, 0, {}},
        {12, 0, {}},
    };
    for (const Case& c : cases) {
        CMessageDlg panel;
        ASSERT_TRUE(panel.Create(IDD_MESSAGE_DIALOG, &main, nullptr, c.stamp));
        EXPECT_TRUE(panel.GetExStyle() & ui::WS_EX_TOOLWINDOW);
        panel.m_pLargeFont = &font22;
        panel.m_pMediumFont = &font18;
        panel.m_pSmallFont = &font14;
        // The same name and amount go to each mode, so differences in the texts come from the mode
        // and the flag.
        panel.SetMessage(static_cast<PanelMode>(c.mode), L"홍길동", 1200, 0, L"", L"");
        Pump();
        EXPECT_EQ(Texts(panel), c.texts) << "mode " << c.mode;
        RECT r;
        panel.GetWindowRect(&r);
        EXPECT_EQ(r.right - r.left, 290);
    }
    CMessageDlg panel;
    ASSERT_TRUE(panel.Create(IDD_MESSAGE_DIALOG, &main, nullptr, 0));
    // No message has been set on this panel: a click in its middle reports a cancel whatever it
    // shows. The panels above were not clicked, so this is the only result recorded.
    ui::input::Click(Centre(panel));
    Pump();
    ASSERT_EQ(main.links.size(), 1u);
    EXPECT_EQ(main.links[0], (std::pair<WPARAM, LPARAM>{IDD_MESSAGE_DIALOG, RV_CANCEL}));
}

TEST_F(Panels, ThePleaseWaitPanelShowsItsLines) {
    CReconnectDlg wait;
    ASSERT_TRUE(wait.Create(IDD_RECONNECT_DIALOG, nullptr));
    wait.m_pText->SetFont(&font14);
    wait.SetText(CReconnectDlg::kText);
    wait.ShowWindow(ui::SW_SHOW);
    Pump();
    // Both lines are drawn by one call, so they count as a single text with the line break inside.
    ASSERT_EQ(Texts(*wait.m_pText).size(), 1u);
    EXPECT_EQ(Texts(*wait.m_pText)[0], L"테블릿에 재연결을 시도하고 있습니다...\n잠시만 기다려주십시오.");
    EXPECT_GT(wait.m_rect.right, 0);
}

TEST_F(Panels, TheNumberPadForwardsItsKeysToItsOwner) {
    CNumPadDlg pad;
    ASSERT_TRUE(pad.Create(IDD_NUMPAD_DIALOG, 1, &main));
    // The fixture's main window is only 124 by 96 pixels. The pad, its child, is 340 by 162, so
    // the window has to grow before the keys can be clicked.
    main.SetWindowPos(ui::HWND_TOP, 0, 0, 400, 300, 0);
    pad.m_pDigitFont = &font22;
    pad.m_pKeyFont = &font18;
    pad.ApplyFont();
    RECT r;
    pad.GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 340);
    EXPECT_EQ(r.bottom - r.top, 162);
    EXPECT_EQ(pad.Button(8027)->GetText(), L"Clear");
    EXPECT_EQ(pad.Button(8027)->m_pFont, &font18);
    // Digit keys get the digit font, while a key with a word on it, such as 8027, gets the key
    // font.
    EXPECT_EQ(pad.Button(8021)->m_pFont, &font22);
    ui::input::Click(Centre(*pad.Button(8021)));
    ui::input::Click(Centre(*pad.Button(8028)));
    Pump();
    // The main window receives the ids of the pressed keys in the order of the clicks.
    EXPECT_EQ(main.buttons, (std::vector<WPARAM>{8021, 8028}));

    // The second argument decides what key 8027 offers: "000" for 0, "Clear" for 1.
    CNumPadDlg thousand;
    ASSERT_TRUE(thousand.Create(IDD_NUMPAD_DIALOG, 0, &main));
    EXPECT_EQ(thousand.Button(8027)->GetText(), L"000");
}

}  // namespace
