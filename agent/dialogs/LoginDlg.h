#pragma once

// CLoginDlg: the first window the cashier sees once the agent runs. It takes the store's login
// id and password, keeps the id for the next start when asked, and logs the store in against
// the membership server (CmdLogin); with the administrator check box it compares the entries
// with the install's administrator credential instead (admin::Verify) and sends nothing. Its
// close button ends the agent after a confirmation. Results go to the main window as
// WM_DIALOGLINK (IDD_LOGIN_DIALOG, RV_SUCCESS / RV_ADMINMODE / RV_EXIT); the dialog never
// destroys itself.
//
// A login runs inside the button's handler, and the API client delivers waiting messages
// while it waits for the server: a second press of the login button (a double click, a
// repeated Enter) or of the close button meanwhile is refused, so one login runs at a time.
// The password is wiped from the dialog's members as soon as the comparison or the request
// has used it.
//
// UI thread only. The fonts are the main window's and must outlive the dialog.

#include "agent/ui/EditEx.h"
#include "agent/ui/SkinDialog.h"

#include <memory>

class CLoginDlg : public CSkinDialog {
public:
    CLoginDlg();
    ~CLoginDlg() override;

    static constexpr UINT kIdEdit = 8002;
    static constexpr UINT kPasswordEdit = 8003;
    static constexpr UINT kLoginButton = 8004;
    static constexpr UINT kSaveIdButton = 8005;
    static constexpr UINT kAdminButton = 8006;

    // Builds the dialog from nIDTemplate (194) under pParent (the desktop: null), with the
    // call-centre text of the hint and the main window that receives the results; fills the
    // id from the registry when IDSave is set. FALSE when the window, a bitmap, an edit or a
    // button cannot be made.
    virtual BOOL Create(UINT nIDTemplate, ui::CString strCallCenter, ui::CWnd* pMainWnd, ui::CWnd* pParent);
    // The main window's 22-, 14- and 12-pixel fonts: labels, edits and the login caption; the
    // check-box labels and the hint; the third is kept and not used.
    void SetFontA(ui::CFont* pLabelFont22, ui::CFont* pSmallFont14, ui::CFont* pSpareFont12);
    // The main window's 18-pixel font, for the dialog's message boxes (a box without it shows
    // its bitmaps only).
    void SetBoxFont(ui::CFont* pBoxFont18);

    std::unique_ptr<CBmp[]> m_pPartBmp;  // 136 field, 180 bullet, 265 logo (131 is m_pBmp)
    std::unique_ptr<CEditEx[]> m_pEdit;  // [0] id 8002, [1] password 8003
    ui::CFont* m_pLabelFont = nullptr;   // 22 px
    ui::CFont* m_pSpareFont = nullptr;   // 12 px
    ui::CFont* m_pSmallFont = nullptr;   // 14 px
    ui::CFont* m_pBoxFont = nullptr;     // 18 px
    ui::CString m_strID;                 // the id of the last attempt
    ui::CString m_strPassword;           // empty but while an attempt uses it
    BOOL m_bAdminMode = 0;
    ui::CString m_strCallCenter;

    // True while a login (or the close confirmation) runs in OnButtonUp.
    bool IsLoginRunning() const { return m_bLoginRunning; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PaintContent(ui::CDC* pMem, ui::CDC* pSource) override;
    LRESULT OnButtonUp(WPARAM nID, LPARAM lParam) override;
    LRESULT OnEditClick(WPARAM nID, LPARAM lParam);
    LRESULT OnEditKey(WPARAM nID, LPARAM lParam);
    void OnLButtonUp(UINT flags, POINT point) override;

private:
    void Login();
    void AdminLogin();
    void ServerLogin();
    void ConfirmExit();
    // A one-button box with the dialog's box font. False when the dialog was destroyed while
    // the box was open: the caller must then touch nothing of it.
    bool ShowBox(const ui::CString& title, const ui::CString& text);
    // Whether the dialog's window still exists (a nested loop may have destroyed it).
    bool Alive() const;
    void ClearEntries();
    void WipePassword();
    CEditEx& IdEdit() { return m_pEdit[0]; }
    CEditEx& PasswordEdit() { return m_pEdit[1]; }

    bool m_bLoginRunning = false;
};
