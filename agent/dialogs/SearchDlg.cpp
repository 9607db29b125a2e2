#include "agent/dialogs/SearchDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"

#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <chrono>
#include <cstdio>
#include <cwctype>

namespace {

constexpr UINT kLeftLine = ui::DT_LEFT | ui::DT_SINGLELINE;
constexpr RECT kDateField{90, 162, 350, 204};
constexpr RECT kStartField{90, 214, 210, 256};
constexpr RECT kEndField{229, 214, 350, 256};

// The edits only show what the pad typed: the keyboard changes nothing.
class CPadEdit : public CEditEx {
protected:
    void OnChar(UINT, UINT, UINT) override {}
    void OnKeyDown(UINT, UINT, UINT) override {}
};

bool AllDigits(const std::wstring& s) {
    if (s.empty()) return false;
    for (wchar_t c : s)
        if (!std::iswdigit(static_cast<wint_t>(c))) return false;
    return true;
}

int Pair(const std::wstring& s, size_t at) {
    if (!std::iswdigit(static_cast<wint_t>(s[at])) || !std::iswdigit(static_cast<wint_t>(s[at + 1]))) return -1;
    return (s[at] - L'0') * 10 + (s[at + 1] - L'0');
}

}  // namespace

namespace search {

void AppendPhoneDigit(std::wstring& phone, wchar_t digit) {
    if (phone.size() >= 13) return;
    if (phone.rfind(L"01", 0) == 0 && phone.size() >= 4) {
        if (phone.find(L'-') == std::wstring::npos) phone.insert(3, L"-");
        if (phone.size() == 3 || phone.size() == 8) phone += L'-';
    }
    phone += digit;
}

void DeletePhone(std::wstring& phone) {
    if (phone.empty()) return;
    phone.pop_back();
    if (!phone.empty() && phone.back() == L'-') phone.pop_back();
}

void AppendDateDigit(std::wstring& date, wchar_t digit) {
    if (date.size() >= 8) return;
    if (date.size() == 2 || date.size() == 5) date += L'/';
    date += digit;
}

void DeleteDate(std::wstring& date) {
    if (date.empty()) return;
    if (date.size() == 3 || date.size() == 6)
        date.resize(date.size() - 2);
    else
        date.pop_back();
}

bool ValidDay(const std::wstring& date, const os::LocalTime& today) {
    if (date.size() != 8) return false;
    const int yy = Pair(date, 0), mm = Pair(date, 3), dd = Pair(date, 6);
    if (yy < 0 || mm < 1 || mm > 12 || dd < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 2000 + yy;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = kDays[mm - 1] + (mm == 2 && leap ? 1 : 0);
    if (dd > days) return false;
    // Local midnights compare as the days they begin.
    const int asked = year * 10000 + mm * 100 + dd;
    const int now = today.year * 10000 + today.month * 100 + today.day;
    return asked <= now;
}

bool ValidHours(const std::wstring& start, const std::wstring& end) {
    if (!AllDigits(start) || !AllDigits(end) || start.size() > 2 || end.size() > 2) return false;
    const int s = std::stoi(start), e = std::stoi(end);
    return s >= 0 && s <= 24 && e >= 0 && e <= 24 && s < e;
}

}  // namespace search

CSearchDlg::CSearchDlg() : CSkinDialog(kModelessFrame) { m_nIDTemplate = IDD_SEARCH_DIALOG; }

CSearchDlg::~CSearchDlg() {
    if (m_pNumPad && m_pNumPad->m_hWnd) m_pNumPad->DestroyWindow();
    m_pNumPad.reset();
    m_pPartBmp.reset();
    for (auto& edit : m_pEdit) edit.reset();
    ReleaseDialogSkin(this);
}

std::wstring CSearchDlg::DateOf(int daysBack) const {
    const os::LocalTime now = (m_pClock ? *m_pClock : os::GetSystemClock()).Now();
    using namespace std::chrono;
    const year_month_day day{sys_days{year{now.year} / month{static_cast<unsigned>(now.month)} /
                                      std::chrono::day{static_cast<unsigned>(now.day)}} -
                             days{daysBack}};
    wchar_t text[32];
    std::swprintf(text, 32, L"%d/%02u/%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return std::wstring(text).substr(2);
}

BOOL CSearchDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, int nMode) {
    m_pMainWnd = pMainWnd;
    m_nMode = nMode;
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    m_pNumPad = std::make_unique<CNumPadDlg>();
    if (!m_pNumPad->Create(IDD_NUMPAD_DIALOG, 1, this)) return 0;
    m_pNumPad->SetWindowPos(ui::HWND_TOP, 10, 270, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
    m_pPartBmp = std::make_unique<CBmp[]>(3);
    const UINT parts[3] = {229, 230, 233};
    for (int i = 0; i < 3; ++i)
        if (m_pPartBmp[i].Load(parts[i]) != 1) return 0;
    const SkinButton buttons[] = {
        {kCancelButton, {138, 139, 139, 138}, POINT{10, 448}, 0, L"취소하기", 15},
        {kSearchButton, {140, 141, 141, 140}, POINT{185, 448}, 0, L"검색하기", 15},
        {kTodayButton, {231, 232, 232, 231}, POINT{90, 110}, 0, L"오늘", 12},
        {kYesterdayButton, {231, 232, 232, 231}, POINT{222, 110}, 0, L"어제", 12},
        kCloseButton,
    };
    if (!BuildSkin(131, buttons, 5)) return 0;

    const RECT places[3] = {{110, 173, 195, 193}, {110, 226, 135, 246}, {250, 226, 275, 246}};
    for (UINT i = 0; i < 3; ++i) {
        m_pEdit[i] = std::make_unique<CPadEdit>();
        if (!m_pEdit[i]->Create(ui::WS_CHILD | ui::WS_VISIBLE, places[i], this, kDateEdit + i)) return 0;
        m_pEdit[i]->SetDarkStyle();
    }
    Edit(kDateEdit).SetWindowText(DateOf(0));
    Edit(kStartEdit).SetWindowText(L"0");
    Edit(kEndEdit).SetWindowText(L"24");
    const int show = DateMode() ? ui::SW_SHOW : ui::SW_HIDE;
    for (UINT id : {kTodayButton, kYesterdayButton}) Button(id)->ShowWindow(show);
    for (UINT id : {kDateEdit, kStartEdit, kEndEdit}) Edit(id).ShowWindow(show);
    SetWindowText(L"검색");
    return 1;
}

void CSearchDlg::SetFontA(ui::CFont* pTitle, ui::CFont* pLabel, ui::CFont* pHint, ui::CFont* pNumber, ui::CFont* pPad) {
    m_pTitleFont = pTitle;
    m_pLabelFont = pLabel;
    m_pHintFont = pHint;
    m_pNumberFont = pNumber;
    m_pPadFont = pPad;
    SetCaptionColours(Button(kCancelButton), 0xFEFEFE, 0x333333, 0xFEFEFE, 0x333333, pTitle);
    SetCaptionColours(Button(kSearchButton), 0xFFFFFF, 0x2220FF, 0xFFFFFF, 0x2220FF, pTitle);
    for (UINT id : {kTodayButton, kYesterdayButton})
        SetCaptionColours(Button(id), 0xFFFFFF, 0x000000, 0x1C1E1C, 0x129AFF, pLabel);
    if (m_pEdit[2])
        for (UINT id : {kDateEdit, kStartEdit, kEndEdit}) Edit(id).SetFont(pTitle, 1);
    if (m_pNumPad) {
        m_pNumPad->m_pDigitFont = pPad;
        m_pNumPad->m_pKeyFont = pTitle;
        if (m_pNumPad->m_nButtons > 0) m_pNumPad->ApplyFont();
    }
    if (m_hWnd) Invalidate();
}

void CSearchDlg::OnLButtonDown(UINT flags, POINT point) {
    if (DateMode() && m_pEdit[2]) {
        if (ui::PtInRect(kDateField, point))
            Edit(kDateEdit).SetFocus();
        else if (ui::PtInRect(kStartField, point))
            Edit(kStartEdit).SetFocus();
        else if (ui::PtInRect(kEndField, point))
            Edit(kEndEdit).SetFocus();
    }
    CSkinDialog::OnLButtonDown(flags, point);
}

void CSearchDlg::Repaint() {
    const RECT band = DateMode() ? RECT{90, 162, 350, 257} : RECT{10, 214, 342, 258};
    InvalidateRect(&band, 1);
}

void CSearchDlg::Key(UINT nID) {
    const bool digit = nID >= CNumPadDlg::kFirstKey && nID <= CNumPadDlg::kFirstKey + 9;
    const wchar_t ch =
        nID == CNumPadDlg::kFirstKey + 9 ? L'0' : static_cast<wchar_t>(L'1' + (nID - CNumPadDlg::kFirstKey));
    if (!DateMode()) {
        if (digit)
            search::AppendPhoneDigit(m_strPhone, ch);
        else if (nID == CNumPadDlg::kClearKey)
            m_strPhone.clear();
        else
            search::DeletePhone(m_strPhone);
        return;
    }
    ui::CWnd* focus = ui::CWnd::GetFocus();
    UINT target = 0;
    for (UINT id : {kDateEdit, kStartEdit, kEndEdit})
        if (focus == &Edit(id)) target = id;
    if (target == 0) return;
    std::wstring& text = target == kDateEdit ? m_strDate : target == kStartEdit ? m_strStart : m_strEnd;
    if (nID == CNumPadDlg::kClearKey) {
        text.clear();
    } else if (digit) {
        if (target == kDateEdit)
            search::AppendDateDigit(text, ch);
        else if (text.size() <= 1)
            text += ch;
    } else if (target == kDateEdit) {
        search::DeleteDate(text);
    } else if (!text.empty()) {
        text.pop_back();
    }
    Edit(target).SetWindowText(text);
}

LRESULT CSearchDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CSearchDlg::OnButtonUp(WPARAM, LPARAM)");
    if (nID >= CNumPadDlg::kFirstKey && nID <= CNumPadDlg::kBackKey) {
        Key(static_cast<UINT>(nID));
        Repaint();
        return 0;
    }
    switch (nID) {
    case kTodayButton:
    case kYesterdayButton:
        m_strDate = DateOf(nID == kTodayButton ? 0 : 1);
        Edit(kDateEdit).SetWindowText(m_strDate);
        Edit(kDateEdit).SetFocus();
        Repaint();
        break;
    case kSearchButton: Search(); break;
    case kCancelButton: Query("", "", "", "", RV_CANCEL); break;
    case kCloseButtonId: PostResult(IDD_SEARCH_DIALOG, RV_CLOSE); break;
    default: break;
    }
    return 0;
}

void CSearchDlg::Search() {
    if (DateMode()) {
        m_strPhone.clear();
        if (m_pHistoryParam) m_pHistoryParam->phone.clear();
        if (m_strDate.empty()) m_strDate = Edit(kDateEdit).GetWindowText();
        if (m_strStart.empty()) m_strStart = Edit(kStartEdit).GetWindowText();
        if (m_strEnd.empty()) m_strEnd = Edit(kEndEdit).GetWindowText();
        const os::LocalTime today = (m_pClock ? *m_pClock : os::GetSystemClock()).Now();
        if (!search::ValidDay(m_strDate, today) || !search::ValidHours(m_strStart, m_strEnd)) {
            ShowAgentBox(this, m_pLabelFont, L"오류", L"날짜 및 시간 입력 오류입니다.");
            return;
        }
        Query("", text::WideToCp949(m_strDate), text::WideToCp949(m_strStart), text::WideToCp949(m_strEnd), RV_SUCCESS);
        return;
    }
    m_strDate.clear();
    m_strStart.clear();
    m_strEnd.clear();
    if (m_pHistoryParam) {
        m_pHistoryParam->ymd.clear();
        m_pHistoryParam->start_time.clear();
        m_pHistoryParam->end_time.clear();
    }
    const size_t length = m_strPhone.size();
    if (length < 4) {
        ShowAgentBox(this, m_pLabelFont, L"오류", L"전화번호 입력 오류입니다.");
        return;
    }
    if (length >= 5 && length <= 11) {
        ShowAgentBox(this, m_pLabelFont, L"알림", L"번호 형식이 올바르지 않습니다.");
        return;
    }
    std::wstring phone = m_strPhone;
    if (length >= 12) {
        if (phone.rfind(L"01", 0) != 0 || std::wstring(L"016789").find(phone[2]) == std::wstring::npos) {
            ShowAgentBox(this, m_pLabelFont, L"알림", L"번호 형식이 올바르지 않습니다.");
            return;
        }
        if (length == 12) {
            phone.erase(8, 1);
            phone.insert(7, L"-");
        }
    }
    Query(text::WideToCp949(phone), "", "", "", RV_SUCCESS);
}

void CSearchDlg::Query(const std::string& phone, const std::string& ymd, const std::string& start,
                       const std::string& end, int result) {
    if (g_pHTTPClient == nullptr) return;
    const HWND self = m_hWnd;
    const int nRet = g_pHTTPClient->CmdHistory(1, phone, ymd, start, end);
    if (!ui::IsWindow(self)) return;
    std::wstring message = kCommandFailedText, title = L"알림";
    if (ValidityCheck(message, nRet, title))
        PostResult(IDD_SEARCH_DIALOG, result);
    else
        ShowAgentBox(this, m_pLabelFont, title, message);
}

void CSearchDlg::PaintContent(ui::CDC* pMem, ui::CDC* pSource) {
    if (m_pTitleFont) {
        pMem->SetTextColor(0xFFFFFF);
        DrawString(m_pTitleFont, pMem, RECT{0, 0, 360, 50}, L"검색",
                   ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
    pMem->FillSolidRect(RECT{0, 50, 360, 100}, 0x303030);
    pMem->FillSolidRect(RECT{0, 100, 360, 102}, 0x000000);
    if (m_pLabelFont) {
        pMem->SetTextColor(0x11B6FF);
        if (DateMode())
            DrawString(m_pLabelFont, pMem, RECT{20, 67, 120, 83}, L"날짜, 시간 입력", kLeftLine);
        else
            DrawString(m_pLabelFont, pMem, RECT{20, 67, 140, 83}, L"조회 전화번호 입력", kLeftLine);
    }
    if (m_pHintFont) {
        pMem->SetTextColor(0x9C9B9A);
        if (DateMode())
            DrawString(m_pHintFont, pMem, RECT{125, 70, 280, 83}, L"(예: YY/MM/DD, 0시~24시)", kLeftLine);
        else
            DrawString(m_pHintFont, pMem, RECT{145, 70, 300, 83}, L"(예: 5678, 010-1234-5678)", kLeftLine);
    }
    if (DateMode()) {
        if (m_pPartBmp) {
            DrawBitmap(pSource, &m_pPartBmp[0], pMem, 90, 162);
            DrawBitmap(pSource, &m_pPartBmp[1], pMem, 90, 214);
            DrawBitmap(pSource, &m_pPartBmp[2], pMem, 210, 214);
            DrawBitmap(pSource, &m_pPartBmp[1], pMem, 229, 214);
        }
        if (m_pHintFont) {
            pMem->SetTextColor(0x9C9B9A);
            DrawString(m_pHintFont, pMem, RECT{20, 126, 65, 138}, L"날짜선택", kLeftLine);
            DrawString(m_pHintFont, pMem, RECT{20, 177, 65, 189}, L"날짜입력", kLeftLine);
            DrawString(m_pHintFont, pMem, RECT{20, 228, 65, 240}, L"시간입력", kLeftLine);
        }
        if (m_pLabelFont) {
            pMem->SetTextColor(0x9C9B9A);
            DrawString(m_pLabelFont, pMem, RECT{185, 227, 200, 243}, L"시", ui::DT_RIGHT | ui::DT_SINGLELINE);
            DrawString(m_pLabelFont, pMem, RECT{325, 227, 340, 243}, L"시", ui::DT_RIGHT | ui::DT_SINGLELINE);
        }
    } else if (m_pNumberFont) {
        pMem->SetTextColor(0x000000);
        DrawString(m_pNumberFont, pMem, RECT{12, 216, 342, 258}, m_strPhone, ui::DT_RIGHT | ui::DT_SINGLELINE);
        pMem->SetTextColor(0xFFFFFF);
        DrawString(m_pNumberFont, pMem, RECT{10, 214, 340, 256}, m_strPhone, ui::DT_RIGHT | ui::DT_SINGLELINE);
    }
}
