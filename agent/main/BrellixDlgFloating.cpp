// The floating window: its bitmaps and state icons, pressing, dragging and clicking it, and
// the placement of the sub-buttons and the status panel around it.

#include "agent/main/BrellixDlg.h"

#include "agent/controller/TCPIPClient.h"
#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/dialogs/LoginDlg.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/ui/DrawKit.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/State.h"

#include "platform/text/Text.h"
#include "platform/ui/Region.h"
#include "shared/log/Log.h"
#include "shared/process/WindowUtil.h"
#include "shared/settings/RegValues.h"

#include <cstdlib>

namespace {

// The order is fixed by DrawFloating: index 0 is the resting face, 1 the pressed or clicked one, 2
// the one for the sale's icon view. Index 0 also gives the window its size.
constexpr UINT kWindowBitmaps[3] = {144, 145, 268};

// One row holds what InitFloating needs for one icon: the four bitmap resources for CState, the
// control id and the place inside the floating window. The icons sit 31 pixels apart, at 24, 55
// and 86.
struct StateIcon {
    UINT bitmaps[4];
    int id;
    POINT position;
};
constexpr StateIcon kStateIcons[3] = {
    {{185, 186, 187, 188}, IDC_STATE_SERVER, {24, 9}},
    {{189, 190, 191, 192}, IDC_STATE_TABLET, {55, 9}},
    {{181, 182, 183, 184}, IDC_STATE_MEMBER, {86, 9}},
};

// CreateSubButton reads these by index: normal text, normal shadow, pressed text, pressed shadow.
// A COLORREF is stored as 0x00BBGGRR, so 0x129AFF means red FF, green 9A, blue 12, which is
// orange.
constexpr COLORREF kCaptionColours[4] = {0xFFFFFF, 0x000000, 0x1C1E1C, 0x129AFF};

// A dialog object can outlive its window, so a non-null pointer alone is not enough; the handle is
// tested too.
bool IsLiveWindow(const ui::CWnd* w) { return w != nullptr && ui::IsWindow(w->m_hWnd); }

void ShowEach(std::initializer_list<ui::CWnd*> windows, int show) {
    for (ui::CWnd* w : windows)
        if (IsLiveWindow(w)) w->ShowWindow(show);
}

// Replaces whatever dialog the pointer held. On success the new one exists but is hidden until a
// click shows it; on failure the pointer is cleared again, so IsLiveWindow reports false for it.
template <class T>
bool CreateSubButton(DialogPtr<T>& dialog, UINT templateId, ui::CWnd* parent, ui::CFont* font, const char* errorUtf8) {
    SAFE_DELETE_DIALOG(dialog);
    dialog.reset(new T);
    if (!dialog->Create(templateId, parent)) {
        LogWrite("%s", text::Ansi(errorUtf8).c_str());
        SAFE_DELETE_DIALOG(dialog);
        return false;
    }
    dialog->ShowWindow(ui::SW_HIDE);
    dialog->SetFont(font);
    if (dialog->m_pButton) {
        CButtonEx& button = *dialog->m_pButton;
        button.m_crNormalText = kCaptionColours[0];
        button.m_crNormalShadow = kCaptionColours[1];
        button.m_crPressedText = kCaptionColours[2];
        button.m_crPressedShadow = kCaptionColours[3];
        button.m_pFont = font;
        button.Invalidate(0);
    }
    return true;
}

}  // namespace

