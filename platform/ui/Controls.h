#pragma once

// The standard controls the system's dialogs use: static text, push button, check box and
// group box (CButton), single-line edit (CEdit), drop-down list (CComboBox), and the item
// model of a report list (CListCtrl) that the owner-painted lists draw themselves.
// Notifications go to the parent as WM_COMMAND (control id and code, control handle),
// sent, as Windows sends them. UI thread only.

#include "platform/ui/Wnd.h"

#include <string>
#include <vector>

namespace ui {

// Button styles and notifications.
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_TYPEMASK = 0xF;
inline constexpr UINT BN_CLICKED = 0;
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
// Static styles.
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_CENTER = 0x1;
// Edit notifications.
inline constexpr UINT EN_CHANGE = 0x0300;
// Combo box notifications.
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr int CB_ERR = -1;

constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) {
    return static_cast<WPARAM>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}

class CStatic : public CWnd {
public:
    // Text is drawn with the window's font; "\n" starts a new line; SS_CENTER centres.
    virtual BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* pParent, UINT nID = 0xFFFF);
    void OnPaint() override;
};

class CButton : public CWnd {
public:
    CButton();
    virtual BOOL Create(const wchar_t* caption, DWORD style, const RECT& rect, CWnd* pParent, UINT nID);
    int GetCheck() const { return m_check; }
    void SetCheck(int check);
    DWORD ButtonStyle() const { return GetStyle() & BS_TYPEMASK; }
    // What a click does: toggles an auto check box and tells the parent.
    void Click();

    void OnPaint() override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnLButtonDblClk(UINT flags, POINT point) override { OnLButtonDown(flags, point); }
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    LRESULT OnNcHitTest(POINT screenPoint) override;

protected:
    int m_check = BST_UNCHECKED;
    bool m_held = false;
};

class CEdit : public CWnd {
public:
    CEdit();
    // ES_PASSWORD shows a mask and never gives its text to a clipboard (there is none);
    // ES_NUMBER takes digits only.
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* pParent, UINT nID);
    void SetLimitText(int limit) { m_limit = limit; }
    int Caret() const { return m_caret; }

    // The colours of the next paint: the reflected WM_CTLCOLOR. Returns the background
    // brush, or null for the system colours (black on white).
    virtual const CBrush* CtlColor(CDC* pDC, UINT nCtlColor);

    void OnPaint() override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    void OnSetFocus(CWnd* pOld) override {
        Invalidate(0);
        (void)pOld;
    }
    void OnKillFocus(CWnd* pNew) override {
        Invalidate(0);
        (void)pNew;
    }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Changed();
    int m_caret = 0;
    int m_limit = 30000;
};

class CComboBox : public CWnd {
public:
    CComboBox();
    ~CComboBox() override;
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* pParent, UINT nID);
    int AddString(const wchar_t* text);
    void ResetContent();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    int GetCurSel() const { return m_sel; }
    int SetCurSel(int index);
    // The first item after indexStart that begins with text, ignoring case (ASCII); CB_ERR.
    int FindString(int indexStart, const wchar_t* text) const;
    void GetLBText(int index, CString& out) const;
    bool IsDroppedDown() const;
    // Chooses an item as the user does from the list: selects it and tells the parent.
    void Choose(int index);

    void OnPaint() override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnDestroy() override;

private:
    class DropList;
    void CloseList();
    std::vector<CString> m_items;
    int m_sel = CB_ERR;
    DropList* m_pList = nullptr;
};

// List-view item states and queries.
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
inline constexpr int LVNI_SELECTED = 0x0002;
inline constexpr int LVIR_BOUNDS = 0;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;
inline constexpr int LVCFMT_LEFT = 0;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }

struct MEASUREITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemWidth = 0;
    UINT itemHeight = 0;
};

// A report list's items without any painting, scrolling or keys of its own: the owner
// paints. Its scroll position never moves; row i of the client area is item i.
class CListCtrl : public CWnd {
public:
    // Asks the parent for the row height (WM_MEASUREITEM) when it is made.
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* pParent, UINT nID);
    int InsertColumn(int col, const wchar_t* heading, int format = LVCFMT_LEFT, int width = -1);
    int InsertItem(int index, const wchar_t* text);
    BOOL SetItemText(int item, int subItem, const wchar_t* text);
    CString GetItemText(int item, int subItem) const;
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    BOOL DeleteAllItems();
    BOOL DeleteItem(int item);
    BOOL SetCheck(int item, BOOL check = 1);
    BOOL GetCheck(int item) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    int GetNextItem(int start, int flags) const;
    int SetSelectionMark(int item);
    int GetSelectionMark() const { return m_mark; }
    BOOL GetItemRect(int item, RECT* pRect, UINT code) const;
    int GetCountPerPage() const;
    int RowHeight() const { return m_rowHeight; }

private:
    struct Item {
        std::vector<CString> texts;
        UINT state = 0;
    };
    std::vector<Item> m_items;
    int m_columns = 0;
    int m_mark = -1;
    int m_rowHeight = 20;
};

}  // namespace ui
