#pragma once

// Raw user input, as a display gives it: queued to the calling thread and routed when its
// message loop takes it, as Windows routes hardware input. The mouse goes to the window that
// holds the capture, else to the window under the point (regions and Z order respected); a
// press inside a band where WM_NCHITTEST answers HTCAPTION drags the top-level window; a
// second press on a window that wants double clicks, within 500 ms and 2 pixels, arrives as
// WM_LBUTTONDBLCLK. Keys go to the focused window after the PreTranslateMessage walk from it
// up to its top-level window; text arrives as WM_CHAR. Which keys are held (GetKeyState)
// follows the key messages as the loop takes them, as on Windows.
//
// Times are milliseconds of the steady clock; the default is now. Tests pass their own to
// show what a double click is without waiting.

#include "platform/ui/Win32Types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ui::input {

using Millis = std::optional<std::int64_t>;

void MouseDown(POINT screen, Millis at = std::nullopt);
void MouseUp(POINT screen, Millis at = std::nullopt);
void MouseMove(POINT screen, Millis at = std::nullopt);
void KeyDown(UINT vk);
void KeyUp(UINT vk);
void Text(const std::wstring& text);

// A press and a release at one point.
void Click(POINT screen, Millis at = std::nullopt);

// Another program takes the foreground, as when the user turns to one of its windows: once
// the loop takes it, the foreground lies elsewhere (GetForegroundWindow is kForeignWindow),
// the thread's focus window hears WM_KILLFOCUS and the focus is nobody's, and no key counts
// as held any more, as their releases go to the other program.
void ForeignForeground();

}  // namespace ui::input

namespace ui {

// The state of a key as of the key message the calling thread took last: negative (the high
// bit) while it is held. UI thread only.
SHORT GetKeyState(int nVirtKey);

}  // namespace ui
