#pragma once

// The four pop-out buttons around the floating main window: save or use points, cancel, more,
// and reset. Each is a borderless popup owned by the main window that holds one CButtonEx;
// its size is the button's bitmap and its corners are rounded 4 x 4. A click on the button
// reaches the main window as WM_BUTTONUP with the button's id (IDC_BTN_POINT, IDC_BTN_CANCEL,
// IDC_BTN_MORE, IDC_BTN_INIT), as a click on a button of the main window itself would. Enter
// and Escape close nothing.
//
// The main window creates them hidden, sets the caption colours and font of m_pButton, and
// shows, places and hides them (UI thread only).

#include "agent/ui/ButtonEx.h"
#include "agent/ui/UiTypes.h"

#include "platform/ui/Dialog.h"

#include <memory>

// What tells the four apart: the class name for the log, the button's id and bitmaps, its
// caption, and the top of the caption area in the button.
struct SubButtonSpec {
    const char* className;
    UINT buttonId;
    UINT normalBitmap;   // normal and disabled
    UINT pressedBitmap;  // pressed and checked
    const wchar_t* caption;
    int captionTop;
};

class CSubButtonDlg : public ui::CDialog {
public:
    explicit CSubButtonDlg(const SubButtonSpec& spec) : m_spec(spec) {}
    ~CSubButtonDlg() override;

    // Makes the dialog from nIDTemplate with pParent (the main window) as its owner, and its
    // button; sizes the dialog to the button without moving it and shows it. FALSE when the
    // dialog or the button cannot be made.
    BOOL Create(UINT nIDTemplate, ui::CWnd* pParent) override;

    // WM_BUTTONUP from the button: forwards the dialog's own button id, with the same lParam,
    // to the owner; other ids are ignored. 0.
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam);

    // Null until Create.
    std::unique_ptr<CButtonEx> m_pButton;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT nType, int cx, int cy) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    void ApplyRoundRegion();

    SubButtonSpec m_spec;
};

class CPointButtonDlg : public CSubButtonDlg {
public:
    CPointButtonDlg();
};

class CCancelButtonDlg : public CSubButtonDlg {
public:
    CCancelButtonDlg();
};

class CMoreButtonDlg : public CSubButtonDlg {
public:
    CMoreButtonDlg();
};

class CInitButtonDlg : public CSubButtonDlg {
public:
    CInitButtonDlg();
};
