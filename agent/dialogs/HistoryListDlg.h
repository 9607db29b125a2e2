#pragma once

// CHistoryListDlg: what the history dialog and the recent-cancel dialog share: a skinned
// dialog over the list page CListCtrlBDlg that shows the entries of the main window's
// CHistoryParam, the payment details of the selected row (a modal CDetailsDlg) and the cancel
// of the checked row (the flow of CancelReasonDlg.h), after which the list is refilled from
// the record.
//
// UI thread only. The fonts and records are the main window's and must outlive the dialog.

#include "agent/core/records/HistoryParam.h"
#include "agent/dialogs/CancelReasonDlg.h"
#include "agent/dialogs/ListCtrlBDlg.h"
#include "agent/ui/SkinDialog.h"

#include <memory>

class CHistoryListDlg : public CSkinDialog {
public:
    ~CHistoryListDlg() override;

    // Takes the record and fills the list; nothing for null.
    virtual void SetHistoryParam(CHistoryParam* pHistory) = 0;
    // The store and member records that the cancellation reads (not owned).
    void SetCancelRecords(CStoreParam* pStore, CMemberParam* pMember);

    CListCtrlB* List() { return m_pListDlg ? m_pListDlg->List() : nullptr; }

    ui::CFont* m_pTitleFont = nullptr;
    ui::CFont* m_pListFont = nullptr;
    ui::CFont* m_pButtonFont = nullptr;
    std::unique_ptr<CListCtrlBDlg> m_pListDlg;
    CHistoryParam* m_pHistoryParam = nullptr;

protected:
    explicit CHistoryListDlg(UINT nIDTemplate);

    // The dialog from nIDTemplate under pParent with its list page (in listMode) at (0, top).
    BOOL CreateWithList(UINT nIDTemplate, ui::CWnd* pParent, int listMode, int top);
    // Title, list and button fonts; the details and cancel buttons get their dark captions.
    void SetFonts(ui::CFont* pTitle, ui::CFont* pList, ui::CFont* pButton, UINT detailsId, UINT cancelId);
    void PaintTitle(ui::CDC* pMem, const wchar_t* title);
    void ShowDetails();
    // The cancel of the checked row; the list is refilled from the record afterwards.
    void CancelChecked(BOOL fromHistory);

private:
    CancelRecords m_records;
};

// Runs the payment details of the selected row of pList over owner.
void ShowHistoryDetails(ui::CWnd* owner, CListCtrlB* pList, CHistoryParam* pHistory, ui::CFont* pTitle,
                        ui::CFont* pRows);
