/*
 * Shows a modal message with one or two buttons and returns the choice as IDOK or IDCANCEL.
 * OnInitDialog builds the skin, works out the text block and centres the window; PaintContent then
 * draws from the stored m_nLines and m_nTop. OnButtonUp ends the loop that DoModal runs.
 */
#include "agent/ui/MessageBoxDlg.h"

#include "agent/core/Busy.h"
#include "agent/core/Messages.h"

#include "shared/log/Log.h"

#include <algorithm>

namespace {

constexpr int kMaxLines = 10;

}  // namespace

CMessageBoxDlg::CMessageBoxDlg(ui::CString strTitle, ui::CString strText, int nTwoButtons, ui::CFont* pFont,
                               UINT nAlign, ui::CWnd* pParent)
    : CSkinDialog(kModalFrame),
      m_pFont(pFont),
      m_strTitle(std::move(strTitle)),
      m_strText(std::move(strText)),
      m_nTwoButtons(nTwoButtons),
      m_nAlign(nAlign) {
    m_nIDTemplate = IDD_MESSAGEBOX_DIALOG;
    m_pParentWnd = pParent;
}

CMessageBoxDlg::~CMessageBoxDlg() { ReleaseDialogSkin(this); }

std::intptr_t CMessageBoxDlg::DoModal() {
    // Held for the whole loop; every way out (either button, Enter, Escape, a quit) gives it
    // back, and only this hold.
    const BusyScope busy(BusyOwner::ModalBox);
    return CSkinDialog::DoModal();
}

BOOL CMessageBoxDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    const SkinButton close{kCancelId, {243, 243, 243, 243}, POINT{277, 0}};
    const SkinButton ok{kOkId, {241, 242, 242, 241}, POINT{m_nTwoButtons ? 180 : 96, 260}, 0, L"확인", 16};
    const SkinButton cancel{kCancelId, {239, 240, 240, 239}, POINT{10, 260}, 0, L"취소", 16};
    const SkinButton one[] = {close, ok};
    // The order fixes the indexes into m_pButton used below: close is 0, and OK is 2 with a cancel
    // button but 1 without.
    const SkinButton two[] = {close, cancel, ok};
    if (!BuildSkin(237, m_nTwoButtons ? two : one, m_nTwoButtons ? 3 : 2)) {
        EndDialog(ui::IDCANCEL);
        return 0;
    }
    CButtonEx& okButton = m_pButton[m_nTwoButtons ? 2 : 1];
    okButton.m_crNormalText = okButton.m_crPressedText = 0xFFFFFF;
    okButton.m_crNormalShadow = okButton.m_crPressedShadow = 0x2220FF;
    okButton.m_pFont = m_pFont;
    if (m_nTwoButtons) {
        CButtonEx& cancelButton = m_pButton[1];
        cancelButton.m_crNormalText = cancelButton.m_crPressedText = 0xFEFEFE;
        cancelButton.m_crNormalShadow = cancelButton.m_crPressedShadow = 0x333333;
        cancelButton.m_pFont = m_pFont;
    }
    const int breaks = static_cast<int>(std::count(m_strText.begin(), m_strText.end(), L'\n'));
    // The outer min matters from 10 breaks on, where 10 + 1 would give 11 lines.
    m_nLines = std::min(std::min(breaks, kMaxLines) + 1, kMaxLines);
    // Lines are 20 high, so the block is centred on y 160: 3 lines run from 130 to 190, and the
    // full 10 from 60 to 260, where the buttons begin.
    m_nTop = 160 - 10 * m_nLines;
    const ui::SIZE screen = ui::GetScreenSize();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    SetWindowPos(ui::HWND_TOP, (screen.cx >> 1) - (w >> 1), (screen.cy >> 1) - (h >> 1), 0, 0,
                 ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    return 1;
}

void CMessageBoxDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    if (!m_pFont) return;
    pMem->SetTextColor(0xFFFFFF);
    DrawString(m_pFont, pMem, RECT{20, 0, 275, 60}, m_strTitle,
               ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_END_ELLIPSIS);
    pMem->SetTextColor(0x1C1E1C);
    std::size_t start = 0;
    for (int i = 0; i < m_nLines; ++i) {
        const bool last = i == m_nLines - 1;
        // The last line takes all the remaining text, so with 12 breaks the tenth line holds the
        // rest, drawn as a single line and cut with an ellipsis.
        const std::size_t end = last ? ui::CString::npos : m_strText.find(L'\n', start);
        // A text that ends in a break reaches start == size(), for which substr gives an empty
        // line.
        const ui::CString line =
            start <= m_strText.size() ? m_strText.substr(start, end == ui::CString::npos ? end : end - start) : L"";
        DrawString(m_pFont, pMem, RECT{0, m_nTop + 20 * i, 322, m_nTop + 20 * i + 20}, line,
                   m_nAlign | ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS);
        if (end == ui::CString::npos) break;
        start = end + 1;
    }
}

LRESULT CMessageBoxDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CMessageBoxDlg::OnButtonUp(WPARAM, LPARAM)");
    // The close button and the cancel button share kCancelId, so both end as IDCANCEL.
    if (nID == kCancelId)
        EndDialog(ui::IDCANCEL);
    else if (nID == kOkId)
        EndDialog(ui::IDOK);
    return 0;
}
