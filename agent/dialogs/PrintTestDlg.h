#pragma once

// CPrintTestDlg: the installer's choice of the POS type and the print port (template 271), a
// standard dialog opened from the more menu. "적용" hands the two chosen entries to the main
// window through the apply hook and posts RV_SAVE (the main window writes port.ini and
// restarts the capture program); "닫기", the caption's close box, Enter and Escape post
// RV_CLOSE. Without a choice in both lists "적용" says so and changes nothing, because the
// agent cannot start without a POS type. Results go to the main window as WM_DIALOGLINK.
//
// UI thread only.

#include "agent/ui/UiTypes.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <functional>

class CPrintTestDlg : public ui::CDialog {
public:
    static constexpr UINT IDD = 271;
    static constexpr UINT kTypeList = 1020;
    static constexpr UINT kPortList = 1021;
    static constexpr UINT kApplyButton = 1022;
    static constexpr UINT kCloseButton = 1026;

    using ApplyHook = std::function<void(const ui::CString& posType, const ui::CString& printPort)>;

    CPrintTestDlg();
    ~CPrintTestDlg() override;

    // Fills both lists; with a main window selects in each the first entry that begins with
    // the stored value (none when none does), else the first entries.
    BOOL OnInitDialog() override;

    void SetMainWindow(ui::CWnd* pMainWnd) { m_pMainWnd = pMainWnd; }
    void SetApplyHook(ApplyHook hook) { m_onApply = std::move(hook); }
    void SetBoxFont(ui::CFont* pFont) { m_pBoxFont = pFont; }

    RECT m_rect{-1, -1, -1, -1};
    ui::CString m_strPosType;  // copied from the main window before Create
    ui::CString m_strPrintPort;

    ui::CComboBox* TypeList() const;
    ui::CComboBox* PortList() const;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    void OnOK() override { OnClose(); }
    void OnCancel() override { OnClose(); }
    void OnApply();

private:
    ui::CWnd* m_pMainWnd = nullptr;
    ApplyHook m_onApply;
    ui::CFont* m_pBoxFont = nullptr;
};
