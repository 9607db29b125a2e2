/*
 * Lets a cashier spend a member's points or stamps and tick coupons, checks the entry and passes
 * the confirmed use to the main window. Create builds the windows; SetFontA and UpdateData then
 * supply fonts and records, which are kept as pointers. Clicks and pad keys arrive in OnButtonUp,
 * which changes m_strPoint or m_nStampCount and the text that PaintContent draws; ticks in the
 * coupon page arrive as WM_DIALOGUPDATE. Request reads that state back and posts a result or asks
 * the main window for a verification. Coupon rows stand in reverse order of coupon_list, so going
 * from a row to a coupon mirrors the index.
 */
#include "agent/dialogs/UseDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/core/FieldText.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"
#include "agent/dialogs/SaleHost.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr COLORREF kGrey = 0x9C9B9A;
// DT_VCENTER takes effect only together with DT_SINGLELINE, so the two are kept as one constant.
constexpr UINT kLine = ui::DT_SINGLELINE | ui::DT_VCENTER;
// A stamp store asks for the member's code from this many stamps on.
constexpr int kStampCodeThreshold = 100;

std::wstring Grouped(long long value) {
    std::wstring out;
    AddComma(std::to_wstring(value), out);
    return out;
}

// The format must take exactly one int, and the result must fit 64 characters including the
// terminator.
std::wstring Format(const wchar_t* format, int value) {
    wchar_t text[64];
    std::swprintf(text, 64, format, value);
    return text;
}

// Draws text in black at r, then in colour two pixels up and left.
void ShadowText(ui::CDC* pDC, ui::CFont* font, RECT r, const std::wstring& text, COLORREF colour, UINT format) {
    pDC->SetTextColor(0x000000);
    DrawString(font, pDC, r, text, format);
    pDC->SetTextColor(colour);
    DrawString(font, pDC, RECT{r.left - 2, r.top - 2, r.right - 2, r.bottom - 2}, text, format);
}

}  // namespace

// Collects the conditions apart from the heading, so that an empty collection can be told and
// replaced by the "no conditions" line at the end. The date changes its separators only:
// 2030-01-31 becomes 2030.01.31.
std::wstring CouponDetailsText(const COUPONITEM& coupon) {
    std::wstring endDate = text::Cp949ToWide(coupon.end_date);
    std::replace(endDate.begin(), endDate.end(), L'-', L'.');
    std::wstring out = L"   * 쿠폰명: " + text::Cp949ToWide(coupon.coupon_name) + L"\r\n";
    out += L"   * 유효기간: " + endDate + L"\r\n";
    out += L"   * 사용조건\n";
    std::wstring conditions;
    if (coupon.duplicate_use_yn == "cd_y") conditions += L"   - 쿠폰 중복 사용 불가\n";
    if (coupon.min_order_amount > 0)
        conditions += L"   - " + Grouped(coupon.min_order_amount) + L"원 이상 주문 시 사용 가능\n";
    // The two day limits exclude each other in the text: when both flags are set, the weekday line
    // alone appears.
    if (coupon.everyday_use_disabled == "cd_y")
        conditions += L"   - 평일 사용 불가\n";
    else if (coupon.weekend_use_disabled == "cd_y")
        conditions += L"   - 주말 사용 불가\n";
    if (!coupon.use_condition_1.empty()) conditions += L"   - " + text::Cp949ToWide(coupon.use_condition_1) + L"\n";
    if (!coupon.use_condition_2.empty()) conditions += L"   - " + text::Cp949ToWide(coupon.use_condition_2) + L"\n";
    return out + (conditions.empty() ? L"   - 해당 항목 없음" : conditions);
}

CUseDlg::CUseDlg() : CSkinDialog(kModelessFrame) { m_nIDTemplate = IDD_USE_DIALOG; }

// The child windows are destroyed before the objects behind them are freed. Each pointer is tested
// because Create can return early, for example with the coupon page made and no number pad yet.
CUseDlg::~CUseDlg() {
    if (m_pNumPad && m_pNumPad->m_hWnd) m_pNumPad->DestroyWindow();
    if (m_pCouponPage && m_pCouponPage->m_hWnd) m_pCouponPage->DestroyWindow();
    m_pNumPad.reset();
    m_pCouponPage.reset();
    m_pPartBmp.reset();
    ReleaseDialogSkin(this);
}

