/*
 * Builds a dashed phone number from number pad clicks and starts a sale with it. The pad is a
 * child of this dialog and its key ids are handled in OnButtonUp, which edits m_strPhone through
 * AppendDigit and Erase and repaints the number area. The input button lets the text through only
 * when IsValidNumber accepts it; Confirm then gives it to the sale host before posting the result.
 */
#include "agent/dialogs/PhoneInputDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"
#include "agent/dialogs/SaleHost.h"
#include "agent/ui/MessageBoxDlg.h"

#include "platform/text/Text.h"
#include "shared/log/Log.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kLabelColour = 0x11B6FF;
constexpr COLORREF kBandColour = 0x303030;
constexpr std::size_t kLongest = 13;  // 3-4-4 digits with two dashes

}  // namespace

CPhoneInputDlg::CPhoneInputDlg() : CSkinDialog(kModelessFrame) {}

CPhoneInputDlg::~CPhoneInputDlg() {
    // The pad is released first because DestroyAndDelete takes over the deletion; leaving it in
    // the unique_ptr would delete it twice.
    if (m_pNumPad) ui::CWnd::DestroyAndDelete(m_pNumPad.release());
}

BOOL CPhoneInputDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, int nOffline) {
    m_pMainWnd = pMainWnd;
    m_nOffline = nOffline;
    const SkinButton buttons[] = {
        {kInputButton, {203, 204, 204, 203}, POINT{10, 448}, 0, L"입력", 15},
        kCloseButton,
    };
    // The skin comes first because the pad needs this window as its parent.
    if (!CreateSkin(nIDTemplate, pParent, 131, buttons, static_cast<int>(std::size(buttons)), L"번호입력")) return 0;
    m_pNumPad = std::make_unique<CNumPadDlg>();
    if (!m_pNumPad->Create(IDD_NUMPAD_DIALOG, 1, this)) return 0;
    // SWP_NOSIZE makes the two zeros for width and height count for nothing.
    m_pNumPad->SetWindowPos(ui::HWND_TOP, 10, 270, 0, 0, ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    ShowWindow(ui::SW_SHOW);
    return 1;
}

void CPhoneInputDlg::SetFontA(ui::CFont* pLabelFont, ui::CFont* pCaptionFont, ui::CFont* pPadFont,
                              ui::CFont* pNumberFont) {
    m_pLabelFont = pLabelFont;
    m_pCaptionFont = pCaptionFont;
    m_pPadFont = pPadFont;
    m_pNumberFont = pNumberFont;
    SetCaptionColours(Button(kInputButton), kWhite, 0x2220FF, kWhite, 0x2220FF, pCaptionFont);
    // The fonts are handed on to the pad, which draws its digits and its other keys with different
    // ones.
    if (m_pNumPad) {
        m_pNumPad->m_pDigitFont = pPadFont;
        m_pNumPad->m_pKeyFont = pCaptionFont;
        if (m_pNumPad->m_nButtons > 0) m_pNumPad->ApplyFont();
    }
    Invalidate(1);
}

// Adds one digit and keeps the dashes in place. Ten digits are grouped 3-3-4 until an eleventh
// arrives: "010-123-4567" plus 8 is first "010-123-45678", loses the dash at index 7 and gets one
// at index 8, giving "010-1234-5678".
void CPhoneInputDlg::AppendDigit(std::wstring& text, wchar_t digit) {
    const std::size_t n = text.size();
    if (digit == L'0' && n == 4) {
        // "0" after a complete prefix starts another prefix (011, 016 ...).
        text = L"0";
        return;
    }
    if (n == 12) {
        text += digit;
        // 3-3-4 becomes 3-4-4 with the eleventh digit. A 12-character text already grouped
        // 3-4-3 (a digit erased from a full number) only takes the digit back.
        if (text[7] == L'-') {
            text.erase(7, 1);
            text.insert(8, L"-");
        }
        return;
    }
    // A full number ignores further digits.
    if (n >= kLongest) return;
    // A dash is written together with the digit that follows it, so "010" plus 5 gives "010-5".
    if (n == 3 || n == 7) text += L'-';
    text += digit;
}

void CPhoneInputDlg::Erase(std::wstring& text) {
    // Erasing stops at "01", the start every valid number shares, so pop_back below never meets an
    // empty text.
    if (text.size() <= 3) {
        text = L"01";
        return;
    }
    // At these lengths a dash is involved, and the digit before it or after it goes in the same
    // step: "010-" becomes "01" and "010-123-4" becomes "010-123".
    if (text.size() == 4 || text.size() == 9) text.pop_back();
    text.pop_back();
}

bool CPhoneInputDlg::IsValidNumber(const std::wstring& text) {
    // The length is checked first, so the indexing below stays in range.
    if (text.size() != 12 && text.size() != 13) return false;
    if (text[0] != L'0' || text[1] != L'1') return false;
    if (std::wstring(L"016789").find(text[2]) == std::wstring::npos) return false;
    // A 010 number needs all eleven digits, while the other prefixes may have ten: "011-123-4567"
    // passes and "010-123-4567" does not.
    if (text[2] == L'0' && text.size() != 13) return false;
    return true;
}

LRESULT CPhoneInputDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CPhoneInputDlg::OnButtonUp(WPARAM, LPARAM)");
    const UINT id = static_cast<UINT>(nID);
    if (id >= CNumPadDlg::kFirstKey && id <= CNumPadDlg::kLastDigitKey) {
        // Relies on the digit keys having consecutive ids from 1 upwards: kFirstKey + 4 yields 5.
        AppendDigit(m_strPhone, static_cast<wchar_t>(L'1' + (id - CNumPadDlg::kFirstKey)));
    } else if (id == CNumPadDlg::kZeroKey) {
        AppendDigit(m_strPhone, L'0');
    } else if (id == CNumPadDlg::kClearKey) {
        m_strPhone = L"010-";
    } else if (id == CNumPadDlg::kBackKey) {
        Erase(m_strPhone);
    } else if (id == kInputButton) {
        // The handle is copied because the dialog may be gone after Confirm; from then on no
        // member may be touched unless the window still exists.
        const HWND self = m_hWnd;
        if (!IsValidNumber(m_strPhone)) {
            CMessageBoxDlg box(L"알림", L"번호 형식이 올바르지 않습니다.", 0, m_pLabelFont, ui::DT_CENTER, this);
            box.DoModal();
            return 0;
        }
        Confirm();
        if (!ui::IsWindow(self)) return 0;
    } else if (id == kCloseButtonId) {
        PostResult(IDD_PHONEINPUT_DIALOG, RV_CLOSE);
    } else {
        return 0;
    }
    InvalidateRect(&kNumberArea, 1);
    return 0;
}

