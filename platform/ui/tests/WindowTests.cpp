/*
 * Runs windows, dialogs and standard controls through a headless window system and checks what
 * they receive and where they end up. Tests make synthetic input or post messages, let the waiting
 * messages be delivered on the test's own thread, and then compare recorded messages, focus,
 * foreground and geometry with literal values. Input has no effect until that delivery, so a check
 * placed before it sees the old state. The foreground, focus, held keys, message queue and
 * registered templates are shared beyond a single window, so fixtures reset or drain what could
 * reach the next test. A watchdog in each fixture or test turns a hang into an abort.
 */
#include "platform/text/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowSystem.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/tests/Headless.h"
#include "platform/ui/tests/Watchdog.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace ui {
namespace {

using namespace std::chrono_literals;
using test::Watchdog;

// A message in the application's own range, so it cannot be mistaken for a system message. The
// tests post it to make a window's handler run at a chosen moment.
constexpr UINT kNote = WM_APP + 0x200;

// A window that records the messages it is given, with their parameters.
class Probe : public CWnd {
public:
    struct Seen {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // In order of arrival. Tests read it by index or from the back, so call Forget() before the
    // step being measured.
    std::vector<Seen> seen;
    // The answer for points at or below the band.
    LRESULT hitTest = HTCLIENT;
    int band = 0;  // HTCAPTION above this y

    // Records a message before the base class handles it, so whatever the base sends while
    // handling it comes later in the list: WM_PAINT stands before the WM_ERASEBKGND it causes.
    // Messages not listed here are passed on unrecorded; add a case before testing for a new one.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEMOVE:
        case WM_MOVE:
        case WM_SIZE:
        case WM_TIMER:
        case WM_KEYDOWN:
        case WM_CHAR:
        case WM_PAINT:
        case WM_ERASEBKGND:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case kNote: seen.push_back({message, wParam, lParam}); break;
        default: break;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // The point comes in screen coordinates while the band is measured from the client top, hence
    // the conversion. With the window's top at 100 and a band of 50, screen y 110 becomes 10 and
    // is caption, while y 300 becomes 200 and gets hitTest.
    LRESULT OnNcHitTest(POINT screen) override {
        POINT p = screen;
        ScreenToClient(&p);
        return p.y < band ? HTCAPTION : hitTest;
    }
    // Returns the recorded message numbers in arrival order with repeats kept, limited to those in
    // the list; an empty list lets everything through. Filtering keeps unrelated paints or moves
    // from upsetting an exact comparison.
    std::vector<UINT> Messages(std::initializer_list<UINT> only = {}) const {
        std::vector<UINT> out;
        for (const Seen& s : seen)
            if (only.size() == 0 || std::find(only.begin(), only.end(), s.message) != only.end())
                out.push_back(s.message);
        return out;
    }
    void Forget() { seen.clear(); }
};

// A 400 by 300 popup at (100,100) holding a 100 by 50 child at client (20,30), so the child covers
// (120,130) to (220,180) on the screen. The points and offsets in the tests follow from these
// numbers.
class Windows : public ::testing::Test {
protected:
    // Creation itself causes messages; they are delivered and forgotten here so that each test
    // starts with empty records.
    void SetUp() override {
        top.CreateEx(0, L"TestTop", L"top", WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr, 0);
        child.CreateEx(0, L"TestChild", L"child", WS_CHILD | WS_VISIBLE, RECT{20, 30, 120, 80}, &top, 7);
        Pump();
        top.Forget();
        child.Forget();
    }
    // The pump after the destruction takes out what is still queued, so that it does not run into
    // the next test.
    void TearDown() override {
        top.DestroyWindow();
        Pump();
    }
    // Handling a message can queue another, so several rounds are run. The count is fixed rather
    // than open-ended, so a window that keeps asking for repaints cannot hold the test here.
    static void Pump() {
        for (int i = 0; i < 4; ++i) DeliverWaitingMessages();
    }
    // Declared first and therefore destroyed last, so the limit of 20 seconds also covers the
    // destruction of the two windows.
    Watchdog watchdog{"window test"};
    Probe top;
    Probe child;
};

// Nothing is pumped in this test, so the move and size notices must have arrived inside
// SetWindowPos itself.
TEST_F(Windows, PlacementIsKeptAndNotifiedBeforeTheCallReturns) {
    RECT r;
    child.GetWindowRect(&r);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 130);
    EXPECT_EQ(r.right, 220);
    EXPECT_EQ(r.bottom, 180);

