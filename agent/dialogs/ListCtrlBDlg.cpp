/*
 * Turns history entries into the text of a five-column list and hosts that list with two paging
 * buttons. FillHistoryList rewrites the rows from a record and clears the selection, and the cell
 * helpers format one column each. The page does no paging itself: a press is posted to the parent,
 * which has to supply new rows. Create must succeed before the list can be filled or given a font.
 */
#include "agent/dialogs/ListCtrlBDlg.h"

#include "agent/core/FieldText.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <algorithm>

namespace {

constexpr COLORREF kHeaderText = 0x666666;
constexpr COLORREF kBody = 0x1C1E1C;
constexpr UINT kCentredLine = ui::DT_CENTER | ui::DT_SINGLELINE | ui::DT_VCENTER;

// One column title with its horizontal range in pixels; PaintContent centres the text between left
// and right.
struct Heading {
    const wchar_t* text;
    int left;
    int right;
};
// Each range starts where the one before ends, and together they cover the page's width from 0 to
// 360.
constexpr Heading kHeadings[] = {
    {L"선택", 0, 50}, {L"번호", 50, 85}, {L"이용일시", 85, 170}, {L"결제금액(적립)", 170, 300}, {L"비고", 300, 360},
};

std::wstring Grouped(int value) {
    std::wstring out;
    AddComma(std::to_wstring(value), out);
    return out;
}

}  // namespace

// Works by position, without parsing a date. "2017-05-12 13:45:30" loses its first two characters,
// is cut to the 14 of "17-05-12 13:45", and then gets dots for dashes. Text of two characters or
// fewer gives an empty cell, and a shorter date is shown as far as it goes.
std::wstring HistoryDateCell(const std::string& paymentDateTime) {
    std::wstring cell = text::Cp949ToWide(paymentDateTime);
    cell = cell.size() > 2 ? cell.substr(2) : std::wstring();
    if (cell.size() > 14) cell.resize(14);
    std::replace(cell.begin(), cell.end(), L'-', L'.');
    return cell;
}

std::wstring HistoryAmountCell(int paymentAmount, int occurPoint) {
    return Grouped(paymentAmount) + L"(" + Grouped(occurPoint) + L")";
}

std::wstring HistoryNoteCell(const std::string& type, const std::string& offlineMode) {
    const std::wstring note = text::Cp949ToWide(type);
    // Only the exact value "cd_y" adds the "O"; an empty or different mode leaves the type as it
    // is.
    return offlineMode == "cd_y" ? L"O" + note : note;
}

void FillHistoryList(CListCtrlB* pList, const CHistoryParam& history) {
    if (pList == nullptr) return;
    // The old rows go first, so a shorter page leaves none of them behind and an empty record
    // leaves an empty list.
    pList->DeleteAllItems();
    int row = 0;
    for (const HISTORYITEM& entry : history.customer_list) {
        // Column 0 gets no text, as it stands under the selection heading; the data starts at
        // column 1.
        pList->InsertItem(row, L"");
        pList->SetItemText(row, 1, text::Cp949ToWide(entry.customer_tel_3).c_str());
        pList->SetItemText(row, 2, HistoryDateCell(entry.payment_amount_datetime).c_str());
        pList->SetItemText(row, 3, HistoryAmountCell(entry.payment_amount, entry.occur_point).c_str());
        pList->SetItemText(row, 4, HistoryNoteCell(entry.type, entry.offline_mode).c_str());
        ++row;
    }
    // The old top row and selection belonged to the rows just deleted. With -1 in place, asking
    // for details does nothing until a row is chosen again.
    pList->m_nTopIndex = 0;
    pList->m_nSelectIndex = -1;
    pList->SetSelectionMark(-1);
    if (pList->m_hWnd) pList->Invalidate(1);
}

// When several rows are ticked, the lowest one wins: ticks on rows 2 and 4 give 2. A null or empty
// list gives -1, so callers must test for a negative result.
int FirstCheckedRow(const CListCtrlB* pList) {
    if (pList == nullptr) return -1;
    for (int row = 0; row < pList->GetItemCount(); ++row)
        if (pList->GetCheck(row)) return row;
    return -1;
}

