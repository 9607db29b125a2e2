#include "agent/dialogs/SetupDlg.h"

#include "agent/core/Messages.h"
#include "agent/dialogs/DialogSupport.h"

#include "shared/log/Log.h"

#include <iterator>
#include <vector>

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGrey = 0x9C9B9A;
constexpr COLORREF kBand = 0x303030;

const std::vector<std::vector<UINT>>& Groups() {
    static const std::vector<std::vector<UINT>> groups = {
        {CSetupDlg::kPopupMode, CSetupDlg::kIconMode},
        {CSetupDlg::kPhone5, CSetupDlg::kPhone10, CSetupDlg::kPhone15},
        {CSetupDlg::kPayment3, CSetupDlg::kPayment10, CSetupDlg::kPayment15},
    };
    return groups;
}

// The text of each choice, which a click selects like its button.
struct ChoiceText {
    UINT id;
    RECT hit;
};
constexpr ChoiceText kChoiceTexts[] = {
    {CSetupDlg::kPopupMode, {50, 130, 140, 157}},  {CSetupDlg::kIconMode, {50, 168, 250, 195}},
    {CSetupDlg::kPhone5, {52, 305, 119, 325}},     {CSetupDlg::kPhone10, {152, 305, 259, 325}},
    {CSetupDlg::kPhone15, {292, 305, 349, 325}},   {CSetupDlg::kPayment3, {52, 391, 119, 410}},
    {CSetupDlg::kPayment10, {152, 391, 259, 410}}, {CSetupDlg::kPayment15, {292, 391, 349, 410}},
};

// GDI's Rectangle with a null pen: the fill stops one pixel short right and below.
void FillRectNoOutline(ui::CDC* dc, const RECT& r, COLORREF colour) {
    ui::CBrush brush(colour);
    ui::CPen pen(ui::PS_NULL, 1, 0);
    ui::CBrush* oldBrush = dc->SelectObject(&brush);
    ui::CPen* oldPen = dc->SelectObject(&pen);
    dc->Rectangle(r);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

void DrawLine(ui::CDC* dc, int x1, int y1, int x2, int y2, int width, COLORREF colour) {
    ui::CPen pen(ui::PS_SOLID, width, colour);
    ui::CPen* oldPen = dc->SelectObject(&pen);
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y2);
    dc->SelectObject(oldPen);
}

}  // namespace

CSetupDlg::CSetupDlg() : CSkinDialog(kModelessFrame) {}

CSetupDlg::~CSetupDlg() { ReleaseDialogSkin(this); }

BOOL CSetupDlg::Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent) {
    m_pMainWnd = pMainWnd;
    const SkinButton buttons[] = {
        {kPopupMode, {222, 223, 223, 222}, POINT{20, 131}, 1},
        {kIconMode, {222, 223, 223, 222}, POINT{20, 169}, 1},
        {kPhone5, {222, 223, 223, 222}, POINT{20, 301}, 1},
        {kPhone10, {222, 223, 223, 222}, POINT{120, 301}, 1},
        {kPhone15, {222, 223, 223, 222}, POINT{260, 301}, 1},
        {kPayment3, {222, 223, 223, 222}, POINT{20, 386}, 1},
        {kPayment10, {222, 223, 223, 222}, POINT{120, 386}, 1},
        {kPayment15, {222, 223, 223, 222}, POINT{260, 386}, 1},
        {kSaveButton, {203, 204, 204, 203}, POINT{10, 448}, 0, L"저장하기", 15},
        kCloseButton,
    };
    if (!CreateSkin(nIDTemplate, pParent, 131, buttons, static_cast<int>(std::size(buttons)), L"설정")) return 0;
    Select(kPopupMode);
    Select(kPhone10);
    Select(kPayment10);
    return 1;
}

void CSetupDlg::SetFontA(ui::CFont* pTitle, ui::CFont* pSection, ui::CFont* pChoice, ui::CFont* pQuestion) {
    m_pTitleFont = pTitle;
    m_pSectionFont = pSection;
    m_pChoiceFont = pChoice;
    m_pQuestionFont = pQuestion;
    SetCaptionColours(Button(kSaveButton), kWhite, 0x2220FF, kWhite, 0x2220FF, pTitle);
    if (m_hWnd) Invalidate();
}

void CSetupDlg::SetSetupInfo(int nPopupViewMode, int nPhoneInputTime, int nPaymentAfterTime) {
    Select(nPopupViewMode == 1 ? kIconMode : kPopupMode);
    Select(nPhoneInputTime == 5 ? kPhone5 : nPhoneInputTime == 15 ? kPhone15 : kPhone10);
    Select(nPaymentAfterTime == 3 ? kPayment3 : nPaymentAfterTime == 15 ? kPayment15 : kPayment10);
    if (m_hWnd) Invalidate();
}

