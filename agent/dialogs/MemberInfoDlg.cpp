/*
 * Shows a member's card and sends memo changes to the server as they are made. UpdateData turns
 * the member record into display strings, which PaintContent draws, and into button captions and
 * checks. A picker button opens a CMemoEnumDlg list; its pick, like a press on a tag button, comes
 * back as a posted WM_MEMOUPDATE, which updates m_strMemo and calls SendMemo. Every send carries
 * all nine memo texts, so m_strMemo must match the card at all times. Create comes first, since
 * fonts and captions go to existing buttons, and the member passed to UpdateData must outlive its
 * use here.
 */
#include "agent/dialogs/MemberInfoDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/FieldText.h"
#include "agent/core/Messages.h"
#include "agent/core/TabletSender.h"
#include "agent/core/records/MemberParam.h"
#include "agent/ui/MessageBoxDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <cstdio>
#include <vector>

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kValueColour = 0x11B6FF;
constexpr COLORREF kLabelColour = 0x9C9B9A;
constexpr COLORREF kBandColour = 0x303030;
// LPARAM values that tell the kinds of WM_MEMOUPDATE apart. For a pick, WPARAM carries the id of
// the card button the list belongs to.
constexpr LPARAM kMemoClosed = 2;
constexpr LPARAM kMemoPicked = 15;
constexpr LPARAM kMemoTags = 16;
constexpr UINT kLine = ui::DT_LEFT | ui::DT_SINGLELINE;

struct CardButton {
    UINT id;
    const wchar_t* caption;
    POINT position;
    int memo;  // index of the memo text, -1 for none
};
using Card = CMemberInfoDlg;
// The last column indexes m_strMemo: 0 age, 1 sex, 2 to 5 the tags, 6 to 8 the order memo.
// TagsFromChecks and SendMemo use these numbers directly, so a renumbering must change them too.
// OpenPicker repeats the x positions 10, 126 and 242.
constexpr CardButton kMemoButtons[] = {
    {Card::kAgeButton, L"연령선택", {10, 248}, 0},
    {Card::kSexButton, L"성별선택", {126, 248}, 1},
    {Card::kFirstTag, L"", {242, 248}, 2},
    {Card::kFirstTag + 1, L"", {10, 298}, 3},
    {Card::kFirstTag + 2, L"", {126, 298}, 4},
    {Card::kFirstTag + 3, L"", {242, 298}, 5},
    {Card::kTypeButton, L"고객유형", {10, 386}, 6},
    {Card::kPartyButton, L"방문인원", {126, 386}, 7},
    {Card::kOrderButton, L"주문유형", {242, 386}, 8},
};

int MemoIndexOf(UINT id) {
    for (const CardButton& b : kMemoButtons)
        if (b.id == id) return b.memo;
    return -1;
}

// Separates the buttons that open a list from the four tags, which are toggles and have a memo
// index as well.
bool IsPickerButton(UINT id) {
    return id == Card::kAgeButton || id == Card::kSexButton || id == Card::kTypeButton || id == Card::kPartyButton ||
           id == Card::kOrderButton;
}

// Black first, then the coloured copy 2 pixels up and left, so the text lies over its shadow. A
// font not yet set simply leaves the text out, which spares PaintContent a test per value.
void ShadowText(ui::CDC* pDC, ui::CFont* font, RECT rect, const std::wstring& text) {
    if (font == nullptr) return;
    pDC->SetTextColor(kBlack);
    DrawString(font, pDC, rect, text, kLine);
    pDC->SetTextColor(kValueColour);
    DrawString(font, pDC, RECT{rect.left - 2, rect.top - 2, rect.right - 2, rect.bottom - 2}, text, kLine);
}

std::wstring Wide(const std::string& cp949) { return text::Cp949ToWide(cp949); }

// 32 characters are ample for the formats used here: an int takes at most 11, plus one unit
// character and the terminator.
std::wstring Formatted(const wchar_t* format, int n) {
    wchar_t buffer[32];
    std::swprintf(buffer, 32, format, n);
    return buffer;
}

// Removes everything up to and including the first dash; text without one is unchanged. Called
// twice, it turns "010-1234-5678" into "1234-5678" and then "5678".
void CutThroughDash(std::wstring& text) {
    const std::size_t dash = text.find(L'-');
    if (dash != std::wstring::npos) text.erase(0, dash + 1);
}

}  // namespace

