/*
 * Moves settings between ten controls and the dialog's members, and turns button clicks into
 * messages for the parent or adb command lines. OnCommand is the entry for the buttons: saving
 * goes through TakeValidValues, which reads the controls and checks them before Post notifies the
 * parent, while the tablet buttons go through RunCommands. Boxes and commands can let further
 * clicks in while a handler is still running, so m_bRunning is shared by these paths and OnCommand
 * turns away everything but cancelling while it is set.
 */
#include "agent/dialogs/AdminModeDlg.h"

#include "agent/core/Messages.h"
#include "agent/ui/MessageBoxDlg.h"

#include "platform/system/Paths.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/SystemCmd.h"

#include <filesystem>
#include <memory>

namespace {

// Marks a handler that runs a nested loop, so a second click meanwhile is refused.
class RunningScope {
public:
    explicit RunningScope(bool& flag) : m_flag(flag) { m_flag = true; }
    // Resets to false and not to the earlier value, so two scopes on one flag must not nest: the
    // inner one would reopen the guard too soon.
    ~RunningScope() { m_flag = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& m_flag;
};

std::vector<std::string> StopCommand() { return {"adb", "shell", "am", "force-stop", CAdminModeDlg::kPackage}; }

}  // namespace

CAdminModeDlg::CAdminModeDlg() : ui::CDialog(IDD, nullptr) {}

CAdminModeDlg::~CAdminModeDlg() = default;

// The cast gives null both for an absent control and for one of another class; UpdateData reports
// either as 0.
ui::CEdit* CAdminModeDlg::Edit(UINT id) const { return dynamic_cast<ui::CEdit*>(GetDlgItem(static_cast<int>(id))); }

ui::CButton* CAdminModeDlg::Box(UINT id) const { return dynamic_cast<ui::CButton*>(GetDlgItem(static_cast<int>(id))); }

BOOL CAdminModeDlg::UpdateData(BOOL bSaveAndValidate) {
    // Before the window exists nothing is transferred, so values set that early stay in the
    // members until a later UpdateData(0) shows them.
    if (!m_hWnd) return 0;
    struct Exchange {
        UINT id;
        ui::CString* value;
    } const texts[] = {
        {kUpdatePort, &m_strUpdatePort}, {kUpdateFolder, &m_strUpdateFolder}, {kRevisionFile, &m_strRevisionFile},
        {kAgentPort, &m_strAgentPort},   {kPosType, &m_strPosType},           {kPrintPort, &m_strPrintPort},
        {kUpdateUrl, &m_strUpdateUrl},   {kAgentIp, &m_strAgentIp},
    };
    for (const Exchange& e : texts) {
        ui::CEdit* edit = Edit(e.id);
        // Stops at the first control not found; fields earlier in the table have already been
        // transferred.
        if (edit == nullptr) return 0;
        if (bSaveAndValidate)
            *e.value = edit->GetWindowText();
        else
            edit->SetWindowText(*e.value);
    }
    for (auto [id, value] : {std::pair{kAutoSave, &m_bAutoSave}, std::pair{kHttps, &m_bHttps}}) {
        ui::CButton* box = Box(id);
        if (box == nullptr) return 0;
        if (bSaveAndValidate)
            *value = box->GetCheck() == ui::BST_CHECKED ? 1 : 0;
        else
            box->SetCheck(*value ? ui::BST_CHECKED : ui::BST_UNCHECKED);
    }
    return 1;
}

void CAdminModeDlg::SetUpdateInfo(ui::CString strURL, ui::CString strPort, ui::CString strFolder,
                                  ui::CString strRevision) {
    // The closing UpdateData(0) rewrites all ten controls. Without this read first, a POS type
    // being typed would be overwritten by the older member value when only the update server's
    // values change. The other two setters rely on the same order.
    UpdateData(1);
    m_strUpdateUrl = std::move(strURL);
    m_strUpdatePort = std::move(strPort);
    m_strUpdateFolder = std::move(strFolder);
    m_strRevisionFile = std::move(strRevision);
    UpdateData(0);
}

void CAdminModeDlg::SetAgentInfo(ui::CString strIP, ui::CString strPort, BOOL bHTTPS) {
    UpdateData(1);
    m_strAgentIp = std::move(strIP);
    m_strAgentPort = std::move(strPort);
    m_bHttps = bHTTPS ? 1 : 0;
    UpdateData(0);
}

void CAdminModeDlg::SetPosInfo(BOOL bAutoSave, ui::CString strPosType, ui::CString strPrintPort) {
    UpdateData(1);
    m_bAutoSave = bAutoSave ? 1 : 0;
    m_strPosType = std::move(strPosType);
    m_strPrintPort = std::move(strPrintPort);
    UpdateData(0);
}

// Copies the members, not the controls, so edits on screen count only after UpdateData(1).
AdminSettings CAdminModeDlg::Settings() const {
    AdminSettings s;
    s.updateUrl = m_strUpdateUrl;
    s.updatePort = m_strUpdatePort;
    s.updateFolder = m_strUpdateFolder;
    s.revisionFile = m_strRevisionFile;
    s.agentIp = m_strAgentIp;
    s.agentPort = m_strAgentPort;
    s.https = m_bHttps;
    s.posType = m_strPosType;
    s.printPort = m_strPrintPort;
    s.autoSave = m_bAutoSave;
    return s;
}

BOOL CAdminModeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = ui::LOWORD(wParam);
    // Returning 1 marks the refused click as handled. Both cancel IDs pass, so the user can still
    // leave during a long installation.
    if (m_bRunning && id != ui::IDCANCEL && id != kCancelButton) {
        LogWriteUtf8("[Warning] 관리자 모드: 처리 중인 작업이 있어 무시합니다");
        return 1;
    }
    switch (id) {
    case ui::IDOK: OnBnClickedOk(); return 1;
    case kCancelButton: OnCancel(); return 1;
    case kApplyButton: OnApply(); return 1;
    case kAppStop: OnAppStop(); return 1;
    case kAppStart: OnAppStart(); return 1;
    case kAppInstall: OnAppInstall(); return 1;
    default: return ui::CDialog::OnCommand(wParam, lParam);
    }
}

