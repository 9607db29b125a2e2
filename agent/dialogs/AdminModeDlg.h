#pragma once

// CAdminModeDlg: the installer's settings window of the administrator mode, built of standard
// controls from template 266 ("관리자 모드"). It shows and edits the update server, the
// membership API server, the automatic save switch, the POS type and the print port, and it
// stops or reinstalls the tablet application through adb. The main window fills it after
// Create (SetUpdateInfo, SetAgentInfo, SetPosInfo) and writes the INI files on RV_SAVE.
//
// "적용" posts RV_SAVE, "확인" (and Enter) RV_SAVE then RV_EXIT, and "취소", Escape and the
// caption's close box RV_EXIT alone, to the parent window as WM_DIALOGLINK. Values that cannot
// be saved (CheckAdminSettings) are shown in a box, the control that holds the first one gets
// the focus, and nothing is posted.
//
// UI thread only; the adb commands run on it one after the other while it delivers messages.

#include "agent/dialogs/AdminSettings.h"
#include "agent/res/DialogTemplates.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <string>

class CSystemCmd;

class CAdminModeDlg : public ui::CDialog {
public:
    static constexpr UINT IDD = 266;
    static constexpr UINT kUpdatePort = templates::admin::kUpdatePort;
    static constexpr UINT kUpdateFolder = templates::admin::kUpdateFolder;
    static constexpr UINT kRevisionFile = templates::admin::kRevisionFile;
    static constexpr UINT kAgentPort = templates::admin::kAgentPort;
    static constexpr UINT kAutoSave = templates::admin::kAutoSave;
    static constexpr UINT kPosType = templates::admin::kPosType;
    static constexpr UINT kCancelButton = templates::admin::kCancelButton;
    static constexpr UINT kPrintPort = templates::admin::kPrintPort;
    static constexpr UINT kUpdateUrl = templates::admin::kUpdateUrl;
    static constexpr UINT kAgentIp = templates::admin::kAgentIp;
    static constexpr UINT kAppStop = templates::admin::kAppStop;
    static constexpr UINT kAppStart = templates::admin::kAppStart;
    static constexpr UINT kAppInstall = templates::admin::kAppInstall;
    static constexpr UINT kApplyButton = templates::admin::kApplyButton;
    static constexpr UINT kHttps = templates::admin::kHttps;

    // The tablet application and its package file in the install folder.
    static constexpr const char* kPackage = "com.orvagroup.tqx.mervane.orvatabletapp";
    static constexpr const char* kPackageFile = "C:\\Mervane\\orvatabletapp.apk";

    CAdminModeDlg();
    ~CAdminModeDlg() override;

    // Each takes the controls into the members first, sets its members, and shows them.
    void SetUpdateInfo(ui::CString strURL, ui::CString strPort, ui::CString strFolder, ui::CString strRevision);
    void SetAgentInfo(ui::CString strIP, ui::CString strPort, BOOL bHTTPS);
    void SetPosInfo(BOOL bAutoSave, ui::CString strPosType, ui::CString strPrintPort);
    // The main window's 18-pixel font for the dialog's boxes.
    void SetBoxFont(ui::CFont* pFont) { m_pBoxFont = pFont; }
    // The command runner of the tablet buttons; null (the default) makes one per button.
    void SetCommandRunner(CSystemCmd* pCmd) { m_pCmd = pCmd; }

    // TRUE: the controls into the members; FALSE: the members into the controls.
    BOOL UpdateData(BOOL bSaveAndValidate = 1);
    // The values as the members hold them.
    AdminSettings Settings() const;

    ui::CString m_strUpdatePort;
    ui::CString m_strUpdateFolder;
    ui::CString m_strRevisionFile;
    ui::CString m_strAgentPort;
    ui::CString m_strPosType;
    ui::CString m_strPrintPort;
    ui::CString m_strUpdateUrl;
    ui::CString m_strAgentIp;
    int m_bAutoSave = 0;
    int m_bHttps = 0;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override;
    void OnBnClickedOk();
    void OnApply();
    void OnAppStop();
    void OnAppStart();
    void OnAppInstall();

private:
    // Takes the controls in and checks them; false (after the box) when one cannot be saved.
    bool TakeValidValues();
    void Post(int result);
    // Runs the command lines one after the other, waiting for the runner before each next one.
    void RunCommands(const std::vector<std::vector<std::string>>& commands, bool waitBetween);
    ui::CEdit* Edit(UINT id) const;
    ui::CButton* Box(UINT id) const;

    ui::CFont* m_pBoxFont = nullptr;
    CSystemCmd* m_pCmd = nullptr;
    bool m_bRunning = false;  // a tablet command or a box runs in a handler
};
