/*
 * Keeps one thread's window state (Z order, focus, capture, timers, pending paints) and turns it
 * into messages. The thread's MessageQueue pulls from small source objects that call back into
 * TakeInput, TakePaint and TakeTimer. Raw input is queued first and only routed when taken, so
 * target, focus and key state are those of that moment. Painting fills each window's own surface;
 * once no paint is left, the changed top-level windows are composed and presented. Only the
 * foreground handle is shared by the whole process.
 */
#include "platform/ui/WindowSystem.h"

#include "platform/ui/Backend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

// Made by the first call of Current on a thread and destroyed when that thread ends.
thread_local std::unique_ptr<WindowSystem> t_system;

// The process's foreground window; null while another program owns the foreground.
std::atomic<HWND> g_foreground{nullptr};

// Milliseconds of a steady clock with an arbitrary start, so only differences mean something. A
// caller that passes its own input times must keep to one time base, or double clicks are
// misjudged.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

constexpr std::int64_t kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 2;

// Number of parents up to the top-level window: 0 for a top-level window, 1 for its child.
// TakePaint orders paints by it.
int Depth(const CWnd* w) {
    int depth = 0;
    for (const CWnd* p = w; p && p->IsChild(); p = p->GetParent()) ++depth;
    return depth;
}

// A disabled parent disables everything inside it. The walk ends at the top-level window, so a
// disabled owner does not count.
bool EnabledChain(const CWnd* w) {
    for (const CWnd* p = w; p; p = p->IsChild() ? p->GetParent() : nullptr)
        if (!p->IsWindowEnabled()) return false;
    return true;
}

}  // namespace

class WindowSystem::InputSource : public MessageSource {
public:
    explicit InputSource(WindowSystem& s) : m_system(s) {}
    bool TakeMessage(MSG& msg) override { return m_system.TakeInput(msg); }
    // There is no descriptor to wait on; Queue wakes the message queue instead.
    int WaitFd() const override { return -1; }
    bool IsInput() const override { return true; }

private:
    WindowSystem& m_system;
};

class WindowSystem::PaintSource : public MessageSource {
public:
    explicit PaintSource(WindowSystem& s) : m_system(s) {}
    bool TakeMessage(MSG& msg) override { return m_system.TakePaint(msg); }

private:
    WindowSystem& m_system;
};

class WindowSystem::TimerSource : public MessageSource {
public:
    explicit TimerSource(WindowSystem& s) : m_system(s) {}
    bool TakeMessage(MSG& msg) override { return m_system.TakeTimer(msg); }
    // The earliest deadline, or nothing when no timer is set.
    std::optional<Clock::time_point> NextDue() const override { return m_system.NextTimer(); }

private:
    WindowSystem& m_system;
};

WindowSystem& WindowSystem::Current() {
    if (!t_system) t_system.reset(new WindowSystem);
    return *t_system;
}

WindowSystem::WindowSystem()
    : m_inputSource(std::make_unique<InputSource>(*this)),
      m_paintSource(std::make_unique<PaintSource>(*this)),
      m_timerSource(std::make_unique<TimerSource>(*this)),
      m_queue(MessageQueue::ForCurrentThread()) {
    // The queue is given raw pointers, and the sources refer back to this object. The destructor
    // therefore has to take each one out again before the members go.
    if (MessageSource* display = CurrentBackend().EventSource()) m_queue->AddSource(display);
    m_queue->AddSource(m_inputSource.get());
    m_queue->AddSource(m_paintSource.get());
    m_queue->AddSource(m_timerSource.get());
}

WindowSystem::~WindowSystem() {
    if (MessageSource* display = CurrentBackend().EventSource()) m_queue->RemoveSource(display);
    m_queue->RemoveSource(m_inputSource.get());
    m_queue->RemoveSource(m_paintSource.get());
    m_queue->RemoveSource(m_timerSource.get());
}

void WindowSystem::AddTopLevel(CWnd* w) {
    // A new window goes in front of the others of its band (always-on-top or not).
    m_topLevels.insert(m_topLevels.begin(), w);
    // BringToFront only moves windows already in the list, which is why the window is inserted
    // first and then put into its band.
    BringToFront(w);
}