void CPhoneInputDlg::Confirm() {
    // The cast gives null when the main window is null or does not implement ISaleHost.
    ISaleHost* host = dynamic_cast<ISaleHost*>(m_pMainWnd);
    if (g_pHTTPClient != nullptr && host != nullptr) {
        // A fresh transaction: nothing of an abandoned one (a name, a use, a save state)
        // travels with the new number into a save that follows without a look-up.
        host->SaleNewMember(text::WideToCp949(m_strPhone));
    }
    // Posted after the host has the number, so the main window finds the new member when it
    // handles the result.
    PostResult(IDD_PHONEINPUT_DIALOG, RV_SUCCESS);
}

void CPhoneInputDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    if (m_pCaptionFont && m_nOffline) {
        pMem->SetTextColor(kWhite);
        DrawString(m_pCaptionFont, pMem, RECT{0, 0, 360, 50}, L"오프라인 모드",
                   ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
    pMem->FillSolidRect(RECT{0, 50, 360, 100}, kBandColour);
    pMem->FillSolidRect(RECT{0, 100, 360, 102}, kBlack);
    if (m_pLabelFont) {
        pMem->SetTextColor(kLabelColour);
        DrawString(m_pLabelFont, pMem, RECT{20, 67, 140, 83}, L"회원 전화번호 입력", ui::DT_LEFT | ui::DT_SINGLELINE);
    }
    if (m_pNumberFont) {
        // The number is drawn twice, first in black two pixels right and down as a shadow, then in
        // white. kNumberArea spans both rectangles, so a repaint after a key covers the shadow
        // too.
        pMem->SetTextColor(kBlack);
        DrawString(m_pNumberFont, pMem, RECT{12, 216, 342, 258}, m_strPhone, ui::DT_RIGHT | ui::DT_SINGLELINE);
        pMem->SetTextColor(kWhite);
        DrawString(m_pNumberFont, pMem, RECT{10, 214, 340, 256}, m_strPhone, ui::DT_RIGHT | ui::DT_SINGLELINE);
    }
}