// ---- CMemoEnumDlg ----

CMemoEnumDlg::CMemoEnumDlg() : CSkinDialog(SkinFrame{0, 0, false}) {}

CMemoEnumDlg::~CMemoEnumDlg() = default;

// Builds a column of up to six choices. Empty texts are dropped, so the ids run without gaps from
// kFirstChoice and the height follows the count: three choices make 108 by 132. Returns 0 when no
// text is left, before any window is made.
BOOL CMemoEnumDlg::Create(UINT nIDTemplate, int nPickerId, ui::CWnd* pParent, const std::wstring& c0,
                          const std::wstring& c1, const std::wstring& c2, const std::wstring& c3,
                          const std::wstring& c4, const std::wstring& c5) {
    m_nPickerId = nPickerId;
    std::vector<std::wstring> texts;
    for (const std::wstring* t : {&c0, &c1, &c2, &c3, &c4, &c5})
        if (!t->empty()) texts.push_back(*t);
    if (texts.empty()) return 0;
    m_nChoices = static_cast<int>(texts.size());
    std::vector<SkinButton> buttons;
    for (int i = 0; i < m_nChoices; ++i) {
        // The caption is a pointer into texts, so that vector must not change from here until
        // BuildSkin has run.
        SkinButton b{static_cast<UINT>(kFirstChoice + i),
                     {261, 262, 262, 261},
                     POINT{0, 44 * i},
                     0,
                     texts[static_cast<std::size_t>(i)].c_str(),
                     14};
        // The first and last rows have bitmaps of their own. The first is tested first, so a
        // single choice gets the first row's set.
        if (i == 0)
            b.bitmaps[0] = 263, b.bitmaps[1] = b.bitmaps[2] = 264, b.bitmaps[3] = 263;
        else if (i == m_nChoices - 1)
            b.bitmaps[0] = 259, b.bitmaps[1] = b.bitmaps[2] = 260, b.bitmaps[3] = 259;
        buttons.push_back(b);
    }
    if (!ui::CDialog::Create(nIDTemplate, pParent)) return 0;
    if (!BuildSkin(0, buttons.data(), m_nChoices)) return 0;
    m_rect = RECT{0, 0, 108, 44 * m_nChoices};
    SetWindowPos(ui::HWND_TOP, 0, 0, 108, 44 * m_nChoices, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    return 1;
}

// Draws nothing, but the paint DC still marks the window as painted; without it WM_PAINT would
// keep coming back.
void CMemoEnumDlg::OnPaint() { ui::CPaintDC dc(this); }

// Keeps the chosen caption in m_strPicked and tells the card. The message is posted, not sent,
// because the card destroys this picker in reply, which must not happen while this handler is
// still running.
LRESULT CMemoEnumDlg::OnButtonUp(WPARAM nID, LPARAM) {
    const UINT id = static_cast<UINT>(nID);
    if (id < kFirstChoice || id >= kFirstChoice + static_cast<UINT>(m_nChoices)) return 0;
    LogWrite("CMemoEnumDlg::OnButtonUp(WPARAM, LPARAM)");
    m_strPicked = Button(id)->GetText();
    ui::CWnd* parent = GetParent();
    if (parent != nullptr && ui::IsWindow(parent->m_hWnd))
        ui::PostMessage(parent->m_hWnd, WM_MEMOUPDATE, static_cast<WPARAM>(m_nPickerId), kMemoPicked);
    return 0;
}

// ---- CMemberInfoDlg ----

CMemberInfoDlg::CMemberInfoDlg() : CSkinDialog(kModelessFrame) {}

CMemberInfoDlg::~CMemberInfoDlg() { ClosePicker(); }

BOOL CMemberInfoDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent, int nStampFlag) {
    m_pMainWnd = pMainWnd;
    m_nStampFlag = nStampFlag;
    std::vector<SkinButton> buttons;
    for (const CardButton& b : kMemoButtons) {
        // Only the four tags hold a checked state; the other buttons act once per press.
        const BOOL toggle = b.id >= kFirstTag && b.id <= kFirstTag + 3;
        buttons.push_back(SkinButton{b.id, {150, 151, 151, 150}, b.position, toggle, b.caption, 15});
    }
    buttons.push_back(SkinButton{kManualSaveButton, {138, 139, 139, 138}, POINT{10, 448}, 0, L"수동적립", 15});
    buttons.push_back(SkinButton{kUseButton, {140, 141, 141, 140}, POINT{185, 448}, 0, L"사용하기", 15});
    buttons.push_back(kCloseButton);
    return CreateSkin(nIDTemplate, pParent, 131, buttons.data(), static_cast<int>(buttons.size()), L"회원정보");
}

