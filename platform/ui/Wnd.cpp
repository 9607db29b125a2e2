/*
 * Implements the window object: creation and destruction, placement, visibility, focus, capture,
 * update areas and the dispatch of messages to virtual handlers. Operations change the members
 * first, note in the thread's WindowSystem what must be painted or presented, tell the backend
 * about top-level windows, and then notify the window by message. A sent message passes through
 * the handle table and comes back through HandleMessage to WindowProc, which picks a handler or
 * falls back to DefWindowProc. Since a handler may destroy its own window, code that goes on after
 * a send tests a local copy of the handle. Names of top-level windows sit in a locked map shared
 * by all threads.
 */
#include "platform/ui/Wnd.h"

#include "platform/ui/Backend.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace ui {

namespace {

// Titles and classes of the process's top-level windows, for FindWindow from any thread.
struct TopLevelNames {
    std::mutex lock;
    std::map<HWND, std::pair<std::wstring, std::wstring>> names;  // class, title
};

TopLevelNames& Names() {
    // Allocated once and not freed, so a thread still running at exit doesn't find the map
    // destroyed.
    static auto* names = new TopLevelNames;
    return *names;
}

// Called at creation and again on each title change; the assignment replaces the earlier row.
// Children are left out, so FindWindow doesn't find them.
void PublishName(const CWnd& w) {
    if (w.IsChild() || !w.m_hWnd) return;
    std::lock_guard lock(Names().lock);
    Names().names[w.m_hWnd] = {w.ClassName(), w.GetWindowText()};
}

void ForgetName(HWND hwnd) {
    std::lock_guard lock(Names().lock);
    Names().names.erase(hwnd);
}

RECT ClientRectOf(const RECT& r) { return RECT{0, 0, r.right - r.left, r.bottom - r.top}; }

[[noreturn]] void AbortDeletedWhileRunning() {
    std::fputs("CWnd deleted while one of its handlers runs; owners must use CWnd::DestroyAndDelete\n", stderr);
    std::abort();
}

}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // Deleting a window whose handler still runs would return that handler into freed
    // memory; owners use DestroyAndDelete instead.
    if (m_releasePending) AbortDeletedWhileRunning();
    // With no handler on the stack this releases at once and clears m_releasePending. If the flag
    // is still set afterwards, a handler is running and the next line aborts. Overrides of derived
    // classes are already out of reach here, so messages sent now end in CWnd's own handlers.
    if (m_hWnd) CWnd::DestroyWindow();
    if (m_releasePending) AbortDeletedWhileRunning();
}

// Gives null for a window of another thread, a destroyed one, or a target that is not a CWnd.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!IsWindowOfCurrentThread(hwnd)) return nullptr;
    return dynamic_cast<CWnd*>(FindTarget(hwnd));
}

