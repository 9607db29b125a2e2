#pragma once

// The updater's few windows besides its update dialog, kept behind this header so that the
// rest of the updater never depends on how they are drawn: the message box, the please-wait
// panel (dialog 129) and the progress bar of the update dialog.
//
// Unattended runs: with the headless back-end and nobody to answer (no test probe server
// running), a message box is written to the log as "[MessageBox] <caption>: <text>" and takes
// its default answer at once, so an updater started by the watchdog on a machine without a
// screen never waits for a click. With the probe server running, a box waits for the probe's
// answer, as on a screen it waits for a click.

#include "platform/ui/Dialog.h"

#include <string>

// The window layer's Win32 names, as the updater's code reads them.
using ui::BOOL;
using ui::DWORD;
using ui::HWND;
using ui::IDCANCEL;
using ui::IDOK;
using ui::LPARAM;
using ui::LRESULT;
using ui::RECT;
using ui::UINT;
using ui::WM_COMMAND;
using ui::WPARAM;
using ui::WS_CAPTION;
using ui::WS_CHILD;
using ui::WS_POPUP;
using ui::WS_SYSMENU;
using ui::WS_TABSTOP;
using ui::WS_VISIBLE;

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;

// Shows a modal box with text, caption and an OK button on the calling thread (owned by
// owner, which may be null or a window of another thread) and returns IDOK once it is closed.
// Any thread.
int UpdaterMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// True when boxes answer themselves (see above).
bool IsUnattended();

// The please-wait panel: a captionless popup with one centred static text (id 1003).
class CIngDlg : public ui::CDialog {
public:
    static constexpr UINT IDD = 129;
    static constexpr UINT IDC_TEXT = 1003;
    CIngDlg() : ui::CDialog(IDD) {}
    // Makes the modeless panel with its text, centred on the screen and top-most.
    // FALSE when the window cannot be made. UI thread only.
    BOOL Open(const std::wstring& text);
};

// A horizontal progress bar: a range and a position, drawn as a filled share of the client.
class CProgressCtrl : public ui::CWnd {
public:
    static constexpr UINT PBM_SETRANGE32 = 0x0406;
    static constexpr UINT PBM_SETPOS = 0x0402;
    BOOL Create(DWORD style, const RECT& rect, ui::CWnd* pParent, UINT nID);
    void SetRange(int lower, int upper);
    int SetPos(int pos);  // returns the previous position
    int GetPos() const { return m_pos; }
    void OnPaint() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
};
