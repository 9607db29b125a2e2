/*
 * Paints two check lists from fixed layout tables and turns a press on a row into a selection, a
 * check change and a message posted to the parent. The native control keeps the items, checks,
 * texts and selection, while painting and presses are handled here without its own handlers.
 * Painting and hit testing walk the same visible rows and add m_nTopIndex to reach the item.
 * CreateList has to come first, as it sets the bitmaps and the m_rect that the off-screen picture
 * covers.
 */
#include "agent/ui/BitmapListCtrl.h"

#include "agent/core/Messages.h"
#include "agent/ui/DrawKit.h"

#include "platform/ui/MessageQueue.h"

#include <algorithm>

namespace {

constexpr COLORREF kBackground = 0x1C1E1C;
constexpr COLORREF kSelected = 0x666666;
constexpr COLORREF kSeparator = 0x333333;
constexpr COLORREF kText = 0xFFFFFF;
constexpr UINT kCell = ui::DT_SINGLELINE | ui::DT_VCENTER;
constexpr UINT kEllipsis = ui::DT_END_ELLIPSIS | ui::DT_WORD_ELLIPSIS;

// GDI's Rectangle with a null pen: the fill stops one pixel short right and below.
void FillNoOutline(ui::CDC& dc, const RECT& r, COLORREF colour) {
    ui::CBrush brush(colour);
    ui::CPen pen(ui::PS_NULL, 1, 0);
    ui::CBrush* oldBrush = dc.SelectObject(&brush);
    ui::CPen* oldPen = dc.SelectObject(&pen);
    dc.Rectangle(r);
    // Both old objects go back into dc before brush and pen are destroyed at the end of the
    // function, as a selected object must not be deleted.
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

const wchar_t* const kHeadingsA[] = {L"선택", L"쿠폰명", L"유효기간"};
const int kWidthsA[] = {41, 170, 69};
// Sub-item 0 has no entry because the check bitmap takes its place. Drawing uses these x ranges;
// the heading widths (41 + 170 + 69 = 280) only size the control's own columns.
const CBitmapListCtrl::Column kColumnsA[] = {
    {1, 45, 205, ui::DT_LEFT | kCell | kEllipsis},
    {2, 215, 272, ui::DT_LEFT | kCell | kEllipsis},
};
const CBitmapListCtrl::Layout kLayoutA{L"CListCtrlA", 280, 129, POINT{10, 9}, kColumnsA, 2, kHeadingsA, kWidthsA, 3};

const wchar_t* const kHeadingsB[] = {L"선택", L"번호", L"이용일시", L"결제금액(적립)", L"비고"};
const int kWidthsB[] = {50, 35, 75, 160, 40};
const CBitmapListCtrl::Column kColumnsB[] = {
    {1, 50, 85, ui::DT_CENTER | kCell | kEllipsis},
    {2, 85, 170, ui::DT_CENTER | kCell | kEllipsis},
    {3, 170, 300, ui::DT_RIGHT | kCell | kEllipsis},
    {4, 300, 360, ui::DT_CENTER | kCell},
};
const CBitmapListCtrl::Layout kLayoutB{L"CListCtrlB", 360, 215, POINT{14, 8}, kColumnsB, 4, kHeadingsB, kWidthsB, 5};

}  // namespace

BOOL CBitmapListCtrl::CreateList(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID) {
    if (!nIDBitmap) return 0;
    if (!ui::CListCtrl::Create(ui::WS_CHILD | ui::WS_VISIBLE, RECT{0, 0, m_layout.width, m_layout.height}, pParent,
                               nID))
        return 0;
    ModifyStyle(0, ui::LVS_REPORT | ui::LVS_SINGLESEL | ui::LVS_SHOWSELALWAYS | ui::LVS_OWNERDRAWFIXED |
                       ui::LVS_NOSORTHEADER | ui::LVS_NOCOLUMNHEADER);
    for (int i = 0; i < m_layout.headingCount; ++i)
        InsertColumn(i, m_layout.headings[i], ui::LVCFMT_LEFT, m_layout.headingWidths[i]);
    if (!LoadBitmaps(nIDBitmap, m_pBmp)) return 0;
    GetClientRect(&m_rect);
    return 1;
}

int CBitmapListCtrl::VisibleRows() const {
    // With 5 rows per page, 8 items and top index 6, min(5, 2) gives 2 rows; a top index of 9
    // gives -1, which max turns into 0.
    return std::max(0, std::min(GetCountPerPage(), GetItemCount() - m_nTopIndex));
}

LRESULT CBitmapListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_LBUTTONUP:
    // Releases and the second press of a double click stop here and only repaint, so a double
    // click toggles a check once, not twice.
    case ui::WM_LBUTTONDBLCLK: Invalidate(1); return 0;
    default: return ui::CListCtrl::WindowProc(message, wParam, lParam);
    }
}

