/*
 * Puts twelve keys on a dialog without a background bitmap and hands their releases to the parent
 * window; it keeps no typed digits. The owner calls Create, stores the two fonts and then calls
 * ApplyFont, which works on the buttons Create made. The keys form four columns of 85 pixels and
 * three rows of 54, which gives the 340 x 162 of the window.
 */
#include "agent/ui/NumPadDlg.h"

#include "agent/core/Messages.h"

#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

CNumPadDlg::~CNumPadDlg() = default;

BOOL CNumPadDlg::Create(UINT nIDTemplate, BOOL bClearKey, ui::CWnd* pParent) {
    m_bClearKey = bClearKey;
    const SkinButton keys[] = {
        {8017, {154, 155, 155, 154}, POINT{0, 0}, 0, L"1", 16},
        {8018, {162, 163, 163, 162}, POINT{85, 0}, 0, L"2", 16},
        {8019, {162, 163, 163, 162}, POINT{170, 0}, 0, L"3", 16},
        {8020, {162, 163, 163, 162}, POINT{0, 54}, 0, L"4", 16},
        {8021, {162, 163, 163, 162}, POINT{85, 54}, 0, L"5", 16},
        {8022, {162, 163, 163, 162}, POINT{170, 54}, 0, L"6", 16},
        {8023, {158, 159, 159, 158}, POINT{0, 108}, 0, L"7", 16},
        {8024, {166, 167, 167, 166}, POINT{85, 108}, 0, L"8", 16},
        {8025, {166, 167, 167, 166}, POINT{170, 108}, 0, L"9", 16},
        {8026, {160, 161, 161, 160}, POINT{255, 108}, 0, L"0", 16},
        {kClearKey, {164, 165, 165, 164}, POINT{255, 54}, 0, bClearKey ? L"Clear" : L"000", 16},
        {kBackKey, {156, 157, 157, 156}, POINT{255, 0}, 0, nullptr, 16},
    };
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    // The size has to be right before BuildSkin: with background 0 it takes m_rect from the client
    // area and sizes the window by it.
    SetWindowPos(ui::HWND_TOP, 0, 0, 340, 162, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    if (!BuildSkin(0, keys, static_cast<int>(std::size(keys)))) return 0;
    m_rect = RECT{0, 0, 340, 162};
    SetWindowPos(ui::HWND_TOP, 0, 0, 340, 162, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    return 1;
}

// Does nothing before Create, when the button count is still 0. A font changed later needs another
// call.
void CNumPadDlg::ApplyFont() {
    for (int i = 0; i < m_nButtons; ++i) {
        CButtonEx& key = m_pButton[i];
        key.m_crNormalText = key.m_crPressedText = 0xFFFFFF;
        key.m_crNormalShadow = key.m_crPressedShadow = 0x9C9B9A;
        key.m_pFont = static_cast<UINT>(key.GetDlgCtrlID()) == kClearKey ? m_pKeyFont : m_pDigitFont;
        key.Invalidate(1);
    }
}

// The keys cover the pad but for the one-pixel rows between them, which show the owner's dark
// face rather than an unpainted gap.
void CNumPadDlg::OnPaint() {
    ui::CPaintDC dc(this);
    dc.FillSolidRect(m_rect, 0x1C1E1C);
}

LRESULT CNumPadDlg::OnButtonUp(WPARAM nID, LPARAM lParam) {
    LogWrite("CNumPadDlg::OnButtonUp(WPARAM, LPARAM)");
    ui::CWnd* parent = GetParent();
    // Posted, not sent, so the owner handles the key after this handler has returned.
    if (parent && ui::IsWindow(parent->m_hWnd)) ui::PostMessage(parent->m_hWnd, WM_BUTTONUP, nID, lParam);
    return 0;
}