void CMemberInfoDlg::SetFontA(ui::CFont* pTitleFont, ui::CFont* pLabelFont, ui::CFont* pButtonFont,
                              ui::CFont* pValueFont) {
    m_pTitleFont = pTitleFont;
    m_pLabelFont = pLabelFont;
    m_pButtonFont = pButtonFont;
    m_pValueFont = pValueFont;
    // The fonts are kept even without buttons, since painting and pickers opened later read them;
    // the button colours need Create to have run.
    if (!m_pButton) return;
    for (const CardButton& b : kMemoButtons) {
        CButtonEx* button = Button(b.id);
        button->m_crNormalText = kWhite;
        button->m_crNormalShadow = kBlack;
        button->m_crPressedText = 0x1C1E1C;
        button->m_crPressedShadow = 0x129AFF;
        button->m_pFont = pButtonFont;
        button->Invalidate(1);
    }
    CButtonEx* save = Button(kManualSaveButton);
    save->m_crNormalText = save->m_crPressedText = 0xFEFEFE;
    save->m_crNormalShadow = save->m_crPressedShadow = 0x333333;
    save->m_pFont = pTitleFont;
    CButtonEx* use = Button(kUseButton);
    use->m_crNormalText = use->m_crPressedText = kWhite;
    use->m_crNormalShadow = use->m_crPressedShadow = 0x2220FF;
    use->m_pFont = pTitleFont;
    save->Invalidate(1);
    use->Invalidate(1);
}

// Resets the memo side only: the name, the points and the member pointer stay until the next
// UpdateData. UpdateData doesn't write entries 6 to 8, so this is what drops earlier order picks.
void CMemberInfoDlg::Clear() {
    if (!m_pButton) return;
    for (std::wstring& memo : m_strMemo) memo.clear();
    for (const CardButton& b : kMemoButtons) {
        CButtonEx* button = Button(b.id);
        button->SetText(b.caption);
        if (b.id >= kFirstTag && b.id <= kFirstTag + 3) button->SetCheck(0);
        button->Invalidate(1);
    }
}