bool CSetupDlg::Select(UINT id) {
    for (const std::vector<UINT>& group : Groups()) {
        bool inGroup = false;
        for (UINT member : group) inGroup = inGroup || member == id;
        if (!inGroup) continue;
        for (UINT member : group)
            if (CButtonEx* button = Button(member)) {
                button->SetCheck(member == id ? 1 : 0);
                button->Invalidate(1);
            }
        return true;
    }
    return false;
}

bool CSetupDlg::IsChecked(UINT id) {
    CButtonEx* button = Button(id);
    return button != nullptr && button->m_bCheck;
}

int CSetupDlg::PopupViewMode() { return IsChecked(kIconMode) ? 1 : 0; }
int CSetupDlg::PhoneInputTime() { return IsChecked(kPhone10) ? 10 : IsChecked(kPhone15) ? 15 : 5; }
int CSetupDlg::PaymentAfterTime() { return IsChecked(kPayment10) ? 10 : IsChecked(kPayment15) ? 15 : 3; }

LRESULT CSetupDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CSetupDlg::OnButtonUp(WPARAM, LPARAM)");
    const UINT id = static_cast<UINT>(nID);
    // A toggle has flipped itself already; setting its whole group keeps a checked choice
    // checked when it is pressed again.
    if (Select(id)) return 0;
    if (id == kSaveButton) {
        if (m_onSave) m_onSave(PopupViewMode(), PhoneInputTime(), PaymentAfterTime());
        PostResult(IDD_SETUP_DIALOG, RV_SUCCESS);
    } else if (id == kCloseButtonId) {
        PostResult(IDD_SETUP_DIALOG, RV_CLOSE);
    }
    return 0;
}

void CSetupDlg::OnLButtonUp(UINT flags, POINT point) {
    for (const ChoiceText& choice : kChoiceTexts)
        if (ui::PtInRect(choice.hit, point)) Select(choice.id);
    Invalidate();
    CSkinDialog::OnLButtonUp(flags, point);
}

void CSetupDlg::PaintContent(ui::CDC* pMem, ui::CDC*) {
    if (m_pTitleFont) {
        pMem->SetTextColor(kWhite);
        DrawString(m_pTitleFont, pMem, RECT{0, 0, 360, 50}, L"설정",
                   ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
    for (const RECT& band : {RECT{0, 50, 360, 80}, RECT{0, 220, 360, 250}}) FillRectNoOutline(pMem, band, kBand);
    DrawLine(pMem, 0, 80, 360, 80, 2, 0);
    DrawLine(pMem, 0, 250, 360, 250, 2, 0);
    if (m_pSectionFont) {
        pMem->SetTextColor(kGrey);
        DrawString(m_pSectionFont, pMem, RECT{19, 50, 100, 80}, L"Brellix", ui::DT_VCENTER | ui::DT_SINGLELINE);
        DrawString(m_pSectionFont, pMem, RECT{19, 220, 100, 250}, L"Tablet", ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
    if (m_pQuestionFont) {
        pMem->SetTextColor(kGrey);
        DrawString(m_pQuestionFont, pMem, RECT{19, 102, 200, 120}, L"팝업창 보기 방식", ui::DT_SINGLELINE);
        DrawString(m_pQuestionFont, pMem, RECT{19, 272, 340, 290}, L"고객이 휴대폰 번호 입력을 완료하는 시간",
                   ui::DT_SINGLELINE);
        DrawString(m_pQuestionFont, pMem, RECT{19, 357, 340, 375}, L"결제 후 휴대폰 번호 입력 시작을 대기하는 시간",
                   ui::DT_SINGLELINE);
    }
    if (m_pChoiceFont) {
        pMem->SetTextColor(kWhite);
        const struct {
            RECT rect;
            const wchar_t* text;
        } choices[] = {
            {{51, 135, 270, 160}, L"팝업 모드 (기본)"},
            {{51, 173, 270, 190}, L"아이콘 모드"},
            {{52, 305, 119, 325}, L"5초"},
            {{152, 305, 259, 325}, L"10초(기본)"},
            {{292, 305, 349, 325}, L"15초"},
            {{52, 391, 119, 410}, L"3초"},
            {{152, 391, 259, 410}, L"10초(기본)"},
            {{292, 391, 349, 410}, L"15초"},
        };
        for (const auto& c : choices) DrawString(m_pChoiceFont, pMem, c.rect, c.text, ui::DT_SINGLELINE);
    }
}
