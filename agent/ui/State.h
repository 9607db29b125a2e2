#pragma once

// CState: a small state icon of the floating window, drawn from four bitmaps chosen by two
// flags that the main window writes directly before it repaints: slot 0 state 0, 1 state 0
// pressed, 2 state 1, 3 state 1 pressed.

#include "agent/ui/Bmp.h"
#include "agent/ui/UiTypes.h"

#include "platform/ui/Controls.h"

#include <memory>

class CState : public ui::CStatic {
public:
    // At (0, 0) of the parent with bitmap 0's size, top of the Z order, shown. FALSE on any
    // failure.
    virtual BOOL Create(const UINT nIDBitmap[4], ui::CWnd* pParent, UINT nID);

    RECT m_rect{-1, -1, -1, -1};
    std::unique_ptr<CBmp[]> m_pBmp;
    int m_nState = 0;
    int m_nPressed = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
};