void CBitmapListCtrl::OnPaint() {
    ui::CPaintDC dc(this);
    RECT clip;
    dc.GetClipBox(&clip);
    CMemoryDC mem(m_rect, &dc);
    mem.SetBkMode(ui::TRANSPARENT);
    ui::CDC source;
    source.CreateCompatibleDC(&dc);

    FillNoOutline(mem, RECT{m_rect.left, m_rect.top, m_rect.right + 1, m_rect.bottom + 1}, kBackground);
    const int rows = VisibleRows();
    for (int i = 0; i < rows; ++i) {
        RECT row;
        // Rows outside the clip box are skipped: the final copy is clipped as well, so their
        // pixels on screen stay.
        if (!GetItemRect(i, &row, ui::LVIR_BOUNDS) || ui::IsRectEmpty(ui::IntersectRect(row, clip))) continue;
        // Position i gives the rectangle and the item gives the content: with top index 10, row 2
        // shows item 12.
        const int item = m_nTopIndex + i;
        const bool selected = GetItemState(item, ui::LVIS_SELECTED) != 0;
        if (selected) FillNoOutline(mem, RECT{row.left, row.top, row.right, row.bottom - 2}, kSelected);
        // Checked adds 1 and selected adds 2, so a checked row that is also selected uses bitmap
        // 3.
        const int slot = (GetCheck(item) ? 1 : 0) + (selected ? 2 : 0);
        if (m_pBmp)
            DrawTransparentBitmap(&source, &m_pBmp[slot], &mem, row.left + m_layout.checkOffset.x,
                                  row.top + m_layout.checkOffset.y);
        if (m_pFont) {
            mem.SetTextColor(kText);
            for (int c = 0; c < m_layout.columnCount; ++c) {
                const Column& col = m_layout.columns[c];
                DrawString(m_pFont, &mem, RECT{col.left, row.top, col.right, row.bottom},
                           GetItemText(item, col.subItem), col.format);
            }
        }
        // Two pixels high, less the one FillNoOutline leaves out, makes a one-pixel line at
        // row.bottom - 2.
        FillNoOutline(mem, RECT{row.left, row.bottom - 2, row.right, row.bottom}, kSeparator);
    }
}

int CBitmapListCtrl::HitRow(POINT p, RECT* pRow) const {
    const int rows = VisibleRows();
    for (int i = 0; i < rows; ++i) {
        RECT row;
        if (GetItemRect(i, &row, ui::LVIR_BOUNDS) && ui::PtInRect(row, p)) {
            if (pRow) *pRow = row;
            return i;
        }
    }
    return -1;
}

void CBitmapListCtrl::InvalidateItemRow(int item) {
    const int perPage = GetCountPerPage();
    // An item off the page has no row to repaint; this also drops -1, the previous item when
    // nothing was selected.
    if (item < m_nTopIndex || item > m_nTopIndex + perPage - 1) return;
    RECT row;
    if (GetItemRect(item - m_nTopIndex, &row, ui::LVIR_BOUNDS)) InvalidateRect(&row, 1);
}

void CBitmapListCtrl::SelectItem(int item, int previous) {
    if (item == previous) return;
    InvalidateItemRow(previous);
    InvalidateItemRow(item);
    SetSelectionMark(item);
    SetItemState(item, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
    SetFocus();
}

void CBitmapListCtrl::PostUpdate(LPARAM part) {
    ui::CWnd* parent = GetParent();
    if (parent && ui::IsWindow(parent->m_hWnd))
        ui::PostMessage(parent->m_hWnd, WM_DIALOGUPDATE, static_cast<WPARAM>(GetDlgCtrlID()), part);
}

CListCtrlA::CListCtrlA() : CBitmapListCtrl(kLayoutA) {}
CListCtrlB::CListCtrlB() : CBitmapListCtrl(kLayoutB) {}

BOOL CListCtrlA::Create(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID) {
    return CreateList(nIDBitmap, pParent, nID);
}
BOOL CListCtrlB::Create(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID) {
    return CreateList(nIDBitmap, pParent, nID);
}

void CListCtrlA::OnLButtonDown(UINT, POINT point) {
    const int previous = GetNextItem(-1, ui::LVNI_SELECTED);
    m_nSelectIndex = -1;
    RECT row;
    const int i = HitRow(point, &row);
    if (i >= 0) {
        // In a row from x 0 to 280, x 0 to 215 toggles the check and posts 0, while x 216 to 279
        // leaves the check alone and posts 1. Both parts select the row.
        const bool toggle = ui::PtInRect(RECT{row.left, row.top, row.right - 64, row.bottom}, point);
        const bool rightPart = !toggle && ui::PtInRect(RECT{row.left + 216, row.top, row.right, row.bottom}, point);
        m_nSelectIndex = m_nTopIndex + i;
        if (toggle) SetCheck(m_nSelectIndex, !GetCheck(m_nSelectIndex));
        SelectItem(m_nSelectIndex, previous);
        PostUpdate(rightPart ? 1 : 0);
    }
    Invalidate(1);
}

void CListCtrlB::OnLButtonDown(UINT, POINT point) {
    const int previous = GetNextItem(-1, ui::LVNI_SELECTED);
    m_nSelectIndex = -1;
    const int i = HitRow(point, nullptr);
    if (i >= 0) {
        m_nSelectIndex = m_nTopIndex + i;
        // The checks act as one choice: items on other pages are cleared too, and pressing the
        // checked row again leaves it checked.
        for (int item = 0; item < GetItemCount(); ++item) SetCheck(item, 0);
        SetCheck(m_nSelectIndex, 1);
        SelectItem(m_nSelectIndex, previous);
        PostUpdate(0);
    }
    Invalidate(1);
}
