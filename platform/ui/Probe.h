#pragma once

// The test probe: sees and drives the windows of a UI thread as a tester at the screen would.
// Off unless used: in-process tests call it directly on the UI thread; another process can
// reach it over a local socket once the program enables the probe server (from a setting).
//
// Input goes through the same routing as a display's (ui::input), so a probe click presses
// whatever window really lies under the point.

#include "platform/ui/Dc.h"
#include "platform/ui/Win32Types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui::probe {

struct WindowInfo {
    HWND hwnd = nullptr;
    HWND parent = nullptr;  // the parent of a child, the owner of a top-level window
    int id = 0;
    std::wstring className;
    std::wstring title;
    RECT rect{};  // on the screen
    bool visible = false;
    bool enabled = false;
    std::vector<DrawnText> texts;  // drawn by the window's last paints
};

// Every window of the calling thread: top-level windows front to back, each followed by its
// children, depth first. Pending paints are done first, so texts are current.
std::vector<WindowInfo> ListWindows();
// The first live window with this control id (and class, when given), or nothing.
std::optional<WindowInfo> FindControl(int id, const std::wstring& className = L"");
std::optional<WindowInfo> FindByTitle(const std::wstring& title);
// Every text drawn into hwnd, joined with "\n" in drawing order.
std::wstring TextsOf(HWND hwnd);

// Mouse and keys, queued and then delivered: each call returns once the input and what it
// caused directly (posted messages included) were handled.
bool Click(HWND hwnd);  // at the centre of the window
void Click(POINT screen);
bool DoubleClick(HWND hwnd);
void Drag(POINT from, POINT to);
void Type(const std::wstring& text);
void Key(UINT vk);

// The next modal dialog this thread opens ends with result as soon as it has been shown and
// painted; its window as it was then is kept for LastAnsweredModal.
void AnswerNextModal(int result);
std::optional<WindowInfo> LastAnsweredModal();
// Used by CDialog::DoModal: the answer waiting for the dialog being shown, taken once.
std::optional<int> TakeModalAnswer(HWND dialog);

// Writes the window as it is shown (its top-level window's composed picture, cut to it) as
// a PNG; pixels outside its region are transparent. False for no window or a write error.
bool SavePng(HWND hwnd, const std::string& path);

// Lets another process drive this UI thread through a Unix socket at path (made 0600; a
// stale socket file is replaced). One command per line, UTF-8, answered by lines ending
// with a line ".":
//   list | texts <hwnd> | click <hwnd> | clickat <x> <y> | dblclick <hwnd> | drag <x> <y> <x> <y>
//   type <text> | key <vk> | answer <result> | png <hwnd> <path>
//   nowait <click|dblclick|clickat|drag|type|key ...>
// The commands that only look (list, texts, png) paint what is pending and run nothing else
// of the queue. An input command is answered once what it caused was handled, so a click
// that opens a modal dialog is answered only when the dialog has closed; "nowait" answers
// "ok" at once and runs the command next, and the loops of what it started (a modal dialog,
// a login's requests) then serve the commands that follow. Inside an outside wait
// (OutsideWait) the looking commands are answered at once and an input command waits, like
// the user's input, until the wait has ended; it is answered once it ran.
// Call on the UI thread; the server lives until StopServer or exit. False if the socket
// cannot be made.
bool StartServer(const std::string& path);
void StopServer();

// Whether a probe server runs in this process (from StartServer until StopServer): another
// process may then answer what the program shows, so nothing should answer itself. Safe from
// any thread.
bool ServerRunning();

// The setting that enables the server: the environment variable MERVANE_UI_PROBE holds the
// socket path. Starts the server when it is set and not empty; false when it is unset or
// the server cannot start. Call once on the UI thread at start.
bool StartServerFromSetting();

}  // namespace ui::probe
