// The window layer against a real X server: an Xvfb of the test's own, started per process.

#include "platform/ui/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/tests/Watchdog.h"
#include "platform/ui/tests/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui {
namespace {

using namespace std::chrono_literals;
using test::Watchdog;

// One Xvfb serves the whole suite, while each test opens a second connection, m_peek, and looks at
// the server from there as another client would. What the window layer does shows up in m_peek
// only once the server has handled it, so the tests mostly poll with RunUntil instead of checking
// once.
class X11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_xvfb = std::make_unique<test::Xvfb>("1280x1024x24");
        s_display = s_xvfb->DisplayName();
        // The name is empty when the server did not start; the environment then stays as it was
        // and SetUp fails or skips each test.
        if (s_display.empty()) return;
        ::setenv("DISPLAY", s_display.c_str(), 1);
        ::setenv("MERVANE_UI", "x11", 1);
    }
    static void TearDownTestSuite() { s_xvfb.reset(); }
    void SetUp() override {
        if (s_display.empty()) {
            if (test::XvfbRequired()) FAIL() << "Xvfb cannot start, and CI=true needs the X11 tests";
            GTEST_SKIP() << "Xvfb cannot start here";
        }
        // With another backend the windows would not be on this server, and whatever m_peek looks
        // for would be missing.
        ASSERT_STREQ(CurrentBackend().Name(), "x11");
        m_peek = XOpenDisplay(s_display.c_str());
        ASSERT_NE(m_peek, nullptr);
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped or failed SetUp too, when m_peek may still be
        // null.
        if (m_peek) XCloseDisplay(m_peek);
    }
    // Runs the loop until done() or the time is up; true when done.
    static bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        // The condition is asked before the clock, so one that already holds returns true without
        // running the loop at all.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // The windows under test get their messages from this loop, so a plain sleep would
            // keep them from painting. The short turns let done() be asked again in between.
            RunMessageLoop(OnQuit::Leave, 20ms);
        }
        return true;
    }
    // The X window of ours that carries the class, found from the root.
    Window FindByClass(const std::string& cls) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        // Only direct children of the root are listed. That is enough for top-level windows here,
        // as no window manager runs on this server to put them inside frames.
        XQueryTree(m_peek, DefaultRootWindow(m_peek), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(m_peek, children[i], &hint)) {
                if (hint.res_class && cls == hint.res_class) found = children[i];
                // Xlib allocates both strings for the caller, so they are freed for a match as
                // well; found keeps only the window's id.
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        if (children) XFree(children);
        return found;
    }
    unsigned long PixelOnScreen(int x, int y) {
        XImage* image = XGetImage(m_peek, DefaultRootWindow(m_peek), x, y, 1, 1, AllPlanes, ZPixmap);
        // No colour can equal this value, because a pixel that was read is cut to 24 bits below.
        if (!image) return 0xFFFFFFFF;
        const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    static inline std::unique_ptr<test::Xvfb> s_xvfb;
    static inline std::string s_display;
    Display* m_peek = nullptr;
    // GoogleTest builds a new fixture for each test, so the 30 seconds start afresh each time.
    Watchdog watchdog{"x11 test", 30s};
};

// A window that tests can recognise by its pixels: it fills its client area with one colour.
// Presses and releases are counted apart, so a lost or doubled one shows.
class Painted : public CWnd {
public:
    COLORREF colour = 0x0000FF;
    int downs = 0, ups = 0;
    void OnPaint() override {
        CPaintDC dc(this);
        RECT r;
        GetClientRect(&r);
        dc.FillSolidRect(r, colour);
    }
    void OnLButtonDown(UINT, POINT) override { ++downs; }
    void OnLButtonUp(UINT, POINT) override { ++ups; }
};

