#pragma once

// What the window layer needs from a display: a place for each shown top-level window, its
// picture, its input. The headless back-end has no display: windows live only in the layer,
// pictures stay in memory, and input comes from the test probe. Chosen once per process:
// headless when DISPLAY is unset or MERVANE_UI=headless.

#include "platform/ui/MessageQueue.h"
#include "platform/ui/Surface.h"
#include "platform/ui/Win32Types.h"

#include <memory>
#include <string>

namespace ui {

class CWnd;

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;

    // A top-level window was created, changed (place, size, visibility, title, styles,
    // region) or is being destroyed. UI thread of the window.
    virtual void WindowCreated(CWnd& /*top*/) {}
    virtual void WindowChanged(CWnd& /*top*/) {}
    virtual void WindowDestroyed(CWnd& /*top*/) {}
    // The program made a top-level window the foreground window: the display raises it and
    // gives it the input focus.
    virtual void WindowActivated(CWnd& /*top*/) {}
    // The composed picture of a shown top-level window.
    virtual void Present(CWnd& /*top*/, const Surface& /*picture*/) {}

    virtual SIZE ScreenSize() const = 0;
    // A window of another process with this class and title exists.
    virtual bool ForeignWindowExists(const std::wstring& /*className*/, const std::wstring& /*title*/) { return false; }
    // The display's events as input for the calling thread; null without a display.
    virtual MessageSource* EventSource() { return nullptr; }
};

// The process's back-end, chosen on first use.
Backend& CurrentBackend();

}  // namespace ui
