/*
 * Turns key presses into a manual save and hands that save to the sale's host. OnButtonUp receives
 * the pad's and the skin's button ids; most edit m_strTyped, the raw digits, and AddComma then
 * rebuilds m_strAmount, the copy that PaintContent draws. The save button runs Save, which reads
 * the digits, puts them in one of three result fields and calls the host's SaveSale. Create must
 * come before SetFontA, because the fonts are pushed into the buttons and the pad once. Calls that
 * may run a message loop can destroy the dialog, so a saved window handle is checked after them
 * before any member is touched.
 */
#include "agent/dialogs/ManualSaveDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/FieldText.h"
#include "agent/core/Messages.h"
#include "agent/core/TabletSender.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/dialogs/SaleHost.h"
#include "agent/ui/MessageBoxDlg.h"

#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <climits>
#include <mutex>

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
// A COLORREF holds blue, green and red from the high byte down, so 0x11B6FF is red 0xFF, green
// 0xB6, blue 0x11: orange, not blue.
constexpr COLORREF kHighlight = 0x11B6FF;
constexpr COLORREF kUnitColour = 0x9C9B9A;
// Encloses the amount text drawn at {12, 205, 297, 258}, so a key press repaints this area and not
// the whole dialog. Move both together.
constexpr RECT kAmountArea{10, 200, 342, 258};
constexpr RECT kTabBand{0, 50, 360, 102};

constexpr const wchar_t* kTooLarge = L"입력하신 숫자가 너무 큽니다.\n다시 입력해주세요.";

// The black copy goes first and the coloured one lands 2 pixels up and left on top of it; in the
// other order the shadow would cover the text. The font isn't checked here, so callers test it.
void ShadowText(ui::CDC* pDC, ui::CFont* font, RECT rect, const std::wstring& text, COLORREF colour, UINT format) {
    pDC->SetTextColor(kBlack);
    DrawString(font, pDC, rect, text, format);
    pDC->SetTextColor(colour);
    DrawString(font, pDC, RECT{rect.left - 2, rect.top - 2, rect.right - 2, rect.bottom - 2}, text, format);
}

}  // namespace

CManualSaveDlg::CManualSaveDlg() : CSkinDialog(kModelessFrame) {}

CManualSaveDlg::~CManualSaveDlg() {
    // release() gives up ownership first, so the unique_ptr doesn't delete the pad a second time.
    if (m_pNumPad) ui::CWnd::DestroyAndDelete(m_pNumPad.release());
}