// Returns at the first step that fails and leaves what was made so far to the destructor. pMainWnd
// is kept apart from pParent because the parent may be null, while Request still needs the main
// window to post to and to tell the sale.
BOOL CUseDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, int nStamp) {
    m_pMainWnd = pMainWnd;
    m_nStamp = nStamp;
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    m_pCouponPage = std::make_unique<CListCtrlADlg>();
    if (!m_pCouponPage->Create(IDD_LISTCTRLA_DIALOG, this)) return 0;
    // The zero width and height are ignored because of SWP_NOSIZE. The page stays hidden until the
    // coupon tab is chosen, in step with the point tab being checked below.
    m_pCouponPage->SetWindowPos(ui::HWND_TOP, 0, 271, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_HIDEWINDOW);
    m_pNumPad = std::make_unique<CNumPadDlg>();
    if (!m_pNumPad->Create(IDD_NUMPAD_DIALOG, nStamp, this)) return 0;
    m_pNumPad->SetWindowPos(ui::HWND_TOP, 10, 270, 0, 0,
                            ui::SWP_NOSIZE | ui::SWP_NOZORDER | (nStamp ? ui::SWP_HIDEWINDOW : ui::SWP_SHOWWINDOW));
    m_pPartBmp = std::make_unique<CBmp[]>(3);
    const UINT parts[3] = {137, 212, 213};
    for (int i = 0; i < 3; ++i)
        if (m_pPartBmp[i].Load(parts[i]) != 1) return 0;
    const SkinButton buttons[] = {
        {kPointTab, {172, 173, 174, 172}, POINT{10, 226}, 1, nStamp ? L"스탬프 사용" : L"포인트 사용", 13},
        {kCouponTab, {175, 176, 177, 175}, POINT{180, 226}, 1, L"쿠폰 사용", 13},
        {kCancelButton, {138, 139, 139, 138}, POINT{10, 448}, 0, L"취소하기", 15},
        {kRequestButton, {140, 141, 141, 140}, POINT{185, 448}, 0, L"사용요청", 15},
        {kMoreButton, {210, 211, 211, 210}, POINT{270, 300}},
        {kLessButton, {208, 209, 209, 208}, POINT{270, 362}},
        kCloseButton,
    };
    // The count must match the entries of the table above: six buttons of this dialog and the
    // close button.
    if (!BuildSkin(131, buttons, 7)) return 0;
    // Both kinds of store get the stamp buttons built; a point store keeps them hidden, since the
    // number pad is shown there instead.
    for (UINT id : {kMoreButton, kLessButton}) Button(id)->ShowWindow(nStamp ? ui::SW_SHOW : ui::SW_HIDE);
    Button(kPointTab)->SetCheck(1);
    SetWindowText(L"사용하기");
    return 1;
}

// Colours buttons that Create builds, so it belongs after a successful Create. The fonts are
// stored as bare pointers and used at each later paint.
void CUseDlg::SetFontA(ui::CFont* pTitle, ui::CFont* pLabel, ui::CFont* pNumber, ui::CFont* pPad, ui::CFont* pTab) {
    m_pTitleFont = pTitle;
    m_pLabelFont = pLabel;
    m_pNumberFont = pNumber;
    m_pPadFont = pPad;
    m_pTabFont = pTab;
    for (UINT id : {kPointTab, kCouponTab}) SetCaptionColours(Button(id), 0xFFFFFF, 0x000000, 0x1C1E1C, 0x099CFF, pTab);
    SetCaptionColours(Button(kCancelButton), 0xFEFEFE, 0x333333, 0xFEFEFE, 0x333333, pTitle);
    SetCaptionColours(Button(kRequestButton), 0xFFFFFF, 0x2220FF, 0xFFFFFF, 0x2220FF, pTitle);
    if (m_pCouponPage) m_pCouponPage->SetFontA(pLabel);
    if (m_pNumPad) {
        m_pNumPad->m_pDigitFont = pPad;
        m_pNumPad->m_pKeyFont = pTitle;
        // The pad takes its fonts through ApplyFont once it has buttons; before that, setting the
        // two pointers is all that is done.
        if (m_pNumPad->m_nButtons > 0) m_pNumPad->ApplyFont();
    }
    if (m_hWnd) Invalidate();
}

