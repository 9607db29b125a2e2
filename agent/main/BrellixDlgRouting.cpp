// What follows a dialog's result. Dialogs never open one another: each posts its result to
// the main window (WM_DIALOGLINK: its IDD id and an RV code) and the table below decides the
// next step. A pair the table does not list does nothing but the log lines.

#include "agent/main/BrellixDlg.h"

#include "agent/api/Busy.h"
#include "agent/api/HTTPClient.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Messages.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/WaitDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <mutex>

namespace {

struct Name {
    int code;
    const char* name;
};

constexpr Name kDialogNames[] = {
    {IDD_LOGIN_DIALOG, "IDD_LOGIN_DIALOG"},         {IDD_MESSAGE_DIALOG, "IDD_MESSAGE_DIALOG"},
    {IDD_MEMBERINFO_DIALOG, "IDD_MEMBERINFO_DIALOG"}, {IDD_SAVUSESELECT_DIALOG, "IDD_SAVUSESELECT_DIALOG"},
    {IDD_PHONEINPUT_DIALOG, "IDD_PHONEINPUT_DIALOG"}, {IDD_MANUALSAVE_DIALOG, "IDD_MANUALSAVE_DIALOG"},
    {IDD_USE_DIALOG, "IDD_USE_DIALOG"},             {IDD_HISTORY_DIALOG, "IDD_HISTORY_DIALOG"},
    {IDD_SEARCH_DIALOG, "IDD_SEARCH_DIALOG"},       {IDD_CANCELSELECT_DIALOG, "IDD_CANCELSELECT_DIALOG"},
    {IDD_EVECANCEL_DIALOG, "IDD_EVECANCEL_DIALOG"}, {IDD_MORESELECT_DIALOG, "IDD_MORESELECT_DIALOG"},
    {IDD_SETUP_DIALOG, "IDD_SETUP_DIALOG"},         {IDD_ADMINMODE_DIALOG, "IDD_ADMINMODE_DIALOG"},
    {IDD_PRINTTEST_DIALOG, "IDD_PRINTTEST_DIALOG"},
};

constexpr Name kResultNames[] = {
    {RV_CANCEL, "RV_CANCEL"},       {RV_SUCCESS, "RV_SUCCESS"},       {RV_PHONEINPUT, "RV_PHONEINPUT"},
    {RV_MANUALSAVE, "RV_MANUALSAVE"}, {RV_USE, "RV_USE"},             {RV_HISTORY, "RV_HISTORY"},
    {RV_SEARCHPHONE, "RV_SEARCHPHONE"}, {RV_SEARCHDATE, "RV_SEARCHDATE"}, {RV_CANCELEVE, "RV_CANCELEVE"},
    {RV_SETUP, "RV_SETUP"},         {RV_NOTICE, "RV_NOTICE"},         {RV_REMOTE, "RV_REMOTE"},
    {RV_OFFLINE, "RV_OFFLINE"},     {RV_EXIT, "RV_EXIT"},             {RV_PTEST, "RV_PTEST"},
    {RV_ADMINMODE, "RV_ADMINMODE"}, {RV_CLOSE, "RV_CLOSE"},           {RV_SAVE, "RV_SAVE"},
};

const char* NameOf(const Name* names, std::size_t count, long long code) {
    for (std::size_t i = 0; i < count; ++i)
        if (names[i].code == code) return names[i].name;
    return nullptr;
}

template <std::size_t N>
const char* NameOf(const Name (&names)[N], long long code) {
    return NameOf(names, N, code);
}

}  // namespace

void CBrellixDlg::LogResultName(LPARAM result) {
    const char* name = NameOf(kResultNames, result);
    if (name != nullptr) LogWrite("%s", name);
}

LRESULT CBrellixDlg::OnDialogLink(WPARAM id, LPARAM result) {
    LogWrite("CBrellixDlg::OnDialogLink(WPARAM, LPARAM)");
    const char* dialog = NameOf(kDialogNames, static_cast<long long>(id));
    if (dialog == nullptr) return 0;
    LogWrite("%s", dialog);
    const int dialogId = static_cast<int>(id);
    if (dialogId == IDD_LOGIN_DIALOG && result == RV_SUCCESS) {
        LogResultName(result);
        StoreLogin();
    } else if (dialogId == IDD_LOGIN_DIALOG && result == RV_EXIT) {
        LogResultName(result);
        ui::PostQuitMessage(0);
    } else if (dialogId == IDD_MESSAGE_DIALOG && result == RV_CANCEL) {
        LogResultName(result);
        std::lock_guard lock(m_csDialog);
        SAFE_DELETE_DIALOG(m_pMessageDlg);
    } else if (!RouteSaleDialog(dialogId, result) && !RouteHistoryDialog(dialogId, result)) {
        RouteSetupDialog(dialogId, result);
    }
    return 0;
}

// No countdown runs before the store login (receipts and tablet events wait for it), and the
// login touches none of the timer lock's fields: it does not hold the lock across its server
// calls, downloads and adb commands, so Thread1 goes on restarting the capture program, counting
// and replaying while a slow server or a hung adb keeps the login waiting.
void CBrellixDlg::StoreLogin() {
    HoldBusy(BusyOwner::MainWindow);
    CloseAllDialog();
    ShowIngDialog(L"가맹점 정보를 동기화하고 있습니다.\n잠시만 기다려주십시오.");

    if (!RefreshPointInfo()) {
        LogWriteUtf8("[Error] 포인트 정보를 얻지 못하였습니다");
        ClearBusy(BusyOwner::MainWindow);
        ui::PostQuitMessage(0);
        return;
    }

    HoldBusy(BusyOwner::MainWindow);
    {
        std::lock_guard dialogs(m_csDialog);
        if (!CreateMemberInfoDialog()) {
            ClearBusy(BusyOwner::MainWindow);
            ui::PostQuitMessage(0);
            return;
        }
    }

    if (g_pHTTPClient != nullptr) {
        g_pHTTPClient->GetDownload();
        HoldBusy(BusyOwner::MainWindow);
        if (g_pTCPIPClient != nullptr && g_pTCPIPClient->SendDownloadFile(&g_pHTTPClient->GetHttpFileList()) < 0)
            ui::PostMessage(m_hWnd, kMsgTabletAppKept, 0, 0);
    }

    {
        std::lock_guard dialogs(m_csDialog);
        SAFE_DELETE_DIALOG(m_pIngDlg);
    }
    SetIsLogin();
    SetStateServer(1);
    ClearBusy(BusyOwner::MainWindow);
    m_bPing = 1;
    WakeThread2();
}
