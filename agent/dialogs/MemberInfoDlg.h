#pragma once

// CMemberInfoDlg: the member card. Once a customer is identified it shows who the member is
// (masked name, last digits of the phone, rating), the balance, the coupons, the last visit
// and the visits of this month, and lets the cashier record the store's memo on the member;
// each memo change goes to the server at once (CmdMemo). "수동적립" and "사용하기" post
// (IDD_MEMBERINFO_DIALOG, RV_MANUALSAVE / RV_USE). Made once after the login, hidden between
// members, refilled by Clear and UpdateData for each.
//
// CMemoEnumDlg: the picker over an attribute button of the card with the server's preset
// values, one button each; a pick posts WM_MEMOUPDATE (picker id, 15) to the card.
//
// UI thread only. The fonts are the main window's and must outlive the dialogs.

#include "agent/ui/SkinDialog.h"

#include <array>
#include <memory>
#include <string>

class CMemberParam;

class CMemoEnumDlg : public CSkinDialog {
public:
    CMemoEnumDlg();
    ~CMemoEnumDlg() override;

    static constexpr UINT kFirstChoice = 8040;
    static constexpr int kMaxChoices = 6;

    // One button for each non-empty text, in order, under pParent (the card). FALSE when the
    // window or a button cannot be made, or no text is non-empty.
    virtual BOOL Create(UINT nIDTemplate, int nPickerId, ui::CWnd* pParent, const std::wstring& c0,
                        const std::wstring& c1, const std::wstring& c2, const std::wstring& c3, const std::wstring& c4,
                        const std::wstring& c5);

    ui::CFont* m_pButtonFont = nullptr;
    int m_nChoices = 0;
    int m_nPickerId = 0;
    std::wstring m_strPicked;

protected:
    void OnPaint() override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};

class CMemberInfoDlg : public CSkinDialog {
public:
    CMemberInfoDlg();
    ~CMemberInfoDlg() override;

    static constexpr UINT kAgeButton = 8029;
    static constexpr UINT kSexButton = 8030;
    static constexpr UINT kFirstTag = 8031;  // to 8034
    static constexpr UINT kTypeButton = 8035;
    static constexpr UINT kPartyButton = 8036;
    static constexpr UINT kOrderButton = 8037;
    static constexpr UINT kManualSaveButton = 8038;
    static constexpr UINT kUseButton = 8039;

    // Builds the card from nIDTemplate (196) under pParent (null: the desktop); pMainWnd
    // receives the results. FALSE when a window, the background or a button cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, int nStampFlag);
    // Fonts 4, 1, 2 and 3 of the main window.
    void SetFontA(ui::CFont* pTitleFont, ui::CFont* pLabelFont, ui::CFont* pButtonFont, ui::CFont* pValueFont);
    // Empties the memo and puts the buttons' first captions back.
    void Clear();
    // Fills the card from the member record (kept, not owned); nothing for null.
    void UpdateData(CMemberParam* pMember);

    ui::CFont* m_pTitleFont = nullptr;
    ui::CFont* m_pLabelFont = nullptr;
    ui::CFont* m_pButtonFont = nullptr;
    ui::CFont* m_pValueFont = nullptr;
    std::wstring m_strName;
    std::wstring m_strPhone;  // the greeting: "(5678)님," or "5678님,"
    std::wstring m_strRating;
    std::wstring m_strPoint;
    std::wstring m_strCoupon;
    std::wstring m_strLastVisit;
    std::wstring m_strMonthCount;
    int m_bNewCustomer = 0;
    int m_bNewMember = 0;
    CMemoEnumDlg* m_pMemoEnumDlg = nullptr;
    CMemberParam* m_pMemberParam = nullptr;
    std::array<std::wstring, 9> m_strMemo;  // age, sex, tags 1-4, customer type, party size, order type
    int m_nStampFlag = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
    void OnMove(int x, int y) override;

private:
    LRESULT OnMemoUpdate(WPARAM nID, LPARAM kind);
    void OpenPicker(UINT id);
    void ClosePicker();
    void TagsFromChecks();
    void SendMemo();
};