// Keeps both pointers for Request and the details box, so the records have to stay alive while the
// dialog uses them. A null member returns before anything changes, which leaves the earlier
// records and texts in place.
void CUseDlg::UpdateData(CMemberParam* pMember, CStoreParam* pStore) {
    if (pMember == nullptr) return;
    m_pMemberParam = pMember;
    m_pStoreParam = pStore;
    const wchar_t* unit = m_nStamp ? L" 개" : L" P";
    if (pMember->remain_point_list.empty()) {
        m_strBalance = std::wstring(L"0") + unit;
        if (m_nStamp) m_nStampHeld = 0;
    } else {
        // The first entry of remain_point_list is taken as the balance, here and again in Request.
        // In a stamp store the same field holds the number of stamps.
        const int balance = pMember->remain_point_list.front().remain_point;
        m_strBalance = Grouped(balance) + unit;
        if (m_nStamp) m_nStampHeld = balance;
    }
    m_strCouponCount = Format(L"%d장", static_cast<int>(pMember->coupon_list.size()));
    CListCtrlA* list = m_pCouponPage ? m_pCouponPage->List() : nullptr;
    if (list) {
        list->DeleteAllItems();
        for (const COUPONITEM& coupon : pMember->coupon_list) {
            // Inserting each coupon at row 0 pushes the earlier ones down, so the list ends up
            // reversed: of three coupons, coupon_list[2] is in row 0 and coupon_list[0] in row 2.
            // ShowCouponDetails and Request undo this with rows - 1 - row; a change of the insert
            // position must change both.
            list->InsertItem(0, L"");
            list->SetItemText(0, 1, text::Cp949ToWide(coupon.coupon_name).c_str());
            // Ten characters keep the date of a value such as 2030-01-31 and drop a time that
            // follows it.
            list->SetItemText(0, 2, text::Cp949ToWide(coupon.end_date).substr(0, 10).c_str());
        }
    }
    if (m_nStamp && pStore) {
        m_nStampUnit = pStore->stamp_use_unit;
        // Chooses the bright or the greyed stamp picture: with a unit of 10, 9 stamps held give 0
        // and 10 give 1.
        m_bStampEnough = m_nStampHeld >= m_nStampUnit ? 1 : 0;
    }
    const RECT band{0, 50, 360, 205};
    if (m_hWnd) InvalidateRect(&band, 1);
}

