#pragma once

// Small steps that the cashier dialogs of the use, history, search and cancel screens share:
// the caption colours of a button, a modal box of the agent, and the test whether a dialog
// still exists after a step that delivered waiting messages (a command, a box).

#include "agent/api/ValidityCheck.h"
#include "agent/ui/ButtonEx.h"
#include "agent/ui/MessageBoxDlg.h"

#include "platform/ui/MessageQueue.h"

// Gives a button its four caption colours (normal text, normal shadow, pressed text, pressed
// shadow) and its font, and repaints it. Nothing for a null button.
inline void SetCaptionColours(CButtonEx* button, COLORREF normalText, COLORREF normalShadow, COLORREF pressedText,
                              COLORREF pressedShadow, ui::CFont* font) {
    if (button == nullptr) return;
    button->m_crNormalText = normalText;
    button->m_crNormalShadow = normalShadow;
    button->m_crPressedText = pressedText;
    button->m_crPressedShadow = pressedShadow;
    button->m_pFont = font;
    if (button->m_hWnd) button->Invalidate(1);
}

// Whether w's window still exists; a nested loop may have destroyed it.
inline bool IsAlive(const ui::CWnd* w) { return w != nullptr && w->m_hWnd != nullptr && ui::IsWindow(w->m_hWnd); }

// The agent's modal box over owner with font (18 px), OK only or Cancel and OK. IDOK or
// IDCANCEL (-1 after a quit).
inline int ShowAgentBox(ui::CWnd* owner, ui::CFont* font, const ui::CString& title, const ui::CString& text,
                        int twoButtons = 0, UINT align = ui::DT_CENTER) {
    CMessageBoxDlg box(title, text, twoButtons, font, align, owner);
    return static_cast<int>(box.DoModal());
}

// What the cashier is told when a refused command brings no text of its own.
