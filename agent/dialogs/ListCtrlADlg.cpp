/*
 * Shows a list in steps of three rows and keeps a summary of its ticked rows. Create makes the
 * window, then the list, then the two buttons, and stops at the first failure. A button moves the
 * top index and copies it into the list. An update message from the list makes the page recount
 * the ticks before it posts its own update to the parent, so the parent can read the summary from
 * the members.
 */
#include "agent/dialogs/ListCtrlADlg.h"

#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"

#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <algorithm>

CListCtrlADlg::CListCtrlADlg() : CSkinDialog(SkinFrame{0, 0, false}) { m_nIDTemplate = IDD_LISTCTRLA_DIALOG; }

CListCtrlADlg::~CListCtrlADlg() {
    // The child controls are freed here, before the base class takes down the window they sit in.
    m_pButton.reset();
    m_pList.reset();
}

BOOL CListCtrlADlg::Create(UINT nIDTemplate, ui::CWnd* pParent) {
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    SetWindowPos(ui::HWND_TOP, 0, 0, 360, 160, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    m_pList = std::make_unique<CListCtrlA>();
    m_pList->m_nSelectIndex = -1;
    const UINT checks[4] = {133, 135, 249, 250};
    if (!m_pList->Create(checks, this, kListId)) return 0;
    // Three rows of 43 pixels take 129, so below the 30 pixel header they end at 159, inside the
    // page's height of 160.
    m_pList->SetWindowPos(ui::HWND_TOP, 40, 30, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
    m_pList->DeleteAllItems();
    const SkinButton buttons[] = {
        {kUpButton, {146, 147, 147, 146}, POINT{10, 57}},
        {kDownButton, {170, 171, 171, 170}, POINT{320, 57}},
    };
    if (!BuildSkin(0, buttons, 2)) return 0;
    m_rect = RECT{0, 0, 360, 160};
    SetWindowPos(ui::HWND_TOP, 0, 0, 360, 160, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    return 1;
}

void CListCtrlADlg::SetFontA(ui::CFont* pHeader) {
    m_pHeaderFont = pHeader;
    // The list draws with its own font pointer, so it needs the header font as well; without a
    // list only the member is set.
    if (m_pList) m_pList->m_pFont = pHeader;
    if (m_hWnd) Invalidate();
}

LRESULT CListCtrlADlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ui::WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lParam);
        // Only the list's own id gets the fixed row height; a request for another control goes on
        // to the base class.
        if (measure != nullptr && measure->CtlID == kListId) {
            measure->itemHeight = kRowHeight;
            return 1;
        }
    }
    if (message == WM_DIALOGUPDATE) {
        if (wParam != kListId || !m_pList) return 0;
        LogWrite("CListCtrlADlg::OnDialogUpdate(WPARAM, LPARAM)");
        // The summary is rebuilt from nothing on each update, so a row that was unticked drops out
        // without separate bookkeeping.
        m_nChecked = 0;
        m_strFirstChecked.clear();
        for (int row = 0; row < m_pList->GetItemCount(); ++row) {
            if (!m_pList->GetCheck(row)) continue;
            // The count before the increment is 0 only at the first ticked row. With rows 1 and 4
            // ticked, the text comes from row 1 and the count ends at 2.
            if (m_nChecked++ == 0) m_strFirstChecked = m_pList->GetItemText(row, 1);
        }
        ui::CWnd* parent = GetParent();
        if (IsAlive(parent)) ui::PostMessage(parent->m_hWnd, WM_DIALOGUPDATE, IDD_LISTCTRLA_DIALOG, lParam);
        return 0;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

void CListCtrlADlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    pMem->FillSolidRect(RECT{0, 0, 361, 30}, 0x000000);
    if (m_pHeaderFont) {
        pMem->SetTextColor(0x666666);
        constexpr UINT kCentred = ui::DT_CENTER | ui::DT_SINGLELINE | ui::DT_VCENTER;
        DrawString(m_pHeaderFont, pMem, RECT{50, 8, 75, 20}, L"선택", kCentred);
        DrawString(m_pHeaderFont, pMem, RECT{75, 8, 245, 20}, L"쿠폰명", kCentred);
        DrawString(m_pHeaderFont, pMem, RECT{245, 8, 314, 20}, L"유효기간", kCentred);
    }
    pMem->FillSolidRect(RECT{0, 30, 361, 161}, 0x1C1E1C);
}

LRESULT CListCtrlADlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CListCtrlADlg::OnButtonUp(WPARAM, LPARAM)");
    if (!m_pList) return 0;
    // With 7 rows, down goes 0, 3, 6 and stops there, since 6 + 3 is not below 7; up goes back 3,
    // 0 and never below 0. An empty list stays at 0.
    if (nID == kUpButton)
        m_nTopIndex = std::max(0, m_nTopIndex - 3);
    else if (nID == kDownButton && m_nTopIndex + 3 < m_pList->GetItemCount())
        m_nTopIndex += 3;
    // The list paints from its own copy of the index, so it must be set before the repaint.
    m_pList->m_nTopIndex = m_nTopIndex;
    m_pList->Invalidate(1);
    return 0;
}