// Fails if the object already has a window, or if a child is asked for without a live parent. The
// object is registered and linked into its parent or the top-level list before WM_CREATE, so
// OnCreate can already use the handle and create children.
BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style, const RECT& rect,
                    CWnd* pParent, UINT nID) {
    if (m_hWnd) return 0;
    const bool child = (style & WS_CHILD) != 0;
    if (child && (!pParent || !pParent->m_hWnd)) return 0;
    WindowSystem& system = WindowSystem::Current();
    m_className = className ? className : L"";
    m_text = windowName ? windowName : L"";
    // The visible bit is left to ShowWindow, which runs below once WM_CREATE has succeeded.
    m_style = style & ~WS_VISIBLE;
    m_exStyle = exStyle;
    m_id = nID;
    m_enabled = (style & WS_DISABLED) == 0;
    m_pParent = pParent && pParent->m_hWnd ? pParent : nullptr;
    // An inverted rectangle becomes empty instead of negative: {10, 10, 5, 40} turns into {10, 10,
    // 10, 40}, with width 0 and height 30.
    m_rect = RECT{rect.left, rect.top, std::max(rect.right, rect.left), std::max(rect.bottom, rect.top)};
    m_surface.Reset(m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    m_hWnd = RegisterWindow(this);
    if (child) {
        m_pParent->m_children.push_back(this);  // the bottom of the Z order, as Windows puts it
    } else {
        system.AddTopLevel(this);
        PublishName(*this);
        CurrentBackend().WindowCreated(*this);
    }
    // OnCreate may destroy the window, which sets m_hWnd to null, so the checks below rely on this
    // copy. A result of -1 cancels the creation.
    const HWND self = m_hWnd;
    if (SendMessage(WM_CREATE) == -1) {
        if (IsWindow(self)) DestroyWindow();
        return 0;
    }
    if (!IsWindow(self)) return 0;
    if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
    return 1;
}

// Tears the window down in a fixed order: WM_DESTROY while everything still exists, then the
// children, then the backend and the thread's state, and the handle last. Returns 0 if there is no
// window or its destruction is already under way.
BOOL CWnd::DestroyWindow() {
    if (!m_hWnd || m_destroying) return 0;  // a WM_DESTROY handler may call it again
    m_destroying = true;
    const HWND self = m_hWnd;
    SendMessage(WM_DESTROY);
    // Children go after their parent heard WM_DESTROY, as on Windows.
    while (!m_children.empty()) {
        // The front child is fetched anew each round because a destroyed child takes itself off
        // the list. One that refuses, for example because its own destruction is already running
        // further up the stack, is erased here, or the loop would not end.
        CWnd* child = m_children.front();
        if (!child->DestroyWindow()) std::erase(m_children, child);
    }
    WindowSystem& system = WindowSystem::Current();
    const bool wasShown = m_visible;
    m_visible = false;
    m_style &= ~WS_VISIBLE;
    // Found now because a shown child that disappears changes the picture of its top-level window,
    // which is marked further down.
    CWnd* top = IsChild() ? GetTopLevelParent() : nullptr;
    if (!IsChild()) {
        CurrentBackend().WindowDestroyed(*this);
        ForgetName(self);
    }
    // Focus inside a destroyed window moves to nothing, as the window is gone.
    if (system.m_focus == this) system.m_focus = nullptr;
    if (system.m_capture == this) system.m_capture = nullptr;
    DetachFromParent();
    system.RemoveWindow(this);
    if (top && wasShown) system.PictureChanged(top);
    // The members must be final before DestroyWindowHandle: it may run OnFinalRelease at once, and
    // that may delete this object. No member is touched after it.
    m_hWnd = nullptr;
    m_destroying = false;
    m_releasePending = true;
    DestroyWindowHandle(self);  // releases now, or when our last running handler returns
    return 1;
}

// Covers three states. Without a window or a pending release the object is deleted at once. With a
// live window the flag is set first and the destruction leads to the delete. If the window is
// already destroyed but a handler still runs, the flag alone suffices, and OnFinalRelease deletes
// the object when that handler returns.
void CWnd::DestroyAndDelete(CWnd* w) {
    if (!w) return;
    if (!w->m_hWnd && !w->m_releasePending) {
        delete w;
        return;
    }
    w->m_deleteOnRelease = true;
    if (w->m_hWnd) w->DestroyWindow();
}

void CWnd::OnFinalRelease(HWND) {
    // Cleared first, since the destructor run by the delete below aborts while this flag is set.
    m_releasePending = false;
    PostNcDestroy();
    if (m_deleteOnRelease) delete this;
}

void CWnd::DetachFromParent() {
    if (IsChild() && m_pParent) std::erase(m_pParent->m_children, this);
}

// Climbs only while the window is a child, so a top-level window created with a parent is its own
// answer.
CWnd* CWnd::GetTopLevelParent() const {
    const CWnd* w = this;
    while (w->IsChild() && w->m_pParent) w = w->m_pParent;
    return const_cast<CWnd*>(w);
}

// A child at {10, 20, 60, 50} inside a top-level window at (100, 100) has its origin at (110,
// 120), which gives {110, 120, 160, 150}.
void CWnd::GetWindowRect(RECT* pRect) const {
    POINT origin{0, 0};
    ClientToScreen(&origin);
    *pRect = RECT{origin.x, origin.y, origin.x + m_rect.right - m_rect.left, origin.y + m_rect.bottom - m_rect.top};
}

void CWnd::GetClientRect(RECT* pRect) const { *pRect = ClientRectOf(m_rect); }

// A child's rectangle is relative to its parent and a top-level one to the screen, so adding the
// offsets up the chain gives screen coordinates. The walk ends after the first window that is not
// a child.
void CWnd::ClientToScreen(POINT* p) const {
    for (const CWnd* w = this; w; w = w->IsChild() ? w->m_pParent : nullptr) {
        p->x += w->m_rect.left;
        p->y += w->m_rect.top;
    }
}

void CWnd::ScreenToClient(POINT* p) const {
    POINT origin{0, 0};
    ClientToScreen(&origin);
    p->x -= origin.x;
    p->y -= origin.y;
}

// Only records the top-level window; composing and presenting it is left to
// WindowSystem::PresentChanged.
void CWnd::MarkPictureChanged() {
    if (!m_hWnd) return;
    WindowSystem::Current().PictureChanged(GetTopLevelParent());
}

BOOL CWnd::SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!m_hWnd) return 0;
    const HWND self = m_hWnd;
    if (!(flags & SWP_NOZORDER)) {
        if (IsChild() && m_pParent) {
            auto& sib = m_pParent->m_children;
            // Taken out before the new place is looked up, so the window can't be counted among
            // its own siblings.
            std::erase(sib, this);
            if (hWndInsertAfter == HWND_BOTTOM) {
                sib.push_back(this);
            } else if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST ||
                       hWndInsertAfter == HWND_NOTOPMOST) {
                sib.insert(sib.begin(), this);
            } else {
                // The list runs from top to bottom, so the place after the found sibling is
                // directly beneath it. With A, B, C, putting C after A gives A, C, B. A handle
                // that is no sibling sends the window to the bottom.
                auto it = std::find_if(sib.begin(), sib.end(), [&](CWnd* w) { return w->m_hWnd == hWndInsertAfter; });
                sib.insert(it == sib.end() ? sib.end() : it + 1, this);
            }
        } else {
            WindowSystem& system = WindowSystem::Current();
            // The topmost bit is settled before the window is moved among the top-level windows.
            if (hWndInsertAfter == HWND_TOPMOST) m_exStyle |= WS_EX_TOPMOST;
            if (hWndInsertAfter == HWND_NOTOPMOST) m_exStyle &= ~WS_EX_TOPMOST;
            if (hWndInsertAfter == HWND_BOTTOM)
                system.SendToBack(this);
            else
                system.BringToFront(this);
        }
        MarkPictureChanged();
    }
    ApplyPlacement(x, y, cx, cy, flags);
    // WM_MOVE or WM_SIZE handlers may have destroyed the window; the placement itself was done, so
    // the call still reports success.
    if (!IsWindow(self)) return 1;
    if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
    if (!IsChild() && m_hWnd) CurrentBackend().WindowChanged(*this);
    return 1;
}

