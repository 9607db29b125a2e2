#pragma once

// The window routines of the process utilities, with which the agent places and raises the
// dialogs that its presenters show. Both act on windows of the calling thread (the window's
// own UI thread) and pass over a handle that names none.
//
// The foreground window is the window layer's (ui::GetForegroundWindow): a top-level window
// of this process, or kForeignWindow while another program owns the foreground.

#include "platform/ui/Wnd.h"

// Brings the window (its top-level window) to the foreground even while another program or
// another thread of this one owns the foreground: it becomes the foreground window, takes
// the keyboard focus and the top of its Z order band. Does nothing when the window already
// is the foreground window, or when the foreground window belongs to the calling thread:
// forcing works by joining the foreground thread's input, and a thread cannot join its own,
// so windows of one thread never take the foreground from each other this way (the plain
// SetForegroundWindow does that).
void SetForegroundWindowForce(ui::HWND hWnd);

// Centres pDlg on the primary screen for a window of pRect's size (each half taken by an
// arithmetic shift right), puts it at hWndInsertAfter in the Z order (HWND_TOPMOST or
// HWND_TOP), keeps its size and shows it. Returns 0 when pRect or pDlg is missing, else
// SetWindowPos's result (0 for a dialog without a window).
int SetCenterPos(const ui::RECT* pRect, ui::CWnd* pDlg, ui::HWND hWndInsertAfter);