// Drops the pointers to w held here, so none dangles once the window is gone. It has to run while
// w->m_hWnd is still set, because the foreground and the pending characters are matched by handle.
// No focus or capture message is sent.
void WindowSystem::RemoveWindow(CWnd* w) {
    ReleaseForeground(w);
    std::erase(m_topLevels, w);
    // The map leads from a top-level window to the window in it that had the focus; w can be on
    // either side.
    std::erase_if(m_focusOnReturn, [w](const auto& entry) { return entry.first == w || entry.second == w; });
    m_needPaint.erase(w);
    m_changedTops.erase(w);
    std::erase_if(m_timers, [w](const Timer& t) { return t.wnd == w; });
    if (m_focus == w) m_focus = nullptr;
    if (m_capture == w) m_capture = nullptr;
    if (m_drag.top == w) m_drag = {};
    if (m_lastDownWnd == w) m_lastDownWnd = nullptr;
    std::erase_if(m_pendingChars, [w](const MSG& m) { return m.hwnd == w->m_hWnd; });
}

// The list runs front to back with the topmost windows first. With [T, A, B] and only T topmost,
// bringing B forward gives [T, B, A]. A window not in the list, such as a child, is ignored.
void WindowSystem::BringToFront(CWnd* top) {
    auto it = std::find(m_topLevels.begin(), m_topLevels.end(), top);
    if (it == m_topLevels.end()) return;
    m_topLevels.erase(it);
    const bool topmost = (top->GetExStyle() & WS_EX_TOPMOST) != 0;
    // Always-on-top windows stay ahead of all others.
    auto pos = topmost ? m_topLevels.begin() : std::find_if(m_topLevels.begin(), m_topLevels.end(), [](CWnd* w) {
        return (w->GetExStyle() & WS_EX_TOPMOST) == 0;
    });
    m_topLevels.insert(pos, top);
}

// Stays within the band as well: a topmost window goes behind the last topmost one but before the
// first normal one, any other to the very end.
void WindowSystem::SendToBack(CWnd* top) {
    auto it = std::find(m_topLevels.begin(), m_topLevels.end(), top);
    if (it == m_topLevels.end()) return;
    m_topLevels.erase(it);
    const bool topmost = (top->GetExStyle() & WS_EX_TOPMOST) != 0;
    auto pos = topmost ? std::find_if(m_topLevels.begin(), m_topLevels.end(),
                                      [](CWnd* w) { return (w->GetExStyle() & WS_EX_TOPMOST) == 0; })
                       : m_topLevels.end();
    m_topLevels.insert(pos, top);
}

// Rebuilds the picture of top and all its visible children in m_composed. The windows' own
// surfaces are only read, so one child can be repainted without painting what lies under or over
// it.
void WindowSystem::Compose(CWnd& top) {
    Surface& out = top.m_composed;
    const Surface& own = top.m_surface;
    if (out.Width() != own.Width() || out.Height() != own.Height()) out.Reset(own.Width(), own.Height());
    out.Copy(0, 0, own.Width(), own.Height(), own, 0, 0, out.Bounds());
    // Children from the bottom of the Z order up, each clipped to its parent's client area.
    struct Walk {
        static void Children(const CWnd& parent, Surface& out, int ox, int oy, const RECT& clip) {
            const auto& kids = parent.Children();
            // Children are kept front first, as WindowFromPoint relies on too, so the reverse walk
            // draws the front one last.
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
                const CWnd& child = **it;
                if (!child.m_visible) continue;
                const RECT r = OffsetRect(child.m_rect, ox, oy);
                // The clip only shrinks on the way down, so a grandchild cannot show outside its
                // parent or its grandparent.
                const RECT childClip = IntersectRect(clip, r);
                if (IsRectEmpty(childClip)) continue;
                const Surface& pic = child.m_surface;
                if (const Region* rgn = child.m_region.get()) {
                    for (int y = childClip.top; y < childClip.bottom; ++y) {
                        // Spans are relative to the child: with r.left = 100 a span [3, 17) allows
                        // columns 103 to 116.
                        auto [x0, x1] = rgn->Span(y - r.top);
                        RECT row{std::max(childClip.left, r.left + x0), y, std::min(childClip.right, r.left + x1),
                                 y + 1};
                        // The whole picture is placed each time and the one-row clip selects the
                        // pixels, so no source offset has to be worked out.
                        if (!IsRectEmpty(row)) out.Copy(r.left, r.top, pic.Width(), pic.Height(), pic, 0, 0, row);
                    }
                } else {
                    out.Copy(r.left, r.top, pic.Width(), pic.Height(), pic, 0, 0, childClip);
                }
                Children(child, out, r.left, r.top, childClip);
            }
        }
    };
    Walk::Children(top, out, 0, 0, out.Bounds());
}

