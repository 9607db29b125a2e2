#include "agent/dialogs/SubButtonDlg.h"

#include "agent/core/Messages.h"

#include "platform/ui/MessageQueue.h"
#include "platform/ui/Region.h"
#include "shared/log/Log.h"

namespace {

constexpr int kCorner = 4;

constexpr SubButtonSpec kPoint{"CPointButtonDlg", IDC_BTN_POINT, 178, 179, L"적립/사용", 60};
constexpr SubButtonSpec kCancel{"CCancelButtonDlg", IDC_BTN_CANCEL, 142, 143, L"취소", 60};
constexpr SubButtonSpec kMore{"CMoreButtonDlg", IDC_BTN_MORE, 152, 153, L"더보기", 60};
constexpr SubButtonSpec kInit{"CInitButtonDlg", IDC_BTN_INIT, 168, 169, L"초기화", 18};

}  // namespace

CPointButtonDlg::CPointButtonDlg() : CSubButtonDlg(kPoint) {}
CCancelButtonDlg::CCancelButtonDlg() : CSubButtonDlg(kCancel) {}
CMoreButtonDlg::CMoreButtonDlg() : CSubButtonDlg(kMore) {}
CInitButtonDlg::CInitButtonDlg() : CSubButtonDlg(kInit) {}

// The button goes first, then the dialog.
CSubButtonDlg::~CSubButtonDlg() { m_pButton.reset(); }

BOOL CSubButtonDlg::Create(UINT nIDTemplate, ui::CWnd* pParent) {
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    const UINT bitmaps[4] = {m_spec.normalBitmap, m_spec.pressedBitmap, m_spec.pressedBitmap, m_spec.normalBitmap};
    auto button = std::make_unique<CButtonEx>();
    if (!button->Create(bitmaps, this, m_spec.buttonId, 0)) return 0;
    m_pButton = std::move(button);
    m_pButton->SetText(m_spec.caption);
    m_pButton->m_nTextLeft = 0;
    m_pButton->m_nTextTop = m_spec.captionTop;
    const RECT r = m_pButton->m_rect;
    SetWindowPos(ui::HWND_TOP, 0, 0, r.right - r.left, r.bottom - r.top, ui::SWP_NOMOVE | ui::SWP_SHOWWINDOW);
    ApplyRoundRegion();
    return 1;
}

LRESULT CSubButtonDlg::OnButtonUp(WPARAM nID, LPARAM lParam) {
    LogWrite("%s::OnButtonUp(WPARAM, LPARAM)", m_spec.className);
    if (nID != m_spec.buttonId) return 0;
    ui::CWnd* owner = GetParent();
    if (owner && ui::IsWindow(owner->m_hWnd)) ui::PostMessage(owner->m_hWnd, WM_BUTTONUP, nID, lParam);
    return 0;
}

LRESULT CSubButtonDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_BUTTONUP) return OnButtonUp(wParam, lParam);
    return ui::CDialog::WindowProc(message, wParam, lParam);
}

void CSubButtonDlg::OnSize(UINT nType, int cx, int cy) {
    ui::CDialog::OnSize(nType, cx, cy);
    ApplyRoundRegion();
}

void CSubButtonDlg::ApplyRoundRegion() {
    if (!m_hWnd) return;
    RECT r;
    GetWindowRect(&r);
    ui::CRgn rgn;
    // GDI leaves the right and bottom edges out of a region; the +1 keeps them.
    rgn.CreateRoundRectRgn(0, 0, r.right - r.left + 1, r.bottom - r.top + 1, kCorner, kCorner);
    SetWindowRgn(rgn.Detach(), 1);
}
