/*
 * Shows a skinned menu and turns each known click into a result posted to the main window. Create
 * hands the button table to CreateSkin; a click comes back through OnButtonUp, which looks the id
 * up in kChoices and posts the paired result. A new menu entry therefore needs a row in both
 * tables. SetFontA and UpdateModeButton restyle the buttons that exist when they are called, so
 * they belong after Create.
 */
#include "agent/dialogs/MoreSelectDlg.h"

#include "agent/core/Messages.h"

#include "shared/log/Log.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kVersionColour = 0xCECECE;
// The agent's version, as its logs show it at start.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 178;

// Pairs a button id with the RV_ code that the main window receives for it.
struct Choice {
    UINT id;
    int result;
};
constexpr Choice kChoices[] = {
    {CMoreSelectDlg::kSetupButton, RV_SETUP},
    {CMoreSelectDlg::kNoticeButton, RV_NOTICE},
    {CMoreSelectDlg::kRemoteButton, RV_REMOTE},
    {CMoreSelectDlg::kModeButton, RV_OFFLINE},
    {CMoreSelectDlg::kExitButton, RV_EXIT},
    {CMoreSelectDlg::kPrintTestButton, RV_PTEST},
    {kCloseButtonId, RV_CLOSE},
};

}  // namespace

CMoreSelectDlg::CMoreSelectDlg() : CSkinDialog(kModelessFrame) {}

CMoreSelectDlg::~CMoreSelectDlg() { ReleaseDialogSkin(this); }

BOOL CMoreSelectDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent) {
    m_pMainWnd = pMainWnd;
    // The six menu buttons share these four picture numbers; kCloseButton brings its own.
    constexpr UINT kMenu[4] = {254, 255, 255, 254};
    const SkinButton buttons[] = {
        {kSetupButton, {kMenu[0], kMenu[1], kMenu[2], kMenu[3]}, POINT{10, 90}, 0, L"설정", 40},
        {kNoticeButton, {kMenu[0], kMenu[1], kMenu[2], kMenu[3]}, POINT{185, 90}, 0, L"공지사항/사용가이드", 40},
        {kRemoteButton, {kMenu[0], kMenu[1], kMenu[2], kMenu[3]}, POINT{10, 204}, 0, L"원격지원 페이지", 40},
        {kModeButton, {kMenu[0], kMenu[1], kMenu[2], kMenu[3]}, POINT{185, 204}, 0, L"오프라인 모드", 40},
        {kExitButton, {kMenu[0], kMenu[1], kMenu[2], kMenu[3]}, POINT{10, 318}, 0, L"프로그램 종료", 40},
        {kPrintTestButton, {kMenu[0], kMenu[1], kMenu[2], kMenu[3]}, POINT{185, 318}, 0, L"출력 테스트", 40},
        kCloseButton,
    };
    return CreateSkin(nIDTemplate, pParent, 131, buttons, static_cast<int>(std::size(buttons)), L"더보기");
}

void CMoreSelectDlg::SetFontA(ui::CFont* pFont) {
    m_pFont = pFont;
    for (int i = 0; i < m_nButtons; ++i) {
        CButtonEx& button = m_pButton[i];
        // The close button keeps the look it was created with.
        if (static_cast<UINT>(button.GetDlgCtrlID()) == kCloseButtonId) continue;
        button.m_crNormalText = button.m_crPressedText = kWhite;
        button.m_crNormalShadow = button.m_crPressedShadow = 0;
        button.m_pFont = pFont;
        button.Invalidate(1);
    }
    // Without a window the font is only stored, and the first paint picks it up.
    if (m_hWnd) Invalidate();
}

// The caption names the mode a click leads to, not the current one. The click posts RV_OFFLINE
// under either caption, so the main window has to know which way to switch.
void CMoreSelectDlg::UpdateModeButton(bool offline) {
    CButtonEx* mode = Button(kModeButton);
    if (mode == nullptr) return;
    mode->SetText(offline ? L"온라인 모드" : L"오프라인 모드");
    mode->Invalidate(1);
}

void CMoreSelectDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    // Until SetFontA has run, neither the title nor the version is drawn.
    if (m_pFont == nullptr) return;
    pMem->SetTextColor(kWhite);
    DrawString(m_pFont, pMem, RECT{0, 0, 360, 50}, L"더보기", ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    wchar_t version[32];
    // The text "Version: 1.178" takes 14 characters, well within the 32 of the buffer.
    std::swprintf(version, std::size(version), L"Version: %d.%d", kVersionMajor, kVersionMinor);
    pMem->SetTextColor(kVersionColour);
    DrawString(m_pFont, pMem, RECT{10, 480, 360, 500}, version, ui::DT_VCENTER | ui::DT_SINGLELINE);
}

LRESULT CMoreSelectDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CMoreSelectDlg::OnButtonUp(WPARAM, LPARAM)");
    // An id that is not in the table posts nothing.
    for (const Choice& choice : kChoices)
        if (choice.id == nID) PostResult(IDD_MORESELECT_DIALOG, choice.result);
    return 0;
}
