#pragma once

// The common body of the agent's two owner-painted lists (CListCtrlA, CListCtrlB): a fixed
// window of rows starting at a top index that the owner moves for paging, a check bitmap and
// texts per row, and a click that selects the hit row and tells the parent
// (WM_DIALOGUPDATE). Row i of the client area always shows item top index + i; every click
// acts on that item.

#include "agent/ui/Bmp.h"
#include "agent/ui/UiTypes.h"

#include "platform/ui/Controls.h"

#include <memory>

class CBitmapListCtrl : public ui::CListCtrl {
public:
    // One text column of a row: sub-item, x range, alignment and ellipsis.
    struct Column {
        int subItem;
        int left;
        int right;
        UINT format;
    };
    struct Layout {
        const wchar_t* className;
        int width;
        int height;
        POINT checkOffset;  // the check bitmap within a row
        const Column* columns;
        int columnCount;
        const wchar_t* const* headings;  // column titles (never shown) and widths
        const int* headingWidths;
        int headingCount;
    };

    ~CBitmapListCtrl() override = default;

    // Makes the list at (0, 0) with the layout's size, its columns and its four check
    // bitmaps (0 unchecked, 1 checked, 2 and 3 the same on a selected row). FALSE for a null
    // id array or when the window or a bitmap cannot be made.
    virtual BOOL Create(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID) = 0;

    // The rows shown: the count per page, at most the items from the top index on.
    int VisibleRows() const;

    std::unique_ptr<CBmp[]> m_pBmp;
    ui::CFont* m_pFont = nullptr;  // not owned; null shows no texts
    RECT m_rect{-1, -1, -1, -1};
    int m_nTopIndex = 0;
    int m_nSelectIndex = 0;

protected:
    explicit CBitmapListCtrl(const Layout& layout) : m_layout(layout) {}
    BOOL CreateList(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;

    // The row under p (client coordinates), or -1; its rectangle in *pRow.
    int HitRow(POINT p, RECT* pRow) const;
    // Selects item (a changed item repaints both rows, becomes the selection mark, selected
    // and focused, and takes the focus).
    void SelectItem(int item, int previous);
    void PostUpdate(LPARAM part);

private:
    void InvalidateItemRow(int item);
    const Layout& m_layout;
};

class CListCtrlA : public CBitmapListCtrl {
public:
    CListCtrlA();
    BOOL Create(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID) override;

protected:
    void OnLButtonDown(UINT flags, POINT point) override;
};

class CListCtrlB : public CBitmapListCtrl {
public:
    CListCtrlB();
    BOOL Create(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID) override;

protected:
    void OnLButtonDown(UINT flags, POINT point) override;
};