BOOL CManualSaveDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, int nPaymentMode, ui::CWnd* pParent, int nStampFlag,
                            int nOffline) {
    // Stored before any window is made, because painting and button handling read these fields as
    // soon as messages arrive.
    m_pMainWnd = pMainWnd;
    m_nPaymentMode = nPaymentMode;
    m_nStampFlag = nStampFlag;
    m_nOffline = nOffline;
    const SkinButton buttons[] = {
        {kPaymentTab, {172, 173, 174, 172}, POINT{10, 50}, 1, L"결제금액 입력", 13},
        {kPointTab, {175, 176, 177, 175}, POINT{180, 50}, 1, L"적립포인트 입력", 13},
        {kCancelButton, {138, 139, 139, 138}, POINT{10, 448}, 0, L"수동적립 취소", 15},
        {kSaveButton, {140, 141, 141, 140}, POINT{185, 448}, 0, L"적립하기", 15},
        kCloseButton,
    };
    if (!CreateSkin(nIDTemplate, pParent, 131, buttons, static_cast<int>(std::size(buttons)), L"수동적립")) return 0;
    ModifyStyleEx(ui::WS_EX_APPWINDOW, ui::WS_EX_TOOLWINDOW);
    m_pNumPad = std::make_unique<CNumPadDlg>();
    if (!m_pNumPad->Create(IDD_NUMPAD_DIALOG, nStampFlag, this)) return 0;
    m_pNumPad->SetWindowPos(ui::HWND_TOP, 10, 270, 0, 0, ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    // A stamp store has a single kind of entry, so both tabs are hidden and neither is checked;
    // the stamp flag must therefore be tested before PaymentTab. A point store starts on the
    // payment tab.
    if (nStampFlag) {
        Button(kPaymentTab)->ShowWindow(ui::SW_HIDE);
        Button(kPointTab)->ShowWindow(ui::SW_HIDE);
    } else {
        Button(kPaymentTab)->SetCheck(1);
    }
    bool useDone = false;
    bool paymentWaits = false;
    if (ISaleHost* host = dynamic_cast<ISaleHost*>(m_pMainWnd)) {
        useDone = host->SaleMember().use_done != 0;
        paymentWaits = host->SalePaymentPending();
    }
    // With a use done or a payment pending, the cashier can close the dialog but not cancel the
    // saving. A main window that is no ISaleHost leaves both flags false and the button visible.
    if (useDone || paymentWaits) Button(kCancelButton)->ShowWindow(ui::SW_HIDE);
    ShowWindow(ui::SW_SHOW);
    return 1;
}

// Call it after Create: the pad exists only from then on, and nothing applies the stored fonts to
// it later. Buttons that can't be found are skipped.
void CManualSaveDlg::SetFontA(ui::CFont* pTitleFont, ui::CFont* pLabelFont, ui::CFont* pAmountFont, ui::CFont* pPadFont,
                              ui::CFont* pUnitFont, ui::CFont* pPointFont) {
    m_pTitleFont = pTitleFont;
    m_pLabelFont = pLabelFont;
    m_pAmountFont = pAmountFont;
    m_pPadFont = pPadFont;
    m_pUnitFont = pUnitFont;
    m_pPointFont = pPointFont;
    struct Colours {
        UINT id;
        COLORREF normal, normalShadow, pressed, pressedShadow;
        ui::CFont* font;
    };
    const Colours colours[] = {
        {kPaymentTab, kWhite, kBlack, 0x1C1E1C, 0x099CFF, pLabelFont},
        {kPointTab, kWhite, kBlack, 0x1C1E1C, 0x099CFF, pLabelFont},
        {kCancelButton, 0xFEFEFE, 0x333333, 0xFEFEFE, 0x333333, pTitleFont},
        {kSaveButton, kWhite, 0x2220FF, kWhite, 0x2220FF, pTitleFont},
    };
    for (const Colours& c : colours) {
        CButtonEx* button = Button(c.id);
        if (button == nullptr) continue;
        button->m_crNormalText = c.normal;
        button->m_crNormalShadow = c.normalShadow;
        button->m_crPressedText = c.pressed;
        button->m_crPressedShadow = c.pressedShadow;
        button->m_pFont = c.font;
        button->Invalidate(1);
    }
    if (m_pNumPad) {
        m_pNumPad->m_pDigitFont = pPadFont;
        m_pNumPad->m_pKeyFont = pTitleFont;
        if (m_pNumPad->m_nButtons > 0) m_pNumPad->ApplyFont();
    }
    Invalidate(1);
}

// Reads up to the first character that is no digit, so empty text gives 0. The limit is tested
// after each digit, which keeps n far inside a long long: "2147483647" is returned, while
// "2147483648" passes INT_MAX on its last digit and gives nullopt.
std::optional<int> CManualSaveDlg::ReadAmount(const std::wstring& typed) {
    long long n = 0;
    for (wchar_t c : typed) {
        if (c < L'0' || c > L'9') break;
        n = n * 10 + (c - L'0');
        if (n > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(n);
}

bool CManualSaveDlg::PaymentTab() const {
    const CButtonEx* tab = const_cast<CManualSaveDlg*>(this)->Button(kPaymentTab);
    return tab != nullptr && tab->m_bCheck;
}

// A lone "0" is replaced rather than extended: "0" and 5 give "5", "0" and 0 stay "0", so no
// leading zeros build up. Digits beyond kLongest are dropped silently. Thirteen digits can still
// exceed an int, which is why Save checks the range.
void CManualSaveDlg::AppendDigit(wchar_t digit) {
    if (m_strTyped == L"0") m_strTyped.clear();
    if (m_strTyped.size() < kLongest) m_strTyped += digit;
}

void CManualSaveDlg::SelectTab(UINT tab) {
    // Both checks are set outright, so exactly one tab is on even after a press on the tab already
    // chosen. The entry restarts at 0, so an amount typed as a payment is never taken for points.
    Button(kPaymentTab)->SetCheck(tab == kPaymentTab);
    Button(kPointTab)->SetCheck(tab == kPointTab);
    m_strTyped = L"0";
    m_strAmount = L"0";
    InvalidateRect(&kTabBand, 1);
}

bool CManualSaveDlg::Notice(const std::wstring& title, const std::wstring& text) {
    // Copied before the box runs: once DoModal returns, this object may be gone and only the local
    // handle can be asked.
    const HWND self = m_hWnd;
    ui::CFont* font = nullptr;
    if (ISaleHost* host = dynamic_cast<ISaleHost*>(m_pMainWnd)) font = host->BoxFont();
    CMessageBoxDlg box(title, text, 0, font != nullptr ? font : m_pLabelFont, ui::DT_CENTER, this);
    box.DoModal();
    return ui::IsWindow(self);
}

LRESULT CManualSaveDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CManualSaveDlg::OnButtonUp(WPARAM, LPARAM)");
    // Kept for the test after Save, when m_hWnd itself may no longer be readable.
    const HWND self = m_hWnd;
    const UINT id = static_cast<UINT>(nID);
    if (id >= CNumPadDlg::kFirstKey && id <= CNumPadDlg::kLastDigitKey) {
        // Relies on the pad's ids running in order from 1 to 9: kFirstKey + 4 gives L'5'.
        AppendDigit(static_cast<wchar_t>(L'1' + (id - CNumPadDlg::kFirstKey)));
    } else if (id == CNumPadDlg::kZeroKey) {
        AppendDigit(L'0');
    } else if (id == CNumPadDlg::kClearKey) {
        // One key, two meanings: a stamp store resets the entry, a point store appends three
        // zeros, turning "5" into "5000". "0" stays "0", and at 12 digits only one zero still
        // fits.
        if (m_nStampFlag) {
            m_strTyped = L"0";
        } else {
            for (int i = 0; i < 3; ++i) AppendDigit(L'0');
        }
    } else if (id == CNumPadDlg::kBackKey) {
        // May leave the text empty; ReadAmount takes that as 0 and the next digit simply starts it
        // again.
        if (!m_strTyped.empty()) m_strTyped.pop_back();
    } else if (id == kPaymentTab || id == kPointTab) {
        SelectTab(id);
    } else if (id == kCancelButton) {
        // Cleared before the result is posted, so whoever handles RV_CANCEL finds no amount of an
        // earlier attempt. Closing leaves the fields as they are.
        m_nPaymentAmount = m_nSavePoint = m_nSaveStamp = 0;
        PostResult(IDD_MANUALSAVE_DIALOG, RV_CANCEL);
    } else if (id == kCloseButtonId) {
        PostResult(IDD_MANUALSAVE_DIALOG, RV_CLOSE);
    } else if (id == kSaveButton) {
        Save();
        if (!ui::IsWindow(self)) return 0;
    } else {
        return 0;
    }
    AddComma(m_strTyped, m_strAmount);
    InvalidateRect(&kAmountArea, 1);
    return 0;
}

void CManualSaveDlg::Save() {
    // All three are reset first, so at most one is non-zero after the choice below, whatever an
    // earlier press stored.
    m_nPaymentAmount = m_nSavePoint = m_nSaveStamp = 0;
    const std::optional<int> typed = ReadAmount(m_strTyped);
    if (!typed) {
        // A number past the int's range would wrap or be clamped into a different save.
        Notice(L"알림", kTooLarge);
        return;
    }
    if (m_nStampFlag)
        m_nSaveStamp = *typed;
    else if (PaymentTab())
        m_nPaymentAmount = *typed;
    else
        m_nSavePoint = *typed;

    ISaleHost* host = dynamic_cast<ISaleHost*>(m_pMainWnd);
    // Without a client or a host no request is made: the amount stays in the public fields and
    // success is posted at once.
    if (g_pHTTPClient == nullptr || host == nullptr) {
        PostResult(IDD_MANUALSAVE_DIALOG, RV_SUCCESS);
        return;
    }
    const HWND self = m_hWnd;
    SaleSaveRequest request;
    request.road = SaveRoad::Manual;
    // On the payment tab earned is 0 and the amount travels in payment: 12000 gives earned 0,
    // payment 12000. On the point tab 300 gives earned 300, payment 0.
    request.earned = m_nStampFlag ? m_nSaveStamp : m_nSavePoint;
    request.payment = m_nPaymentAmount;
    request.paymentMode = m_nPaymentMode;
    // The save of the sale, as every road makes it; the sale is told of it there.
    const SaleSaveOutcome outcome = host->SaveSale(request);
    if (!ui::IsWindow(self)) return;
    // Nothing to save, or the sale saved already: no notice and no result.
    if (outcome.kind == SaleSaveOutcome::Kind::Nothing || outcome.kind == SaleSaveOutcome::Kind::KeySpent) return;
    // A failed save posts no result, so the dialog stays open with the typed digits and the
    // cashier can press again.
    if (!outcome.Done()) {
        Notice(outcome.title, outcome.message);
        return;
    }
    if (outcome.kind == SaleSaveOutcome::Kind::Sent) {
        // The save is made: the success steps run whatever the refresh brings, so a second
        // press cannot save the same visit again.
        const int refreshed = g_pHTTPClient->CmdHistory(1, "", "", "", "");
        if (!ui::IsWindow(self)) return;
        std::wstring refreshMessage, refreshTitle;
        // Notice runs only when the check fails, and this returns only if the dialog vanished
        // meanwhile; a failed refresh otherwise goes on to the success steps.
        if (!ValidityCheck(refreshMessage, refreshed, refreshTitle) && !Notice(refreshTitle, refreshMessage)) return;
    }
    ITabletSender* sender = TabletSender();
    if (!host->FromHistorySave() && sender != nullptr) sender->SendUseSaveResult(&host->SaleMember().use_coupon_list);
    PostResult(IDD_MANUALSAVE_DIALOG, RV_SUCCESS);
}

void CManualSaveDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    constexpr UINT kCentred = ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE;
    constexpr UINT kLine = ui::DT_LEFT | ui::DT_SINGLELINE;
    if (m_pTitleFont) {
        // The offline title replaces the usual one, and the last four characters of the phone show
        // whose entry this is: 010-1234-5678 gives "5678". Shorter numbers are shown whole.
        if (m_nOffline) {
            pMem->SetTextColor(kWhite);
            DrawString(m_pTitleFont, pMem, RECT{0, 0, 360, 50}, L"오프라인 모드", kCentred);
            std::wstring phone;
            if (ISaleHost* host = dynamic_cast<ISaleHost*>(m_pMainWnd))
                phone = text::Cp949ToWide(host->SaleMember().phone);
            if (phone.size() > 4) phone = phone.substr(phone.size() - 4);
            ShadowText(pMem, m_pTitleFont, RECT{22, 117, 72, 137}, phone, kHighlight, kLine);
            if (m_pLabelFont)
                ShadowText(pMem, m_pLabelFont, RECT{72, 119, 152, 137}, L"님, 접속 중", kHighlight, kLine);
        } else {
            pMem->SetTextColor(kWhite);
            DrawString(m_pTitleFont, pMem, RECT{0, 0, 360, 50}, L"수동적립", kCentred);
        }
    }
    // Tests the modes in the same order as Save, so the unit drawn beside the amount matches the
    // field the number will go to.
    if (m_nStampFlag) {
        pMem->FillSolidRect(RECT{0, 50, 360, 100}, 0x303030);
        pMem->FillSolidRect(RECT{0, 100, 360, 102}, kBlack);
        if (m_pLabelFont) {
            pMem->SetTextColor(kHighlight);
            DrawString(m_pLabelFont, pMem, RECT{20, 67, 140, 83}, L"적립 스탬프 입력", kLine);
        }
        if (m_pUnitFont) {
            pMem->SetTextColor(kUnitColour);
            DrawString(m_pUnitFont, pMem, RECT{305, 206, 343, 248}, L"개", kLine);
        }
    } else if (PaymentTab()) {
        if (m_pUnitFont) {
            pMem->SetTextColor(kUnitColour);
            DrawString(m_pUnitFont, pMem, RECT{305, 206, 343, 248}, L"원", kLine);
        }
    } else if (m_pPointFont) {
        pMem->SetTextColor(kUnitColour);
        DrawString(m_pPointFont, pMem, RECT{312, 203, 343, 248}, L"P", kLine);
    }
    if (m_pAmountFont)
        ShadowText(pMem, m_pAmountFont, RECT{12, 205, 297, 258}, m_strAmount, kWhite, ui::DT_RIGHT | ui::DT_SINGLELINE);
}
