/*
 * Builds, paints and steers a dialog whose face is a bitmap. CreateSkin makes the window and lets
 * BuildSkin load the background, create the buttons and fit the window to the bitmap; size changes
 * round the corners again. Painting goes through a memory context: background first, then the
 * derived class's PaintContent. Button releases arrive as WM_BUTTONUP and go to the virtual
 * OnButtonUp, from which a dialog can report to the main window with PostResult.
 */
#include "agent/ui/SkinDialog.h"

#include "agent/core/Messages.h"

#include "platform/ui/MessageQueue.h"
#include "platform/ui/Region.h"

// A linear search; an unknown id, or a dialog without buttons, gives null, so callers must check.
CButtonEx* CSkinDialog::Button(UINT id) {
    for (int i = 0; i < m_nButtons; ++i)
        if (static_cast<UINT>(m_pButton[i].GetDlgCtrlID()) == id) return &m_pButton[i];
    return nullptr;
}

BOOL CSkinDialog::CreateSkin(UINT nIDTemplate, ui::CWnd* pParent, UINT nBackground, const SkinButton* buttons,
                             int count, const wchar_t* title) {
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    if (!BuildSkin(nBackground, buttons, count)) return 0;
    if (title) SetWindowText(title);
    return 1;
}

BOOL CSkinDialog::BuildSkin(UINT nBackground, const SkinButton* buttons, int count) {
    if (nBackground != 0) {
        m_pBmp = std::make_unique<CBmp>();
        if (m_pBmp->Load(nBackground) != 1) return 0;
    }
    m_pButton = std::make_unique<CButtonEx[]>(static_cast<std::size_t>(count));
    m_nButtons = count;
    for (int i = 0; i < count; ++i) {
        const SkinButton& spec = buttons[i];
        CButtonEx& button = m_pButton[i];
        if (!button.Create(spec.bitmaps, this, spec.id, spec.toggle)) return 0;
        if (spec.caption) {
            button.m_nTextLeft = 0;
            button.m_nTextTop = spec.captionTop;
            button.SetText(spec.caption);
        }
        // The two zeros for the size are ignored because of SWP_NOSIZE: the button keeps the size
        // its own Create gave it.
        button.SetWindowPos(ui::HWND_BOTTOM, spec.position.x, spec.position.y, 0, 0,
                            ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    }
    if (m_pBmp) {
        m_rect = m_pBmp->m_rect;
    } else {
        GetClientRect(&m_rect);
    }
    SetWindowPos(ui::HWND_TOP, 0, 0, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top,
                 ui::SWP_NOMOVE | ui::SWP_SHOWWINDOW);
    // The region follows every size change; the first one may have come before the size did.
    ApplyRoundRegion();
    return 1;
}

// Posting lets the calling handler finish before the main window acts on the result. Without a
// live main window the result is dropped.
void CSkinDialog::PostResult(int nDialogId, int nResult) {
    if (m_pMainWnd && ui::IsWindow(m_pMainWnd->m_hWnd))
        ui::PostMessage(m_pMainWnd->m_hWnd, WM_DIALOGLINK, static_cast<WPARAM>(nDialogId), nResult);
}

void CSkinDialog::PaintContent(ui::CDC*, ui::CDC*) {}

LRESULT CSkinDialog::OnButtonUp(WPARAM, LPARAM) { return 0; }

LRESULT CSkinDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_BUTTONUP) return OnButtonUp(wParam, lParam);
    return ui::CDialog::WindowProc(message, wParam, lParam);
}

void CSkinDialog::OnPaint() {
    ui::CPaintDC dc(this);
    RECT area = m_rect;
    // m_rect starts as four times -1, which is empty, so a paint before BuildSkin has set it uses
    // the client area.
    if (ui::IsRectEmpty(area)) GetClientRect(&area);
    // mem is declared after dc and so destroyed before it, while the context it was built on still
    // exists.
    CMemoryDC mem(area, &dc);
    mem.SetBkMode(ui::TRANSPARENT);
    ui::CDC source;
    source.CreateCompatibleDC(&dc);
    if (m_pBmp) DrawBitmap(&source, m_pBmp.get(), &mem, 0, 0);
    PaintContent(&mem, &source);
}

void CSkinDialog::ApplyRoundRegion() {
    if (m_frame.corner <= 0 || !m_hWnd) return;
    RECT r;
    GetWindowRect(&r);
    ui::CRgn rgn;
    // GDI leaves the right and bottom edges out of a region; the +1 keeps them.
    rgn.CreateRoundRectRgn(0, 0, r.right - r.left + 1, r.bottom - r.top + 1, m_frame.corner, m_frame.corner);
    // The window owns the region once it is set; Detach keeps rgn's destructor from deleting it.
    SetWindowRgn(rgn.Detach(), 1);
}

void CSkinDialog::OnSize(UINT nType, int cx, int cy) {
    ui::CDialog::OnSize(nType, cx, cy);
    ApplyRoundRegion();
}

LRESULT CSkinDialog::OnNcHitTest(POINT screenPoint) {
    if (m_frame.dragBand > 0) {
        RECT r;
        GetWindowRect(&r);
        // Both values are screen coordinates. With the top at 200 and a band of 50, y 249 counts
        // as caption and drags the window, while 250 goes to the base class.
        if (screenPoint.y < r.top + m_frame.dragBand) return ui::HTCAPTION;
    }
    return ui::CDialog::OnNcHitTest(screenPoint);
}

void CSkinDialog::OnOK() {
    if (m_frame.standardKeys) ui::CDialog::OnOK();
}

void CSkinDialog::OnCancel() {
    if (m_frame.standardKeys) ui::CDialog::OnCancel();
}

void ReleaseDialogSkin(CSkinDialog* pDialog) {
    if (!pDialog) return;
    // The window itself stays. OnPaint skips a null background, and the zeroed count keeps Button
    // from indexing the freed array.
    pDialog->m_pBmp.reset();
    pDialog->m_pButton.reset();
    pDialog->m_nButtons = 0;
}
