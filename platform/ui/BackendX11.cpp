/*
 * Shows the layer's top-level windows on an X server and turns the server's events into input for
 * the layer. MakeX11Backend opens the display, checks its pixel format and hands over the
 * back-end, or null so that the caller can fall back. On the way out, each CWnd gets a native
 * window recorded in two maps, and ApplyLocked pushes the window's whole state to it after
 * creation and after each change. On the way in, TakeMessage pulls events and Translate finds the
 * CWnd by its X window; mouse, keys and focus go to the layer as input, and only a close request
 * comes back as a message. One recursive lock guards the maps and is released before an event is
 * translated.
 */
#include "platform/ui/Backend.h"

#include "platform/text/Text.h"
#include "platform/ui/Input.h"
#include "platform/ui/WindowSystem.h"
#include "platform/ui/Wnd.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace ui {

namespace {

// The handler that was installed before ours, filled in by MakeX11Backend; null until then.
XErrorHandler g_defaultErrorHandler = nullptr;

// A window that the server does not show yet (a window manager maps it a little later)
// refuses the input focus with BadMatch. That race is harmless: the layer's activation
// stands, and the display's own focus events tell the rest. Every other error is Xlib's.
int IgnoreFocusRaces(Display* display, XErrorEvent* error) {
    // Both codes must match. A BadMatch from another request, such as XPutImage, still goes to the
    // former handler, and Xlib's own default handler ends the process.
    if (error->request_code == X_SetInputFocus && error->error_code == BadMatch) return 0;
    return g_defaultErrorHandler ? g_defaultErrorHandler(display, error) : 0;
}

// Real windows on an X display. Xlib is used from the first UI thread only (the one whose
// loop reads the display's events); the layer's own rectangle stays the truth for every
// window, so a window manager's late ConfigureNotify never moves a window back.
class X11Backend : public Backend, public MessageSource {
public:
    explicit X11Backend(Display* display) : m_display(display), m_screen(DefaultScreen(display)) {
        m_root = RootWindow(display, m_screen);
        // False makes the server create an atom it does not know yet, so a name that no other
        // program has used still gets a usable atom.
        auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
        m_wmDelete = atom("WM_DELETE_WINDOW");
        m_wmProtocols = atom("WM_PROTOCOLS");
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        m_motifHints = atom("_MOTIF_WM_HINTS");
        m_netWmState = atom("_NET_WM_STATE");
        m_stateAbove = atom("_NET_WM_STATE_ABOVE");
        m_stateSkipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
        m_windowType = atom("_NET_WM_WINDOW_TYPE");
        m_typeUtility = atom("_NET_WM_WINDOW_TYPE_UTILITY");
        m_netActiveWindow = atom("_NET_ACTIVE_WINDOW");
        int eventBase = 0, errorBase = 0;
        m_hasShape = XShapeQueryExtension(display, &eventBase, &errorBase);
        // The order counts: XSupportsLocale and XSetLocaleModifiers work on the locale set here,
        // and XOpenIM picks the input method from both. If none opens, m_im stays null, windows
        // get no input context, and key presses are read with XLookupString.
        std::setlocale(LC_CTYPE, "");
        if (XSupportsLocale()) XSetLocaleModifiers("");
        m_im = XOpenIM(display, nullptr, nullptr, nullptr);
    }

    ~X11Backend() override = default;  // lives until exit, with its connection

    const char* Name() const override { return "x11"; }

    SIZE ScreenSize() const override {
        std::lock_guard lock(m_lock);
        return SIZE{DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen)};
    }

    // The first caller claims the events for its thread for as long as the process runs; every
    // other thread gets null. A default-constructed id means that nobody has claimed them yet.
    MessageSource* EventSource() override {
        std::lock_guard lock(m_lock);
        if (m_eventThread == std::thread::id()) m_eventThread = std::this_thread::get_id();
        return m_eventThread == std::this_thread::get_id() ? this : nullptr;
    }

