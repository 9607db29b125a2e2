/*
 * Lets the user pick a POS type and a print port from two lists and passes the pair on.
 * OnInitDialog fills the lists and preselects, so the main window and the stored values must be
 * set before it runs. OnApply calls the hook and then posts RV_SAVE; OnClose only posts RV_CLOSE.
 * Neither destroys the dialog.
 */
#include "agent/dialogs/PrintTestDlg.h"

#include "agent/core/Messages.h"
#include "agent/dialogs/AdminSettings.h"
#include "agent/ui/MessageBoxDlg.h"

#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

namespace {

// A null pointer and a window whose handle no longer exists both count as not live.
bool IsLive(const ui::CWnd* w) { return w != nullptr && ui::IsWindow(w->m_hWnd); }

void SelectStored(ui::CComboBox* list, const ui::CString& stored) {
    // The search from -1 covers the whole list by prefix. Without a match it yields CB_ERR, which
    // is -1, and SetCurSel then clears the selection.
    list->SetCurSel(list->FindString(-1, stored.c_str()));
}

}  // namespace

CPrintTestDlg::CPrintTestDlg() : ui::CDialog(IDD, nullptr) {}

CPrintTestDlg::~CPrintTestDlg() = default;

ui::CComboBox* CPrintTestDlg::TypeList() const { return dynamic_cast<ui::CComboBox*>(GetDlgItem(kTypeList)); }
ui::CComboBox* CPrintTestDlg::PortList() const { return dynamic_cast<ui::CComboBox*>(GetDlgItem(kPortList)); }

BOOL CPrintTestDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    GetClientRect(&m_rect);
    ui::CComboBox* types = TypeList();
    ui::CComboBox* ports = PortList();
    // Without both lists there is nothing to fill, and the dialog still opens.
    if (types == nullptr || ports == nullptr) return 1;
    for (const wchar_t* type : kPosTypeNames) types->AddString(type);
    for (const wchar_t* port : kPrintPortNames) ports->AddString(port);
    if (IsLive(m_pMainWnd)) {
        // An empty stored value would match the first entry; it selects nothing.
        if (!m_strPosType.empty()) SelectStored(types, m_strPosType);
        if (!m_strPrintPort.empty()) SelectStored(ports, m_strPrintPort);
    } else {
        types->SetCurSel(0);
        ports->SetCurSel(0);
    }
    return 1;
}

BOOL CPrintTestDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (ui::LOWORD(wParam)) {
    // Returning 1 marks the command as handled, so it does not reach the base class.
    case kApplyButton: OnApply(); return 1;
    case kCloseButton: OnClose(); return 1;
    default: return ui::CDialog::OnCommand(wParam, lParam);
    }
}

void CPrintTestDlg::OnApply() {
    if (!IsLive(m_pMainWnd)) return;
    ui::CComboBox* types = TypeList();
    ui::CComboBox* ports = PortList();
    if (types == nullptr || ports == nullptr) return;
    const int type = types->GetCurSel(), port = ports->GetCurSel();
    // CB_ERR means nothing is selected, as happens when a stored value is empty or matches no
    // entry.
    if (type == ui::CB_ERR || port == ui::CB_ERR) {
        LogWriteUtf8("[Warning] 출력 테스트: POS 종류 또는 포트가 선택되지 않아 적용하지 않습니다");
        CMessageBoxDlg box(L"알림", L"POS Type과 Port를\n모두 선택하여주세요.", 0, m_pBoxFont, ui::DT_CENTER, this);
        box.DoModal();
        return;
    }
    ui::CString typeText, portText;
    types->GetLBText(type, typeText);
    ports->GetLBText(port, portText);
    // The hook runs before RV_SAVE is posted, so its receiver already has both texts when the
    // message is handled.
    if (m_onApply) m_onApply(typeText, portText);
    ui::PostMessage(m_pMainWnd->m_hWnd, WM_DIALOGLINK, static_cast<WPARAM>(IDD_PRINTTEST_DIALOG), RV_SAVE);
}

void CPrintTestDlg::OnClose() {
    if (IsLive(m_pMainWnd))
        ui::PostMessage(m_pMainWnd->m_hWnd, WM_DIALOGLINK, static_cast<WPARAM>(IDD_PRINTTEST_DIALOG), RV_CLOSE);
}