void WindowSystem::PresentChanged() {
    if (m_changedTops.empty()) return;
    // The set is taken out first, so a window marked as changed during the loop is kept for the
    // next call.
    const std::set<CWnd*> tops = std::move(m_changedTops);
    m_changedTops.clear();
    for (CWnd* top : tops) {
        if (!top->m_hWnd) continue;
        Compose(*top);
        // A hidden window is composed but not presented, which keeps m_composed current.
        if (top->m_visible) CurrentBackend().Present(*top, top->m_composed);
    }
}

// Hands out one WM_PAINT per call, for the pending window nearest the top level. When none can be
// painted it presents the changed windows, so a run of paints reaches the display as one finished
// picture.
bool WindowSystem::TakePaint(MSG& msg) {
    // Parents paint before their children; hidden windows wait until they are shown.
    CWnd* next = nullptr;
    for (CWnd* w : m_needPaint) {
        if (!w->m_hWnd || IsRectEmpty(w->m_updateRect) || !w->IsWindowVisible()) continue;
        if (!next || Depth(w) < Depth(next)) next = w;
    }
    if (!next) {
        // Hidden windows with an update rectangle stay in the set and are painted after they are
        // shown.
        std::erase_if(m_needPaint, [](CWnd* w) { return !w->m_hWnd || IsRectEmpty(w->m_updateRect); });
        PresentChanged();
        return false;
    }
    // The window leaves the set and its update area moves to m_paintRect before the handler runs.
    // Anything invalidated during the paint thus counts as new and gets a paint of its own.
    m_needPaint.erase(next);
    next->m_paintRect = next->m_updateRect;
    next->m_updateRect = RECT{};
    msg = MSG{next->m_hWnd, WM_PAINT, 0, 0};
    return true;
}

// Window and id together name a timer; setting an existing one restarts it with the new interval
// and adds none. Intervals under 10 ms are raised to 10, so 0 cannot keep the queue busy without
// pause.
UINT_PTR WindowSystem::SetTimer(CWnd* w, UINT_PTR id, UINT elapseMs) {
    const auto interval = std::chrono::milliseconds(std::max<UINT>(elapseMs, 10));
    for (Timer& t : m_timers) {
        if (t.wnd == w && t.id == id) {
            t.interval = interval;
            t.due = Clock::now() + interval;
            return id;
        }
    }
    m_timers.push_back(Timer{w, id, interval, Clock::now() + interval});
    return id;
}

bool WindowSystem::KillTimer(CWnd* w, UINT_PTR id) {
    return std::erase_if(m_timers, [&](const Timer& t) { return t.wnd == w && t.id == id; }) > 0;
}

std::optional<Clock::time_point> WindowSystem::NextTimer() const {
    std::optional<Clock::time_point> next;
    for (const Timer& t : m_timers)
        if (!next || t.due < *next) next = t.due;
    return next;
}

// Serves the most overdue timer first, so a short interval cannot hold back the others. The next
// deadline counts from now: a 100 ms timer due at 1000 but taken at 1350 is next due at 1450.
bool WindowSystem::TakeTimer(MSG& msg) {
    const auto now = Clock::now();
    Timer* due = nullptr;
    for (Timer& t : m_timers)
        if (t.due <= now && (!due || t.due < due->due)) due = &t;
    if (!due) return false;
    // Like Windows, a late timer fires once, not once per missed interval.
    due->due = now + due->interval;
    msg = MSG{due->wnd->m_hWnd, WM_TIMER, due->id, 0};
    return true;
}