TEST_F(X11, WindowsAppearWherePlacedWithTheirPicturesAndShape) {
    // The child covers 110 to 139 across and 130 to 159 down on the screen, so the probe at (120,
    // 140) hits it, while (200, 220) hits only the parent. The parent's grey has three equal bytes
    // and reads the same in either colour order.
    Painted top, child;
    top.colour = 0xF0F0F0;
    ASSERT_TRUE(top.CreateEx(0, L"SmokeTop", L"메르베인", WS_POPUP | WS_VISIBLE, RECT{100, 120, 300, 260}, nullptr, 0));
    ASSERT_TRUE(child.CreateEx(0, L"SmokeChild", L"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 40, 40}, &top, 5));
    // Red in COLORREF is 0x0000FF; the screen reads 0xFF0000.
    EXPECT_TRUE(RunUntil([&] { return PixelOnScreen(100 + 20, 120 + 20) == 0xFF0000; })) << "the child's red";
    EXPECT_EQ(PixelOnScreen(100 + 100, 120 + 100), 0xF0F0F0u);

    const Window native = FindByClass("SmokeTop");
    ASSERT_NE(native, 0u);
    CRgn rgn;
    rgn.CreateRoundRectRgn(0, 0, 201, 141, 40, 40);
    // As in Win32, the window takes over the region, so Detach keeps rgn from deleting it as well.
    top.SetWindowRgn(rgn.Detach(), 1);
    // The shape reaches the server through the program's own connection: look until it is there.
    int count = 0;
    EXPECT_TRUE(RunUntil([&] {
        XSync(m_peek, False);
        int ordering = 0;
        XRectangle* rects = XShapeGetRectangles(m_peek, native, ShapeBounding, &count, &ordering);
        if (rects) XFree(rects);
        // A window without a shape has a single bounding rectangle; curved corners need many
        // narrow ones.
        return count > 2;
    })) << "a rounded shape is more than one rectangle, got "
        << count;

    EXPECT_EQ(FindWindow(L"SmokeTop", L"메르베인"), top.m_hWnd);
    top.DestroyWindow();
}

TEST_F(X11, ADisplayClickReachesTheWindowUnderIt) {
    Painted top;
    ASSERT_TRUE(top.CreateEx(0, L"ClickTop", L"click", WS_POPUP | WS_VISIBLE, RECT{300, 300, 400, 400}, nullptr, 0));
    // Waiting for the paint makes sure the window is on the screen before events are sent to it.
    ASSERT_TRUE(RunUntil([&] { return PixelOnScreen(350, 350) == 0xFF0000; }));
    const Window native = FindByClass("ClickTop");
    ASSERT_NE(native, 0u);
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = m_peek;
        e.xbutton.window = native;
        e.xbutton.x = 50;
        e.xbutton.y = 50;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        // Without propagation the server hands the event only to clients that selected this mask
        // on the window, so the test also shows that the window layer asked for button events. The
        // coordinates are relative to the window.
        XSendEvent(m_peek, native, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    // Nothing below makes a round trip on m_peek, so without the flush the events could stay in
    // Xlib's buffer.
    XFlush(m_peek);
    // The release was sent last; once it is counted, the press has had its turn and can be checked
    // without waiting.
    EXPECT_TRUE(RunUntil([&] { return top.ups == 1; }));
    EXPECT_EQ(top.downs, 1);
    top.DestroyWindow();
}

TEST_F(X11, TheForegroundFollowsTheDisplaysInputFocus) {
    Painted ours;
    ASSERT_TRUE(ours.CreateEx(0, L"FocusTop", L"focus", WS_POPUP | WS_VISIBLE, RECT{500, 100, 600, 200}, nullptr, 0));
    const Window native = FindByClass("FocusTop");
    ASSERT_NE(native, 0u);
    // X refuses the input focus to a window that is not viewable, so the test waits for the map to
    // take effect.
    ASSERT_TRUE(RunUntil([&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_peek, native, &attributes) && attributes.map_state == IsViewable;
    }));
    // Asks the server itself, independently of what the window layer believes about the focus.
    auto inputFocus = [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_peek, &focus, &revert);
        return focus;
    };

    ASSERT_TRUE(ours.SetForegroundWindow());
    EXPECT_TRUE(RunUntil([&] { return inputFocus() == native; })) << "the display gives our window the input focus";
    EXPECT_EQ(GetForegroundWindow(), ours.m_hWnd);
    EXPECT_EQ(CWnd::GetFocus(), &ours);

    // Another program's window takes the input focus, and gives it back.
    const Window other = XCreateSimpleWindow(m_peek, DefaultRootWindow(m_peek), 700, 100, 50, 50, 0, 0, 0);
    XMapWindow(m_peek, other);
    XSync(m_peek, False);
    XSetInputFocus(m_peek, other, RevertToPointerRoot, CurrentTime);
    XSync(m_peek, False);
    EXPECT_TRUE(RunUntil([&] { return GetForegroundWindow() == kForeignWindow; }));
    EXPECT_EQ(CWnd::GetFocus(), nullptr);

    XSetInputFocus(m_peek, native, RevertToPointerRoot, CurrentTime);
    XSync(m_peek, False);
    EXPECT_TRUE(RunUntil([&] { return GetForegroundWindow() == ours.m_hWnd; }));
    EXPECT_EQ(CWnd::GetFocus(), &ours);

    // The focus has already gone back to our window, so destroying this one does not move it.
    XDestroyWindow(m_peek, other);
    XSync(m_peek, False);
    ours.DestroyWindow();
}

TEST_F(X11, ShiftTabFromTheDisplayWalksTheTabStopsBackwards) {
    DialogTemplate keys;
    keys.style = WS_POPUP | WS_VISIBLE;
    keys.rect = RECT{100, 500, 300, 600};
    // Ids 21 to 23, each 20 high and 30 below the last: i = 1 gives id 22 from y = 40 to 60.
    for (int i = 0; i < 3; ++i)
        keys.controls.push_back({ControlKind::Edit, UINT(21 + i), L"", RECT{10, 10 + 30 * i, 190, 30 + 30 * i}, 0});
    RegisterDialogTemplate(9100, keys);
    CDialog form;
    ASSERT_TRUE(form.Create(9100, nullptr));
    const Window native = FindByClass("#32770");
    ASSERT_NE(native, 0u);
    auto send = [&](int type, KeySym sym, unsigned state) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = m_peek;
        e.xkey.window = native;
        e.xkey.root = DefaultRootWindow(m_peek);
        e.xkey.keycode = XKeysymToKeycode(m_peek, sym);
        // X reports the modifiers as they were before the event. That is why the press of Shift
        // below carries 0 and its release carries ShiftMask.
        e.xkey.state = state;
        e.xkey.same_screen = True;
        XSendEvent(m_peek, native, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(m_peek);
    };
    auto focusIs = [](int id) {
        return RunUntil([id] { return CWnd::GetFocus() && CWnd::GetFocus()->GetDlgCtrlID() == id; });
    };
    ASSERT_TRUE(focusIs(21));

    send(KeyPress, XK_Tab, 0);
    send(KeyRelease, XK_Tab, 0);
    EXPECT_TRUE(focusIs(22));
    send(KeyPress, XK_Shift_L, 0);
    // Under the usual X keymaps, Tab with Shift held yields the keysym ISO_Left_Tab, so this press
    // may not look like a plain Tab to the receiver.
    send(KeyPress, XK_Tab, ShiftMask);
    EXPECT_TRUE(focusIs(21));
    send(KeyRelease, XK_Tab, ShiftMask);
    send(KeyRelease, XK_Shift_L, ShiftMask);
    // A plain Tab must go forward again, which shows that Shift does not stick after its release.
    send(KeyPress, XK_Tab, 0);
    EXPECT_TRUE(focusIs(22));
    // Shift went down while another window had the focus: the key's own modifiers tell.
    send(KeyPress, XK_Tab, ShiftMask);
    EXPECT_TRUE(focusIs(21));
    form.DestroyWindow();
}

TEST_F(X11, WindowsOfOtherProgramsAreFoundByClassAndTitle) {
    int ready[2], finished[2];
    // The child writes to ready once its window exists, then blocks reading finished, which keeps
    // the window alive until the parent closes its end.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finished), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(ready[0]);
        ::close(finished[1]);
        // Another program: one window of class and title "메르베인", until the pipe closes.
        Display* d = XOpenDisplay(s_display.c_str());
        // The child leaves through _exit, since a normal exit would destroy s_xvfb and stop the
        // server the parent still uses. Its end of ready closes with it, so the parent's read
        // returns 0 instead of hanging.
        if (!d) ::_exit(1);
        // The window is never mapped, so FindWindow has to find it without its being visible.
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        char cls[] = "메르베인";
        XClassHint hint{cls, cls};
        XSetClassHint(d, w, &hint);
        const char title[] = "메르베인";
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(title), sizeof title - 1);
        // The server must have the window and both properties before the parent is told to look.
        XSync(d, False);
        char c = 1;
        [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
        [[maybe_unused]] auto m = ::read(finished[0], &c, 1);  // ends when the parent closes
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(finished[0]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(FindWindow(L"메르베인", L"메르베인"), kForeignWindow);
    // kForeignWindow only says that some other program's window matched; it is not a handle to
    // one.
    EXPECT_FALSE(IsWindow(kForeignWindow));
    // The class matches but the title does not, and both have to.
    EXPECT_EQ(FindWindow(L"메르베인", L"Mervane"), nullptr);
    ::close(ready[0]);
    ::close(finished[1]);
    ::waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace ui