// Applies only what differs from the current rectangle; if nothing does, no message is sent and
// nothing is repainted. Negative sizes count as 0.
void CWnd::ApplyPlacement(int x, int y, int cx, int cy, UINT flags) {
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    const bool move = !(flags & SWP_NOMOVE) && (x != m_rect.left || y != m_rect.top);
    const bool size = !(flags & SWP_NOSIZE) && (std::max(cx, 0) != width || std::max(cy, 0) != height);
    if (!move && !size) return;
    const HWND self = m_hWnd;
    // The move shifts the whole rectangle first, because the new right and bottom edges are
    // measured from the moved corner. {10, 10, 60, 40} placed at (20, 10) with size 100 by 30
    // becomes {20, 10, 70, 40} and then {20, 10, 120, 40}.
    if (move) m_rect = OffsetRect(m_rect, x - m_rect.left, y - m_rect.top);
    if (size) {
        m_rect.right = m_rect.left + std::max(cx, 0);
        m_rect.bottom = m_rect.top + std::max(cy, 0);
        m_surface.Reset(m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    }
    MarkPictureChanged();
    // Both notices are sent before the call returns: handlers rely on the new place at once.
    if (move) SendMessage(WM_MOVE, 0, MAKELPARAM(m_rect.left, m_rect.top));
    // The WM_MOVE handler may have destroyed the window, and so may the WM_SIZE handler before the
    // repaint is requested.
    if (size && IsWindow(self)) {
        SendMessage(WM_SIZE, 0, MAKELPARAM(m_rect.right - m_rect.left, m_rect.bottom - m_rect.top));
        if (IsWindow(self)) Invalidate(1);
    }
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    // HWND_TOP has no effect here, since SWP_NOZORDER skips the whole reordering step.
    SetWindowPos(HWND_TOP, x, y, width, height, SWP_NOZORDER);
    if (repaint && m_hWnd) Invalidate(1);
}

// Returns whether the window was visible before, not whether the call succeeded. Every command
// other than SW_HIDE counts as showing.
BOOL CWnd::ShowWindow(int nCmdShow) {
    if (!m_hWnd) return 0;
    const BOOL was = m_visible ? 1 : 0;
    const bool show = nCmdShow != SW_HIDE;
    if (show == m_visible) return was;
    m_visible = show;
    m_style = show ? (m_style | WS_VISIBLE) : (m_style & ~WS_VISIBLE);
    WindowSystem& system = WindowSystem::Current();
    if (show) {
        Invalidate(1);
    } else {
        // Hiding the window that holds focus or capture takes them away.
        if (system.m_capture && (system.m_capture == this || system.m_capture->GetTopLevelParent() == this))
            system.m_capture = nullptr;
        if (!IsChild()) WindowSystem::ReleaseForeground(this);
    }
    MarkPictureChanged();
    if (!IsChild()) CurrentBackend().WindowChanged(*this);
    return was;
}

// One hidden window in the chain up to the top-level window makes the result 0.
BOOL CWnd::IsWindowVisible() const {
    if (!m_hWnd) return 0;
    for (const CWnd* w = this; w; w = w->IsChild() ? w->m_pParent : nullptr)
        if (!w->m_visible) return 0;
    return 1;
}

// Returns the earlier disabled state, so a caller can restore it later. WM_ENABLE is sent only on
// a real change.
BOOL CWnd::EnableWindow(BOOL enable) {
    if (!m_hWnd) return 0;
    const BOOL wasDisabled = m_enabled ? 0 : 1;
    if (m_enabled != (enable != 0)) {
        m_enabled = enable != 0;
        if (!m_enabled) {
            WindowSystem& system = WindowSystem::Current();
            if (system.m_capture == this) system.m_capture = nullptr;
        }
        SendMessage(WM_ENABLE, m_enabled ? 1 : 0);
    }
    return wasDisabled;
}

void CWnd::SetWindowText(const wchar_t* text) {
    if (!m_hWnd) return;
    m_text = text ? text : L"";
    // Published again so that FindWindow matches the new title. The text is already stored when
    // WM_SETTEXT arrives; that message is just a notice and carries no text.
    PublishName(*this);
    if (!IsChild()) CurrentBackend().WindowChanged(*this);
    SendMessage(WM_SETTEXT);
}

// Searches direct children only; among equal ids the topmost child wins.
CWnd* CWnd::GetDlgItem(int id) const {
    for (CWnd* child : m_children)
        if (child->GetDlgCtrlID() == id) return child;
    return nullptr;
}

void CWnd::SetDlgItemText(int id, const wchar_t* text) {
    if (CWnd* item = GetDlgItem(id)) {
        item->SetWindowText(text);
        // SetWindowText doesn't invalidate by itself, so the repaint is requested here.
        item->Invalidate(1);
    }
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    // WS_VISIBLE is masked out of both arguments, because this bit must agree with m_visible and
    // changes only along with it. A bit given in both remove and add ends up set.
    m_style = (m_style & ~(remove & ~WS_VISIBLE)) | (add & ~WS_VISIBLE);
    return 1;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
    m_exStyle = (m_exStyle & ~remove) | add;
    if (!IsChild() && m_hWnd) CurrentBackend().WindowChanged(*this);
    return 1;
}

// Collects damage in one bounding rectangle, clipped to the client area; a null pRect means all of
// it. {0, 0, 10, 10} followed by {50, 50, 60, 60} gives {0, 0, 60, 60}. A rectangle wholly outside
// changes nothing.
void CWnd::InvalidateRect(const RECT* pRect, BOOL bErase) {
    if (!m_hWnd) return;
    const RECT client = ClientRectOf(m_rect);
    const RECT area = pRect ? IntersectRect(*pRect, client) : client;
    if (IsRectEmpty(area)) return;
    m_updateRect = UnionRect(m_updateRect, area);
    // An earlier request to erase survives a later call that doesn't ask for it.
    if (bErase) m_eraseNeeded = true;
    WindowSystem& system = WindowSystem::Current();
    // The pending windows form a set, so repeated calls before the next paint leave a single
    // entry.
    system.NeedsPaint(this);
}

// With {10, 10, 50, 50} pending, validating {0, 0, 30, 60} changes nothing, while {0, 0, 50, 50}
// covers it and clears it.
void CWnd::ValidateRect(const RECT* pRect) {
    // The update area is one rectangle; validating part of it keeps all of it.
    const RECT& u = m_updateRect;
    if (!pRect ||
        (pRect->left <= u.left && pRect->top <= u.top && pRect->right >= u.right && pRect->bottom >= u.bottom))
        m_updateRect = RECT{};
}

BOOL CWnd::GetUpdateRect(RECT* pRect) const {
    if (pRect) *pRect = m_updateRect;
    return IsRectEmpty(m_updateRect) ? 0 : 1;
}

// Paints at once instead of waiting for the queue. A hidden window keeps its update area for
// later.
void CWnd::UpdateWindow() {
    if (!m_hWnd || IsRectEmpty(m_updateRect) || !IsWindowVisible()) return;
    // The area moves to m_paintRect and the pending one is emptied before WM_PAINT, so whatever
    // the handler invalidates counts towards the next paint instead of being wiped out after this
    // one.
    m_paintRect = m_updateRect;
    m_updateRect = RECT{};
    SendMessage(WM_PAINT);
}

int CWnd::SetWindowRgn(HRGN hRgn, BOOL bRedraw) {
    // Stored before the handle is tested, so a region set before creation is kept although the
    // call returns 0.
    m_region.reset(hRgn);
    if (!m_hWnd) return 0;
    MarkPictureChanged();
    if (!IsChild()) CurrentBackend().WindowChanged(*this);
    if (bRedraw) Invalidate(1);
    return 1;
}

// Returns the window that had the focus before. The new focus is recorded before either message
// goes out, so both handlers already see it through GetFocus.
CWnd* CWnd::SetFocus() {
    WindowSystem& system = WindowSystem::Current();
    CWnd* old = system.m_focus;
    if (!m_hWnd || old == this) return old;
    system.m_focus = this;
    if (old && old->m_hWnd) old->SendMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(m_hWnd));
    // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed this window;
    // WM_SETFOCUS is then left out.
    if (system.m_focus == this && m_hWnd) SendMessage(WM_SETFOCUS, old ? reinterpret_cast<WPARAM>(old->m_hWnd) : 0);
    return old;
}

