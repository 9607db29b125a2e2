#pragma once

// CUseDlg: the redemption of a member's balance: points typed on the number pad (a point
// store) or stamps counted in steps of the store's unit (a stamp store), and coupons checked
// in the coupon page. "사용요청" (8053) checks the store's rules and the balance, asks for a
// confirmation, and then reports the use: (206, RV_SUCCESS) when no verification is needed,
// or WM_COMMANDEX RV_SMS / RV_PASSWORD so that the main window has the member verify it on
// the tablet. The save that carries the use is the main window's.
//
// Nothing of the use reaches the member record before the cashier confirmed it: the chosen
// coupons, the amount and the summary are written after "확인" only, and the use is reported
// confirmed only when no verification is needed: the dialog then tells the sale (ISaleHost),
// which marks `use_done`, before it posts its result; after a verification the sale marks it
// once the code or password checked out.
// A typed amount beyond what an int holds is refused like a balance it exceeds.
//
// UI thread only. The fonts and records are the main window's and must outlive the dialog.

#include "agent/core/records/MemberParam.h"
#include "agent/core/records/StoreParam.h"
#include "agent/dialogs/ListCtrlADlg.h"
#include "agent/ui/NumPadDlg.h"
#include "agent/ui/SkinDialog.h"

#include <memory>

class CUseDlg : public CSkinDialog {
public:
    CUseDlg();
    ~CUseDlg() override;

    static constexpr UINT kPointTab = 8050;
    static constexpr UINT kCouponTab = 8051;
    static constexpr UINT kCancelButton = 8052;
    static constexpr UINT kRequestButton = 8053;
    static constexpr UINT kMoreButton = 8054;
    static constexpr UINT kLessButton = 8055;

    // From nIDTemplate (206) under pParent (the desktop: null); nStamp non-zero for a stamp
    // store. FALSE (0) when a step fails.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, int nStamp);
    void SetFontA(ui::CFont* pTitle, ui::CFont* pLabel, ui::CFont* pNumber, ui::CFont* pPad, ui::CFont* pTab);
    // Fills the balance, the coupon count and the coupon rows; nothing for a null member.
    void UpdateData(CMemberParam* pMember, CStoreParam* pStore);
    // The 18-pixel font of the notices and boxes.
    void SetBoxFont(ui::CFont* pFont) { m_pBoxFont = pFont; }

    std::unique_ptr<CBmp[]> m_pPartBmp;  // 137 input box, 212 stamps, 213 stamps greyed
    ui::CFont* m_pTitleFont = nullptr;
    ui::CFont* m_pLabelFont = nullptr;
    ui::CFont* m_pNumberFont = nullptr;
    ui::CFont* m_pTabFont = nullptr;
    ui::CFont* m_pPadFont = nullptr;
    ui::CFont* m_pBoxFont = nullptr;
    std::unique_ptr<CNumPadDlg> m_pNumPad;
    std::unique_ptr<CListCtrlADlg> m_pCouponPage;
    ui::CString m_strPoint;
    ui::CString m_strAmount;
    int m_nStamp = 0;
    ui::CString m_strBalance;
    ui::CString m_strCouponCount;
    CMemberParam* m_pMemberParam = nullptr;
    CStoreParam* m_pStoreParam = nullptr;
    int m_nAmount = 0;
    VCOUPONLIST m_vCoupon;
    ui::CString m_strCouponName;
    ui::CString m_strMoreCoupons;
    ui::CString m_strCouponSummary;
    int m_nStampCount = 0;
    int m_bStampEnough = 0;
    int m_nStampHeld = 0;
    int m_nStampUnit = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;

private:
    void OnDialogUpdate(WPARAM wParam, LPARAM lParam);
    void ShowTab(bool coupons);
    void TypeKey(UINT nID);
    void Request();
    void StartAgain();
    void ShowCouponDetails();
    void RepaintAmount();
};

// The text of a coupon's details box.
std::wstring CouponDetailsText(const COUPONITEM& coupon);
