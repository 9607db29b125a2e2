#pragma once

// CListCtrlBDlg: the history list page inside the history dialog and the recent-cancel dialog:
// the column header strip, the list CListCtrlB (control 8064, rows of 43 pixels, five shown)
// and the paging buttons "이전" (8065) and "다음" (8066), which it forwards to its parent as
// WM_BUTTONUP. The list is never scrolled: the pages come from the server.
//
// FillHistoryList writes one page of a CHistoryParam into the list by the row rules that
// both owners use, so that row i always names entry i of `customer_list`.
//
// UI thread only. The fonts are the main window's and must outlive the page.

#include "agent/core/records/HistoryParam.h"
#include "agent/ui/BitmapListCtrl.h"
#include "agent/ui/SkinDialog.h"

#include <memory>
#include <string>

class CListCtrlBDlg : public CSkinDialog {
public:
    CListCtrlBDlg();
    ~CListCtrlBDlg() override;

    static constexpr UINT kListId = 8064;
    static constexpr UINT kPrevButton = 8065;
    static constexpr UINT kNextButton = 8066;
    static constexpr int kRowHeight = 43;

    // A child of pParent from nIDTemplate (215), 360 x 318, with its list and both paging
    // buttons; bNoPaging hides the buttons. FALSE when the window, the list or a button
    // cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pParent, BOOL bNoPaging);
    // The header font is also the list's text font; the button font is the paging captions'.
    void SetFontA(ui::CFont* pHeader, ui::CFont* pButton);

    CListCtrlB* List() { return m_pList.get(); }

    ui::CFont* m_pHeaderFont = nullptr;
    ui::CFont* m_pButtonFont = nullptr;
    std::unique_ptr<CListCtrlB> m_pList;
    BOOL m_bNoPaging = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};

// The cells of one history row: the date and time ("2017-05-12 13:45:30" gives
// "17.05.12 13:45"), the amount with the points earned ("12,000(120)") and the note (the
// type, with "O" in front for an offline save).
std::wstring HistoryDateCell(const std::string& paymentDateTime);
std::wstring HistoryAmountCell(int paymentAmount, int occurPoint);
std::wstring HistoryNoteCell(const std::string& type, const std::string& offlineMode);
// Replaces the list's rows with the entries of history, row i from entry i.
void FillHistoryList(CListCtrlB* pList, const CHistoryParam& history);
// The first row whose check box is ticked, or -1.
int FirstCheckedRow(const CListCtrlB* pList);
