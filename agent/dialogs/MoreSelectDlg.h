#pragma once

// CMoreSelectDlg: the menu behind the floating window's more sub-button. Six large buttons
// (settings, notice and guide page, remote support page, offline or online mode, program exit,
// print test), the close button and the agent's version. Every choice is posted to the main
// window as WM_DIALOGLINK (IDD_MORESELECT_DIALOG, RV_SETUP ... RV_PTEST, RV_CLOSE), which
// decides what follows; the menu never destroys itself. Enter and Escape do nothing.
//
// UI thread only. The font is the main window's and must outlive the dialog.

#include "agent/ui/SkinDialog.h"

class CMoreSelectDlg : public CSkinDialog {
public:
    static constexpr UINT kSetupButton = 8095;
    static constexpr UINT kNoticeButton = 8096;
    static constexpr UINT kRemoteButton = 8097;
    static constexpr UINT kModeButton = 8098;
    static constexpr UINT kExitButton = 8099;
    static constexpr UINT kPrintTestButton = 8100;

    CMoreSelectDlg();
    ~CMoreSelectDlg() override;

    // Builds the menu from nIDTemplate (253) under pParent (the desktop: null); pMainWnd
    // receives the choices. FALSE when the window, the background or a button cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CWnd* pMainWnd, ui::CWnd* pParent);
    // The main window's 22-pixel font: the title, the version and the six captions (white with
    // a black shadow).
    void SetFontA(ui::CFont* pFont);
    // The mode button reads "온라인 모드" while offline is set, else "오프라인 모드".
    void UpdateModeButton(bool offline);

    ui::CFont* m_pFont = nullptr;

protected:
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
};
