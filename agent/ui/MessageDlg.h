#pragma once

// CMessageDlg: the status panel beside the floating window. It shows one of eleven layouts
// with the member's name and amounts; a click on it posts (IDD_MESSAGE_DIALOG, RV_CANCEL) to
// the main window. The presenter sets its three fonts right after Create.

#include "agent/ui/SkinDialog.h"

// The panel's layouts. The numbers are the ones the log lines print; any other value shows
// the empty panel.
enum class PanelMode : int {
    MemberInput = 1,      // "회원 번호 입력 중..."
    SmsCode = 2,          // the member types the SMS code
    UsePassword = 3,      // the member types the use password
    Saved = 4,            // the earned amount
    Use = 5,              // the used amount and coupon: "차감 결제하세요!"
    UseVerified = 6,      // as Use, once the member's code was accepted
    UseAndSaved = 7,      // used, coupon and earned
    AuthCancelled = 8,    // "인증이 취소되었습니다."
    PaymentDetected = 9,  // "결제가 감지되었습니다."
    Offline = 10,
    Online = 11,
};

// What a layout shows beside its fixed texts; a layout shows only the ones it names. Set by
// name: PanelTexts().Name(member).Earned(points).
struct PanelTexts {
    ui::CString name;    // the member as the main window names it ("님" is added)
    ui::CString coupon;  // beside "사용 쿠폰" (Use, UseVerified, UseAndSaved)
    ui::CString spare;   // kept, not shown
    int earned = 0;      // the first amount (Saved, UseAndSaved)
    int used = 0;        // the second amount (Use, UseVerified, UseAndSaved)

    PanelTexts& Name(ui::CString text) { return name = std::move(text), *this; }
    PanelTexts& Coupon(ui::CString text) { return coupon = std::move(text), *this; }
    PanelTexts& Spare(ui::CString text) { return spare = std::move(text), *this; }
    PanelTexts& Earned(int amount) { return earned = amount, *this; }
    PanelTexts& Used(int amount) { return used = amount, *this; }
};

class CMessageDlg : public CSkinDialog {
public:
    CMessageDlg() : CSkinDialog(kPanelFrame) {}
    ~CMessageDlg() override;

    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, BOOL bStampStore);
    void SetMessage(PanelMode nMode, ui::CString strName, int nAmount1, int nAmount2, ui::CString strCoupon,
                    ui::CString strSpare);

    ui::CFont* m_pLargeFont = nullptr;
    ui::CFont* m_pMediumFont = nullptr;
    ui::CFont* m_pSmallFont = nullptr;
    PanelMode m_nMode{};
    int m_nAmount1 = 0;
    int m_nAmount2 = 0;
    ui::CString m_strName;
    ui::CString m_strAmount1;
    ui::CString m_strAmount2;
    ui::CString m_strCoupon;
    ui::CString m_strSpare;
    BOOL m_bStampStore = 0;

protected:
    BOOL OnInitDialog() override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    void OnLButtonUp(UINT flags, POINT point) override;
};
