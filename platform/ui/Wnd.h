#pragma once

// CWnd: a window of the layer. Every window, top-level or child, has its own handle, its
// position and size (kept by the layer and changed at once, with WM_MOVE and WM_SIZE sent
// before the call returns), its visibility, enabled state, styles, title, optional region,
// and its own off-screen picture that its WM_PAINT draws. A top-level window's picture is
// composed from its own and its children's and handed to the display back-end.
//
// Messages reach a window through WindowProc, which calls the typed On* handlers below;
// a derived window overrides the handlers, or WindowProc for its own messages, and calls
// the base for everything else. All members are for the window's own thread, except
// PostMessage, and InvalidateRect through ui::InvalidateWindow.
//
// Life cycle: DestroyWindow sends WM_DESTROY, destroys the children, hides and detaches the
// window and retires its handle at once. The object itself is released only when none of its
// handlers is still running (PostNcDestroy then runs), so a window may be destroyed from
// inside its own handler. DestroyAndDelete is the safe "destroy and delete" for owners.

#include "platform/ui/Dc.h"
#include "platform/ui/Region.h"
#include "platform/ui/Surface.h"
#include "platform/ui/Win32Types.h"
#include "platform/ui/WindowTable.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

using CString = std::wstring;

class CWnd : public MessageTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object of a live window of the calling thread, or null.
    static CWnd* FromHandle(HWND hwnd);

    // Creates the window: a child when style has WS_CHILD (rect in the parent's client
    // coordinates), else a top-level window owned by pParent (rect on the screen). The
    // class name is kept for FindWindow. Sends WM_CREATE. FALSE when a child has no live
    // parent. A window created visible is shown at once.
    virtual BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                          const RECT& rect, CWnd* pParent, UINT nID);
    BOOL Create(const wchar_t* className, const wchar_t* windowName, DWORD style, const RECT& rect, CWnd* pParent,
                UINT nID) {
        return CreateEx(0, className, windowName, style, rect, pParent, nID);
    }
    virtual BOOL DestroyWindow();
    // Destroys w's window (if any) and deletes w once none of its handlers runs any more.
    static void DestroyAndDelete(CWnd* w);

    // ---- geometry ----
    void GetWindowRect(RECT* pRect) const;  // on the screen
    void GetClientRect(RECT* pRect) const;  // (0, 0, width, height)
    BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT flags);
    BOOL SetWindowPos(const CWnd* pInsertAfter, int x, int y, int cx, int cy, UINT flags) {
        return SetWindowPos(pInsertAfter ? pInsertAfter->m_hWnd : HWND_TOP, x, y, cx, cy, flags);
    }
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = 1);
    void MoveWindow(const RECT& r, BOOL repaint = 1) {
        MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
    }
    void ClientToScreen(POINT* p) const;
    void ScreenToClient(POINT* p) const;
    // The window rectangle relative to its parent's client area (the screen for top-levels).
    RECT PlacementRect() const { return m_rect; }

    // ---- state ----
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;  // this window and every parent shown
    BOOL EnableWindow(BOOL enable = 1);
    BOOL IsWindowEnabled() const { return m_hWnd && m_enabled; }
    void SetWindowText(const wchar_t* text);
    void SetWindowText(const CString& text) { SetWindowText(text.c_str()); }
    CString GetWindowText() const { return m_text; }
    void GetWindowText(CString& out) const { out = m_text; }
    int GetWindowTextLength() const { return static_cast<int>(m_text.size()); }
    const CString& ClassName() const { return m_className; }
    int GetDlgCtrlID() const { return static_cast<int>(m_id); }
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const wchar_t* text);
    CWnd* GetParent() const { return m_pParent; }
    CWnd* GetTopLevelParent() const;
    DWORD GetStyle() const { return m_style; }
    DWORD GetExStyle() const { return m_exStyle; }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    bool IsChild() const { return (m_style & WS_CHILD) != 0; }
    // The children in Z order, top first (creation order unless moved).
    const std::vector<CWnd*>& Children() const { return m_children; }
    // Whether a second press soon after a first arrives as WM_LBUTTONDBLCLK (CS_DBLCLKS).
    void SetWantsDoubleClicks(bool wants) { m_wantsDoubleClicks = wants; }
    bool WantsDoubleClicks() const { return m_wantsDoubleClicks; }

    // ---- painting ----
    void Invalidate(BOOL bErase = 1) { InvalidateRect(nullptr, bErase); }
    void InvalidateRect(const RECT* pRect, BOOL bErase = 1);
    void ValidateRect(const RECT* pRect);
    // Paints now when something is invalid.
    void UpdateWindow();
    BOOL GetUpdateRect(RECT* pRect) const;
    // Makes hRgn (window coordinates) the window's shape and hit area; the window owns it.
    // A null region restores the full rectangle.
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw);
    const Region* GetRegion() const { return m_region.get(); }
    Surface& Picture() { return m_surface; }
    const Surface& Picture() const { return m_surface; }
    // The top-level window's picture as last composed with its children (headless screen).
    const Surface& ComposedPicture() const { return m_composed; }
    // Texts drawn into this window by its last paints, for the test probe.
    std::vector<DrawnText>& DrawnTexts() { return m_drawnTexts; }

    // ---- input and timers ----
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();
    static BOOL ReleaseCapture();
    // ui::SetForegroundWindow of this window.
    BOOL SetForegroundWindow();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);
    void SetFont(CFont* pFont, BOOL bRedraw = 1);
    CFont* GetFont() const { return m_pFont; }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // ---- message handling ----
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Keys pass here from the focused window up through its parents before they are
    // dispatched; TRUE means handled (not dispatched).
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* pDC);
    virtual void OnLButtonDown(UINT flags, POINT point);
    virtual void OnLButtonUp(UINT flags, POINT point);
    virtual void OnLButtonDblClk(UINT flags, POINT point);
    virtual void OnMouseMove(UINT flags, POINT point);
    virtual void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    virtual void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    virtual void OnSize(UINT nType, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnTimer(UINT_PTR nIDEvent);
    virtual void OnSetFocus(CWnd* pOldWnd);
    virtual void OnKillFocus(CWnd* pNewWnd);
    virtual LRESULT OnNcHitTest(POINT screenPoint);
    virtual int OnCreate();
    virtual void OnDestroy();
    virtual void OnClose();
    // Runs once the handle is gone and no handler of the window runs any more.
    virtual void PostNcDestroy();

    // The colour that the default WM_ERASEBKGND fills with.
    static constexpr COLORREF kWindowColour = 0xF0F0F0;

protected:
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalRelease(HWND hwnd) override;

    UINT m_id = 0;
    CFont* m_pFont = nullptr;

private:
    friend class CDC;
    friend class CPaintDC;
    friend class CClientDC;
    friend class WindowSystem;

    void ApplyPlacement(int x, int y, int cx, int cy, UINT flags);
    void DetachFromParent();
    void MarkPictureChanged();

    CWnd* m_pParent = nullptr;  // the parent of a child; the owner of a top-level window
    std::vector<CWnd*> m_children;
    CString m_className;
    CString m_text;
    DWORD m_style = 0;
    DWORD m_exStyle = 0;
    RECT m_rect{};
    bool m_visible = false;
    bool m_enabled = true;
    bool m_wantsDoubleClicks = false;
    bool m_deleteOnRelease = false;
    bool m_destroying = false;
    bool m_releasePending = false;  // destroyed, a handler still running
    std::unique_ptr<Region> m_region;
    Surface m_surface;
    Surface m_composed;
    RECT m_updateRect{};
    RECT m_paintRect{};  // what the running WM_PAINT may draw
    bool m_eraseNeeded = false;
    std::vector<DrawnText> m_drawnTexts;
    unsigned m_textPasses = 0;  // drawings begun on the window (paint and client contexts)
};