    void WindowCreated(CWnd& top) override {
        std::lock_guard lock(m_lock);
        const RECT r = top.PlacementRect();
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(m_display, m_screen);
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                                KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
        // Depth 24 with the default visual is valid because MakeX11Backend refuses a screen of any
        // other depth.
        const Window w =
            XCreateWindow(m_display, m_root, r.left, r.top, Side(r.right - r.left), Side(r.bottom - r.top), 0, 24,
                          InputOutput, DefaultVisual(m_display, m_screen), CWBackPixel | CWEventMask, &attributes);
        // The reference stays good while other windows come and go, since a std::map does not move
        // its elements.
        Native& n = m_windows[&top];
        n.window = w;
        n.gc = XCreateGC(m_display, w, 0, nullptr);
        // From here on events for w find their CWnd; Translate drops events of windows that are
        // not in this map.
        m_byWindow[w] = &top;
        XSetWMProtocols(m_display, w, &m_wmDelete, 1);
        if (m_im)
            n.ic = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow,
                             w, nullptr);
        // The place is ours, not the window manager's choice.
        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = r.left;
        hints.y = r.top;
        XSetWMNormalHints(m_display, w, &hints);
        // cls must live until XSetClassHint returns. The casts are there because XClassHint has
        // non-const pointers; Xlib only reads the strings.
        const std::string cls = text::WideToUtf8(top.ClassName());
        XClassHint classHint{const_cast<char*>(cls.c_str()), const_cast<char*>(cls.c_str())};
        XSetClassHint(m_display, w, &classHint);
        // Comes after the protocols, hints and class, because this call may map the window, and a
        // window manager reads those properties when it is mapped.
        ApplyLocked(top, n);
        // Xlib buffers requests; without the flush the window could stay unseen until some later
        // call sends the buffer.
        XFlush(m_display);
    }

    void WindowChanged(CWnd& top) override {
        std::lock_guard lock(m_lock);
        auto it = m_windows.find(&top);
        // A window without a native counterpart is passed over, so a change reported before
        // creation or after destruction has no effect.
        if (it != m_windows.end()) ApplyLocked(top, it->second);
        XFlush(m_display);
    }

    void WindowDestroyed(CWnd& top) override {
        std::lock_guard lock(m_lock);
        auto it = m_windows.find(&top);
        if (it == m_windows.end()) return;
        // The input context refers to the window, so it goes first. The map entries go last
        // because the calls before them still read the handles from it. Events still queued for
        // the window then find no CWnd and are dropped.
        if (it->second.ic) XDestroyIC(it->second.ic);
        XFreeGC(m_display, it->second.gc);
        XDestroyWindow(m_display, it->second.window);
        m_byWindow.erase(it->second.window);
        m_windows.erase(it);
        XFlush(m_display);
    }

    void WindowActivated(CWnd& top) override {
        std::lock_guard lock(m_lock);
        auto it = m_windows.find(&top);
        if (it == m_windows.end()) return;
        const Native& n = it->second;
        // Raising works on an unmapped window too; the focus request below is made only once the
        // window has been mapped.
        XRaiseWindow(m_display, n.window);
        if (n.mapped) {
            // A window manager decides by its own request; without one the focus is set here.
            XEvent request{};
            request.xclient.type = ClientMessage;
            request.xclient.window = n.window;
            request.xclient.message_type = m_netActiveWindow;
            request.xclient.format = 32;
            request.xclient.data.l[0] = 1;  // from an application
            request.xclient.data.l[1] = CurrentTime;
            XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
            XSetInputFocus(m_display, n.window, RevertToPointerRoot, CurrentTime);
        }
        XFlush(m_display);
    }

    void Present(CWnd& top, const Surface& picture) override {
        std::lock_guard lock(m_lock);
        auto it = m_windows.find(&top);
        // An empty picture has no pixels to lend to an image, so the window keeps what it shows.
        if (it == m_windows.end() || picture.Empty()) return;
        // The picture's pixels are already in the display's order; the image only borrows them.
        XImage* image = XCreateImage(m_display, DefaultVisual(m_display, m_screen), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<Pixel*>(picture.Pixels().data())),
                                     static_cast<unsigned>(picture.Width()), static_cast<unsigned>(picture.Height()),
                                     32, picture.Width() * 4);
        if (!image) return;
        XPutImage(m_display, it->second.window, it->second.gc, image, 0, 0, 0, 0,
                  static_cast<unsigned>(picture.Width()), static_cast<unsigned>(picture.Height()));
        // XDestroyImage frees the image's data along with the image. These pixels belong to the
        // Surface, so the pointer is cleared first; otherwise the Surface's memory would be freed
        // under it.
        image->data = nullptr;
        XDestroyImage(image);
        XFlush(m_display);
    }

    bool ForeignWindowExists(const std::wstring& className, const std::wstring& title) override {
        std::lock_guard lock(m_lock);
        // Both names are compared as UTF-8, the form in which WindowCreated and ApplyLocked write
        // them.
        return Search(m_root, text::WideToUtf8(className), text::WideToUtf8(title), 0);
    }

    // ---- MessageSource: the display's events become raw input of this thread ----

    int WaitFd() const override { return ConnectionNumber(m_display); }

    // Handles events until one yields a message or none is left. Most kinds of event only queue
    // input inside Translate and yield false, so one call may work through many of them. False
    // therefore means that the queue is empty, not that nothing happened.
    bool TakeMessage(MSG& msg) override {
        for (;;) {
            XEvent e;
            {
                // The lock covers only the reading of the event. Translate runs without it, since
                // it calls into the layer's input code.
                std::lock_guard lock(m_lock);
                // XPending also counts events that Xlib has already read from the connection.
                // Those no longer make WaitFd readable, so the queue must be emptied here before a
                // caller waits on the descriptor.
                if (XPending(m_display) == 0) return false;
                XNextEvent(m_display, &e);
                // The input method takes the events it needs for composing text; an event it has
                // taken must not be handled again as a key.
                if (XFilterEvent(&e, None)) continue;
            }
            if (Translate(e, msg)) return true;
        }
    }