// Finds the deepest visible window under a screen point. Disabled windows are found too;
// RouteMouse decides about them. A top-level window whose region misses the point lets the search
// go on behind it.
CWnd* WindowSystem::WindowFromPoint(POINT screen) const {
    for (CWnd* top : m_topLevels) {
        if (!top->m_visible || !PtInRect(top->m_rect, screen)) continue;
        POINT local{screen.x - top->m_rect.left, screen.y - top->m_rect.top};
        if (top->m_region && !top->m_region->Contains(local)) continue;
        CWnd* hit = top;
        // Each round goes down one level, to the first child in Z order that accepts the point,
        // and changes local to that child's coordinates. It ends when no child takes the point.
        for (bool descended = true; descended;) {
            descended = false;
            for (CWnd* child : hit->Children()) {
                if (!child->m_visible || !PtInRect(child->m_rect, local)) continue;
                POINT inChild{local.x - child->m_rect.left, local.y - child->m_rect.top};
                if (child->m_region && !child->m_region->Contains(inChild)) continue;
                // A window that answers HTTRANSPARENT (a group box) lets the point through.
                if (child->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) == HTTRANSPARENT) continue;
                hit = child;
                local = inChild;
                descended = true;
                break;
            }
        }
        return hit;
    }
    return nullptr;
}

void WindowSystem::Queue(RawInput input) {
    {
        std::lock_guard lock(m_inputLock);
        m_input.push_back(std::move(input));
    }
    // Woken after the lock is released, so the thread that takes the input does not run straight
    // into it.
    m_queue->Wake();
}

// Raises the window, makes it the foreground and moves the focus into it. If the focus is already
// inside, it stays where it is.
void WindowSystem::Activate(CWnd* top, Activation how) {
    if (!top || !top->m_hWnd) return;
    if (how == Activation::Click && (top->GetExStyle() & WS_EX_NOACTIVATE)) return;
    BringToFront(top);
    g_foreground.store(top->m_hWnd);
    // With Activation::Display the display itself reported the change, so it is not told again.
    if (how != Activation::Display) CurrentBackend().WindowActivated(*top);
    CWnd* focus = m_focus && m_focus->m_hWnd ? m_focus : nullptr;
    if (focus && focus->GetTopLevelParent() == top) return;
    // Like a dialog on Windows, a window that comes back gets its focus back where it was.
    CWnd* restore = top;
    if (auto it = m_focusOnReturn.find(top); it != m_focusOnReturn.end()) {
        restore = it->second;
        m_focusOnReturn.erase(it);
    }
    // Noted before SetFocus moves the focus, so that the window being left can get it back later.
    if (focus) m_focusOnReturn[focus->GetTopLevelParent()] = focus;
    restore->SetFocus();
}

void WindowSystem::LoseForeground() {
    g_foreground.store(nullptr);
    // The release of a key still held will go to the other program, so the key would otherwise
    // count as held from here on.
    m_keysHeld.reset();
    CWnd* old = m_focus && m_focus->m_hWnd ? m_focus : nullptr;
    // Cleared before WM_KILLFOCUS is sent, so the handler already finds no focus here. The entry
    // made below lets Activate restore it.
    m_focus = nullptr;
    if (!old) return;
    m_focusOnReturn[old->GetTopLevelParent()] = old;
    old->SendMessage(WM_KILLFOCUS, 0);
}

void WindowSystem::ReleaseForeground(const CWnd* top) {
    HWND expected = top->m_hWnd;
    // Clears the foreground only if it is still this window; another thread may have stored its
    // own window meanwhile, and a plain store would wipe that out.
    if (expected) g_foreground.compare_exchange_strong(expected, nullptr);
}

HWND WindowSystem::Foreground() { return g_foreground.load(); }