// Marks hwnd for repainting from any thread; its own thread paints it. False for a window
// that no longer exists.
bool InvalidateWindow(HWND hwnd);

// The top-level window whose class name and title are both the given ones, among the
// windows of this process and, with a display back-end, of the whole screen. Null if none.
// A window of another process has no handle here: FindWindow then returns kForeignWindow,
// which names no window (IsWindow is false) but is not null.
HWND FindWindow(const wchar_t* className, const wchar_t* windowName);
inline const HWND kForeignWindow = reinterpret_cast<HWND>(2);

// The foreground window: the active top-level window of the process, whose thread the user's
// keys go to. kForeignWindow while another program owns the foreground: at start, once the
// foreground window is hidden or destroyed, and after the display (or input::ForeignForeground)
// gave the foreground to another program's window. Safe from any thread.
HWND GetForegroundWindow();

// Activates hwnd's top-level window: it becomes the foreground window, goes to the top of its
// Z order band and takes the keyboard focus of its thread (back to the control that last had
// it, when the foreground was taken away from there); a display also gives it the input focus.
// A window of another thread is activated on its own thread, once that thread takes its
// messages. FALSE for a handle that names no window. Safe from any thread.
BOOL SetForegroundWindow(HWND hwnd);

// The primary screen's size.
SIZE GetScreenSize();

}  // namespace ui
