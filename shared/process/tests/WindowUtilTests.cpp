/*
 * Exercises two window routines on the headless back-end: one centres a dialog and shows it, the
 * other takes the foreground for a window. The fixture hands the foreground to a foreign window
 * before each test, so a test that needs another starting point sets it up itself. Results are
 * read back from the window system as the foreground handle, the focus window, the first top-level
 * window and the dialog's rectangle and styles, because the foreground routine's result is visible
 * only there.
 */
#include "shared/process/WindowUtil.h"

#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowSystem.h"
#include "platform/ui/tests/Headless.h"
#include "platform/ui/tests/Watchdog.h"

#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

using ui::CWnd;
using ui::RECT;

// A shown top-level window of the test thread that counts its focus changes.
class Window : public CWnd {
public:
    // WS_VISIBLE shows the window without moving the foreground, which the tests rely on when they
    // assert that it is still foreign afterwards. EXPECT is used because gtest's ASSERT macros
    // cannot return from a constructor.
    explicit Window(RECT rect) {
        EXPECT_TRUE(CreateEx(0, L"Test", L"test", ui::WS_POPUP | ui::WS_VISIBLE, rect, nullptr, 0));
    }
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
        if (message == ui::WM_SETFOCUS || message == ui::WM_KILLFOCUS) {
            // Gain and loss both count, so focus passing from one Window to another adds one to
            // each.
            ++focusChanges;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int focusChanges = 0;
};

class WindowUtil : public testing::Test {
protected:
    // The headless back-end: no display, a primary screen of 1920 x 1080. Each test starts
    // with the foreground in another program's hands.
    void SetUp() override {
        // The last argument overwrites a value inherited from the environment.
        setenv("MERVANE_UI", "headless", 1);
        ui::input::ForeignForeground();
        // Empties the queue before the test body creates its windows, so that what they count
        // comes from the body's own steps.
        ui::DeliverWaitingMessages();
    }

    // The window at the top of the z-order. At least one top-level window must exist, since
    // front() of an empty list is undefined.
    static CWnd* Front() { return ui::WindowSystem::Current().TopLevels().front(); }

