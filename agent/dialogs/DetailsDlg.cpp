/*
 * Paints a fixed table of payment details over a skinned modal box and closes on either button.
 * The rows are read from the record at each paint and nothing is copied, so the record must stay
 * in place while the box is open. Title, column heads and rows are drawn separately, and each is
 * left out when its font is missing.
 */
#include "agent/dialogs/DetailsDlg.h"

#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"

#include "shared/log/Log.h"
#include "shared/process/WindowUtil.h"

#include <algorithm>

namespace {

constexpr COLORREF kLine = 0xDEE1E1;
constexpr UINT kLeftLine = ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_VCENTER;

void DrawRule(ui::CDC* pDC, int y) {
    ui::CPen pen(ui::PS_SOLID, 1, kLine);
    // The old pen must be selected back before the local pen is destroyed, since a pen still
    // selected into a device context cannot be deleted properly.
    ui::CPen* old = pDC->SelectObject(&pen);
    pDC->MoveTo(0, y);
    pDC->LineTo(360, y);
    pDC->SelectObject(old);
}

}  // namespace

CDetailsDlg::CDetailsDlg(ui::CWnd* pParent, ui::CFont* pTitle, ui::CFont* pRows)
    : CSkinDialog(kModalFrame), m_pTitleFont(pTitle), m_pRowFont(pRows) {
    m_nIDTemplate = IDD_DETAILS_DIALOG;
    m_pParentWnd = pParent;
}

CDetailsDlg::~CDetailsDlg() { ReleaseDialogSkin(this); }

std::intptr_t CDetailsDlg::DoModal() {
    const BusyScope busy(BusyOwner::ModalBox);
    return CSkinDialog::DoModal();
}

BOOL CDetailsDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    const SkinButton buttons[] = {
        {kCloseId, {243, 243, 243, 243}, POINT{277, 0}},
        {kOkId, {241, 242, 242, 241}, POINT{96, 346}, 0, L"확인", 16},
    };
    // Without its skin the box still opens, but uncoloured and not centred.
    if (!BuildSkin(238, buttons, 2)) return 1;
    SetCaptionColours(Button(kOkId), 0xFFFFFF, 0x2220FF, 0xFFFFFF, 0x2220FF, m_pTitleFont);
    SetCenterPos(&m_rect, this, ui::HWND_TOP);
    SetWindowText(L"결제 상세 내역");
    return 1;
}

void CDetailsDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    if (m_pTitleFont) {
        pMem->SetTextColor(0xFFFFFF);
        DrawString(m_pTitleFont, pMem, RECT{20, 20, 165, 40}, L"결제 상세 내역", kLeftLine);
    }
    if (m_pRowFont) {
        pMem->SetTextColor(0x5B5AFF);
        DrawString(m_pRowFont, pMem, RECT{20, 60, 70, 90}, L"구분", kLeftLine);
        DrawString(m_pRowFont, pMem, RECT{130, 60, 155, 90}, L"내용", kLeftLine);
        DrawString(m_pRowFont, pMem, RECT{260, 60, 305, 90}, L"이용일시", kLeftLine);
    }
    DrawRule(pMem, 91);
    // Without a record the box still shows its title, column heads and top rule.
    if (!m_pRowFont || !m_pHistoryParam) return;
    const int rows = std::min(kMaxRows, static_cast<int>(m_pHistoryParam->details.size()));
    pMem->SetTextColor(0x1C1E1C);
    for (int k = 0; k < rows; ++k) {
        const HISTORYDETAIL& row = m_pHistoryParam->details[static_cast<size_t>(k)];
        // Rows are 42 pixels apart below the rule at 91. For k = 2 the text runs from 175 to 217
        // with its rule at 218. The sixth row, k = 5, ends at 343 with its rule at 344, just above
        // the OK button at 346, so a larger kMaxRows would run into the button.
        const int top = 91 + 42 * k, bottom = 133 + 42 * k;
        DrawString(m_pRowFont, pMem, RECT{20, top, 70, bottom}, row.kind, kLeftLine);
        DrawString(m_pRowFont, pMem, RECT{80, top, 225, bottom}, row.value, kLeftLine);
        DrawString(m_pRowFont, pMem, RECT{235, top, 388, bottom}, row.date, kLeftLine);
        DrawRule(pMem, 134 + 42 * k);
    }
}

LRESULT CDetailsDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CDetailsDlg::OnButtonUp(WPARAM, LPARAM)");
    if (nID == kCloseId)
        EndDialog(ui::IDCANCEL);
    else if (nID == kOkId)
        EndDialog(ui::IDOK);
    return 0;
}