// Returns true with msg filled when there is something to deliver. False means that the input was
// used up here, as by a window drag, or had no enabled target.
bool WindowSystem::RouteMouse(const RawInput& in, MSG& msg) {
    using Kind = RawInput::Kind;
    if (m_drag.top) {
        CWnd* top = m_drag.top;
        // The position is worked out from the start of the drag, not from the last step, so errors
        // do not add up. Start x 100, window left 40 and pointer x 130 give left 70.
        if (in.kind != Kind::Down)
            top->SetWindowPos(HWND_TOP, m_drag.startRect.left + in.point.x - m_drag.start.x,
                              m_drag.startRect.top + in.point.y - m_drag.start.y, 0, 0,
                              SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The press that began the drag was not delivered, so its release is not either.
        if (in.kind == Kind::Up) {
            m_buttonDown = false;
            m_drag = {};
        }
        return false;
    }
    // A capturing window gets the input wherever the pointer is, even outside its own area, and is
    // not checked for being enabled.
    CWnd* target = (m_capture && m_capture->m_hWnd) ? m_capture : WindowFromPoint(in.point);
    // Tracked before the target check, so the button state stays right when the press or release
    // hits no window.
    if (in.kind == Kind::Down) m_buttonDown = true;
    if (in.kind == Kind::Up) m_buttonDown = false;
    if (!target) return false;
    if (target != m_capture && !EnabledChain(target)) return false;

    POINT client = in.point;
    target->ScreenToClient(&client);
    const LPARAM where = MAKELPARAM(client.x, client.y);
    const WPARAM keys = m_buttonDown ? MK_LBUTTON : 0;
    switch (in.kind) {
    case Kind::Move: msg = MSG{target->m_hWnd, WM_MOUSEMOVE, keys, where}; return true;
    case Kind::Up: msg = MSG{target->m_hWnd, WM_LBUTTONUP, 0, where}; return true;
    case Kind::Down: {
        if (target != m_capture) {
            const LRESULT hit = target->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(in.point.x, in.point.y));
            // The hit test runs the window's own code, which may have destroyed the window.
            if (!target->m_hWnd) return false;
            // Activation precedes the press, so the window's focus is settled when its handler
            // sees the button.
            Activate(target->GetTopLevelParent(), Activation::Click);
            if (hit == HTCAPTION) {
                CWnd* top = target->GetTopLevelParent();
                m_drag = Drag{top, in.point, top->m_rect};
                return false;
            }
        }
        // A double press cannot start another one: four quick presses at one spot come out as
        // down, double, down, double. Time and distance are measured from the last delivered
        // press.
        const bool isDouble = target->WantsDoubleClicks() && target == m_lastDownWnd && !m_lastWasDouble &&
                              in.at - m_lastDownAt <= kDoubleClickMs &&
                              std::abs(in.point.x - m_lastDownPoint.x) <= kDoubleClickSlop &&
                              std::abs(in.point.y - m_lastDownPoint.y) <= kDoubleClickSlop;
        m_lastWasDouble = isDouble;
        m_lastDownWnd = target;
        m_lastDownAt = in.at;
        m_lastDownPoint = in.point;
        msg = MSG{target->m_hWnd, isDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, where};
        return true;
    }
    default: return false;
    }
}

// Key releases go straight to the focused window, while presses are first offered to
// PreTranslateMessage. Without a focus the key is dropped.
bool WindowSystem::RouteKey(const RawInput& in, MSG& msg) {
    CWnd* focus = m_focus && m_focus->m_hWnd ? m_focus : nullptr;
    if (!focus) return false;
    if (in.kind == RawInput::Kind::KeyUp) {
        msg = MSG{focus->m_hWnd, WM_KEYUP, in.key, 1};
        return true;
    }
    msg = MSG{focus->m_hWnd, WM_KEYDOWN, in.key, 1};
    // The focused window and its parents up to the top-level window see the key first.
    for (CWnd* w = focus; w; w = w->IsChild() ? w->GetParent() : nullptr) {
        // PreTranslateMessage may destroy the window, so its handle is kept and checked before w
        // is used again.
        const HWND keep = w->m_hWnd;
        if (w->PreTranslateMessage(&msg)) return false;
        if (!IsWindow(keep)) return false;
    }
    // Backspace arrives as a key and not as text, so its character is made here. It waits in
    // m_pendingChars and follows the WM_KEYDOWN.
    if (in.key == VK_BACK) m_pendingChars.push_back(MSG{focus->m_hWnd, WM_CHAR, 8, 1});
    return true;
}

