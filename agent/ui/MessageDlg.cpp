/*
 * Turns a layout number, a name, two amounts and a coupon into the texts of a small status panel.
 * Create stores the main window and the stamp flag before it makes the window. SetMessage then
 * formats the strings and asks for a repaint, and the paint builds the text list of the current
 * mode and draws it. The amounts take their unit in SetMessage and the row labels take theirs at
 * paint time, both from the stamp flag, so a change of that flag needs a new SetMessage. A click
 * is reported to the main window and leaves the panel as it is.
 */
#include "agent/ui/MessageDlg.h"

#include "agent/core/FieldText.h"
#include "agent/core/Messages.h"

#include <string>

namespace {

constexpr COLORREF kDark = 0x1C1E1C;
// A COLORREF holds blue, green and red from high to low: red 0xFF, green 0x5A, blue 0x5D.
constexpr COLORREF kRed = 0x5D5AFF;
constexpr UINT C = ui::DT_CENTER | ui::DT_SINGLELINE;
// DT_VCENTER takes effect only together with DT_SINGLELINE, so the two flags stay paired.
constexpr UINT CV = ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE;
constexpr UINT LV = ui::DT_VCENTER | ui::DT_SINGLELINE;
constexpr UINT SL = ui::DT_SINGLELINE;

// 1500 with stamps false becomes the digits "1500", passes through AddComma into grouped and gets
// " P" behind it; with stamps true the ending is " 개".
ui::CString WithUnit(int amount, bool stamps) {
    // The digits are ASCII: widened from to_string, which formats without the wide printf
    // that to_wstring goes through.
    const std::string digits = std::to_string(amount);
    ui::CString grouped;
    AddComma(std::wstring(digits.begin(), digits.end()), grouped);
    return grouped + (stamps ? L" 개" : L" P");
}

}  // namespace

CMessageDlg::~CMessageDlg() = default;

// No buttons are passed, so the face is background 193 plus the painted texts, and the panel takes
// that bitmap's size.
BOOL CMessageDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, BOOL bStampStore) {
    m_pMainWnd = pMainWnd;
    m_bStampStore = bStampStore;
    return CreateSkin(nIDTemplate, pParent, 193, nullptr, 0, L"메르베인");
}

BOOL CMessageDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    // A tool window: no task-bar button.
    ModifyStyleEx(ui::WS_EX_APPWINDOW, ui::WS_EX_TOOLWINDOW);
    return 1;
}

// nAmount1 is the earned amount and nAmount2 the used one. Values the mode does not show are
// stored all the same.
void CMessageDlg::SetMessage(PanelMode nMode, ui::CString strName, int nAmount1, int nAmount2, ui::CString strCoupon,
                             ui::CString strSpare) {
    m_nMode = nMode;
    m_strName = strName + L"님";
    m_nAmount1 = nAmount1;
    m_nAmount2 = nAmount2;
    m_strCoupon = std::move(strCoupon);
    m_strSpare = std::move(strSpare);
    m_strAmount1 = WithUnit(nAmount1, m_bStampStore);
    m_strAmount2 = WithUnit(nAmount2, m_bStampStore);
    Invalidate(1);
}

void CMessageDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    struct Text {
        RECT rect;
        COLORREF colour;
        ui::CFont* font;
        UINT format;
        ui::CString text;
    };
    ui::CFont* L = m_pLargeFont;
    ui::CFont* M = m_pMediumFont;
    ui::CFont* S = m_pSmallFont;
    const bool stamp = m_bStampStore != 0;
    const ui::CString earned = stamp ? L"적립 스탬프" : L"적립 포인트";
    const ui::CString used = stamp ? L"사용 스탬프" : L"사용 포인트";
    const ui::CString& name = m_strName;
    std::vector<Text> texts;
    auto authenticating = [&](const wchar_t* what) {
        texts = {{RECT{0, 45, 290, 61}, kDark, M, C, name + L", 인증 중"},
                 {RECT{0, 71, 290, 91}, kRed, L, CV, what},
                 {RECT{0, 101, 290, 121}, kRed, L, CV, L"잠시만 기다려주세요."}};
    };
    // Use and UseVerified share these six texts and differ in the first line alone, which the
    // caller passes in.
    auto useLayout = [&](const ui::CString& first) {
        texts = {{RECT{0, 21, 290, 37}, kDark, M, C, first},
                 {RECT{0, 44, 290, 65}, kDark, L, C, L"차감 결제하세요!"},
                 {RECT{25, 81, 90, 93}, kRed, S, SL, used},
                 {RECT{25, 103, 90, 115}, kRed, S, SL, L"사용 쿠폰"},
                 {RECT{99, 80, 265, 97}, kRed, M, SL, m_strAmount2},
                 {RECT{99, 102, 265, 119}, kRed, M, SL, m_strCoupon}};
    };
    switch (m_nMode) {
    case PanelMode::MemberInput: texts = {{RECT{0, 57, 290, 77}, kRed, L, C, L"회원 번호 입력 중..."}}; break;
    case PanelMode::SmsCode: authenticating(L"SMS 인증번호 입력 중..."); break;
    case PanelMode::UsePassword: authenticating(L"사용 비밀번호 입력 중..."); break;
    case PanelMode::Saved:
        texts = {{RECT{0, 21, 290, 37}, kDark, M, C, name + L", 적립 완료"},
                 {RECT{25, 59, 90, 71}, kRed, S, LV, earned},
                 {RECT{99, 59, 265, 74}, kRed, M, LV, m_strAmount1}};
        break;
    case PanelMode::Use: useLayout(name + L","); break;
    case PanelMode::UseVerified: useLayout(name + L", 인증완료"); break;
    case PanelMode::UseAndSaved:
        // Three rows 22 pixels apart (tops 59, 81, 103): used, coupon, earned. The second amount
        // therefore stands above the first.
        texts = {{RECT{0, 21, 290, 37}, kDark, M, C, name + L", 사용 및 적립완료"},
                 {RECT{25, 59, 90, 71}, kRed, S, SL, used},
                 {RECT{25, 81, 90, 93}, kRed, S, SL, L"사용 쿠폰"},
                 {RECT{25, 103, 90, 115}, kRed, S, SL, earned},
                 {RECT{99, 59, 265, 74}, kRed, M, SL, m_strAmount2},
                 {RECT{99, 81, 265, 96}, kRed, M, SL, m_strCoupon},
                 {RECT{99, 103, 265, 118}, kRed, M, SL, m_strAmount1}};
        break;
    case PanelMode::AuthCancelled:
        texts = {{RECT{0, 45, 290, 61}, kDark, M, C, name + L", 인증취소"},
                 {RECT{0, 71, 290, 91}, kRed, L, CV, L"인증이 취소되었습니다."}};
        break;
    case PanelMode::PaymentDetected:
        texts = {{RECT{0, 45, 290, 61}, kDark, M, C, L"결제가 감지되었습니다."},
                 {RECT{0, 71, 290, 91}, kRed, L, CV, L"전화번호를 입력하여주세요."}};
        break;
    case PanelMode::Offline: texts = {{RECT{0, 57, 290, 77}, kRed, L, C, L"오프라인으로 전환되었습니다."}}; break;
    case PanelMode::Online: texts = {{RECT{0, 57, 290, 77}, kRed, L, C, L"온라인으로 전환되었습니다."}}; break;
    // The list stays empty, so the loop below draws nothing over the background.
    default: break;  // the empty panel
    }
    for (const Text& t : texts) {
        if (!t.font) continue;  // before the presenter set the fonts only the background shows
        pMem->SetTextColor(t.colour);
        DrawString(t.font, pMem, t.rect, t.text, t.format);
    }
}

void CMessageDlg::OnLButtonUp(UINT, POINT) { PostResult(IDD_MESSAGE_DIALOG, RV_CANCEL); }
