#pragma once

// CEditEx: an edit box with its own text and background colours that tells its parent of a
// click (WM_EDITCLICK) and of Tab and Enter (WM_EDITKEY, lParam 9 or 13) without swallowing
// the keys.

#include "agent/ui/UiTypes.h"

#include "platform/ui/Controls.h"

class CEditEx : public ui::CEdit {
public:
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, ui::CWnd* pParent, UINT nID);
    // White text on 0x303030. TRUE when the brush was made.
    BOOL SetDarkStyle();

    const ui::CBrush* CtlColor(ui::CDC* pDC, UINT nCtlColor) override;
    BOOL PreTranslateMessage(ui::MSG* pMsg) override;

    COLORREF m_crText = 0;
    COLORREF m_crBackground = 0;
    ui::CBrush m_brBackground;

protected:
    void OnLButtonUp(UINT flags, POINT point) override;

private:
    void PostToParent(UINT message, LPARAM lParam);
};
