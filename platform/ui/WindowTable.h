#pragma once

// The handle table: every window of the process, by handle, with the thread that owns it.
//
// A window is any object that implements MessageTarget and registers itself; the window
// layer's CWnd is one, a test's recorder is another. The table guarantees three things:
//   - handles are never reused, so IsWindow of a destroyed window stays false for good;
//   - a message reaches its target only on the target's own thread;
//   - a target is released (OnFinalRelease) only once its handle is destroyed AND none of
//     its HandleMessage calls is still on the stack, so a window may destroy itself from
//     inside its own handler and go on touching its members until it returns.

#include "platform/ui/Win32Types.h"

namespace ui {

class MessageTarget {
public:
    virtual ~MessageTarget() = default;

    // Handles one message sent or posted to hwnd. Called on the owner thread only.
    virtual LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // The handle is gone and no HandleMessage call of it is running: the owner may now
    // free the object (MFC's PostNcDestroy). Called once, on the owner thread.
    virtual void OnFinalRelease(HWND /*hwnd*/) {}
};

// Registers target as a new window owned by the calling thread and returns its handle
// (never null, never one handed out before). target must stay alive until OnFinalRelease.
HWND RegisterWindow(MessageTarget* target);

// Destroys the handle at once: IsWindow turns false, PostMessage fails and messages still
// queued for it are dropped. OnFinalRelease follows now or when the last running
// HandleMessage of the window returns. A second call, or a call for an unknown handle,
// does nothing and returns false. Owner thread only.
bool DestroyWindowHandle(HWND hwnd);

// True while hwnd names a registered, not yet destroyed window. Safe from any thread.
bool IsWindow(HWND hwnd);

// True when hwnd is a live window owned by the calling thread. Safe from any thread.
bool IsWindowOfCurrentThread(HWND hwnd);

// The target registered for a live window of the calling thread, or null.
MessageTarget* FindTarget(HWND hwnd);

// Calls the window's handler synchronously and returns its result; 0 for a destroyed or
// unknown window. Owner thread only: a call from another thread is refused (0), since a
// handler must never run on a foreign thread.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

}  // namespace ui