// Returns 1 when all bitmaps and icons are ready and 0 at the first failure. Items made before the
// failure stay in their members, which is why the drawing code tests each pointer.
int CBrellixDlg::InitFloating() {
    LogWrite("CBrellixDlg::InitFloating()");
    static const char* kLoadErrors[3] = {"[Error] m_pBmp[0].Load", "[Error] m_pBmp[1].Load", "[Error] m_pBmp[2].Load"};
    static const char* kCreateErrors[3] = {"[Error] m_pState[0].Create", "[Error] m_pState[1].Create",
                                           "[Error] m_pState[2].Create"};
    for (int i = 0; i < 3; ++i) {
        m_pBmp[i] = std::make_unique<CBmp>();
        if (m_pBmp[i]->Load(kWindowBitmaps[i]) != 1) {
            LogWrite("%s", kLoadErrors[i]);
            return 0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        m_pState[i] = std::make_unique<CState>();
        if (!m_pState[i]->Create(kStateIcons[i].bitmaps, this, static_cast<UINT>(kStateIcons[i].id))) {
            LogWrite("%s", kCreateErrors[i]);
            return 0;
        }
        m_pState[i]->SetWindowPos(ui::HWND_TOP, kStateIcons[i].position.x, kStateIcons[i].position.y, 0, 0,
                                  ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    }
    // The window takes its size from the first bitmap, so the loading loop has to come first.
    // SWP_NOMOVE makes the two zeros for the position meaningless.
    m_rcFloating = m_pBmp[0]->m_rect;
    SetWindowPos(ui::HWND_TOPMOST, 0, 0, m_rcFloating.right - m_rcFloating.left, m_rcFloating.bottom - m_rcFloating.top,
                 ui::SWP_NOMOVE | ui::SWP_SHOWWINDOW);
    return 1;
}

// Stops with 0 at the first button that cannot be created. MoveSubButtons places the buttons only
// when all four windows exist.
int CBrellixDlg::InitSubButtons() {
    LogWrite("CBrellixDlg::InitSubButtons()");
    ui::CFont* font = Font(FontRole::Box);
    if (!CreateSubButton(m_pPointButtonDlg, IDD_POINTBUTTON_DIALOG, this, font,
                         "[Error] 메뉴 버튼(포인트)을 생성하지 못하였습니다"))
        return 0;
    if (!CreateSubButton(m_pCancelButtonDlg, IDD_CANCELBUTTON_DIALOG, this, font,
                         "[Error] 메뉴 버튼(취소)을 생성하지 못하였습니다"))
        return 0;
    if (!CreateSubButton(m_pMoreButtonDlg, IDD_MOREBUTTON_DIALOG, this, font,
                         "[Error] 메뉴 버튼(더보기)을 생성하지 못하였습니다"))
        return 0;
    if (!CreateSubButton(m_pInitButtonDlg, IDD_INITBUTTON_DIALOG, this, font,
                         "[Error] 메뉴 버튼(초기화)을 생성하지 못하였습니다"))
        return 0;
    return 1;
}

// The face is composed in a memory DC rather than directly on the window, which avoids flicker.
// Pressed or clicked takes precedence over the icon view, and before InitFloating has loaded a
// bitmap nothing is drawn.
void CBrellixDlg::DrawFloating(ui::CDC* pDC) {
    if (!m_pBmp[0]) return;
    CMemoryDC mem(m_rcFloating, pDC);
    mem.SetBkMode(ui::TRANSPARENT);
    ui::CDC source;
    source.CreateCompatibleDC(pDC);
    CBmp* bitmap = m_pBmp[0].get();
    if (m_bDown || m_bClicked) {
        bitmap = m_pBmp[1].get();
    } else if (m_sale.IconView()) {
        bitmap = m_pBmp[2].get();
    }
    DrawBitmap(&source, bitmap, &mem, 0, 0);
}

void CBrellixDlg::OnPaint() {
    ui::CPaintDC dc(this);
    DrawFloating(&dc);
}

void CBrellixDlg::OnSize(UINT nType, int cx, int cy) {
    ui::CDialog::OnSize(nType, cx, cy);
    // A real shaped window on a display: the button's rounded face, nothing of a frame.
    ui::CRgn rgn;
    // A region leaves out its right and bottom edges, so one pixel is added to each to cover the
    // whole client area.
    rgn.CreateRoundRectRgn(0, 0, cx + 1, cy + 1, 12, 12);
    // After SetWindowRgn the system owns the region. Detach gives up the handle, since the
    // destructor of rgn would otherwise delete a region in use.
    SetWindowRgn(rgn.Detach(), 1);
}

void CBrellixDlg::SetPressed(int pressed) {
    for (auto& state : m_pState)
        if (state) state->m_nPressed = pressed;
}

// Passing 0 skips erasing the background, as the bitmaps are painted over it.
void CBrellixDlg::RepaintIcons() {
    for (auto& state : m_pState)
        if (state) state->Invalidate(0);
    Invalidate(0);
}

void CBrellixDlg::OnLButtonDown(UINT, POINT point) {
    if (IsBusy()) return;
    // With the capture, moves and the release still arrive when the pointer leaves the small
    // window during a fast drag.
    SetCapture();
    LogWrite("CBrellixDlg::OnLButtonDown()");
    m_ptDown = point;
    m_bDown = 1;
    SetPressed(1);
    RepaintIcons();
}

void CBrellixDlg::OnMouseMove(UINT, POINT point) {
    if (IsBusy() || !m_bDown) return;
    m_ptMove = point;
    const int dx = m_ptDown.x - point.x, dy = m_ptDown.y - point.y;
    // Up to 5 pixels on both axes counts as a shaky click, while 6 on either axis moves the
    // window. For example, a press at (40,30) and a move to (52,30) gives dx = -12, so the window
    // goes 12 to the right. The pointer is then over (40,30) again, which is why m_ptDown stays
    // unchanged during a drag.
    if (std::abs(dx) <= 5 && std::abs(dy) <= 5) return;
    RECT r{};
    GetWindowRect(&r);
    SetWindowPos(ui::HWND_TOP, r.left - dx, r.top - dy, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    UpdateWindow();
    // Tells OnLButtonUp that this was a drag, so the release saves a position instead of toggling
    // the click state.
    m_bMoved = 1;
}

void CBrellixDlg::OnLButtonUp(UINT, POINT) {
    // Every release gives the mouse back and lifts the window, even while a command runs:
    // otherwise the window would follow the pointer with no button held once the agent is idle.
    const bool wasDown = m_bDown != 0;
    ui::CWnd::ReleaseCapture();
    if (IsBusy() || !wasDown) {
        // A click while a command runs is dropped; a drag that already moved the window still
        // ends inside the screen, where it is kept. The open dialogs stay: one of them may be
        // the command's.
        if (wasDown && m_bMoved) {
            CorrectionFloating();
            MoveSubButtons();
            SavePosition();
        }
        m_bDown = 0;
        m_bMoved = 0;
        // The icons go back to the look they had before the press, as the dropped click did not
        // change m_bClicked.
        SetPressed(m_bClicked);
        RepaintIcons();
        return;
    }
    LogWrite("CBrellixDlg::OnLButtonUp()");
    CorrectionFloating();
    m_bDown = 0;
    // A drag ends with the dialogs closed, the sub-buttons hidden and the window unclicked, and
    // only then is the corrected position stored.
    if (m_bMoved) {
        MoveSubButtons();
        ResetFloating();
        m_bMoved = 0;
        SavePosition();
    } else {
        m_bClicked = !m_bClicked;
        const bool memberIdentified = m_sale.MemberIdentified();
        const bool tabletInput = m_sale.TabletInputSeen() != 0;
        if (m_bClicked) {
            if (!m_bIsLogin) {
                // ResetFloating closes all dialogs, so it must precede ShowLoginDialog. It also
                // sets m_bClicked back to 0, so the next click before login comes through this
                // branch again.
                ResetFloating();
                ShowLoginDialog();
                MoveSubButtons();
            } else if (!memberIdentified && !tabletInput) {
                if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendDisplay(tablet::screen::kIdle);
                // If a dialog is already open, this click closes it instead of opening the menu:
                // the flag returns to 0 and the history query is reset. The visibility has to be
                // read before CloseAllDialog changes it.
                const int show = IsDialogVisible() ? ui::SW_HIDE : ui::SW_SHOW;
                if (show == ui::SW_HIDE) {
                    m_bClicked = 0;
                    m_HistoryParam.Reset();
                }
                CloseAllDialog();
                ShowEach({m_pPointButtonDlg.get(), m_pCancelButtonDlg.get(), m_pMoreButtonDlg.get()}, show);
                MoveSubButtons();
            } else {
                CloseAllDialog();
                // Once a member is identified or the tablet has sent input, the click offers the
                // next step of the sale and the reset button in place of the three menu buttons.
                OpenMemberStep();
                ShowEach({m_pInitButtonDlg.get()}, ui::SW_SHOW);
                MoveSubButtons();
            }
        } else {
            if (m_bIsLogin) {
                if (!memberIdentified && !tabletInput) {
                    if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendDisplay(tablet::screen::kIdle);
                } else {
                    // With a sale under way the tablet is not sent to its idle screen; only the
                    // sale's icon view is closed.
                    m_sale.CloseIconView();
                }
                CloseAllDialog();
            } else {
                ShowLoginDialog();
            }
            ShowEach(
                {m_pPointButtonDlg.get(), m_pCancelButtonDlg.get(), m_pMoreButtonDlg.get(), m_pInitButtonDlg.get()},
                ui::SW_HIDE);
            MoveSubButtons();
        }
    }
    SetPressed(m_bClicked);
    RepaintIcons();
}

void CBrellixDlg::OpenMemberStep() {
    // What a click opens for the identified member. The payment mode is 1 only where the
    // dialog is opened for the pending receipt itself; it decides the save's manual flag.
    if (!m_sale.MemberIdentified()) return;
    const int stamp = m_StoreParam.stamp_flag;
    const int offline = m_StoreParam.offline_flag;
    const CMemberParam& member = m_MemberParam;
    const bool receiptPending = m_sale.PaymentPending();
    // Offline, an unfinished save comes first with mode 0, even if a receipt is pending; mode 1
    // follows only after that save is done. With the save done and no receipt pending, nothing
    // opens.
    if (offline) {
        if (!member.save_done)
            ShowManualSaveDialog(0, stamp, offline);
        else if (receiptPending)
            ShowManualSaveDialog(1, stamp, offline);
    } else if (member.use_done && !member.save_done) {
        // Points were used but the saving is still open. This test stands before the one for a
        // requested code, so it applies even while auth_requested is set.
        ShowManualSaveDialog(0, stamp, 0);
    } else if (!member.auth_requested) {
        // Without a requested code, a pending receipt wins over the member information. For
        // example, with save_done set and a receipt pending, the manual save opens in mode 1; with
        // no receipt pending, nothing does.
        if (receiptPending)
            ShowManualSaveDialog(1, stamp, 0);
        else if (!member.save_done)
            ShowMemberInfoDialog(stamp);
    }
}

// Keeps the whole window on the screen. The right and bottom limits are applied before the zero
// limits, so on a screen smaller than the window the top left corner stays visible.
void CBrellixDlg::CorrectionFloating() {
    LogWrite("CBrellixDlg::CorrectionFloating()");
    RECT r{};
    GetWindowRect(&r);
    const ui::SIZE screen = ui::GetScreenSize();
    int left = r.left, top = r.top;
    if (left > screen.cx - kFloatingWidth) left = screen.cx - kFloatingWidth;
    if (left < 0) left = 0;
    if (top > screen.cy - kFloatingHeight) top = screen.cy - kFloatingHeight;
    if (top < 0) top = 0;
    SetWindowPos(ui::HWND_TOPMOST, left, top, 0, 0, ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
}

// Arranges the sub-buttons and the status panel around the window's current place. Hidden windows
// are placed too but stay hidden, so they are in position when shown; callers that change
// visibility call this afterwards, because the panel makes room for visible buttons.
void CBrellixDlg::MoveSubButtons() {
    RECT r{};
    GetWindowRect(&r);
    const int left = r.left, top = r.top;
    const ui::SIZE screen = ui::GetScreenSize();
    const int W = screen.cx, H = screen.cy;
    const bool all = IsLiveWindow(m_pPointButtonDlg.get()) && IsLiveWindow(m_pCancelButtonDlg.get()) &&
                     IsLiveWindow(m_pMoreButtonDlg.get()) && IsLiveWindow(m_pInitButtonDlg.get());
    bool above = false;
    bool pointVisible = false, initVisible = false;
    if (all) {
        pointVisible = m_pPointButtonDlg->IsWindowVisible() != 0;
        initVisible = m_pInitButtonDlg->IsWindowVisible() != 0;
        auto place = [](const auto& w, int x, int y) {
            w->SetWindowPos(ui::HWND_TOP, x, y, 0, 0,
                            ui::SWP_NOSIZE | (w->IsWindowVisible() ? ui::SWP_SHOWWINDOW : ui::SWP_HIDEWINDOW));
        };
        // The second column goes to the right unless it would cross the screen edge. On a width of
        // 1920, left = 1600 gives 1726, while left = 1700 gives 1950 > 1920 and so 1574 on the
        // left side.
        const int sideX = left + 250 > W ? left - 126 : left + 126;
        place(m_pPointButtonDlg, sideX, top);
        int belowY = top + 98;
        // The lower row flips above the window when it does not fit. On a height of 1080, top =
        // 900 gives 1094, so the row moves to 802.
        if (top + 194 > H) {
            belowY = top - 98;
            above = true;
        }
        place(m_pCancelButtonDlg, left, belowY);
        place(m_pMoreButtonDlg, sideX, belowY);
        int initY = top + 98;
        // The reset button is lower than the others and has its own limit: at top = 900 it still
        // fits below (1050), at top = 950 it moves up to 896.
        if (top + 150 > H) {
            initY = top - 54;
            above = true;
        }
        place(m_pInitButtonDlg, left, initY);
    }
    // The panel goes above the window by default, and higher still when visible buttons have been
    // moved there.
    int x = left, y = top - 146;
    if (above) {
        if (pointVisible) y -= 98;
        if (initVisible) y -= 54;
    }
    if (left + 290 > W) x = left - 166;
    // No room above, so the panel goes below the window and past any visible buttons. With top =
    // 100 the start is -46, which becomes 206, or 304 if the point button is visible.
    if (y < 0) {
        y = top + 106;
        if (pointVisible) y += 98;
        if (initVisible) y += 54;
    }
    if (IsLiveWindow(m_pMessageDlg.get())) {
        m_pMessageDlg->SetWindowPos(
            ui::HWND_TOPMOST, x, y, 0, 0,
            ui::SWP_NOSIZE | (m_pMessageDlg->IsWindowVisible() ? ui::SWP_SHOWWINDOW : ui::SWP_HIDEWINDOW));
    }
    // The point is kept even when no panel window exists at the moment.
    m_ptMessage = POINT{x, y};
}

void CBrellixDlg::ResetFloating() {
    LogWrite("CBrellixDlg::ResetFloating()");
    CloseAllDialog();
    ShowEach({m_pPointButtonDlg.get(), m_pCancelButtonDlg.get(), m_pMoreButtonDlg.get(), m_pInitButtonDlg.get()},
             ui::SW_HIDE);
    SetClicked(0);
}

// Changes the flag and the icons' pressed state together, then repaints. Setting m_bClicked alone
// would leave the icons out of step with the face that DrawFloating picks.
void CBrellixDlg::SetClicked(int n) {
    LogWrite("CBrellixDlg::SetClicked(%d)", n);
    m_bClicked = n;
    SetPressed(n);
    RepaintIcons();
}

void CBrellixDlg::SetIsLogin() {
    LogWrite("CBrellixDlg::SetIsLogin(%d)", 1);
    m_bIsLogin = 1;
}

void CBrellixDlg::SavePosition() {
    // Nothing is written until initialisation is done, so a stored position is not overwritten
    // during start-up. OnLButtonUp calls CorrectionFloating first, so the stored values lie on the
    // screen.
    if (!m_bInitDone) return;
    RECT r{};
    GetWindowRect(&r);
    WriteRegDword(L"PosX", static_cast<DWORD>(r.left));
    WriteRegDword(L"PosY", static_cast<DWORD>(r.top));
}

void CBrellixDlg::SetPosInfo(const ui::CString& type, const ui::CString& port) {
    m_strPosType = type;
    m_strPrintPort = port;
}

// Each step of a drag raises this event too, so the buttons and the panel travel with the window.
void CBrellixDlg::OnMove(int x, int y) {
    ui::CDialog::OnMove(x, y);
    MoveSubButtons();
}

void CBrellixDlg::OnKillFocus(ui::CWnd* pNewWnd) {
    ui::CDialog::OnKillFocus(pNewWnd);
    // Puts the window back on top of the others without moving or resizing it; the four zeros are
    // ignored because of the flags.
    SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    const HWND foreground = ui::GetForegroundWindow();
    // A null handle means that no window is in the foreground at that moment, for instance while
    // activation is changing, and then nothing is forced.
    if (foreground != m_hWnd && foreground != nullptr) SetForegroundWindowForce(m_hWnd);
}