void CAdminModeDlg::Post(int result) {
    CWnd* parent = m_pParentWnd;
    // Without a living parent window the notification is dropped silently.
    if (parent != nullptr && ui::IsWindow(parent->m_hWnd))
        ui::PostMessage(parent->m_hWnd, WM_DIALOGLINK, static_cast<WPARAM>(IDD_ADMINMODE_DIALOG), result);
}

bool CAdminModeDlg::TakeValidValues() {
    UpdateData(1);
    const AdminSettingsProblem problem = CheckAdminSettings(Settings());
    if (!problem) return true;
    LogWriteUtf8("[Warning] 관리자 모드: 저장할 수 없는 값 (%u)", problem.control);
    // The box delivers messages while it is open, so the handle is copied beforehand and the focus
    // is set only if that window still exists afterwards.
    const HWND self = m_hWnd;
    {
        RunningScope running(m_bRunning);
        CMessageBoxDlg box(L"알림", problem.message, 0, m_pBoxFont, ui::DT_CENTER, this);
        box.DoModal();
    }
    if (ui::IsWindow(self))
        if (ui::CWnd* control = GetDlgItem(static_cast<int>(problem.control))) control->SetFocus();
    return false;
}

void CAdminModeDlg::OnBnClickedOk() {
    if (!TakeValidValues()) return;
    // The save is queued ahead of the exit, so the parent is told to store the values before it is
    // told to close.
    Post(RV_SAVE);
    Post(RV_EXIT);
}

void CAdminModeDlg::OnApply() {
    if (!TakeValidValues()) return;
    Post(RV_SAVE);
}

void CAdminModeDlg::OnCancel() { Post(RV_EXIT); }

void CAdminModeDlg::RunCommands(const std::vector<std::vector<std::string>>& commands, bool waitBetween) {
    RunningScope running(m_bRunning);
    // Holds the runner made when none was set; it lives until all commands of this call are
    // through.
    std::unique_ptr<CSystemCmd> own;
    CSystemCmd* cmd = m_pCmd;
    if (cmd == nullptr) {
        own = std::make_unique<CSystemCmd>();
        cmd = own.get();
    }
    for (const std::vector<std::string>& argv : commands) {
        // The second word selects the limit: {"adb", "install", ...} gets kInstallLimit, {"adb",
        // "shell", ...} gets kCommandLimit.
        const bool install = argv.size() > 1 && argv[1] == "install";
        cmd->Command(argv, install ? CSystemCmd::kInstallLimit : CSystemCmd::kCommandLimit);
        // Also waits after the last command. No outcome is examined here, so the next command runs
        // whatever the previous one did.
        if (waitBetween) cmd->IsReady();
    }
}

void CAdminModeDlg::OnAppStop() { RunCommands({StopCommand()}, false); }

void CAdminModeDlg::OnAppStart() {
    // The leading dot makes the activity name relative to the package, as Android's component
    // notation allows.
    RunCommands({{"adb", "shell", "am", "start", "-n", std::string(kPackage) + "/.MainActivity"}}, false);
}

void CAdminModeDlg::OnAppInstall() {
    // The package is replaced in place (-r) and never uninstalled first: Android then accepts
    // only a package signed as the installed one, so a foreign file cannot take its place.
    const std::string package = os::MapPath(kPackageFile);
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as a missing file and
    // does not throw.
    if (!std::filesystem::is_regular_file(package, error)) {
        LogWriteUtf8("[Error] 테블릿 앱 설치 파일이 없습니다: %s", package.c_str());
        // This scope ends with the return, so it never overlaps the one RunCommands opens.
        RunningScope running(m_bRunning);
        CMessageBoxDlg box(L"알림", L"테블릿 앱 설치 파일(orvatabletapp.apk)이\n설치 폴더에 없습니다.", 0, m_pBoxFont,
                           ui::DT_CENTER, this);
        box.DoModal();
        return;
    }
    // The application is stopped first, and waiting keeps the installation from starting before
    // the runner is done with the stop.
    RunCommands({StopCommand(), {"adb", "install", "-r", package}}, true);
}