CWnd* CWnd::GetFocus() {
    CWnd* focus = WindowSystem::Current().m_focus;
    return focus && focus->m_hWnd ? focus : nullptr;
}

// Returns the previous holder; a window without a handle leaves the capture where it is.
CWnd* CWnd::SetCapture() {
    WindowSystem& system = WindowSystem::Current();
    CWnd* old = system.m_capture;
    if (m_hWnd) system.m_capture = this;
    return old;
}

CWnd* CWnd::GetCapture() { return WindowSystem::Current().m_capture; }

BOOL CWnd::SetForegroundWindow() { return ui::SetForegroundWindow(m_hWnd); }

BOOL CWnd::ReleaseCapture() {
    WindowSystem& system = WindowSystem::Current();
    CWnd* old = system.m_capture;
    // Cleared before the notice, so the handler sees no capture and may take it again without
    // losing it afterwards.
    system.m_capture = nullptr;
    if (old && old->m_hWnd) old->SendMessage(WM_CAPTURECHANGED);
    return 1;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) {
    if (!m_hWnd) return 0;
    return WindowSystem::Current().SetTimer(this, id, elapseMs);
}

BOOL CWnd::KillTimer(UINT_PTR id) { return WindowSystem::Current().KillTimer(this, id) ? 1 : 0; }

