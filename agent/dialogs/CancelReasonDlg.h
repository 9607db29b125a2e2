#pragma once

// The cancellation of a recorded save or use, shared by the history dialog and the recent-
// cancel dialog ("선택내역 취소"), and its modal reason dialog CCancelReasonDlg.
//
// RunCancelFlow takes the first checked row of the opener's list and, in this order: refuses
// an entry already cancelled; for an entry that earned points or stamps, looks the member's
// balance up and refuses when it no longer covers what the entry earned; asks for a
// confirmation; then runs CCancelReasonDlg, whose four reason buttons send CmdCancel and
// refresh the opener's list.
//
// The balance look-up fills a scratch copy: the member of the transaction in progress (its
// visit key, its use and its phone) is put back as it was, so a receipt that follows still
// saves for that member. Once the server has taken a cancel, the reason dialog ends with OK
// whatever the refresh gives, and the opener's list is refilled from the record as it then
// is, so row i always names entry i of the record and no second cancel can hit another entry.
//
// UI thread only. Every command and box runs a nested loop: the opener may be destroyed
// meanwhile, and nothing of it is touched after that.

#include "agent/core/records/HistoryParam.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/StoreParam.h"
#include "agent/ui/BitmapListCtrl.h"
#include "agent/ui/SkinDialog.h"

#include <functional>

// The main window's records that the cancellation reads and writes (not owned).
struct CancelRecords {
    CStoreParam* store = nullptr;
    CMemberParam* member = nullptr;
    CHistoryParam* history = nullptr;
};

// How the cancel reaches its opener: its window, its list, the fonts of the boxes (18 px) and
// of the reason dialog (22 px), which list it is, and how it refills that list from the record.
struct CancelOpener {
    ui::CWnd* window = nullptr;
    CListCtrlB* list = nullptr;
    ui::CFont* boxFont = nullptr;
    ui::CFont* reasonFont = nullptr;
    BOOL fromHistory = 0;
    std::function<void()> refill;
};

class CCancelReasonDlg : public CSkinDialog {
public:
    CCancelReasonDlg(ui::CFont* pFont, ui::CWnd* pParent, BOOL bFromHistory);
    ~CCancelReasonDlg() override;

    // Held busy (BusyOwner::ModalBox) from the start of the run to its end.
    std::intptr_t DoModal() override;

    static constexpr UINT kCloseId = 8081;
    static constexpr UINT kFirstReason = 8082;
    static constexpr UINT kLastReason = 8085;

    ui::CFont* m_pFont;
    ui::CString m_strReason;
    BOOL m_bFromHistory;
    // Set by RunCancelFlow before the run.
    CancelOpener m_opener;
    CancelRecords m_records;

protected:
    BOOL OnInitDialog() override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;

private:
    void SendCancel(UINT nID);
    void Refill();
    bool m_bSending = false;
};

// The cancel flow for the first checked row of opener.list; nothing without a checked row.
void RunCancelFlow(const CancelOpener& opener, const CancelRecords& records);
