#pragma once

// Internal to the layer: the window state of one UI thread (its top-level windows in Z
// order, focus, capture, held keys, timers, pending paints, raw input) and the three message
// sources through which input, paint and timers reach the thread's message queue, in that
// order after the posted messages. The foreground window is the process's: the top-level
// window that some thread activated last, until it is hidden, destroyed, or another program
// takes the foreground.

#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Wnd.h"

#include <bitset>
#include <chrono>
#include <deque>
#include <map>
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

    // How a top-level window comes to be activated: a click on it (refused by
    // WS_EX_NOACTIVATE), the program's call, or the display, which needs no telling.
    enum class Activation { Click, Call, Display };
    // Makes top the foreground window, at the front of its band, with the focus inside it.
    void Activate(CWnd* top, Activation how);
    // The foreground, when it is top, goes elsewhere (top is hidden).
    static void ReleaseForeground(const CWnd* top);
    static HWND Foreground();
    bool KeyHeld(UINT vk) const { return m_keysHeld[vk & 0xFF]; }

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
        // Activated: the display gave window the input focus. Foreign: it gave it to
        // another program's window.
        enum class Kind { Down, Up, Move, Key, KeyUp, Text, Activated, Foreign } kind = Kind::Move;
        POINT point{};
        std::int64_t at = 0;
        UINT key = 0;
        std::wstring text{};
        std::optional<bool> shiftHeld{};  // as the display saw the modifiers with this key
        HWND window = nullptr;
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
    void LoseForeground();

    std::vector<CWnd*> m_topLevels;
    // The window that had the focus inside each top-level window when it lost the foreground.
    std::map<CWnd*, CWnd*> m_focusOnReturn;
    std::bitset<256> m_keysHeld;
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
inline constexpr UINT kMsgActivate = 0x03A1;  // SetForegroundWindow from another thread

}  // namespace ui