// Goes through a message so that a derived window can react to the font in WindowProc; the default
// stores it in DefWindowProc.
void CWnd::SetFont(CFont* pFont, BOOL bRedraw) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont), bRedraw); }

// Yields 0 when the window has no handle or the caller is on another thread.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ui::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ui::PostMessage(m_hWnd, message, wParam, lParam) ? 1 : 0;
}

// The handle is ignored because an object stands for one window at a time.
LRESULT CWnd::HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Decoded for every message but meaningful only where lParam holds a position. The words are
    // read as signed, so a low word of 0xFFFB gives x = -5, as happens when a captured mouse is
    // left of the window.
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT keys = static_cast<UINT>(wParam);
    switch (message) {
    case WM_CREATE: return OnCreate();
    case WM_PAINT: OnPaint(); return 0;
    case WM_ERASEBKGND: return OnEraseBkgnd(reinterpret_cast<CDC*>(wParam));
    case WM_LBUTTONDOWN: OnLButtonDown(keys, point); return 0;
    case WM_LBUTTONUP: OnLButtonUp(keys, point); return 0;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(keys, point); return 0;
    case WM_MOUSEMOVE: OnMouseMove(keys, point); return 0;
    case WM_KEYDOWN: OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)), 0); return 0;
    case WM_CHAR: OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)), 0); return 0;
    case WM_SIZE: OnSize(static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_MOVE: OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    // The other window arrives as null if there is none, or if it is destroyed or belongs to
    // another thread.
    case WM_SETFOCUS: OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return 0;
    case WM_KILLFOCUS: OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return 0;
    case WM_NCHITTEST: return OnNcHitTest(point);
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_COMMAND: return OnCommand(wParam, lParam);
    default: return DefWindowProc(message, wParam, lParam);
    }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETFONT:
        // Only the pointer is kept, so the font must live for as long as this window uses it.
        m_pFont = reinterpret_cast<CFont*>(wParam);
        if (lParam) Invalidate(1);
        return 0;
    // Arrives from InvalidateWindow, so the update area is changed on the owner thread whichever
    // thread asked.
    case kMsgInvalidate: Invalidate(wParam != 0); return 0;
    case kMsgActivate: ui::SetForegroundWindow(m_hWnd); return 0;
    case WM_NCHITTEST: return HTCLIENT;
    default: return 0;
    }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return 0; }
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return 0; }

