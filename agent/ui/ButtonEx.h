#pragma once

// CButtonEx: the agent's push button, drawn entirely from four bitmaps (slot 0 normal,
// 1 pressed, 2 checked, 3 disabled) with an optional caption and its one-pixel shadow. It
// posts WM_BUTTONDOWN and WM_BUTTONUP (wParam = its id) to its parent instead of the usual
// notifications, and can act as a toggle that flips its checked state on each release.
//
// A release posts WM_BUTTONUP only after a press on this button (a press elsewhere that
// ends over it does nothing); a double click's second press counts as a press without a
// second WM_BUTTONDOWN, so a double click gives one WM_BUTTONDOWN and two WM_BUTTONUP.

#include "agent/ui/Bmp.h"
#include "agent/ui/UiTypes.h"

#include "platform/ui/Controls.h"

#include <memory>
#include <string>

class CButtonEx : public ui::CButton {
public:
    CButtonEx() = default;
    ~CButtonEx() override = default;

    // Makes the button at (0, 0) of the parent with the size of bitmap 0, at the bottom of
    // the Z order, shown. FALSE when the window or a bitmap cannot be made.
    virtual BOOL Create(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID, BOOL bToggle);
    void SetText(const wchar_t* text);
    ui::CString GetText() const { return m_strText; }
    void SetCheck(BOOL bCheck);

    RECT m_rect{-1, -1, -1, -1};
    std::unique_ptr<CBmp[]> m_pBmp;
    COLORREF m_crNormalText = 0;
    COLORREF m_crNormalShadow = 0;
    COLORREF m_crPressedText = 0;
    COLORREF m_crPressedShadow = 0;
    ui::CFont* m_pFont = nullptr;  // not owned; null draws no caption
    ui::CString m_strText;
    BOOL m_bDisabled = 0;
    BOOL m_bCheck = 0;
    BOOL m_bDown = 0;
    int m_nTextLeft = 0;
    int m_nTextTop = 0;
    BOOL m_bToggle = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;

private:
    void Draw(ui::CDC* pDC);
    void PostToParent(UINT message);
    void Press(bool postDown);
};