// Keeps the pointer, not a copy: OpenPicker reads the choice lists from it later, so the record
// must stay alive until another one replaces it. Null is ignored and leaves the card as it was.
// Before the buttons exist, only the display strings are filled.
void CMemberInfoDlg::UpdateData(CMemberParam* pMember) {
    if (pMember == nullptr) return;
    m_pMemberParam = pMember;
    const CMemberParam& m = *pMember;

    m_strName = Wide(m.user_name);
    // Masks the second character, so 홍길동 is shown as 홍*동. A single character stays as it is, and
    // the phone below then goes without brackets.
    if (m_strName.size() >= 2) m_strName[1] = L'*';
    std::wstring group = Wide(m.phone);
    CutThroughDash(group);
    CutThroughDash(group);
    m_strPhone = m_strName.size() >= 2 ? L"(" + group + L")님," : group + L"님,";
    m_strRating = Wide(m.benefits_rating_name);
    const wchar_t* unit = m_nStampFlag ? L" 개" : L" P";
    if (m.remain_point_list.empty()) {
        m_strPoint = std::wstring(L"0") + unit;
    } else {
        const int balance = m.remain_point_list.front().remain_point;
        // Widened before the sign is turned, as the negative of INT_MIN doesn't fit an int.
        // AddComma gets digits only: for -1500 it is handed "1500", and the minus is put back in
        // front afterwards.
        std::wstring digits = std::to_wstring(balance < 0 ? -static_cast<long long>(balance) : balance), comma;
        AddComma(digits, comma);
        m_strPoint = (balance < 0 ? L"-" : L"") + comma + unit;
    }
    m_strCoupon = Formatted(L"%d개", static_cast<int>(m.coupon_list.size()));
    // Keeps the first ten characters; shorter or empty text is taken whole.
    m_strLastVisit = Wide(m.last_visit).substr(0, 10);
    m_strMonthCount = Formatted(L"%d회", m.month_count);
    // At most one flag ends up set, and customer_type 1 wins over an empty rating name. Either one
    // makes PaintContent show a greeting in place of points and coupons.
    m_bNewCustomer = m_bNewMember = 0;
    if (m.customer_type == 1)
        m_bNewMember = 1;
    else if (m.benefits_rating_name.empty())
        m_bNewCustomer = 1;

    if (!m_pButton) return;
    // Prefers the member's own value, then the stored memo. When both are empty the fallback goes
    // on the button only and m_strMemo stays empty, so a placeholder such as 연령 is never sent as
    // an age.
    auto memoOrDefault = [&](int memo, UINT id, const std::string& own, const std::string& stored,
                             const wchar_t* fallback) {
        const std::string& value = !own.empty() ? own : stored;
        m_strMemo[static_cast<std::size_t>(memo)] = Wide(value);
        Button(id)->SetText(value.empty() ? fallback : m_strMemo[static_cast<std::size_t>(memo)].c_str());
    };
    memoOrDefault(0, kAgeButton, m.age, m.store_user_memo.age, L"연령");
    memoOrDefault(1, kSexButton, m.sex, m.store_user_memo.sex, L"성별");
    // Captions come from the store's tag list, at most four. They must be set before
    // TagsFromChecks below, which copies the caption of each checked button.
    for (std::size_t i = 0; i < 4 && i < m.memo_store.size(); ++i)
        Button(kFirstTag + static_cast<UINT>(i))->SetText(Wide(m.memo_store[i].tag).c_str());
    const std::string* stored[4] = {&m.store_user_memo.tag_1, &m.store_user_memo.tag_2, &m.store_user_memo.tag_3,
                                    &m.store_user_memo.tag_4};
    // A non-empty stored tag checks the button at the same position; its text isn't compared with
    // the caption.
    for (UINT i = 0; i < 4; ++i) Button(kFirstTag + i)->SetCheck(!stored[i]->empty());
    // The memo sent with the next change carries the tags the card shows checked, so a pick
    // never erases the member's stored tags.
    TagsFromChecks();
    for (const CardButton& b : kMemoButtons) Button(b.id)->Invalidate(1);
    // The buttons were invalidated one by one above, so only the three bands with the values need
    // a repaint.
    const RECT values{0, 50, 360, 205};
    InvalidateRect(&values, 1);
}

// Rebuilds entries 2 to 5 from the buttons. With the first and third tag checked, 2 and 4 get
// their captions while 3 and 5 become empty, which is how an unchecked tag is sent.
void CMemberInfoDlg::TagsFromChecks() {
    for (UINT i = 0; i < 4; ++i) {
        CButtonEx* tag = Button(kFirstTag + i);
        m_strMemo[2 + i] = tag->m_bCheck ? tag->GetText() : std::wstring();
    }
}

// WM_MEMOUPDATE is taken here; everything else goes to the base class.
LRESULT CMemberInfoDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MEMOUPDATE) return OnMemoUpdate(wParam, lParam);
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

void CMemberInfoDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    if (m_pTitleFont) {
        pMem->SetTextColor(kWhite);
        DrawString(m_pTitleFont, pMem, RECT{0, 0, 360, 50}, L"회원정보",
                   ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
    pMem->FillSolidRect(RECT{0, 50, 360, 100}, kBandColour);
    pMem->FillSolidRect(RECT{0, 101, 360, 151}, kBandColour);
    pMem->FillSolidRect(RECT{0, 152, 360, 202}, kBandColour);
    if (m_pLabelFont) {
        pMem->SetTextColor(kLabelColour);
        DrawString(m_pLabelFont, pMem, RECT{19, 68, 67, 80}, L"이름/등급", kLine);
        // New members and new customers get a greeting across this band, so the labels for points
        // and coupons would lie under it.
        if (!m_bNewMember && !m_bNewCustomer) {
            DrawString(m_pLabelFont, pMem, RECT{19, 119, 72, 131}, m_nStampFlag ? L"보유스탬프" : L"보유포인트", kLine);
            DrawString(m_pLabelFont, pMem, RECT{242, 119, 270, 131}, L"쿠폰", kLine);
        }
        DrawString(m_pLabelFont, pMem, RECT{19, 170, 62, 182}, L"최근방문", kLine);
        DrawString(m_pLabelFont, pMem, RECT{242, 170, 285, 182}, L"당월방문", kLine);
    }
    // Without a name, phone and rating move 46 pixels left to close the gap: 137 becomes 91 and
    // 211 becomes 165.
    if (!m_strName.empty()) {
        ShadowText(pMem, m_pTitleFont, RECT{91, 66, 137, 86}, m_strName);
        ShadowText(pMem, m_pValueFont, RECT{137, 69, 205, 86}, m_strPhone);
        ShadowText(pMem, m_pTitleFont, RECT{211, 66, 282, 86}, m_strRating);
    } else {
        ShadowText(pMem, m_pValueFont, RECT{91, 69, 159, 86}, m_strPhone);
        ShadowText(pMem, m_pTitleFont, RECT{165, 66, 236, 86}, m_strRating);
    }
    if (m_bNewMember) {
        ShadowText(pMem, m_pValueFont, RECT{21, 119, 332, 136}, L"신규 회원입니다. 회원 메모를 입력하세요!");
    } else if (m_bNewCustomer) {
        ShadowText(pMem, m_pValueFont, RECT{21, 119, 332, 136}, L"신규 방문 고객입니다. 회원 메모를 입력하세요!");
    } else {
        ShadowText(pMem, m_pValueFont, RECT{91, 119, 202, 136}, m_strPoint);
        ShadowText(pMem, m_pValueFont, RECT{311, 119, 352, 136}, m_strCoupon);
    }
    ShadowText(pMem, m_pValueFont, RECT{91, 170, 202, 185}, m_strLastVisit);
    ShadowText(pMem, m_pValueFont, RECT{311, 170, 352, 185}, m_strMonthCount);
    if (m_pLabelFont) {
        pMem->SetTextColor(kLabelColour);
        DrawString(m_pLabelFont, pMem, RECT{19, 226, 65, 238}, L"회원메모", kLine);
        DrawString(m_pLabelFont, pMem, RECT{19, 364, 65, 376}, L"주문메모", kLine);
    }
}

LRESULT CMemberInfoDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CMemberInfoDlg::OnButtonUp(WPARAM, LPARAM)");
    const UINT id = static_cast<UINT>(nID);
    if (id == kCloseButtonId) {
        PostResult(IDD_MEMBERINFO_DIALOG, RV_CLOSE);
    } else if (id == kManualSaveButton) {
        // The tablet is switched to its step before the result is posted; without a sender the
        // result still goes out.
        if (ITabletSender* sender = TabletSender()) sender->SendDisplay(tablet::screen::kSaveStep);
        PostResult(IDD_MEMBERINFO_DIALOG, RV_MANUALSAVE);
    } else if (id == kUseButton) {
        if (ITabletSender* sender = TabletSender()) sender->SendDisplay(tablet::screen::kUseStep);
        PostResult(IDD_MEMBERINFO_DIALOG, RV_USE);
    } else if (id >= kFirstTag && id <= kFirstTag + 3) {
        // Posted to itself rather than called, so the request and any message box run after this
        // button handler has returned.
        ui::PostMessage(m_hWnd, WM_MEMOUPDATE, id, kMemoTags);
    } else if (IsPickerButton(id)) {
        OpenPicker(id);
    }
    return 0;
}

// Can be called at any time: without a picker it does nothing, and clearing the pointer keeps a
// second call from deleting the picker twice.
void CMemberInfoDlg::ClosePicker() {
    if (m_pMemoEnumDlg == nullptr) return;
    ui::CWnd::DestroyAndDelete(m_pMemoEnumDlg);
    m_pMemoEnumDlg = nullptr;
}

