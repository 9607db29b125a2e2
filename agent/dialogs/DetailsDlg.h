#pragma once

// CDetailsDlg: the payment details of one history entry, a modal box over bitmap 238 with the
// rows that CHistoryParam::Parser built (kind, value, date; at most six shown), a close button
// (8079) and "확인" (8080). The opener sets m_pHistoryParam and runs DoModal; the result is
// not used. While it is open it holds the busy state (BusyOwner::ModalBox), and every way out
// (8079, 8080, Enter, Escape, a quit) gives that hold back.
//
// UI thread only. The fonts and the record are the main window's and must outlive the run.

#include "agent/core/records/HistoryParam.h"
#include "agent/ui/SkinDialog.h"

class CDetailsDlg : public CSkinDialog {
public:
    CDetailsDlg(ui::CWnd* pParent, ui::CFont* pTitle, ui::CFont* pRows);
    ~CDetailsDlg() override;

    std::intptr_t DoModal() override;

    static constexpr UINT kCloseId = 8079;
    static constexpr UINT kOkId = 8080;
    static constexpr int kMaxRows = 6;

    ui::CFont* m_pTitleFont;
    ui::CFont* m_pRowFont;
    const CHistoryParam* m_pHistoryParam = nullptr;

protected:
    BOOL OnInitDialog() override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};
