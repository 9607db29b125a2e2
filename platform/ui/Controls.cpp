/*
 * Paints and runs simple dialog controls on top of CWnd. Mouse and key handlers change a control's
 * own state, ask for a repaint and then tell the parent through NotifyParent, so a parent that
 * reads the control back finds the new state. Painting goes the other way: OnPaint redraws the
 * whole control from that state and changes none of it. The combo box also opens a separate list
 * window, which reads items and selection from the box and hands clicks back to it. The list
 * control instead stores rows and state bits and paints nothing.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cwctype>

namespace ui {

namespace {

constexpr COLORREF kText = 0x000000;
constexpr COLORREF kFace = 0xE1E1E1;
// Also the caption colour of a disabled button.
constexpr COLORREF kEdge = 0xADADAD;
constexpr COLORREF kWhite = 0xFFFFFF;

// The parent's handler runs before this returns, so callers finish updating their state first. The
// id goes in the low word and the code in the high word: id 5 with EN_CHANGE (0x0300) gives
// 0x03000005.
void NotifyParent(CWnd& w, UINT code) {
    if (CWnd* parent = w.GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(w.GetDlgCtrlID()), code),
                            reinterpret_cast<LPARAM>(w.m_hWnd));
}

void Frame(CDC& dc, const RECT& r, COLORREF colour) {
    CPen pen(PS_SOLID, 1, colour);
    CPen* old = dc.SelectObject(&pen);
    // The cast picks the brush overload. Callers want the outline alone: a check box, for one,
    // fills its square first, and a filled rectangle would paint over it.
    CBrush* oldBrush = dc.SelectObject(static_cast<CBrush*>(nullptr));
    dc.Rectangle(r);
    // The pen is local, so the old one must go back before the pen is destroyed.
    dc.SelectObject(old);
    dc.SelectObject(oldBrush);
}

// Folds A to Z alone, whatever the locale, so FindString treats an accented capital and its small
// form as different letters.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

// ---- CStatic ----

BOOL CStatic::Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* pParent, UINT nID) {
    return CreateEx(0, L"Static", text, style | WS_CHILD, rect, pParent, nID);
}

void CStatic::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kText);
    CFont* old = dc.SelectObject(m_pFont);
    const UINT align = (GetStyle() & SS_CENTER) ? DT_CENTER : DT_LEFT;
    dc.DrawText(GetWindowText(), &client, align | DT_WORDBREAK);
    dc.SelectObject(old);
}

// ---- CButton ----

CButton::CButton() { SetWantsDoubleClicks(true); }

BOOL CButton::Create(const wchar_t* caption, DWORD style, const RECT& rect, CWnd* pParent, UINT nID) {
    return CreateEx(0, L"Button", caption, style | WS_CHILD, rect, pParent, nID);
}

void CButton::SetCheck(int check) {
    m_check = check;
    Invalidate(1);
}

// Only BS_AUTOCHECKBOX flips itself, and it does so before the parent hears of it, so GetCheck in
// the parent's handler gives the new value. A BS_CHECKBOX just notifies; its mark changes when
// SetCheck is called.
void CButton::Click() {
    const DWORD kind = ButtonStyle();
    if (kind == BS_GROUPBOX) return;
    if (kind == BS_AUTOCHECKBOX) SetCheck(m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    NotifyParent(*this, BN_CLICKED);
}

void CButton::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(IsWindowEnabled() ? kText : kEdge);
    CFont* old = dc.SelectObject(m_pFont);
    const DWORD kind = ButtonStyle();
    if (kind == BS_GROUPBOX) {
        // The frame starts half a text line down so that its top edge runs through the middle of
        // the caption: with text 16 high, it starts at 8.
        const int half = dc.GetTextExtent(L"X").cy / 2;
        Frame(dc, RECT{client.left, client.top + half, client.right, client.bottom}, kEdge);
        const SIZE text = dc.GetTextExtent(GetWindowText());
        // Opens a gap in the top edge for the caption, which starts at x = 10; the gap reaches two
        // pixels past the text on either side.
        dc.FillSolidRect(RECT{8, 0, 12 + text.cx, text.cy}, kWindowColour);
        dc.DrawText(GetWindowText(), RECT{10, 0, client.right, text.cy}, DT_LEFT | DT_SINGLELINE);
    } else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX) {
        // Centres the box vertically: in a client area 20 high, top is 3. The check mark is a 7 by
        // 7 square, inset by three pixels.
        const int box = 13, top = (client.bottom - box) / 2;
        dc.FillSolidRect(RECT{0, top, box, top + box}, kWhite);
        Frame(dc, RECT{0, top, box, top + box}, 0x333333);
        if (m_check == BST_CHECKED) dc.FillSolidRect(RECT{3, top + 3, box - 3, top + box - 3}, 0x333333);
        dc.DrawText(GetWindowText(), RECT{box + 5, 0, client.right, client.bottom},
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    } else {
        dc.FillSolidRect(client, m_held ? 0xCCCCCC : kFace);
        // This groups as (default button or focused) ? highlight : plain edge, since ?: binds more
        // loosely than ||.
        Frame(dc, client, kind == BS_DEFPUSHBUTTON || GetFocus() == this ? 0xD77800 : kEdge);
        dc.DrawText(GetWindowText(), &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    dc.SelectObject(old);
}

void CButton::OnLButtonDown(UINT, POINT) {
    if (ButtonStyle() == BS_GROUPBOX) return;
    m_held = true;
    SetFocus();
    // Capture brings the release here even when the pointer has left the button, so m_held still
    // gets cleared.
    SetCapture();
    Invalidate(1);
}

// A release whose press began elsewhere is ignored. The held state and the capture are given up
// before Click, because Click runs the parent's handler.
void CButton::OnLButtonUp(UINT, POINT point) {
    if (!m_held) return;
    m_held = false;
    ReleaseCapture();
    Invalidate(1);
    RECT client;
    GetClientRect(&client);
    // A standard button clicks only when released over itself.
    if (PtInRect(client, point)) Click();
}

// A group box lets the mouse through to the controls it surrounds.
LRESULT CButton::OnNcHitTest(POINT screenPoint) {
    return ButtonStyle() == BS_GROUPBOX ? HTTRANSPARENT : CWnd::OnNcHitTest(screenPoint);
}

// Space clicks as the key goes down, without the held look or the capture of a mouse press.
void CButton::OnKeyDown(UINT nChar, UINT, UINT) {
    if (nChar == L' ') Click();
}

// ---- CEdit ----

CEdit::CEdit() { SetWantsDoubleClicks(true); }

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* pParent, UINT nID) {
    return CreateEx(0, L"Edit", L"", style | WS_CHILD, rect, pParent, nID);
}

const CBrush* CEdit::CtlColor(CDC*, UINT) { return nullptr; }

void CEdit::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    // The defaults are set before CtlColor is called, so an override that sets its own text colour
    // wins.
    dc.SetTextColor(kText);
    dc.SetBkColor(kWhite);
    const CBrush* brush = CtlColor(&dc, WM_CTLCOLOREDIT);
    dc.FillSolidRect(client, brush ? brush->Colour() : kWhite);
    dc.SetBkMode(TRANSPARENT);
    CFont* old = dc.SelectObject(m_pFont);
    const CString& text = GetWindowText();
    // One mask character stands for each text character, so m_caret marks the same position in
    // both strings.
    const CString shown = (GetStyle() & ES_PASSWORD) ? CString(text.size(), L'\x25CF') : text;
    RECT area{client.left + 2, client.top, client.right - 2, client.bottom};
    // Long texts scroll so the caret stays in view.
    const int caretX = dc.GetTextExtent(std::wstring_view(shown).substr(0, static_cast<std::size_t>(m_caret))).cx;
    // Shifts the text left just enough to keep the caret inside: with an area 100 wide and the
    // caret at 130, shift is 32 and the caret lands at 98.
    const int shift = std::max(0, caretX - (area.right - area.left - 2));
    RECT textRect{area.left - shift, area.top, area.right, area.bottom};
    dc.DrawText(shown, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    if (GetFocus() == this) {
        const int x = area.left - shift + caretX;
        const int h = dc.GetTextExtent(L"X").cy;
        const int top = (client.bottom - h) / 2;
        dc.FillSolidRect(RECT{x, top, x + 1, top + h}, dc.GetTextColor());
    }
    dc.SelectObject(old);
}

// The caret goes to the end of the text wherever the click lands.
void CEdit::OnLButtonDown(UINT, POINT) {
    SetFocus();
    m_caret = GetWindowTextLength();
    Invalidate(0);
}

void CEdit::Changed() {
    Invalidate(0);
    NotifyParent(*this, EN_CHANGE);
}

// Edits at the caret: typing X into "abc" with the caret at 2 gives "abXc" and moves it to 3.
// Backspace is handled before the filters, so it works in a full or digits-only field. Input that
// changes nothing sends no EN_CHANGE.
void CEdit::OnChar(UINT nChar, UINT, UINT) {
    CString text = GetWindowText();
    if (nChar == VK_BACK) {
        if (m_caret > 0) {
            text.erase(static_cast<std::size_t>(m_caret - 1), 1);
            --m_caret;
            SetWindowText(text);
            Changed();
        }
        return;
    }
    if (nChar < 0x20 || nChar == 0x7F) return;  // Tab, Enter, Escape and controls add nothing
    if ((GetStyle() & ES_NUMBER) && (nChar < L'0' || nChar > L'9')) return;
    if (static_cast<int>(text.size()) >= m_limit) return;
    text.insert(static_cast<std::size_t>(m_caret), 1, static_cast<wchar_t>(nChar));
    ++m_caret;
    SetWindowText(text);
    Changed();
}

void CEdit::OnKeyDown(UINT nChar, UINT, UINT) {
    const int length = GetWindowTextLength();
    switch (nChar) {
    case VK_LEFT: m_caret = std::max(0, m_caret - 1); break;
    case VK_RIGHT: m_caret = std::min(length, m_caret + 1); break;
    case VK_HOME: m_caret = 0; break;
    case VK_END: m_caret = length; break;
    case VK_DELETE:
        if (m_caret < length) {
            CString text = GetWindowText();
            text.erase(static_cast<std::size_t>(m_caret), 1);
            SetWindowText(text);
            Changed();
        }
        // Delete leaves the caret where it is, and Changed has already asked for the repaint.
        return;
    default: return;
    }
    Invalidate(0);
}

// Pulls the caret back when the text has become shorter, as a caret past the end would make the
// insert and erase positions in OnChar invalid.
LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        m_caret = std::min(m_caret, GetWindowTextLength());
        Invalidate(0);
        return 1;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

// ---- CComboBox ----

// The pop-up list of a drop-down list: a borderless top-level window under the box.
class CComboBox::DropList : public CWnd {
public:
    // The list keeps no copy of the items, so it depends on a living box; the box closes it in
    // OnDestroy and in its destructor.
    explicit DropList(CComboBox& owner) : m_owner(owner) {}
    static constexpr int kRow = 20;

    void OnPaint() override {
        CPaintDC dc(this);
        RECT client;
        GetClientRect(&client);
        dc.FillSolidRect(client, kWhite);
        Frame(dc, client, 0x333333);
        dc.SetBkMode(TRANSPARENT);
        CFont* old = dc.SelectObject(m_owner.GetFont());
        for (int i = 0; i < m_owner.GetCount(); ++i) {
            // The extra 1 leaves room for the frame: item 2 covers y from 41 up to 61.
            RECT row{1, 1 + i * kRow, client.right - 1, 1 + (i + 1) * kRow};
            const bool sel = i == m_owner.GetCurSel();
            if (sel) dc.FillSolidRect(row, 0xD77800);
            dc.SetTextColor(sel ? kWhite : kText);
            row.left += 4;
            dc.DrawText(m_owner.m_items[static_cast<std::size_t>(i)], &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        }
        dc.SelectObject(old);
    }
    void OnLButtonDown(UINT, POINT point) override {
        // Reverses the row layout of OnPaint: y = 45 gives (45 - 1) / 20 = 2. A click on the
        // bottom frame line gives GetCount(), which chooses nothing but still closes the list.
        const int index = (point.y - 1) / kRow;
        CComboBox& owner = m_owner;
        if (index >= 0 && index < owner.GetCount()) owner.Choose(index);
        owner.CloseList();  // deletes this list once its handler has returned
    }

private:
    CComboBox& m_owner;
};

CComboBox::CComboBox() = default;
CComboBox::~CComboBox() { CloseList(); }

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* pParent, UINT nID) {
    // The template gives the height with the list open; the box itself is one row.
    RECT box{rect.left, rect.top, rect.right, rect.top + 24};
    return CreateEx(0, L"ComboBox", L"", style | WS_CHILD, box, pParent, nID);
}

int CComboBox::AddString(const wchar_t* text) {
    m_items.emplace_back(text ? text : L"");
    return static_cast<int>(m_items.size()) - 1;
}

void CComboBox::ResetContent() {
    m_items.clear();
    // The old index would point into an empty vector, and OnPaint reads m_items at m_sel.
    m_sel = CB_ERR;
    Invalidate(1);
}

// Keeps m_sel either CB_ERR or a valid index, and sends no notification; Choose adds that.
int CComboBox::SetCurSel(int index) {
    m_sel = (index >= 0 && index < GetCount()) ? index : CB_ERR;
    Invalidate(1);
    return m_sel;
}

int CComboBox::FindString(int indexStart, const wchar_t* text) const {
    const std::wstring prefix = text ? text : L"";
    const int count = GetCount();
    for (int n = 1; n <= count; ++n) {
        // Starts after indexStart and wraps, testing indexStart itself last: with 3 items and a
        // start of 1 the order is 2, 0, 1. A start of -1 begins at item 0. An empty list never
        // enters the loop, so there is no division by zero.
        const int i = (indexStart + n + count) % count;
        const CString& item = m_items[static_cast<std::size_t>(i)];
        // std::equal reads as many characters from the item as the prefix has, so shorter items
        // must be skipped.
        if (item.size() < prefix.size()) continue;
        if (std::equal(prefix.begin(), prefix.end(), item.begin(),
                       [](wchar_t a, wchar_t b) { return AsciiLower(a) == AsciiLower(b); }))
            return i;
    }
    return CB_ERR;
}

void CComboBox::GetLBText(int index, CString& out) const {
    out = (index >= 0 && index < GetCount()) ? m_items[static_cast<std::size_t>(index)] : CString();
}

bool CComboBox::IsDroppedDown() const { return m_pList != nullptr; }

// The parent is told even when the item was already selected.
void CComboBox::Choose(int index) {
    SetCurSel(index);
    NotifyParent(*this, CBN_SELCHANGE);
}

void CComboBox::CloseList() {
    if (!m_pList) return;
    DropList* list = m_pList;
    // Cleared before the list is destroyed, so a nested call to CloseList finds nothing left to
    // do.
    m_pList = nullptr;
    CWnd::DestroyAndDelete(list);
}

void CComboBox::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    dc.FillSolidRect(client, kWhite);
    Frame(dc, client, kEdge);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kText);
    CFont* old = dc.SelectObject(m_pFont);
    if (m_sel != CB_ERR) {
        RECT text{4, 0, client.right - 20, client.bottom};
        dc.DrawText(m_items[static_cast<std::size_t>(m_sel)], &text,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    // The arrow.
    const int cx = client.right - 10, cy = client.bottom / 2;
    // Four one-pixel rows, 8, 6, 4 and 2 wide, form a triangle pointing down.
    for (int i = 0; i < 4; ++i) dc.FillSolidRect(RECT{cx - 4 + i, cy - 2 + i, cx + 4 - i, cy - 1 + i}, kText);
    dc.SelectObject(old);
}

void CComboBox::OnLButtonDown(UINT, POINT) {
    SetFocus();
    if (m_pList) {
        CloseList();
        return;
    }
    RECT r;
    // The list is a top-level window, so it is placed in screen coordinates.
    GetWindowRect(&r);
    // An empty box still opens a list one row high. Three items give 3 * 20 + 2 = 62, the 2 being
    // the frame.
    const int rows = std::max(1, GetCount());
    m_pList = new DropList(*this);
    RECT listRect{r.left, r.bottom, r.right, r.bottom + rows * DropList::kRow + 2};
    if (!m_pList->CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"ComboLBox", L"", WS_POPUP | WS_VISIBLE, listRect, this,
                           0)) {
        delete m_pList;
        m_pList = nullptr;
    }
}

void CComboBox::OnDestroy() { CloseList(); }

// ---- CListCtrl ----

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* pParent, UINT nID) {
    if (!CreateEx(0, L"SysListView32", L"", style | WS_CHILD, rect, pParent, nID)) return 0;
    SetWantsDoubleClicks(true);
    // The current row height is filled in beforehand, so it stands if there is no parent or the
    // parent leaves the field alone. A reply of 0 is ignored.
    MEASUREITEMSTRUCT measure{1, nID, 0, 0, static_cast<UINT>(m_rowHeight)};
    if (pParent) pParent->SendMessage(WM_MEASUREITEM, nID, reinterpret_cast<LPARAM>(&measure));
    if (measure.itemHeight > 0) m_rowHeight = static_cast<int>(measure.itemHeight);
    return 1;
}

// The heading, format and width are not kept, and SetItemText does not check subitems against the
// column count.
int CListCtrl::InsertColumn(int col, const wchar_t*, int, int) {
    ++m_columns;
    return col;
}

int CListCtrl::InsertItem(int index, const wchar_t* text) {
    // An index out of range is moved to the nearest end: 99 in a list of 3 appends at 3, and that
    // position is returned.
    index = std::clamp(index, 0, GetItemCount());
    Item item;
    item.texts.emplace_back(text ? text : L"");
    // State image 1 means unchecked and 2 means checked, as SetCheck and GetCheck use them.
    item.state = INDEXTOSTATEIMAGEMASK(1);
    m_items.insert(m_items.begin() + index, std::move(item));
    return index;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const wchar_t* text) {
    if (item < 0 || item >= GetItemCount() || subItem < 0) return 0;
    auto& texts = m_items[static_cast<std::size_t>(item)].texts;
    // Grows the row on demand: setting subitem 3 on a new item leaves 1 and 2 as empty strings.
    if (static_cast<int>(texts.size()) <= subItem) texts.resize(static_cast<std::size_t>(subItem) + 1);
    texts[static_cast<std::size_t>(subItem)] = text ? text : L"";
    return 1;
}

CString CListCtrl::GetItemText(int item, int subItem) const {
    if (item < 0 || item >= GetItemCount() || subItem < 0) return {};
    const auto& texts = m_items[static_cast<std::size_t>(item)].texts;
    return subItem < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(subItem)] : CString();
}

BOOL CListCtrl::DeleteAllItems() {
    m_items.clear();
    m_mark = -1;
    return 1;
}

BOOL CListCtrl::DeleteItem(int item) {
    if (item < 0 || item >= GetItemCount()) return 0;
    m_items.erase(m_items.begin() + item);
    return 1;
}

// The mask confines the change to the state image bits, 0x2000 for checked and 0x1000 for
// unchecked, so selection and focus survive.
BOOL CListCtrl::SetCheck(int item, BOOL check) {
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}

BOOL CListCtrl::GetCheck(int item) const { return (GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) == 2 ? 1 : 0; }

// Changes only the bits in mask: 0x1002 with state 0x2000 and mask 0xF000 becomes 0x2002. The
// index is checked first, so a bad one cannot clear the existing selection.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    if (item < 0 || item >= GetItemCount()) return 0;
    // One selected item at most in a single-selection list.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (GetStyle() & LVS_SINGLESEL))
        for (auto& other : m_items) other.state &= ~LVIS_SELECTED;
    // Focus is exclusive whatever the list style, unlike selection.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        for (auto& other : m_items) other.state &= ~LVIS_FOCUSED;
    Item& it = m_items[static_cast<std::size_t>(item)];
    it.state = (it.state & ~mask) | (state & mask);
    return 1;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
    if (item < 0 || item >= GetItemCount()) return 0;
    return m_items[static_cast<std::size_t>(item)].state & mask;
}

// Searches strictly after start, so -1 begins at item 0 and passing back each result visits all
// matches. It does not wrap.
int CListCtrl::GetNextItem(int start, int flags) const {
    for (int i = start + 1; i < GetItemCount(); ++i)
        if (!(flags & LVNI_SELECTED) || (m_items[static_cast<std::size_t>(i)].state & LVIS_SELECTED)) return i;
    return -1;
}

int CListCtrl::SetSelectionMark(int item) {
    const int old = m_mark;
    m_mark = item;
    return old;
}

// Rows are stacked from the top of the client area, so item 3 at height 20 covers 60 to 80, even
// if that lies below the visible part.
BOOL CListCtrl::GetItemRect(int item, RECT* pRect, UINT) const {
    if (!pRect || item < 0 || item >= GetItemCount()) return 0;
    RECT client;
    GetClientRect(&client);
    *pRect = RECT{0, item * m_rowHeight, client.right, (item + 1) * m_rowHeight};
    return 1;
}

// Counts whole rows only: 105 pixels at height 20 give 5.
int CListCtrl::GetCountPerPage() const {
    RECT client;
    GetClientRect(&client);
    return m_rowHeight > 0 ? client.bottom / m_rowHeight : 0;
}

}  // namespace ui