private:
    struct Native {
        Window window = 0;
        GC gc = nullptr;
        XIC ic = nullptr;
        // Whether ApplyLocked last asked for the window to be mapped. The server may show it
        // later, which is the race IgnoreFocusRaces lets pass.
        bool mapped = false;
    };

    // X refuses a window with a side of zero, so an empty or inverted rectangle gets a side of 1:
    // 0 and -5 both give 1, 300 stays 300.
    static unsigned Side(int v) { return v > 0 ? static_cast<unsigned>(v) : 1u; }

    // Needs m_lock held and leaves the flush to the caller. Apart from mapping, it sends the state
    // without comparing it with what was sent before.
    void ApplyLocked(CWnd& top, Native& n) {
        const RECT r = top.PlacementRect();
        XMoveResizeWindow(m_display, n.window, r.left, r.top, Side(r.right - r.left), Side(r.bottom - r.top));
        const std::string title = text::WideToUtf8(top.GetWindowText());
        // The title is written twice: as UTF-8 here, and below as the older WM_NAME for readers
        // that do not know this property. TitleOf reads them in the same order.
        XChangeProperty(m_display, n.window, m_netWmName, m_utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XStoreName(m_display, n.window, title.c_str());
        // Popups without a caption bar get no decoration.
        const long motif[5] = {2, 0, (top.GetStyle() & WS_CAPTION) ? 1 : 0, 0, 0};
        // Format 32 means an array of long for Xlib, even where long has 64 bits; an array of
        // 32-bit integers would be misread there.
        XChangeProperty(m_display, n.window, m_motifHints, m_motifHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
        std::vector<Atom> states;
        if (top.GetExStyle() & WS_EX_TOPMOST) states.push_back(m_stateAbove);
        if (top.GetExStyle() & WS_EX_TOOLWINDOW) states.push_back(m_stateSkipTaskbar);
        // With neither style set the list is empty, and writing it still replaces the states of an
        // earlier call.
        XChangeProperty(m_display, n.window, m_netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
        if (top.GetExStyle() & WS_EX_TOOLWINDOW)
            XChangeProperty(m_display, n.window, m_windowType, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&m_typeUtility), 1);
        if (m_hasShape) {
            if (const Region* rgn = top.GetRegion()) {
                std::vector<XRectangle> rows;
                const RECT b = rgn->Bounds();
                // Each row of the region becomes one rectangle of height 1, and empty rows are
                // left out. A span from 5 to 12 gives x = 5 and width 7. Rising y with one
                // rectangle per row is the order that YXBanded promises to the server.
                for (int y = b.top; y < b.bottom; ++y) {
                    const auto [x0, x1] = rgn->Span(y);
                    if (x1 > x0)
                        rows.push_back(XRectangle{static_cast<short>(x0), static_cast<short>(y),
                                                  static_cast<unsigned short>(x1 - x0), 1});
                }
                XShapeCombineRectangles(m_display, n.window, ShapeBounding, 0, 0, rows.data(),
                                        static_cast<int>(rows.size()), ShapeSet, YXBanded);
            } else {
                // A mask of None removes any earlier shape, so a window that has lost its region
                // is a full rectangle again.
                XShapeCombineMask(m_display, n.window, ShapeBounding, 0, 0, None, ShapeSet);
            }
        }
        const bool shown = (top.GetStyle() & WS_VISIBLE) != 0;
        // Mapping is requested only on a change of visibility; otherwise every title or size
        // change of a visible window would raise it again.
        if (shown && !n.mapped) XMapRaised(m_display, n.window);
        if (!shown && n.mapped) XUnmapWindow(m_display, n.window);
        n.mapped = shown;
    }

    // Looks through w and everything below it, depth first, down to eight levels under the root.
    // It has to descend because window managers put client windows inside frames of their own.
    bool Search(Window w, const std::string& cls, const std::string& title, int depth) {
        if (depth > 8) return false;
        XClassHint hint{};
        bool classMatches = false;
        if (XGetClassHint(m_display, w, &hint)) {
            classMatches = hint.res_class && cls == hint.res_class;
            // Both strings are allocated by Xlib and are freed whether or not the class matches.
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        if (classMatches && TitleOf(w) == title) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, w, &root, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) found = Search(children[i], cls, title, depth + 1);
        if (children) XFree(children);
        return found;
    }

    std::string TitleOf(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        // The length counts units of four bytes, so at most 4096 bytes of the title are read.
        // items counts bytes here, as the property has format 8.
        if (XGetWindowProperty(m_display, w, m_netWmName, 0, 1024, False, m_utf8, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            title.assign(reinterpret_cast<const char*>(data), items);
            XFree(data);
            return title;
        }
        char* name = nullptr;
        if (XFetchName(m_display, w, &name) && name) {
            title = name;
            XFree(name);
        }
        return title;
    }

    CWnd* WindowOf(Window w) {
        std::lock_guard lock(m_lock);
        auto it = m_byWindow.find(w);
        return it == m_byWindow.end() ? nullptr : it->second;
    }

    Window CurrentFocus() {
        std::lock_guard lock(m_lock);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus;
    }

    // Whether the input focus is on our window or on the frame a window manager put round it.
    bool FocusIsOn(Window ours, Window focus) {
        std::lock_guard lock(m_lock);
        // Climbs from our window to the root. With our window inside a frame, focus on either one
        // matches. The root itself is not compared, so focus on the root counts as being
        // elsewhere.
        for (Window w = ours; w && w != m_root;) {
            if (w == focus) return true;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, w, &root, &parent, &children, &count)) return false;
            // The list of children is not used, but XQueryTree allocates it and the caller has to
            // free it.
            if (children) XFree(children);
            w = parent;
        }
        return false;
    }

    static void QueueKey(WindowSystem::RawInput::Kind kind, UINT vk, bool shiftHeld, Time at) {
        WindowSystem::Current().Queue(
            {.kind = kind, .at = static_cast<std::int64_t>(at), .key = vk, .shiftHeld = shiftHeld});
    }

    // Gives 0 for a key that the layer knows only by its text, such as a letter; KeyPress then
    // sends the text instead. Shift+Tab arrives as XK_ISO_Left_Tab and must still count as Tab.
    static UINT VirtualKey(KeySym sym) {
        switch (sym) {
        case XK_Tab:
        case XK_ISO_Left_Tab: return VK_TAB;
        case XK_Shift_L:
        case XK_Shift_R: return VK_SHIFT;
        case XK_Return:
        case XK_KP_Enter: return VK_RETURN;
        case XK_Escape: return VK_ESCAPE;
        case XK_BackSpace: return VK_BACK;
        case XK_Left: return VK_LEFT;
        case XK_Right: return VK_RIGHT;
        case XK_Home: return VK_HOME;
        case XK_End: return VK_END;
        case XK_Delete: return VK_DELETE;
        default: return 0;
        }
    }

    // Returns true only when msg has been filled, which only the close request does. Everything
    // else is passed on as input, or dropped, and returns false.
    bool Translate(XEvent& e, MSG& msg) {
        CWnd* top = WindowOf(e.xany.window);
        if (!top || !top->m_hWnd) return false;
        switch (e.type) {
        case Expose:
            // The server sends exposed areas in a run, with count telling how many follow. The
            // whole picture is drawn again, so once at the end of the run is enough.
            if (e.xexpose.count == 0) Present(*top, top->ComposedPicture());
            return false;
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify: {
            // Events carry the window's origin as the display sees it; the layer's rectangle
            // decides, so a click lands where the layer drew the window.
            const RECT r = top->PlacementRect();
            const int x = e.type == MotionNotify ? e.xmotion.x : e.xbutton.x;
            const int y = e.type == MotionNotify ? e.xmotion.y : e.xbutton.y;
            // With the layer's rectangle at (100, 50), an event at (12, 8) in the window becomes
            // the screen point (112, 58).
            const POINT screen{r.left + x, r.top + y};
            const auto at = static_cast<std::int64_t>(e.type == MotionNotify ? e.xmotion.time : e.xbutton.time);
            if (e.type == MotionNotify)
                input::MouseMove(screen, at);
            else if (e.xbutton.button == Button1)
                (e.type == ButtonPress ? input::MouseDown : input::MouseUp)(screen, at);
            return false;
        }
        case KeyPress: {
            KeySym sym = 0;
            char buffer[64];
            int n = 0;
            Status status = 0;
            {
                std::lock_guard lock(m_lock);
                auto it = m_windows.find(top);
                XIC ic = it != m_windows.end() ? it->second.ic : nullptr;
                n = ic ? Xutf8LookupString(ic, &e.xkey, buffer, sizeof buffer - 1, &sym, &status)
                       : XLookupString(&e.xkey, buffer, sizeof buffer - 1, &sym, nullptr);
            }
            // The event's modifiers are those before it: a Shift press itself holds Shift.
            const bool shift = sym == XK_Shift_L || sym == XK_Shift_R || (e.xkey.state & ShiftMask) != 0;
            // A key with a virtual key code is queued as a key only, and its text is dropped:
            // Return gives VK_RETURN and no line-end character. A letter has no code here and goes
            // on as text.
            if (const UINT vk = VirtualKey(sym)) {
                QueueKey(WindowSystem::RawInput::Kind::Key, vk, shift, e.xkey.time);
            } else if (n > 0) {
                input::Text(text::Utf8ToWide(std::string_view(buffer, static_cast<std::size_t>(n))));
            }
            return false;
        }
        case KeyRelease: {
            // Index 0 asks for the symbol without modifiers, so releasing Tab while Shift is held
            // gives XK_Tab.
            const KeySym sym = XLookupKeysym(&e.xkey, 0);
            const bool shiftKey = sym == XK_Shift_L || sym == XK_Shift_R;
            // The state is that before the event, so the release of Shift still carries ShiftMask;
            // shiftKey keeps it from being reported as held. Releasing a letter queues nothing, as
            // VirtualKey gives 0 for it.
            const bool shift = !shiftKey && (e.xkey.state & ShiftMask) != 0;
            if (const UINT vk = VirtualKey(sym)) QueueKey(WindowSystem::RawInput::Kind::KeyUp, vk, shift, e.xkey.time);
            return false;
        }
        case FocusIn:
        case FocusOut: {
            // Keyboard grabs and the pointer's own focus events say nothing of the foreground.
            if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab) return false;
            if (e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior) return false;
            // Events queue up behind focus moves; only where the focus is now counts.
            const Window focus = CurrentFocus();
            // A FocusIn that is out of date is ignored. A FocusOut reports a foreign foreground
            // only if the focus is now on a definite window that is neither one of ours nor the
            // frame round this one. Moving between two of our own windows therefore does not look
            // like leaving the program.
            if (e.type == FocusIn) {
                if (FocusIsOn(e.xfocus.window, focus)) {
                    WindowSystem::Current().Queue(
                        {.kind = WindowSystem::RawInput::Kind::Activated, .window = top->m_hWnd});
                }
            } else if (focus != None && focus != PointerRoot && !WindowOf(focus) &&
                       !FocusIsOn(e.xfocus.window, focus)) {
                input::ForeignForeground();
            }
            return false;
        }
        case ClientMessage:
            if (static_cast<Atom>(e.xclient.data.l[0]) == m_wmDelete) {
                // The window is not destroyed here: the request goes to it as WM_CLOSE, and its
                // own handling decides what happens.
                msg = MSG{top->m_hWnd, WM_CLOSE, 0, 0};
                return true;
            }
            return false;
        default: return false;
        }
    }

    Display* m_display;
    int m_screen;
    Window m_root = 0;
    bool m_hasShape = false;
    XIM m_im = nullptr;
    Atom m_wmDelete, m_wmProtocols, m_netWmName, m_utf8, m_motifHints, m_netWmState, m_stateAbove, m_stateSkipTaskbar,
        m_windowType, m_typeUtility, m_netActiveWindow;
    // Recursive, so that a call made under the lock may come back into the back-end on the same
    // thread; mutable, because ScreenSize is const and locks too.
    mutable std::recursive_mutex m_lock;
    std::thread::id m_eventThread;
    // The two maps mirror each other: WindowCreated adds to both and WindowDestroyed removes from
    // both. The CWnd pointers are not owned.
    std::map<CWnd*, Native> m_windows;
    std::map<Window, CWnd*> m_byWindow;
};

}  // namespace

std::unique_ptr<Backend> MakeX11Backend() {
    // Has to come before any other Xlib call, or Xlib's own locking is not set up for use from
    // several threads.
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    // The handler holds for the whole process, not just for this display; the one it replaces is
    // kept for all other errors.
    g_defaultErrorHandler = XSetErrorHandler(IgnoreFocusRaces);
    // Pictures go to the display unconverted: only a 24-bit true-colour screen takes them.
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    // Present hands over the pixels as 0xRRGGBB values without conversion, so the depth and all
    // three colour masks must fit that layout. On any other screen null is returned and
    // CurrentBackend takes the headless back-end.
    if (DefaultDepth(display, DefaultScreen(display)) != 24 || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
        std::fprintf(stderr, "MakeX11Backend: the display is not 24-bit true colour; running headless\n");
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11Backend>(display);
}

}  // namespace ui