// Opens the choices for one picker button, replacing a picker already open, so there is at most
// one. Without a member there are no lists to show and nothing happens.
void CMemberInfoDlg::OpenPicker(UINT id) {
    if (m_pMemberParam == nullptr) return;
    const CMemberParam& m = *m_pMemberParam;
    const std::vector<MEMOTAG>* list = nullptr;
    switch (id) {
    case kAgeButton: list = &m.memo_age; break;
    case kSexButton: list = &m.meme_gender; break;
    case kTypeButton: list = &m.memo_customer_type; break;
    case kPartyButton: list = &m.memo_visit_count; break;
    default: list = &m.memo_order_type; break;
    }
    std::wstring c[CMemoEnumDlg::kMaxChoices];
    // Entries beyond kMaxChoices are left out; unused strings stay empty and the picker drops
    // them.
    for (std::size_t i = 0; i < list->size() && i < std::size(c); ++i) c[i] = Wide((*list)[i].tag);
    ClosePicker();
    auto* picker = new CMemoEnumDlg;
    if (!picker->Create(IDD_MEMOENUM_DIALOG, static_cast<int>(id), this, c[0], c[1], c[2], c[3], c[4], c[5])) {
        // An empty list (or a failed window) leaves nothing half made.
        ui::CWnd::DestroyAndDelete(picker);
        return;
    }
    m_pMemoEnumDlg = picker;
    picker->m_pButtonFont = m_pButtonFont;
    for (int i = 0; i < picker->m_nChoices; ++i) {
        CButtonEx& b = picker->m_pButton[i];
        b.m_crNormalText = 0x1C1E1C;
        b.m_crNormalShadow = kWhite;
        b.m_crPressedText = kWhite;
        b.m_crPressedShadow = 0x1C1E1C;
        b.m_pFont = m_pButtonFont;
    }
    RECT card{};
    GetWindowRect(&card);
    // Screen coordinates: the offsets repeat the button's column from kMemoButtons.
    const int left = card.left + (id == kAgeButton || id == kTypeButton    ? 10
                                  : id == kSexButton || id == kPartyButton ? 126
                                                                           : 242);
    // The list's lower edge lies 44 below the button's top (248 + 44 = 292, 386 + 44 = 430) and it
    // grows upwards. Three choices in the upper row start at card.top + 292 - 132 = 160 below the
    // card's top.
    const int bottom = card.top + (id == kAgeButton || id == kSexButton ? 292 : 430);
    picker->SetWindowPos(ui::HWND_TOP, left, bottom - 44 * picker->m_nChoices, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
}

// The picker was placed in screen coordinates and wouldn't follow the card, so a move closes it.
void CMemberInfoDlg::OnMove(int x, int y) {
    CSkinDialog::OnMove(x, y);
    ClosePicker();
}

// Handles a posted change: a pick or a tag press updates m_strMemo and then sends the memo; a
// close or an unknown kind sends nothing.
LRESULT CMemberInfoDlg::OnMemoUpdate(WPARAM nID, LPARAM kind) {
    const UINT id = static_cast<UINT>(nID);
    if (kind == kMemoClosed) {
        ClosePicker();
        return 0;
    }
    if (kind == kMemoPicked) {
        const int memo = IsPickerButton(id) ? MemoIndexOf(id) : -1;
        // A pick whose picker was closed since (a move, another picker) is stale.
        if (memo < 0 || m_pMemoEnumDlg == nullptr || m_pMemoEnumDlg->m_nPickerId != static_cast<int>(id)) return 0;
        // A copy, because ClosePicker deletes the picker that owns the string.
        const std::wstring picked = m_pMemoEnumDlg->m_strPicked;
        ClosePicker();
        Button(id)->SetText(picked.c_str());
        Button(id)->Invalidate(1);
        m_strMemo[static_cast<std::size_t>(memo)] = picked;
    } else if (kind == kMemoTags) {
        TagsFromChecks();
    } else {
        return 0;
    }
    SendMemo();
    return 0;
}

// Sends all nine entries, not just the changed one. Without a client the change stays on the card
// only.
void CMemberInfoDlg::SendMemo() {
    if (g_pHTTPClient == nullptr) return;
    const HWND self = m_hWnd;
    // The arguments are not in index order: age and sex, then the order memo 6 to 8, then the tags
    // 2 to 5.
    const int result = g_pHTTPClient->CmdMemo(m_strMemo[0], m_strMemo[1], m_strMemo[6], m_strMemo[7], m_strMemo[8],
                                              m_strMemo[2], m_strMemo[3], m_strMemo[4], m_strMemo[5]);
    // The dialog may have been destroyed during the request, and the box below needs it as its
    // owner. After the box no member is used, so no second test is needed.
    if (!ui::IsWindow(self)) return;
    std::wstring message, title;
    if (ValidityCheck(message, result, title)) return;
    CMessageBoxDlg box(title, message, 0, m_pValueFont, ui::DT_CENTER, this);
    box.DoModal();
}