    // gtest builds a new fixture object for each test, so the watchdog lives from before SetUp
    // until after the body's windows are gone.
    ui::test::Watchdog m_watchdog{"window routines"};
};

TEST_F(WindowUtil, SetCenterPosCentresOnThePrimaryScreenAndShows) {
    // The expected positions below are worked out from this screen size, so another size stops the
    // test here.
    ASSERT_EQ(ui::GetScreenSize().cx, 1920);
    ASSERT_EQ(ui::GetScreenSize().cy, 1080);
    struct Case {
        RECT rect;
        int x;
        int y;
    };
    // Each position is half the screen minus half the rectangle, the latter rounded down: 960 -
    // (300 >> 1) = 810 and 540 - (201 >> 1) = 440. For -3 it is 960 + 2 = 962 and 540 + 2 = 542.
    const Case cases[] = {
        {{0, 0, 300, 201}, 810, 440},   {{100, 50, 400, 251}, 810, 440},  // only the size counts
        {{0, 0, 1921, 1081}, 0, 0},                                       // halves of odd sizes round down
        {{0, 0, 2000, 1200}, -40, -60},                                   // larger than the screen
        {{0, 0, -3, -3}, 962, 542},                                       // an arithmetic shift: -3 >> 1 is -2
    };
    for (const Case& c : cases) {
        CWnd dialog;
        ASSERT_TRUE(dialog.CreateEx(0, L"#32770", L"dialog", ui::WS_POPUP, RECT{5, 5, 305, 206}, nullptr, 0));
        EXPECT_EQ(SetCenterPos(&c.rect, &dialog, ui::HWND_TOP), 1);
        RECT placed{};
        dialog.GetWindowRect(&placed);
        EXPECT_EQ(placed.left, c.x) << c.rect.right;
        EXPECT_EQ(placed.top, c.y) << c.rect.right;
        EXPECT_EQ(placed.right - placed.left, 300) << "the dialog keeps its own size";
        EXPECT_EQ(placed.bottom - placed.top, 201);
        EXPECT_TRUE(dialog.IsWindowVisible());
        EXPECT_EQ(dialog.GetExStyle() & ui::WS_EX_TOPMOST, 0u);
    }
}

TEST_F(WindowUtil, SetCenterPosPutsTheDialogAtItsZOrderPlace) {
    const RECT rect{0, 0, 300, 201};
    Window topmost(RECT{0, 0, 10, 10});
    // The two flags make the zeros for position and size count for nothing; only the z-order
    // changes. With a topmost window already there, the panel has to go above it to come first.
    topmost.SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
    CWnd panel;
    ASSERT_TRUE(panel.CreateEx(0, L"#32770", L"panel", ui::WS_POPUP, rect, nullptr, 0));
    EXPECT_EQ(SetCenterPos(&rect, &panel, ui::HWND_TOPMOST), 1);
    EXPECT_NE(panel.GetExStyle() & ui::WS_EX_TOPMOST, 0u);
    EXPECT_EQ(Front(), &panel);
}

TEST_F(WindowUtil, SetCenterPosWithoutARectangleOrADialogDoesNothing) {
    const RECT rect{0, 0, 300, 201};
    CWnd dialog;
    ASSERT_TRUE(dialog.CreateEx(0, L"#32770", L"dialog", ui::WS_POPUP, RECT{5, 5, 305, 206}, nullptr, 0));
    // A refused call must have no partial effect, hence the checks that the dialog is still at 5
    // and still hidden.
    EXPECT_EQ(SetCenterPos(nullptr, &dialog, ui::HWND_TOP), 0);
    EXPECT_EQ(SetCenterPos(&rect, nullptr, ui::HWND_TOP), 0);
    RECT placed{};
    dialog.GetWindowRect(&placed);
    EXPECT_EQ(placed.left, 5);
    EXPECT_FALSE(dialog.IsWindowVisible());
    // A CWnd object for which no window was created is refused like a null pointer.
    CWnd noWindow;
    EXPECT_EQ(SetCenterPos(&rect, &noWindow, ui::HWND_TOP), 0);
}

TEST_F(WindowUtil, ForcedForegroundTakesItFromOtherPrograms) {
    Window back(RECT{0, 0, 100, 100});
    Window front(RECT{0, 0, 100, 100});
    // The window created last lies on top, so raising `back` shows as a change in Front().
    ASSERT_EQ(Front(), &front);
    ASSERT_EQ(ui::GetForegroundWindow(), ui::kForeignWindow);

    SetForegroundWindowForce(back.m_hWnd);
    EXPECT_EQ(ui::GetForegroundWindow(), back.m_hWnd);
    EXPECT_EQ(CWnd::GetFocus(), &back);
    EXPECT_EQ(Front(), &back);
    // One message for gaining the focus; `front` never had it and so gets none for losing it.
    EXPECT_EQ(back.focusChanges, 1);
    EXPECT_EQ(front.focusChanges, 0);
}

TEST_F(WindowUtil, ForcedForegroundTakesItBackAfterAnotherProgramTookIt) {
    Window back(RECT{0, 0, 100, 100});
    Window front(RECT{0, 0, 100, 100});
    // The thread holds the foreground through `back` first, while the forced call later names
    // `front`, a window that has not had it.
    ASSERT_TRUE(back.SetForegroundWindow());
    ui::input::ForeignForeground();  // the user turns to the POS program
    ui::DeliverWaitingMessages();
    ASSERT_EQ(ui::GetForegroundWindow(), ui::kForeignWindow);
    ASSERT_EQ(CWnd::GetFocus(), nullptr);

    SetForegroundWindowForce(front.m_hWnd);
    EXPECT_EQ(ui::GetForegroundWindow(), front.m_hWnd);
    EXPECT_EQ(CWnd::GetFocus(), &front);
    EXPECT_EQ(Front(), &front);
}

TEST_F(WindowUtil, ForcedForegroundLeavesItWithinTheThread) {
    Window back(RECT{0, 0, 100, 100});
    Window front(RECT{0, 0, 100, 100});
    ASSERT_TRUE(front.SetForegroundWindow());
    // Taking the foreground has just sent `front` a focus message; clearing the count makes the
    // zeros below speak for the forced calls alone.
    front.focusChanges = 0;

    SetForegroundWindowForce(back.m_hWnd);  // another window of this thread has it
    EXPECT_EQ(ui::GetForegroundWindow(), front.m_hWnd);
    EXPECT_EQ(CWnd::GetFocus(), &front);
    EXPECT_EQ(Front(), &front);
    SetForegroundWindowForce(front.m_hWnd);  // already the foreground window
    EXPECT_EQ(front.focusChanges, 0);
    EXPECT_EQ(back.focusChanges, 0);
}

TEST_F(WindowUtil, ForcedForegroundTakesItFromAnotherThread) {
    Window mine(RECT{0, 0, 100, 100});
    // `shown` hands over the other thread's window handle, and `done` keeps that window alive
    // until the checks are made. Use only EXPECT until the join: an ASSERT returning early would
    // destroy a joinable std::thread, which terminates the process.
    std::promise<ui::HWND> shown;
    std::promise<void> done;
    std::thread other([&] {
        // Another UI thread of the process holds the foreground until told to end.
        CWnd theirs;
        theirs.CreateEx(0, L"Test", L"theirs", ui::WS_POPUP | ui::WS_VISIBLE, RECT{0, 0, 10, 10}, nullptr, 0);
        theirs.SetForegroundWindow();
        shown.set_value(theirs.m_hWnd);
        done.get_future().wait();
    });
    const ui::HWND theirs = shown.get_future().get();
    EXPECT_EQ(ui::GetForegroundWindow(), theirs);

    SetForegroundWindowForce(mine.m_hWnd);
    EXPECT_EQ(ui::GetForegroundWindow(), mine.m_hWnd);
    EXPECT_EQ(CWnd::GetFocus(), &mine);
    // Must come before the join, or the other thread waits forever. After the join its window is
    // gone, which the last check needs.
    done.set_value();
    other.join();
    EXPECT_EQ(ui::GetForegroundWindow(), mine.m_hWnd) << "their window's end leaves ours in front";
}

TEST_F(WindowUtil, ForcedForegroundOfAChildRaisesItsTopLevelWindow) {
    Window back(RECT{0, 0, 100, 100});
    CWnd child;
    ASSERT_TRUE(child.CreateEx(0, L"Static", L"", ui::WS_CHILD | ui::WS_VISIBLE, RECT{0, 0, 10, 10}, &back, 7));
    Window front(RECT{0, 0, 100, 100});

    SetForegroundWindowForce(child.m_hWnd);
    EXPECT_EQ(ui::GetForegroundWindow(), back.m_hWnd);
    EXPECT_EQ(CWnd::GetFocus(), &back);
    EXPECT_EQ(Front(), &back);
}

TEST_F(WindowUtil, ForcedForegroundPassesOverHandlesOfNoWindow) {
    Window front(RECT{0, 0, 100, 100});
    ui::HWND gone = nullptr;
    {
        // The inner scope destroys the window, leaving `gone` as a stale handle.
        Window destroyed(RECT{0, 0, 100, 100});
        gone = destroyed.m_hWnd;
    }
    // The cast gives the list one element type; a bare nullptr beside HWND values would not
    // compile.
    for (ui::HWND hwnd : {gone, static_cast<ui::HWND>(nullptr), ui::kForeignWindow}) {
        SetForegroundWindowForce(hwnd);
        EXPECT_EQ(ui::GetForegroundWindow(), ui::kForeignWindow);
        EXPECT_EQ(CWnd::GetFocus(), nullptr);
        EXPECT_EQ(Front(), &front);
    }
}

}  // namespace
