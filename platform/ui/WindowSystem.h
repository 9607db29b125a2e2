#pragma once

// Internal to the layer: the window state of one UI thread (its top-level windows in Z
// order, focus, capture, timers, pending paints, raw input) and the three message sources
// through which input, paint and timers reach the thread's message queue, in that order
// after the posted messages.

#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Wnd.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

namespace ui {

class WindowSystem {
public:
    // The calling thread's, made (and its sources registered) on first use.
    static WindowSystem& Current();
    ~WindowSystem();

    void AddTopLevel(CWnd* w);
    void RemoveWindow(CWnd* w);  // any window being destroyed
    void BringToFront(CWnd* top);
    void SendToBack(CWnd* top);
    const std::vector<CWnd*>& TopLevels() const { return m_topLevels; }  // top first

    CWnd* m_focus = nullptr;
    CWnd* m_capture = nullptr;

    void NeedsPaint(CWnd* w) { m_needPaint.insert(w); }
    void PictureChanged(CWnd* top) { m_changedTops.insert(top); }
    // Composes and presents every top-level window whose picture changed.
    void PresentChanged();
    static void Compose(CWnd& top);

    UINT_PTR SetTimer(CWnd* w, UINT_PTR id, UINT elapseMs);
    bool KillTimer(CWnd* w, UINT_PTR id);

    // The deepest visible window of this thread under a screen point, or null.
    CWnd* WindowFromPoint(POINT screen) const;

    struct RawInput {
        enum class Kind { Down, Up, Move, Key, KeyUp, Text } kind;
        POINT point{};
        std::int64_t at = 0;
        UINT key = 0;
        std::wstring text;
    };
    void Queue(RawInput input);

private:
    WindowSystem();

    class InputSource;
    class PaintSource;
    class TimerSource;

    bool TakeInput(MSG& msg);
    bool TakePaint(MSG& msg);
    bool TakeTimer(MSG& msg);
    std::optional<std::chrono::steady_clock::time_point> NextTimer() const;
    bool RouteMouse(const RawInput& in, MSG& msg);
    bool RouteKey(const RawInput& in, MSG& msg);
    void Activate(CWnd* top);

    std::vector<CWnd*> m_topLevels;
    std::set<CWnd*> m_needPaint;
    std::set<CWnd*> m_changedTops;

    struct Timer {
        CWnd* wnd;
        UINT_PTR id;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<Timer> m_timers;

    std::mutex m_inputLock;
    std::deque<RawInput> m_input;  // guarded by m_inputLock
    std::deque<MSG> m_pendingChars;
    struct Drag {
        CWnd* top = nullptr;
        POINT start{};
        RECT startRect{};
    } m_drag;
    bool m_buttonDown = false;
    CWnd* m_lastDownWnd = nullptr;
    std::int64_t m_lastDownAt = 0;
    POINT m_lastDownPoint{};
    bool m_lastWasDouble = false;

    std::unique_ptr<InputSource> m_inputSource;
    std::unique_ptr<PaintSource> m_paintSource;
    std::unique_ptr<TimerSource> m_timerSource;
    std::shared_ptr<MessageQueue> m_queue;
};

// Layer-internal messages stay below WM_USER, away from every application range.
inline constexpr UINT kMsgInvalidate = 0x03A0;

}  // namespace ui
