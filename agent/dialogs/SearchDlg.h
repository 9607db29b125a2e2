#pragma once

// CSearchDlg: the query of a new history search, by phone number (mode 0: the last four
// digits or the whole mobile number) or by day and hours (mode 1), typed on its number pad.
// "검색하기" (8068) checks the input, clears the other mode's part of the stored query, asks
// for page 1 and reports RV_SUCCESS; "취소하기" (8067) asks for page 1 of the stored query and
// reports RV_CANCEL; a refused query shows its box and reports nothing. Results go to the
// main window as WM_DIALOGLINK (IDD_SEARCH_DIALOG, ...).
//
// Deleting a phone number removes a trailing "-" together with the digit before it, and one
// character otherwise. An hour field emptied with "Clear" is refused like any other bad hour,
// so the query never falls back on the hours of an earlier search.
//
// UI thread only. The fonts and the record are the main window's and must outlive the dialog.

#include "agent/core/records/HistoryParam.h"
#include "agent/ui/EditEx.h"
#include "agent/ui/NumPadDlg.h"
#include "agent/ui/SkinDialog.h"

#include "platform/system/Clock.h"

#include <memory>

class CSearchDlg : public CSkinDialog {
public:
    CSearchDlg();
    ~CSearchDlg() override;

    static constexpr UINT kCancelButton = 8067;
    static constexpr UINT kSearchButton = 8068;
    static constexpr UINT kTodayButton = 8069;
    static constexpr UINT kYesterdayButton = 8070;
    static constexpr UINT kDateEdit = 8071;
    static constexpr UINT kStartEdit = 8072;
    static constexpr UINT kEndEdit = 8073;

    // From nIDTemplate (228) under pParent (the desktop: null) in nMode (0 phone, else date).
    // FALSE when the window, the pad, a bitmap, a button or an edit cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, int nMode);
    void SetFontA(ui::CFont* pTitle, ui::CFont* pLabel, ui::CFont* pHint, ui::CFont* pNumber, ui::CFont* pPad);
    // The main window's history record, whose stored query the search changes (not owned).
    void SetHistoryParam(CHistoryParam* pHistory) { m_pHistoryParam = pHistory; }
    // The clock of "today" and "yesterday"; the system's by default. Set before Create.
    void SetClock(const os::Clock* clock) { m_pClock = clock; }

    CEditEx& Edit(UINT id) { return *m_pEdit[id - kDateEdit]; }

    std::unique_ptr<CBmp[]> m_pPartBmp;  // 229 date field, 230 hour field, 233 separator
    ui::CFont* m_pTitleFont = nullptr;
    ui::CFont* m_pLabelFont = nullptr;
    ui::CFont* m_pHintFont = nullptr;
    ui::CFont* m_pNumberFont = nullptr;
    ui::CFont* m_pPadFont = nullptr;
    std::unique_ptr<CNumPadDlg> m_pNumPad;
    ui::CString m_strPhone;
    ui::CString m_strDate;
    ui::CString m_strStart;
    ui::CString m_strEnd;
    int m_nMode = 0;
    std::unique_ptr<CEditEx> m_pEdit[3];  // 8071 date, 8072 start hour, 8073 end hour
    CHistoryParam* m_pHistoryParam = nullptr;

protected:
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
    void OnLButtonDown(UINT flags, POINT point) override;

private:
    bool DateMode() const { return m_nMode != 0; }
    std::wstring DateOf(int daysBack) const;
    void Key(UINT nID);
    void Search();
    void Query(const std::string& phone, const std::string& ymd, const std::string& start, const std::string& end,
               int result);
    void Repaint();
    const os::Clock* m_pClock = nullptr;
};

// The pure editing rules of the search, one key at a time.
namespace search {
// A digit typed into the phone number: dashes after "010" and the middle group.
void AppendPhoneDigit(std::wstring& phone, wchar_t digit);
void DeletePhone(std::wstring& phone);
void AppendDateDigit(std::wstring& date, wchar_t digit);
void DeleteDate(std::wstring& date);
// Whether "YY/MM/DD" names a real day not after today.
bool ValidDay(const std::wstring& date, const os::LocalTime& today);
// Whether start and end are hours 0 to 24, start before end.
bool ValidHours(const std::wstring& start, const std::wstring& end);
}  // namespace search