void CWnd::OnPaint() { CPaintDC dc(this); }

BOOL CWnd::OnEraseBkgnd(CDC* pDC) {
    RECT client;
    GetClientRect(&client);
    if (!pDC) return 1;
    pDC->FillSolidRect(client, kWindowColour);
    // A thin border (WS_BORDER) lies inside the window: there is no non-client area.
    if (m_style & WS_BORDER) {
        CPen pen(PS_SOLID, 1, 0x646464);
        // The cast selects the brush overload, which a bare nullptr would leave ambiguous next to
        // the pen one. Without a brush the rectangle is only an outline and the background just
        // filled stays.
        CBrush* oldBrush = pDC->SelectObject(static_cast<CBrush*>(nullptr));
        CPen* oldPen = pDC->SelectObject(&pen);
        pDC->Rectangle(client);
        // The old pen goes back before the local one leaves scope, so the device context isn't
        // left with a destroyed pen.
        pDC->SelectObject(oldPen);
        pDC->SelectObject(oldBrush);
    }
    return 1;
}

void CWnd::OnLButtonDown(UINT, POINT) {}
void CWnd::OnLButtonUp(UINT, POINT) {}
void CWnd::OnLButtonDblClk(UINT, POINT) {}
void CWnd::OnMouseMove(UINT, POINT) {}
void CWnd::OnKeyDown(UINT, UINT, UINT) {}
void CWnd::OnChar(UINT, UINT, UINT) {}
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnMove(int, int) {}
void CWnd::OnTimer(UINT_PTR) {}
void CWnd::OnSetFocus(CWnd*) {}
void CWnd::OnKillFocus(CWnd*) {}
LRESULT CWnd::OnNcHitTest(POINT) { return HTCLIENT; }
// An override returns -1 to make CreateEx destroy the window and fail.
int CWnd::OnCreate() { return 0; }
void CWnd::OnDestroy() {}
// An override that doesn't call this keeps the window open.
void CWnd::OnClose() { DestroyWindow(); }
// Runs from OnFinalRelease, when m_hWnd is already null and no handler of the window is on the
// stack.
void CWnd::PostNcDestroy() {}

// Posts instead of calling InvalidateRect, which would use the WindowSystem of the calling thread.
// The 1 asks for the background to be erased.
bool InvalidateWindow(HWND hwnd) { return PostMessage(hwnd, kMsgInvalidate, 1); }

// A null argument matches anything, whereas an empty string matches only an empty name. The map is
// ordered by handle and handles count up, so among several matches the window created first is
// returned.
HWND FindWindow(const wchar_t* className, const wchar_t* windowName) {
    const std::wstring cls = className ? className : L"", title = windowName ? windowName : L"";
    {
        std::lock_guard lock(Names().lock);
        for (const auto& [hwnd, names] : Names().names)
            if ((!className || names.first == cls) && (!windowName || names.second == title)) return hwnd;
    }
    // Asked only after the process's own windows, and with the lock released. A window of another
    // program has no handle in the table, so kForeignWindow stands for it.
    if (CurrentBackend().ForeignWindowExists(cls, title)) return kForeignWindow;
    return nullptr;
}

SIZE GetScreenSize() { return CurrentBackend().ScreenSize(); }

}  // namespace ui