    child.SetWindowPos(HWND_TOP, 5, 6, 50, 60, SWP_NOZORDER);
    // A fatal check, because the next lines index the records and would read past the end if the
    // notices were missing.
    ASSERT_EQ(child.Messages({WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
    EXPECT_EQ(GET_X_LPARAM(child.seen[0].lParam), 5);
    EXPECT_EQ(GET_Y_LPARAM(child.seen[0].lParam), 6);
    EXPECT_EQ(GET_X_LPARAM(child.seen[1].lParam), 50);
    EXPECT_EQ(GET_Y_LPARAM(child.seen[1].lParam), 60);
    child.GetClientRect(&r);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 60);
    // The window's picture has to follow the new size as well, not just its rectangle.
    EXPECT_EQ(child.Picture().Width(), 50);

    child.Forget();
    child.SetWindowPos(HWND_TOP, 5, 6, 50, 60, SWP_NOZORDER);
    EXPECT_TRUE(child.Messages({WM_MOVE, WM_SIZE}).empty()) << "no notice without a change";
    // The child keeps its place relative to the parent: with the parent at 0 and the child at
    // client x 5, its screen left becomes 5.
    top.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    child.GetWindowRect(&r);
    EXPECT_EQ(r.left, 5);
}

TEST_F(Windows, MouseGoesToTheWindowUnderThePointInClientCoordinates) {
    // Screen (125,140) less the child's origin (120,130) gives client (5,10). The second point is
    // outside the child and becomes (300,200) in the parent.
    input::Click(POINT{100 + 25, 100 + 40});
    input::Click(POINT{100 + 300, 100 + 200});
    Pump();
    ASSERT_EQ(child.Messages({WM_LBUTTONDOWN, WM_LBUTTONUP}), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(GET_X_LPARAM(child.seen.back().lParam), 5);
    EXPECT_EQ(GET_Y_LPARAM(child.seen.back().lParam), 10);
    ASSERT_EQ(top.Messages({WM_LBUTTONDOWN, WM_LBUTTONUP}), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(GET_X_LPARAM(top.seen.back().lParam), 300);

    // Hidden and disabled windows take no clicks.
    child.Forget();
    child.EnableWindow(0);
    input::Click(POINT{125, 140});
    Pump();
    EXPECT_TRUE(child.Messages({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
}

TEST_F(Windows, CaptureTakesTheReleaseWhereverThePointerIs) {
    // The press is delivered before the capture is taken, as it would be in a button's handler.
    // The point (450,350) lies outside the child but inside the parent, so without the capture the
    // parent would receive the move and the release.
    input::MouseDown(POINT{125, 140});
    Pump();
    child.SetCapture();
    input::MouseMove(POINT{450, 350});
    input::MouseUp(POINT{450, 350});
    Pump();
    EXPECT_EQ(child.Messages({WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}));
    EXPECT_TRUE(top.Messages({WM_LBUTTONUP, WM_MOUSEMOVE}).empty());
    // The capture outlives the release of the button, so it is given back here.
    CWnd::ReleaseCapture();
}

TEST_F(Windows, DoubleClicksAreMadeOnlyForWindowsThatWantThem) {
    // One pair of clicks: whether the window asks for double clicks, the time between the clicks,
    // the horizontal distance between them, and the messages that must result. Each of the last
    // three rows spoils one condition of the first: too late, too far away, or not wanted.
    struct Case {
        bool wants;
        std::int64_t gap;
        int dx;
        std::vector<UINT> expected;
    };
    const std::vector<Case> cases{
        {true, 100, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {true, 600, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {true, 100, 5, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {false, 100, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    // Explicit times make the result independent of how fast the test runs.
    std::int64_t t = 1'000'000;
    for (const Case& c : cases) {
        child.SetWantsDoubleClicks(c.wants);
        child.Forget();
        input::Click(POINT{125, 140}, t);
        input::Click(POINT{125 + c.dx, 140}, t + c.gap);
        // A step far larger than either gap, so the last click of one case cannot pair with the
        // first click of the next.
        t += 10'000;
        Pump();
        EXPECT_EQ(child.Messages({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}), c.expected)
            << "wants " << c.wants << " gap " << c.gap << " dx " << c.dx;
    }
    // A third quick press starts a new click rather than a second double click.
    child.SetWantsDoubleClicks(true);
    child.Forget();
    // Presses at t, t+10 and t+20: the second pairs with the first and uses it up, so the third
    // has nothing to pair with.
    for (int i = 0; i < 3; ++i) input::Click(POINT{125, 140}, t + 10 * i);
    Pump();
    EXPECT_EQ(child.Messages({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

// The press at y 110 is client y 10, inside the band of 50. The pointer then travels from
// (300,110) to (340,150), which is 40 each way, and the window goes from (100,100) to (140,140)
// with it.
TEST_F(Windows, PressingInTheCaptionBandDragsTheWindow) {
    top.band = 50;
    input::MouseDown(POINT{300, 110});
    input::MouseMove(POINT{330, 130});
    input::MouseMove(POINT{340, 150});
    input::MouseUp(POINT{340, 150});
    Pump();
    RECT r;
    top.GetWindowRect(&r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 140);
    EXPECT_TRUE(top.Messages({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty()) << "a drag is no click";
    EXPECT_FALSE(top.Messages({WM_MOVE}).empty());

    // Below the band nothing moves; a child inside the band still gets its own click.
    input::MouseDown(POINT{300, 300});
    input::MouseMove(POINT{360, 360});
    input::MouseUp(POINT{360, 360});
    // The child now starts at the parent's corner, screen (140,140), so the click at (145,145)
    // falls in the parent's band. The child is asked first and its own band is 0, so it answers as
    // client area and gets the press.
    child.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    child.Forget();
    input::Click(POINT{145, 145});
    Pump();
    top.GetWindowRect(&r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(child.Messages({WM_LBUTTONDOWN}).size(), 1u);
}

TEST_F(Windows, ARegionShapesTheHitArea) {
    // The corners are rounded with a radius of 20. The first click is at child (1,1), about 27
    // from the arc's centre at (20,20), so it is outside the shape. The second is at (50,20), well
    // inside.
    CRgn rgn;
    rgn.CreateRoundRectRgn(0, 0, 101, 51, 40, 40);
    // Detach gives up the handle because the window owns the region from here on; otherwise rgn
    // would free it at the end of the test.
    child.SetWindowRgn(rgn.Detach(), 1);
    input::Click(POINT{121, 131});  // the corner, cut away
    input::Click(POINT{170, 150});  // the middle
    Pump();
    EXPECT_EQ(child.Messages({WM_LBUTTONDOWN}).size(), 1u);
    EXPECT_EQ(top.Messages({WM_LBUTTONDOWN}).size(), 1u) << "the cut corner shows the parent";
}

TEST_F(Windows, TimersFireUntilKilled) {
    top.SetTimer(3, 10);
    int fired = 0;
    // The condition ends the loop as soon as two ticks have been recorded. The 5 seconds are just
    // an upper limit, and reaching them would give a different end than the one expected below.
    const LoopResult r = RunMessageLoop(OnQuit::Leave, 5s, [&] {
        fired = static_cast<int>(top.Messages({WM_TIMER}).size());
        return fired >= 2;
    });
    EXPECT_EQ(r.end, LoopEnd::Ended);
    EXPECT_EQ(top.seen.back().wParam, 3u);
    top.KillTimer(3);
    top.Forget();
    // Four periods of the 10 ms timer, long enough for one that was not killed to show itself.
    RunMessageLoop(OnQuit::Leave, 40ms);
    EXPECT_TRUE(top.Messages({WM_TIMER}).empty());
}

TEST_F(Windows, PaintComesThroughTheLoopWithEraseAndIsComposed) {
    // Fills its whole client area with one colour, so its place in the composed picture can be
    // told from single pixels. 0x0000FF is pure red, as a COLORREF holds red in the low byte.
    struct Red : CWnd {
        void OnPaint() override {
            CPaintDC dc(this);
            RECT r;
            GetClientRect(&r);
            dc.FillSolidRect(r, 0x0000FF);
        }
    } red;
    red.CreateEx(0, L"Red", L"", WS_CHILD | WS_VISIBLE, RECT{200, 100, 210, 110}, &top, 9);
    Pump();
    top.Forget();
    // The argument asks for the background to be erased. With 1 the paint brings an erase along,
    // with 0 further down it comes alone.
    top.Invalidate(1);
    Pump();
    EXPECT_EQ(top.Messages({WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    top.Forget();
    top.Invalidate(0);
    Pump();
    EXPECT_EQ(top.Messages({WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT}));

    // The red child covers x 200 to 209 of its parent. So 205 is red, while 199 and 210, one pixel
    // outside on either side, still show the window colour.
    const Surface& screen = top.ComposedPicture();
    EXPECT_EQ(screen.At(205, 105), ToPixel(0x0000FF)) << "the child's picture at its place";
    EXPECT_EQ(screen.At(199, 105), ToPixel(CWnd::kWindowColour));
    EXPECT_EQ(screen.At(210, 105), ToPixel(CWnd::kWindowColour));

    // Another thread may ask for a repaint; the window's thread paints.
    top.Forget();
    // The thread is given a copy of the handle and does not touch the window object. It is joined
    // before the pump, so the request is certain to have been made by then.
    std::thread worker([h = top.m_hWnd] { EXPECT_TRUE(InvalidateWindow(h)); });
    worker.join();
    Pump();
    EXPECT_EQ(top.Messages({WM_PAINT}).size(), 1u);
    // The child is a local object and goes before the fixture's parent does, so its window is
    // destroyed first.
    red.DestroyWindow();
}

// A modeless dialog that destroys and deletes itself from inside its own handler.
class SelfClosing : public CDialog {
public:
    explicit SelfClosing(bool* deleted) : m_deleted(deleted) {}
    ~SelfClosing() override { *m_deleted = true; }
    // Once the dialog has been destroyed the handler returns straight away instead of going on to
    // the base class, as there is no window left to handle the message.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kNote) {
            CWnd::DestroyAndDelete(this);
            // Still alive here: the object goes only when this handler has returned.
            stillAliveInside = !*m_deleted && !m_hWnd;
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
    // Static, because the test reads it after the object is gone.
    static inline bool stillAliveInside = false;

private:
    // Belongs to the test and must outlive the dialog, since the destructor writes through it.
    bool* m_deleted;
};

// Template 9003: a shown dialog of three edit controls, ids 21, 22 and 23 in tab order.
constexpr UINT kThreeEdits = 9003;
// The edits are 20 high and 30 apart, with tops at 10, 40 and 70. Two fixtures call this, so each
// can run without the other; both register the same content under the same number.
void RegisterThreeEdits() {
    DialogTemplate three;
    three.style = WS_POPUP | WS_VISIBLE;
    three.rect = RECT{600, 100, 800, 200};
    three.title = L"three";
    for (int i = 0; i < 3; ++i)
        three.controls.push_back({ControlKind::Edit, UINT(21 + i), L"", RECT{10, 10 + 30 * i, 190, 30 + 30 * i}, 0});
    RegisterDialogTemplate(kThreeEdits, three);
}

// Gives the control id of the focus window, or -1 when no window has the focus, so a lost focus
// shows up as a failed comparison rather than a null access.
int FocusId() {
    const CWnd* focus = CWnd::GetFocus();
    return focus ? focus->GetDlgCtrlID() : -1;
}

// Registers the templates once for the whole suite: 9001 is an empty dialog, 9002 has an edit, a
// check box and a push button, and the three edits come from the shared helper.
class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterThreeEdits();
        DialogTemplate plain;
        plain.style = WS_POPUP;
        plain.rect = RECT{0, 0, 200, 100};
        plain.title = L"plain";
        RegisterDialogTemplate(9001, plain);
        // A copy of the empty dialog, so it also lacks WS_VISIBLE; a test that needs it on the
        // screen has to call ShowWindow.
        DialogTemplate form = plain;
        form.controls = {
            {ControlKind::Edit, 11, L"", RECT{10, 10, 110, 30}, 0},
            {ControlKind::CheckBox, 12, L"check", RECT{10, 40, 110, 60}, 0},
            {ControlKind::PushButton, 13, L"push", RECT{120, 10, 190, 30}, 0},
        };
        RegisterDialogTemplate(9002, form);
    }
    Watchdog watchdog{"dialog test"};
};

TEST_F(Dialogs, AModelessDialogClosedInsideItsOwnHandlerIsDeletedAfterItReturns) {
    bool deleted = false;
    // Made with new because the dialog deletes itself in its handler. The test must not use the
    // pointer after the messages have been delivered.
    auto* dlg = new SelfClosing(&deleted);
    ASSERT_TRUE(dlg->Create(9001, nullptr));
    // Copied now, as the object can no longer be asked for it later.
    const HWND h = dlg->m_hWnd;
    ASSERT_TRUE(PostMessage(h, kNote));
    ASSERT_TRUE(PostMessage(h, kNote));  // queued behind the close: must be dropped
    DeliverWaitingMessages();
    EXPECT_TRUE(SelfClosing::stillAliveInside);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(h));
}

// A modal box whose OnInitDialog runs a modal box of its own; both end by posted messages.
class Modal : public CDialog {
public:
    Modal(int depth, std::vector<std::string>& log, CWnd* parent) : CDialog(9001, parent), m_depth(depth), m_log(log) {}
    // At depth 1 this does not return until the inner box has ended. The message that ends a box
    // is posted last, so the outer one cannot be told to close while its inner box is still
    // running. The inner box posts its own and ends in its own loop with 102.
    BOOL OnInitDialog() override {
        m_log.push_back("init " + std::to_string(m_depth));
        if (m_depth == 1) {
            Modal inner(2, m_log, this);
            m_log.push_back("inner result " + std::to_string(inner.DoModal()));
        }
        PostMessage(kNote);
        return 1;
    }
    // Looks at the owner before ending the box, because the owner is enabled again by the time
    // DoModal returns. With endWithQuit the inner box does not call EndDialog at all; the quit
    // message alone has to end its loop.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kNote) {
            if (m_depth == 1 && m_pParentWnd) ownerEnabledInside = m_pParentWnd->IsWindowEnabled();
            if (endWithQuit && m_depth == 2)
                PostQuitMessage(4);
            else
                EndDialog(100 + m_depth);
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
    // Logged before the base class acts, which shows in the shared log where each box's
    // destruction falls among the other events.
    BOOL DestroyWindow() override {
        m_log.push_back("destroy " + std::to_string(m_depth));
        return CDialog::DestroyWindow();
    }
    bool endWithQuit = false;
    // Starts at -1, which is neither enabled nor disabled, so the test also fails if the handler
    // never looked.
    static inline BOOL ownerEnabledInside = -1;

private:
    int m_depth;
    // One list for both depths, owned by the test, so that their events appear in a single order.
    std::vector<std::string>& m_log;
};

TEST_F(Dialogs, ModalLoopsNestFromOnInitDialogAndEndWithTheirResults) {
    Probe owner;
    owner.CreateEx(0, L"Owner", L"owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, 0);
    std::vector<std::string> log;
    Modal outer(1, log, &owner);
    // Nothing is pumped before DoModal, so this message can reach the owner through the modal loop
    // alone, even though the owner is disabled at that time.
    owner.PostMessage(kNote);  // delivered inside the modal loop
    const std::intptr_t result = outer.DoModal();
    EXPECT_EQ(result, 101);
    EXPECT_EQ(log, (std::vector<std::string>{"init 1", "init 2", "destroy 2", "inner result 102", "destroy 1"}));
    EXPECT_EQ(owner.Messages({kNote}).size(), 1u) << "posted messages keep flowing inside a modal loop";
    EXPECT_EQ(Modal::ownerEnabledInside, 0) << "the owner is disabled while the box is open";
    EXPECT_TRUE(owner.IsWindowEnabled()) << "the owner is enabled again";
    EXPECT_FALSE(IsWindow(outer.m_hWnd));
}

// The outer box opens the inner one from its message handler, and the inner one posts a quit with
// code 4. The inner DoModal returns -1, the handler logs that and returns, and then the outer loop
// meets the same quit and also returns -1.
TEST_F(Dialogs, AQuitEndsEveryModalLoopAndStaysForTheOuterLoop) {
    std::vector<std::string> log;
    class Outer : public CDialog {
    public:
        explicit Outer(std::vector<std::string>& log) : CDialog(9001, nullptr), m_log(log) {}
        BOOL OnInitDialog() override {
            PostMessage(kNote);
            return 1;
        }
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == kNote) {
                Modal inner(2, m_log, this);
                inner.endWithQuit = true;
                m_log.push_back("inner " + std::to_string(inner.DoModal()));
                return 0;
            }
            return CDialog::WindowProc(message, wParam, lParam);
        }
        std::vector<std::string>& m_log;
    } outer(log);
    EXPECT_EQ(outer.DoModal(), -1);
    // There is no entry for the outer box, as its class does not log its destruction.
    EXPECT_EQ(log, (std::vector<std::string>{"init 2", "destroy 2", "inner -1"}));
    EXPECT_TRUE(MessageQueue::ForCurrentThread()->QuitAtHead());
    // Takes the quit out of the queue. Left there, it would end the first loop of a later test.
    const LoopResult r = RunMessageLoop(OnQuit::Take, 1s);
    EXPECT_EQ(r.end, LoopEnd::Quit);
    EXPECT_EQ(r.exitCode, 4);
}

TEST_F(Dialogs, TheDialogManagerRoutesTabEnterAndEscape) {
    // Counts what reaches it. OnOK and OnCancel leave out the base class, so Enter and Escape do
    // not close the form and it can be driven further.
    struct Form : CDialog {
        Form() : CDialog(9002, nullptr) {}
        void OnOK() override { ++oks; }
        void OnCancel() override { ++cancels; }
        BOOL OnCommand(WPARAM w, LPARAM l) override {
            if (LOWORD(w) == 13) ++pushes;
            return CDialog::OnCommand(w, l);
        }
        int oks = 0, cancels = 0, pushes = 0;
    } form;
    ASSERT_TRUE(form.Create(9002, nullptr));
    form.ShowWindow(SW_SHOW);
    // The casts also check that the template's control kinds became the expected classes.
    auto* edit = dynamic_cast<CEdit*>(form.GetDlgItem(11));
    auto* check = dynamic_cast<CButton*>(form.GetDlgItem(12));
    ASSERT_TRUE(edit && check);
    EXPECT_EQ(CWnd::GetFocus(), edit) << "the first tab stop gets the focus";

    // All the keys are queued first and delivered in one go. Backspace removes the Hangul syllable
    // as one character and leaves "12"; Enter in the edit counts as OK; Tab moves on to the check
    // box; Escape there counts as cancel.
    input::Text(L"12가");
    input::KeyDown(VK_BACK);
    input::KeyDown(VK_RETURN);
    input::KeyDown(VK_TAB);
    input::KeyDown(VK_ESCAPE);
    DeliverWaitingMessages();
    EXPECT_EQ(edit->GetWindowText(), L"12");
    EXPECT_EQ(form.oks, 1);
    EXPECT_EQ(CWnd::GetFocus(), check);
    EXPECT_EQ(form.cancels, 1);

    // From the check box this goes to the push button, so Enter raises pushes to 1 and leaves oks
    // at 1. The last Tab runs from the final stop to the first.
    input::KeyDown(VK_TAB);
    input::KeyDown(VK_RETURN);  // on the focused push button: its click, not IDOK
    input::KeyDown(VK_TAB);
    DeliverWaitingMessages();
    EXPECT_EQ(form.pushes, 1);
    EXPECT_EQ(form.oks, 1);
    EXPECT_EQ(CWnd::GetFocus(), edit) << "Tab wraps round";
    form.DestroyWindow();
}

TEST_F(Dialogs, ShiftTabWalksTheTabStopsBackwards) {
    CDialog form;
    ASSERT_TRUE(form.Create(kThreeEdits, nullptr));
    ASSERT_EQ(FocusId(), 21);
    struct Key {
        UINT vk;
        bool down;
    };
    // The steps build on one another: each starts from the focus and the Shift state the previous
    // one left. Shift goes down in the second step and is held until the fifth, so the focus runs
    // 22, 21, 23, 22 and then forward again to 23 and 21. Reordering or removing a step changes
    // the expected ids after it.
    const struct Step {
        std::vector<Key> keys;
        int focus;
    } steps[] = {
        {{{VK_TAB, true}, {VK_TAB, false}}, 22},
        {{{VK_SHIFT, true}, {VK_TAB, true}, {VK_TAB, false}}, 21},
        {{{VK_TAB, true}}, 23},  // round from the first stop to the last
        {{{VK_TAB, true}}, 22},
        {{{VK_SHIFT, false}, {VK_TAB, true}}, 23},
        {{{VK_TAB, true}}, 21},
    };
    for (const Step& step : steps) {
        for (const Key& key : step.keys) (key.down ? input::KeyDown : input::KeyUp)(key.vk);
        DeliverWaitingMessages();
        EXPECT_EQ(FocusId(), step.focus) << "after " << step.keys.size() << " keys, ending with "
                                         << step.keys.back().vk;
    }

    input::KeyDown(VK_SHIFT);
    // GetKeyState is negative while a key is down. The press is still in the queue here, so it
    // does not count yet.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "a key counts as held once the loop took it";
    DeliverWaitingMessages();
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    // Shift is released while another program has the foreground.
    input::ForeignForeground();
    // No release of Shift ever arrives, so losing the foreground has to clear the held key. The
    // Tab below proves it: it goes forward from 21 to 22, where a stuck Shift would lead back to
    // 23.
    DeliverWaitingMessages();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    ASSERT_TRUE(form.SetForegroundWindow());
    ASSERT_EQ(FocusId(), 21);
    input::KeyDown(VK_TAB);
    DeliverWaitingMessages();
    EXPECT_EQ(FocusId(), 22);
    form.DestroyWindow();
}

TEST_F(Dialogs, FindWindowSeesTitlesAndClassesOfLiveWindows) {
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(9001, nullptr));
    dlg.SetWindowText(L"메르베인");
    // #32770 is the standard window class of dialogs. Class and title must both match, as the next
    // line shows with the right title and a wrong class.
    EXPECT_EQ(FindWindow(L"#32770", L"메르베인"), dlg.m_hWnd);
    EXPECT_EQ(FindWindow(L"Other", L"메르베인"), nullptr);
    dlg.DestroyWindow();
    EXPECT_EQ(FindWindow(L"#32770", L"메르베인"), nullptr);
    EXPECT_FALSE(dlg.Create(4242, nullptr)) << "an unknown template";
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// The foreground: one window of the process at a time, or another program's. Each test
// starts with the foreground in another program's hands.
class Foreground : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterThreeEdits(); }
    // The foreground is handed away before any window exists, so a window left in front by an
    // earlier test has no influence. The windows lie apart: a at x 0 to 100 with inA inside it, b
    // at 200 to 300 and the form from 600, so a click point picks out one of them.
    void SetUp() override {
        input::ForeignForeground();
        DeliverWaitingMessages();
        a.CreateEx(0, L"TestA", L"a", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr, 0);
        inA.CreateEx(0, L"TestChild", L"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 50}, &a, 7);
        b.CreateEx(0, L"TestB", L"b", WS_POPUP | WS_VISIBLE, RECT{200, 0, 300, 100}, nullptr, 0);
        ASSERT_TRUE(form.Create(kThreeEdits, nullptr));
    }
    // The first entry of the top-level list, where an activated window is expected to be.
    static CWnd* Front() { return WindowSystem::Current().TopLevels().front(); }

    Watchdog watchdog{"foreground test"};
    Probe a, inA, b;
    CDialog form;
};

TEST_F(Foreground, SetForegroundWindowActivatesTheTopLevelWindowUntilItGoes) {
    // Also shows that creating visible windows has not brought any of them to the front.
    ASSERT_EQ(GetForegroundWindow(), kForeignWindow);
    EXPECT_TRUE(SetForegroundWindow(inA.m_hWnd));
    EXPECT_EQ(GetForegroundWindow(), a.m_hWnd) << "a child's top-level window is activated";
    EXPECT_EQ(CWnd::GetFocus(), &a);
    EXPECT_EQ(Front(), &a);
    // launch::async forces a second thread; without it the call could run on this thread inside
    // get() and prove nothing.
    EXPECT_EQ(std::async(std::launch::async, [] { return GetForegroundWindow(); }).get(), a.m_hWnd)
        << "the foreground is the process's, not the thread's";

    // Hiding the front window hands the foreground to the other program and not to b, although b
    // is visible.
    a.ShowWindow(SW_HIDE);
    EXPECT_EQ(GetForegroundWindow(), kForeignWindow);
    EXPECT_TRUE(b.SetForegroundWindow());
    EXPECT_EQ(GetForegroundWindow(), b.m_hWnd);
    EXPECT_EQ(CWnd::GetFocus(), &b);
    a.ShowWindow(SW_SHOW);
    EXPECT_EQ(GetForegroundWindow(), b.m_hWnd) << "showing a window does not activate it";
    b.DestroyWindow();
    EXPECT_EQ(GetForegroundWindow(), kForeignWindow);

    EXPECT_FALSE(SetForegroundWindow(b.m_hWnd));
    EXPECT_FALSE(SetForegroundWindow(kForeignWindow));
    EXPECT_FALSE(SetForegroundWindow(nullptr));
    EXPECT_EQ(GetForegroundWindow(), kForeignWindow);
}

// A window that refuses activation still gets its click. The second point lies in inA, the child
// of a, and it is a that comes to the front and receives the focus.
TEST_F(Foreground, AClickActivatesUnlessTheWindowRefuses) {
    b.ModifyStyleEx(0, WS_EX_NOACTIVATE);
    input::Click(POINT{250, 50});
    DeliverWaitingMessages();
    EXPECT_EQ(b.Messages({WM_LBUTTONDOWN}).size(), 1u);
    EXPECT_EQ(GetForegroundWindow(), kForeignWindow);
    input::Click(POINT{20, 20});
    DeliverWaitingMessages();
    EXPECT_EQ(GetForegroundWindow(), a.m_hWnd);
    EXPECT_EQ(CWnd::GetFocus(), &a);
}

TEST_F(Foreground, AnotherProgramTakesTheFocusAndItComesBackWhereItWas) {
    ASSERT_TRUE(form.SetForegroundWindow());
    CWnd* middle = form.GetDlgItem(22);
    middle->SetFocus();
    inA.SetFocus();  // the focus may move to another top-level window without activating it
    middle->SetFocus();

    input::ForeignForeground();
    // Delivered while no window here has the focus, so the edit must stay empty.
    input::Text(L"7");  // typed into the other program
    DeliverWaitingMessages();
    EXPECT_EQ(GetForegroundWindow(), kForeignWindow);
    EXPECT_EQ(CWnd::GetFocus(), nullptr);
    EXPECT_EQ(middle->GetWindowText(), L"");

    // The form remembers its own last focus control, 22. It is given back first after another
    // program and then after window a had the foreground, and the text typed next arrives in that
    // control.
    EXPECT_TRUE(form.SetForegroundWindow());
    EXPECT_EQ(FocusId(), 22) << "the focus returns to the control that had it";
    EXPECT_TRUE(a.SetForegroundWindow());
    EXPECT_EQ(CWnd::GetFocus(), &a);
    EXPECT_TRUE(form.SetForegroundWindow());
    EXPECT_EQ(FocusId(), 22) << "and so after another window of ours had the foreground";
    input::Text(L"7");
    DeliverWaitingMessages();
    EXPECT_EQ(middle->GetWindowText(), L"7");

    // A destroyed control is not brought back.
    input::ForeignForeground();
    DeliverWaitingMessages();
    // With the remembered control gone, the focus falls to the form itself and not to one of its
    // other edits.
    middle->DestroyWindow();
    EXPECT_TRUE(form.SetForegroundWindow());
    EXPECT_EQ(CWnd::GetFocus(), &form);
}

TEST_F(Foreground, TheForegroundThatAnotherProgramTookTellsTheFocusWindow) {
    ASSERT_TRUE(b.SetForegroundWindow());
    // Drops the messages from the activation, so the single WM_KILLFOCUS below can come from the
    // loss alone.
    b.Forget();
    input::ForeignForeground();
    DeliverWaitingMessages();
    const std::vector<UINT> expected{WM_KILLFOCUS};
    ASSERT_EQ(b.Messages({WM_KILLFOCUS, WM_SETFOCUS}), expected);
    const auto kill =
        std::find_if(b.seen.begin(), b.seen.end(), [](const Probe::Seen& m) { return m.message == WM_KILLFOCUS; });
    // WM_KILLFOCUS carries the handle of the window that gets the focus, and 0 when there is none.
    EXPECT_EQ(kill->wParam, 0u) << "the focus went to no window of ours";
    b.Forget();
    ASSERT_TRUE(b.SetForegroundWindow());
    EXPECT_EQ(b.Messages({WM_KILLFOCUS, WM_SETFOCUS}), std::vector<UINT>{WM_SETFOCUS});
}

TEST_F(Foreground, AWindowOfAnotherThreadIsActivatedByItsOwnThread) {
    const HWND target = b.m_hWnd;
    // The call reports success although the activation is still to come. Waiting in get() makes
    // sure the request has been handed over before the checks, so the next line cannot pass merely
    // because the thread was slow.
    EXPECT_TRUE(std::async(std::launch::async, [target] { return SetForegroundWindow(target); }).get());
    EXPECT_EQ(GetForegroundWindow(), kForeignWindow) << "not before b's thread takes its messages";
    DeliverWaitingMessages();
    EXPECT_EQ(GetForegroundWindow(), b.m_hWnd);
    EXPECT_EQ(CWnd::GetFocus(), &b);
}

// One dialog with a check box, a group box, a drop-down list and an edit for numbers. It is placed
// at the screen's origin, so the click points can be read off the control rectangles.
class StandardControls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DialogTemplate t;
        t.rect = RECT{0, 0, 300, 200};
        t.controls = {
            {ControlKind::CheckBox, 21, L"자동 적립", RECT{10, 10, 150, 30}, 0},
            {ControlKind::GroupBox, 22, L"설정", RECT{5, 40, 295, 190}, 0},
            {ControlKind::DropDownList, 23, L"", RECT{10, 60, 200, 160}, 0},
            {ControlKind::Edit, 24, L"", RECT{10, 100, 100, 125}, ES_NUMBER},
        };
        RegisterDialogTemplate(9600, t);
    }
    struct Admin : CDialog {
        // Each notification in order of arrival, split from wParam: the control's id in the low
        // word and its code in the high word.
        std::vector<std::pair<unsigned, unsigned>> commands;  // id, code
        BOOL OnCommand(WPARAM w, LPARAM l) override {
            commands.emplace_back(LOWORD(w), HIWORD(w));
            return CDialog::OnCommand(w, l);
        }
    };
    Watchdog watchdog{"standard controls"};
};

TEST_F(StandardControls, CheckBoxComboAndNumberEditBehaveAsStandard) {
    Admin dlg;
    ASSERT_TRUE(dlg.Create(9600, nullptr));
    dlg.ShowWindow(SW_SHOW);
    auto* check = dynamic_cast<CButton*>(dlg.GetDlgItem(21));
    auto* combo = dynamic_cast<CComboBox*>(dlg.GetDlgItem(23));
    auto* edit = dynamic_cast<CEdit*>(dlg.GetDlgItem(24));
    ASSERT_TRUE(check && combo && edit);

    input::Click(POINT{20, 20});
    // Inside the group box but on no other control. A click taken here would add a second command
    // and fail the count below.
    input::Click(POINT{200, 45});  // the group box takes no click
    DeliverWaitingMessages();
    EXPECT_EQ(check->GetCheck(), BST_CHECKED);
    ASSERT_EQ(dlg.commands.size(), 1u);
    EXPECT_EQ(dlg.commands[0], (std::pair<unsigned, unsigned>{21, BN_CLICKED}));

    // The indexes are qapos 0, espos 1, okpos 2, OKPOS-2 3 and pops 4.
    for (const wchar_t* pos : {L"qapos", L"espos", L"okpos", L"OKPOS-2", L"pops"}) combo->AddString(pos);
    struct Find {
        int start;
        const wchar_t* text;
        int expected;
    };
    // The search looks for a prefix, ignores case, begins after the start index and wraps. From 2,
    // "OK" finds index 3; from 3, "ok" comes round to 2. The empty text fits any entry, so from -1
    // it finds 0.
    for (const Find f :
         {Find{-1, L"ok", 2}, Find{2, L"OK", 3}, Find{3, L"ok", 2}, Find{-1, L"arumnet", CB_ERR}, Find{-1, L"", 0}}) {
        EXPECT_EQ(combo->FindString(f.start, f.text), f.expected) << f.start << " " << text::WideToUtf8(f.text);
    }
    EXPECT_EQ(combo->SetCurSel(7), CB_ERR);
    // Opening the list and choosing its fifth row selects "pops" and tells the dialog.
    dlg.commands.clear();
    input::Click(POINT{100, 72});
    DeliverWaitingMessages();
    ASSERT_TRUE(combo->IsDroppedDown());
    // The sum takes the list to begin at y 84 with rows 20 high: row index 4 starts at 164, and 10
    // more is its middle, 174. It has to change together with the control's layout.
    input::Click(POINT{100, 84 + 4 * 20 + 10});
    for (int i = 0; i < 3; ++i) DeliverWaitingMessages();
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetCurSel(), 4);
    CString chosen;
    combo->GetLBText(4, chosen);
    EXPECT_EQ(chosen, L"pops");
    ASSERT_FALSE(dlg.commands.empty());
    EXPECT_EQ(dlg.commands.back(), (std::pair<unsigned, unsigned>{23, CBN_SELCHANGE}));

    edit->SetFocus();
    // The letter and the minus sign are dropped one by one while the digits around them are kept.
    input::Text(L"5a0-1");
    DeliverWaitingMessages();
    EXPECT_EQ(edit->GetWindowText(), L"501") << "a number edit takes digits only";
    dlg.DestroyWindow();
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// The owner deletes a dialog while the dialog's own handler waits in a nested pump (a server
// call that delivers messages): the dialog stays usable until its handler returns.
TEST(Lifetime, AnOwnerDeletingADialogInsideItsWaitingHandlerDefersTheDelete) {
    // The dialog's handler runs a nested delivery, in which the owner's handler asks for the
    // dialog's deletion. Control then returns through the dialog's handler, which still writes a
    // member, and the object may go after that.
    Watchdog watchdog("deferred delete");
    DialogTemplate t;
    t.rect = RECT{0, 0, 100, 100};
    RegisterDialogTemplate(9700, t);
    // Static, so that the local classes can reach it and it can still be read when the dialog is
    // gone.
    static bool deleted = false;
    struct Waiting : CDialog {
        ~Waiting() override { deleted = true; }
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == kNote) {
                DeliverWaitingMessages();  // the owner's countdown runs in here
                marker = 42;               // members are still ours (ASan would see a freed object)
                return 0;
            }
            return CDialog::WindowProc(m, w, l);
        }
        int marker = 0;
    };
    struct Owner : CWnd {
        CWnd* dialog = nullptr;
        bool& aliveAfterWait;
        explicit Owner(bool& flag) : aliveAfterWait(flag) {}
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == kNote && dialog) {
                auto* d = static_cast<Waiting*>(dialog);
                // Cleared before the deletion, so another message to the owner cannot delete the
                // dialog a second time.
                dialog = nullptr;
                CWnd::DestroyAndDelete(d);
                // Read right after the request. It becomes true only if the destructor has not run
                // yet.
                aliveAfterWait = !deleted;  // still alive: its handler is on the stack
                return 0;
            }
            return CWnd::WindowProc(m, w, l);
        }
    };
    // Starts as false, so the check also fails if the owner's handler never ran.
    bool aliveRightAfterDelete = false;
    Owner owner(aliveRightAfterDelete);
    ASSERT_TRUE(owner.CreateEx(0, L"Owner", L"", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    auto* dlg = new Waiting;
    ASSERT_TRUE(dlg->Create(9700, &owner));
    owner.dialog = dlg;
    const HWND h = dlg->m_hWnd;
    // The order matters: the dialog's message has to come first so that its handler is already
    // waiting when the owner's is delivered. The other way round, the deletion would find no
    // handler on the stack and nothing would be tested.
    PostMessage(h, kNote);             // the dialog's handler starts waiting
    PostMessage(owner.m_hWnd, kNote);  // the countdown expires meanwhile
    DeliverWaitingMessages();
    EXPECT_TRUE(aliveRightAfterDelete);
    EXPECT_TRUE(deleted) << "deleted once the waiting handler returned";
    EXPECT_FALSE(IsWindow(h));
    owner.DestroyWindow();
}

}  // namespace
}  // namespace ui