bool WindowSystem::TakeInput(MSG& msg) {
    // Characters already made go before further raw input, which keeps typing in order.
    if (!m_pendingChars.empty()) {
        msg = m_pendingChars.front();
        m_pendingChars.pop_front();
        return true;
    }
    for (;;) {
        RawInput in;
        {
            // Held only while one entry is taken out: routing runs window code, which may queue
            // input itself.
            std::lock_guard lock(m_inputLock);
            if (m_input.empty()) return false;
            in = std::move(m_input.front());
            m_input.pop_front();
        }
        using Kind = RawInput::Kind;
        switch (in.kind) {
        case Kind::Down:
        case Kind::Up:
        case Kind::Move:
            if (RouteMouse(in, msg)) return true;
            break;
        case Kind::Key:
        case Kind::KeyUp:
            // Key state is updated before routing, so GetKeyState is already right inside
            // PreTranslateMessage. A source that reports Shift overrides what was tracked from
            // single keys.
            if (in.shiftHeld) m_keysHeld[VK_SHIFT] = *in.shiftHeld;
            m_keysHeld[in.key & 0xFF] = in.kind == Kind::Key;
            if (RouteKey(in, msg)) return true;
            break;
        case Kind::Activated:
            if (CWnd* w = CWnd::FromHandle(in.window); w && !w->IsChild()) Activate(w, Activation::Display);
            break;
        case Kind::Foreign: LoseForeground(); break;
        case Kind::Text: {
            CWnd* focus = m_focus && m_focus->m_hWnd ? m_focus : nullptr;
            if (!focus) break;
            // All characters go to the window focused now, even if the first one moves the focus.
            // For "ab" the a is returned at once and the b by the next call.
            for (wchar_t ch : in.text)
                m_pendingChars.push_back(MSG{focus->m_hWnd, WM_CHAR, static_cast<WPARAM>(ch), 1});
            if (!m_pendingChars.empty()) {
                msg = m_pendingChars.front();
                m_pendingChars.pop_front();
                return true;
            }
            break;
        }
        }
    }
}

namespace input {

namespace {
// Queues for the calling thread's own windows; nothing is delivered until that thread takes its
// input.
void Push(WindowSystem::RawInput::Kind kind, POINT p, Millis at) {
    WindowSystem::RawInput in{.kind = kind, .point = p, .at = at.value_or(NowMs())};
    WindowSystem::Current().Queue(std::move(in));
}
}  // namespace

void MouseDown(POINT screen, Millis at) { Push(WindowSystem::RawInput::Kind::Down, screen, at); }
void MouseUp(POINT screen, Millis at) { Push(WindowSystem::RawInput::Kind::Up, screen, at); }
void MouseMove(POINT screen, Millis at) { Push(WindowSystem::RawInput::Kind::Move, screen, at); }
void Click(POINT screen, Millis at) {
    MouseDown(screen, at);
    MouseUp(screen, at);
}
// Carries no Shift state of its own, so a shifted key needs KeyDown(VK_SHIFT) before it and
// KeyUp(VK_SHIFT) after it.
void KeyDown(UINT vk) {
    WindowSystem::Current().Queue({.kind = WindowSystem::RawInput::Kind::Key, .at = NowMs(), .key = vk});
}
void KeyUp(UINT vk) {
    WindowSystem::Current().Queue({.kind = WindowSystem::RawInput::Kind::KeyUp, .at = NowMs(), .key = vk});
}
// Arrives as WM_CHAR alone, without key messages, so PreTranslateMessage is not offered it by
// RouteKey.
void Text(const std::wstring& text) {
    WindowSystem::Current().Queue({.kind = WindowSystem::RawInput::Kind::Text, .at = NowMs(), .text = text});
}
void ForeignForeground() { WindowSystem::Current().Queue({.kind = WindowSystem::RawInput::Kind::Foreign}); }

}  // namespace input

// Reflects the input taken so far, not what is still queued. A held key gives a negative value, so
// both < 0 and & 0x8000 work; the low toggle bit is not provided.
SHORT GetKeyState(int nVirtKey) {
    return WindowSystem::Current().KeyHeld(static_cast<UINT>(nVirtKey)) ? static_cast<SHORT>(0x8000) : SHORT{0};
}

// Gives kForeignWindow in place of null when no window of this process is in front, so the result
// differs from the caller's own handles.
HWND GetForegroundWindow() {
    const HWND foreground = WindowSystem::Foreground();
    return foreground ? foreground : kForeignWindow;
}

// A child's handle activates its top-level window. For another thread's window, 1 only means that
// the request was posted, not that the window is in front yet.
BOOL SetForegroundWindow(HWND hwnd) {
    if (CWnd* w = CWnd::FromHandle(hwnd)) {
        WindowSystem::Current().Activate(w->GetTopLevelParent(), WindowSystem::Activation::Call);
        return 1;
    }
    // The window's own thread activates it: its state is that thread's alone.
    return IsWindow(hwnd) && PostMessage(hwnd, kMsgActivate) ? 1 : 0;
}

}  // namespace ui