LRESULT CUseDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DIALOGUPDATE) {
        OnDialogUpdate(wParam, lParam);
        return 0;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

void CUseDlg::RepaintAmount() {
    const RECT band{90, 112, 350, 154};
    InvalidateRect(&band, 1);
}

// Shows one of three contents below the tabs: the coupon page, the number pad of a point store, or
// the two stamp buttons of a stamp store. The stamp picture and count are no windows but are
// painted by PaintContent, which asks whether the coupon page is visible; hence the full repaint
// comes after the page was shown or hidden.
void CUseDlg::ShowTab(bool coupons) {
    Button(kPointTab)->SetCheck(coupons ? 0 : 1);
    Button(kCouponTab)->SetCheck(coupons ? 1 : 0);
    const RECT band{0, 226, 360, 270};
    InvalidateRect(&band, 1);
    m_pCouponPage->ShowWindow(coupons ? ui::SW_SHOW : ui::SW_HIDE);
    const bool pad = !coupons && !m_nStamp, stamps = !coupons && m_nStamp;
    m_pNumPad->ShowWindow(pad ? ui::SW_SHOW : ui::SW_HIDE);
    for (UINT id : {kMoreButton, kLessButton}) Button(id)->ShowWindow(stamps ? ui::SW_SHOW : ui::SW_HIDE);
    Invalidate();
}

// Edits the plain digits in m_strPoint and rebuilds m_strAmount from them for display. The ids run
// from kFirstKey for 1 to kFirstKey + 8 for 9, followed by 0. kClearKey does not empty the entry:
// it types three zeros.
void CUseDlg::TypeKey(UINT nID) {
    auto append = [this](wchar_t digit) {
        // A lone zero is replaced by the next digit, so 0 then 5 gives 5, and three zeros on an
        // empty entry give a single 0. Digits past the thirteenth are dropped: with 12 digits
        // typed, the three-zero key adds one.
        if (m_strPoint == L"0") m_strPoint.clear();
        if (m_strPoint.size() < 13) m_strPoint += digit;
    };
    if (nID >= CNumPadDlg::kFirstKey && nID <= CNumPadDlg::kFirstKey + 8)
        append(static_cast<wchar_t>(L'1' + (nID - CNumPadDlg::kFirstKey)));
    else if (nID == CNumPadDlg::kFirstKey + 9)
        append(L'0');
    else if (nID == CNumPadDlg::kClearKey) {
        for (int i = 0; i < 3; ++i) append(L'0');
    } else if (nID == CNumPadDlg::kBackKey && !m_strPoint.empty())
        m_strPoint.pop_back();
    AddComma(m_strPoint, m_strAmount);
}

// Receives the clicks of the dialog's own buttons and the keys of the number pad, told apart by
// the id range of the pad. The cases that only change the entry end in a repaint of the amount
// box.
LRESULT CUseDlg::OnButtonUp(WPARAM nID, LPARAM) {
    if (nID >= CNumPadDlg::kFirstKey && nID <= CNumPadDlg::kBackKey) {
        TypeKey(static_cast<UINT>(nID));
        RepaintAmount();
        return 0;
    }
    switch (nID) {
    case kPointTab: ShowTab(false); break;
    case kCouponTab: ShowTab(true); break;
    case kMoreButton:
    case kLessButton: {
        if (nID == kMoreButton) {
            ++m_nStampCount;
            // Steps up first and takes the step back when it costs more than is held: with a unit
            // of 10 and 25 held, a third step would need 30, so the count returns to 2 and the
            // amount stays 20. The product is widened to keep it from overflowing an int.
            if (static_cast<long long>(m_nStampCount) * m_nStampUnit > m_nStampHeld)
                m_nStampCount = std::max(0, m_nStampCount - 1);
        } else {
            m_nStampCount = std::max(0, m_nStampCount - 1);
        }
        m_strAmount = std::to_wstring(m_nStampCount * m_nStampUnit);
        const RECT a{90, 111, 350, 154}, b{20, 318, 260, 394};
        InvalidateRect(&a, 1);
        InvalidateRect(&b, 1);
        break;
    }
    case kCancelButton:
        m_nAmount = 0;
        m_vCoupon.clear();
        PostResult(IDD_USE_DIALOG, RV_CANCEL);
        break;
    // Returns without the repaint below, because Request runs message boxes during which the
    // dialog may be closed, and its members must not be touched after that.
    case kRequestButton: Request(); return 0;
    case kCloseButtonId: PostResult(IDD_USE_DIALOG, RV_CLOSE); break;
    default: break;
    }
    if (m_hWnd) RepaintAmount();
    return 0;
}

// Takes over the ticks of the coupon page. The summary cuts a name of more than 14 characters and
// adds the number of further coupons: with three ticked, the first name is followed by "외 2개". An
// lParam of 1 also opens the details of the selected row.
void CUseDlg::OnDialogUpdate(WPARAM wParam, LPARAM lParam) {
    if (wParam != IDD_LISTCTRLA_DIALOG || !m_pCouponPage) return;
    LogWrite("CUseDlg::OnDialogUpdate(%d, %d)", static_cast<int>(wParam), static_cast<int>(lParam));
    m_strCouponName = m_pCouponPage->m_strFirstChecked;
    m_strMoreCoupons.clear();
    m_strCouponSummary = m_strCouponName;
    if (m_strCouponSummary.size() > 14) m_strCouponSummary = m_strCouponSummary.substr(0, 14) + L"... ";
    if (m_pCouponPage->m_nChecked >= 2) {
        m_strMoreCoupons = Format(L"외 %d개", m_pCouponPage->m_nChecked - 1);
        m_strCouponSummary += m_strMoreCoupons;
    }
    // coupon_text follows every change of the ticks, whereas use_coupon_text is written by Request
    // after the confirmation.
    if (m_pMemberParam) m_pMemberParam->coupon_text = text::WideToCp949(m_strCouponSummary);
    if (lParam == 1) ShowCouponDetails();
    const RECT band{90, 164, 350, 206};
    if (m_hWnd) InvalidateRect(&band, 1);
}

void CUseDlg::ShowCouponDetails() {
    CListCtrlA* list = m_pCouponPage->List();
    const int rows = list->GetItemCount();
    const int selected = list->m_nSelectIndex;
    // Mirrors the row because the list is filled in reverse: with 3 rows, row 0 is coupon 2 and
    // row 2 is coupon 0. No selection, or one outside the list, gives -1.
    const int index = selected < 0 || selected >= rows ? -1 : rows - selected - 1;
    if (m_pMemberParam == nullptr) {
        LogWriteUtf8("[Error] Member Parameter가 NULL입니다");
        return;
    }
    if (index < 0) {
        LogWriteUtf8("[Error] 선택된 값(%d)이 올바르지 않습니다", index);
        return;
    }
    const int count = static_cast<int>(m_pMemberParam->coupon_list.size());
    // The rows were filled by the last UpdateData, so the record is checked again before it is
    // indexed.
    if (index >= count) {
        LogWriteUtf8("[Error] 선택된 값(%d) 쿠폰 보유개수(%d)", index, count);
        return;
    }
    const COUPONITEM coupon = m_pMemberParam->coupon_list[static_cast<size_t>(index)];
    ShowAgentBox(this, m_pBoxFont, text::Cp949ToWide(coupon.coupon_name), CouponDetailsText(coupon), 0, ui::DT_LEFT);
}

// Drops the typed points and the stamp count after a refusal. The coupons stay ticked in the page
// and are collected again by the next Request.
void CUseDlg::StartAgain() {
    m_strPoint.clear();
    m_strAmount.clear();
    m_nStampCount = 0;
    m_nAmount = 0;
    Invalidate();
}

// Works in a fixed order: read the amount and the ticked coupons, apply the store's rules, compare
// with the balance, ask the cashier, then choose between a verification and immediate success. The
// member's use fields are written after the question was answered with OK.
void CUseDlg::Request() {
    if (m_pMemberParam == nullptr) return;
    CMemberParam& member = *m_pMemberParam;
    m_nAmount = 0;
    m_vCoupon.clear();
    int minimum = 0, unit = 0;
    const wchar_t* kind = m_nStamp ? L"스탬프" : L"포인트";
    const wchar_t* unitWord = m_nStamp ? L"개" : L"P";
    long long amount = 0;
    if (m_nStamp) {
        amount = static_cast<long long>(m_nStampCount) * m_nStampUnit;
        if (m_pStoreParam) minimum = m_pStoreParam->min_use_stamp, unit = m_pStoreParam->stamp_use_unit;
    } else {
        // Reads the digits one at a time, 1500 as 1, 15, 150, 1500. The cap of LLONG_MAX / 100
        // leaves room for another multiplication by ten, so the loop cannot overflow; a capped
        // value is refused further down.
        for (wchar_t c : m_strPoint) amount = std::min<long long>(amount * 10 + (c - L'0'), LLONG_MAX / 100);
        if (m_pStoreParam) minimum = m_pStoreParam->min_use_point, unit = m_pStoreParam->point_use_unit;
    }
    CListCtrlA* list = m_pCouponPage->List();
    const int rows = list->GetItemCount();
    VCOUPONLIST chosen;
    for (int r = 0; r < rows; ++r) {
        const int index = rows - 1 - r;
        if (list->GetCheck(r) && index < static_cast<int>(member.coupon_list.size()))
            chosen.push_back(member.coupon_list[static_cast<size_t>(index)]);
    }
    // With neither an amount nor a coupon the button does nothing and shows no message.
    if (amount == 0 && chosen.empty()) return;

    // The handle is copied to a local so that IsWindow can be asked after a box without reading a
    // member of a dialog that may be gone.
    const HWND self = m_hWnd;
    // With a minimum of 1000 and a unit of 100, 950 is too small, 1050 is no multiple and 1100
    // passes. A unit of 0 switches the multiple rule off. An amount of 0 skips these rules, which
    // lets coupons be used on their own.
    const bool refused =
        amount < 0 ||
        (amount > 0 && (amount < minimum || (unit > 0 && amount % unit != 0) || member.remain_point_list.empty()));
    if (refused) {
        wchar_t text[512];
        std::swprintf(text, 512, L"차감 %ls를 확인해주세요!\n\n최소 %ls %ls 이상 부터\n%ls %ls 단위로 사용 가능합니다.",
                      kind, Grouped(minimum).c_str(), unitWord, Grouped(unit).c_str(), unitWord);
        ShowAgentBox(this, m_pBoxFont, L"알림", text);
        if (ui::IsWindow(self)) StartAgain();
        return;
    }
    const long long balance = member.remain_point_list.empty() ? 0 : member.remain_point_list.front().remain_point;
    // The INT_MAX test makes the narrowing to int below lossless.
    if (amount > balance || amount > INT_MAX) {
        ShowAgentBox(this, m_pBoxFont, L"알림",
                     m_nStamp ? L"사용할 수 있는 스탬프가 부족합니다.\n보유 스탬프 확인 후 다시 입력해주세요."
                              : L"사용할 수 있는 포인트가 부족합니다.\n보유 포인트 확인 후 다시 입력해주세요.");
        if (ui::IsWindow(self)) StartAgain();
        return;
    }
    m_nAmount = static_cast<int>(amount);
    m_vCoupon = chosen;
    wchar_t question[512];
    std::swprintf(question, 512,
                  m_nStamp
                      ? L"   입력하신 내역을 사용 요청하시겠습니까?\n\n   - 차감 스탬프: %ls 개\n   - 사용 쿠폰: %ls"
                      : L"   입력하신 내역을 사용 요청하시겠습니까?\n\n   - 차감 포인트: %ls P\n   - 사용 쿠폰: %ls",
                  Grouped(m_nAmount).c_str(), m_strCouponSummary.c_str());
    if (ShowAgentBox(this, m_pBoxFont, L"사용 요청", question, 1, ui::DT_LEFT) != ui::IDOK) return;
    // The box delivered waiting messages: the main window may have closed the dialog and
    // ended the transaction meanwhile.
    if (!ui::IsWindow(self) || m_pMemberParam != &member) return;

    member.use_coupon_list = m_vCoupon;
    if (g_pHTTPClient == nullptr) {
        PostResult(IDD_USE_DIALOG, RV_SUCCESS);
        return;
    }
    // Without a store record the threshold of a point store is 0, and then any amount, even the 0
    // of a coupon-only use, goes to the SMS check.
    const int threshold =
        m_nStamp ? kStampCodeThreshold : (m_pStoreParam ? m_pStoreParam->sms_certification_min_point : 0);
    const bool sms = m_nAmount >= threshold;
    // SMS takes precedence when the member also has a password. This branch posts no success: the
    // use is not confirmed until the main window has had it verified.
    if (sms || member.passwd == "Y") {
        member.use_coupon_text = m_strCouponSummary;
        member.payment_amount = 0;
        member.use_point = m_nAmount;
        if (IsAlive(m_pMainWnd)) ui::PostMessage(m_pMainWnd->m_hWnd, WM_COMMANDEX, sms ? RV_SMS : RV_PASSWORD, 0);
        return;
    }
    member.use_coupon_text = m_strCouponSummary;
    member.use_point = m_nAmount;
    // The use is confirmed here, not when the result is routed: a receipt whose notice is
    // queued before the result is saved with it.
    if (ISaleHost* host = dynamic_cast<ISaleHost*>(m_pMainWnd)) host->SaleUseConfirmed();
    PostResult(IDD_USE_DIALOG, RV_SUCCESS);
}

// Draws into pMem, with pSource handed to the bitmap calls. Each part tests its font or bitmap
// first, since a paint can come before SetFontA has supplied the fonts.
void CUseDlg::PaintContent(ui::CDC* pMem, ui::CDC* pSource) {
    if (m_pTitleFont) {
        pMem->SetTextColor(0xFFFFFF);
        DrawString(m_pTitleFont, pMem, RECT{0, 0, 360, 50}, L"사용하기", ui::DT_CENTER | kLine);
    }
    pMem->FillSolidRect(RECT{0, 50, 360, 100}, 0x303030);
    pMem->FillSolidRect(RECT{0, 99, 360, 101}, 0x000000);
    if (m_pLabelFont) {
        pMem->SetTextColor(kGrey);
        DrawString(m_pLabelFont, pMem, RECT{15, 50, 72, 100}, m_nStamp ? L"보유스탬프" : L"보유포인트",
                   ui::DT_RIGHT | kLine);
        DrawString(m_pLabelFont, pMem, RECT{235, 50, 263, 100}, L"쿠폰", ui::DT_RIGHT | kLine);
    }
    if (m_pTabFont) {
        const UINT cut = kLine | ui::DT_END_ELLIPSIS;
        // ShadowText puts the coloured text two pixels up and left of its rectangle, so this one
        // starts at 92, 52 to bring the text itself to 90, 50, level with the labels.
        ShadowText(pMem, m_pTabFont, RECT{92, 52, 232, 102}, m_strBalance, 0x11B6FF, ui::DT_LEFT | cut);
        ShadowText(pMem, m_pTabFont, RECT{272, 52, 344, 102}, m_strCouponCount, 0x11B6FF, ui::DT_RIGHT | cut);
    }
    if (m_pLabelFont) {
        pMem->SetTextColor(kGrey);
        DrawString(m_pLabelFont, pMem, RECT{18, 112, 85, 154}, m_nStamp ? L"차감스탬프" : L"차감포인트",
                   ui::DT_LEFT | kLine);
        DrawString(m_pLabelFont, pMem, RECT{18, 164, 85, 206}, L"사용쿠폰", ui::DT_LEFT | kLine);
    }
    if (m_pPartBmp) {
        DrawBitmap(pSource, &m_pPartBmp[0], pMem, 90, 112);
        DrawBitmap(pSource, &m_pPartBmp[0], pMem, 90, 164);
    }
    if (m_pTitleFont) {
        const UINT cut = ui::DT_LEFT | kLine | ui::DT_END_ELLIPSIS;
        ShadowText(pMem, m_pTitleFont, RECT{111, 114, 292, 156}, m_strAmount, 0xFFFFFF, cut);
        ShadowText(pMem, m_pTitleFont, RECT{111, 166, 292, 208}, m_strCouponName, 0xFFFFFF, cut);
    }
    if (m_pTabFont) {
        pMem->SetTextColor(kGrey);
        DrawString(m_pTabFont, pMem, RECT{295, 112, 340, 154}, m_nStamp ? L"개" : L"P", ui::DT_RIGHT | kLine);
        DrawString(m_pTabFont, pMem, RECT{295, 164, 340, 206}, m_strMoreCoupons, ui::DT_RIGHT | kLine);
    }
    // The stamp picture and count are left out while the coupon page covers that area. Picture 1
    // is used when the stamps held reach one unit, picture 2 otherwise.
    if (m_nStamp && m_pCouponPage && !m_pCouponPage->IsWindowVisible()) {
        if (m_pPartBmp) DrawBitmap(pSource, &m_pPartBmp[m_bStampEnough ? 1 : 2], pMem, 20, 318);
        if (m_pNumberFont)
            ShadowText(pMem, m_pNumberFont, RECT{152, 335, 212, 382}, std::to_wstring(m_nStampCount), 0xFFFFFF,
                       ui::DT_RIGHT | ui::DT_SINGLELINE);
        if (m_pTitleFont) ShadowText(pMem, m_pTitleFont, RECT{219, 362, 242, 382}, L"매", 0xFFFFFF, ui::DT_SINGLELINE);
    }
}