CListCtrlBDlg::CListCtrlBDlg() : CSkinDialog(SkinFrame{0, 0, false}) {}

CListCtrlBDlg::~CListCtrlBDlg() {
    // Buttons and list are freed while the page's window is still there for them.
    m_pButton.reset();
    m_pList.reset();
}

BOOL CListCtrlBDlg::Create(UINT nIDTemplate, ui::CWnd* pParent, BOOL bNoPaging) {
    m_bNoPaging = bNoPaging;
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    SetWindowPos(ui::HWND_TOP, 0, 0, 360, 318, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    m_pList = std::make_unique<CListCtrlB>();
    m_pList->m_nSelectIndex = -1;
    const UINT checks[4] = {222, 223, 251, 252};
    if (!m_pList->Create(checks, this, kListId)) return 0;
    // Five rows of 43 pixels take 215, so below the 30 pixel header they end at 245, above the
    // buttons at 265.
    m_pList->SetWindowPos(ui::HWND_TOP, 0, 30, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
    m_pList->DeleteAllItems();
    const SkinButton buttons[] = {
        {kPrevButton, {226, 227, 227, 226}, POINT{10, 265}, 0, L"이전", 18},
        {kNextButton, {224, 225, 225, 224}, POINT{185, 265}, 0, L"다음", 18},
    };
    if (!BuildSkin(0, buttons, 2)) return 0;
    // The buttons are built in both modes and only hidden here, so their ids and the button count
    // are the same whether or not the page has paging.
    if (bNoPaging) {
        for (int i = 0; i < m_nButtons; ++i) m_pButton[i].ShowWindow(ui::SW_HIDE);
    }
    m_rect = RECT{0, 0, 360, 318};
    SetWindowPos(ui::HWND_TOP, 0, 0, 360, 318, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    return 1;
}

void CListCtrlBDlg::SetFontA(ui::CFont* pHeader, ui::CFont* pButton) {
    m_pHeaderFont = pHeader;
    m_pButtonFont = pButton;
    // Fonts may be set before Create: the pointers are kept, and the list is touched only once it
    // exists.
    if (m_pList) {
        m_pList->m_pFont = pHeader;
        if (m_pList->m_hWnd) m_pList->Invalidate(1);
    }
    SetCaptionColours(Button(kPrevButton), 0xFFFFFF, 0x000000, 0x1C1E1C, 0x129AFF, pButton);
    SetCaptionColours(Button(kNextButton), 0xFFFFFF, 0x000000, 0x1C1E1C, 0x129AFF, pButton);
    if (m_hWnd) Invalidate();
}

LRESULT CListCtrlBDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ui::WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lParam);
        // The row height is answered for this list alone; other controls fall through to the base
        // class.
        if (measure != nullptr && measure->CtlID == kListId) {
            measure->itemHeight = kRowHeight;
            return 1;
        }
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

void CListCtrlBDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    pMem->FillSolidRect(RECT{0, 0, 360, 30}, 0x000000);
    // Until a font is set, the header strip is painted black without titles.
    if (m_pHeaderFont) {
        pMem->SetTextColor(kHeaderText);
        for (const Heading& h : kHeadings)
            DrawString(m_pHeaderFont, pMem, RECT{h.left, 0, h.right, 30}, h.text, kCentredLine);
    }
    pMem->FillSolidRect(RECT{0, 30, 360, 318}, kBody);
}

LRESULT CListCtrlBDlg::OnButtonUp(WPARAM nID, LPARAM lParam) {
    LogWrite("CListCtrlBDlg::OnButtonUp(WPARAM, LPARAM)");
    if (nID == kPrevButton || nID == kNextButton) {
        ui::CWnd* parent = GetParent();
        // The press is posted, so this handler returns before the parent acts on it. The button's
        // id travels as WPARAM, and the parent can treat it like a button of its own.
        if (IsAlive(parent)) ui::PostMessage(parent->m_hWnd, WM_BUTTONUP, nID, lParam);
    }
    if (m_pList && m_pList->m_hWnd) m_pList->Invalidate(1);
    return 0;
}
