// What follows a dialog's result. Dialogs never open one another: each posts its result to
// the main window (WM_DIALOGLINK: its IDD id and an RV code), and one table of (dialog,
// result, step) decides the next step. A pair the table does not list does nothing but the
// log lines.

#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/PrintTestDlg.h"
#include "agent/dialogs/SetupDlg.h"
#include "agent/dialogs/UseDlg.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/WaitDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/settings/RegValues.h"

#include <mutex>

namespace {

// Turns a dialog's posted result into the main window's next step. OnDialogLink looks up the
// dialog's name, then searches DialogRoutes for the row with the same dialog and result and runs
// its lambda on the window. Many steps first close the transaction's dialogs and then open the
// next one; others save settings, switch the offline mode or quit. StoreLogin is the long step
// behind a successful login: it loads the point data, creates the member card, handles the
// downloads and only then marks the agent as logged in.
struct Name {
    int code;
    const char* name;
};

// More than log text: OnDialogLink drops a dialog that is not listed here, so a new dialog needs a
// row in this table as well as its routes.
constexpr Name kDialogNames[] = {
    {IDD_LOGIN_DIALOG, "IDD_LOGIN_DIALOG"},
    {IDD_MESSAGE_DIALOG, "IDD_MESSAGE_DIALOG"},
    {IDD_MEMBERINFO_DIALOG, "IDD_MEMBERINFO_DIALOG"},
    {IDD_SAVUSESELECT_DIALOG, "IDD_SAVUSESELECT_DIALOG"},
    {IDD_PHONEINPUT_DIALOG, "IDD_PHONEINPUT_DIALOG"},
    {IDD_MANUALSAVE_DIALOG, "IDD_MANUALSAVE_DIALOG"},
    {IDD_USE_DIALOG, "IDD_USE_DIALOG"},
    {IDD_HISTORY_DIALOG, "IDD_HISTORY_DIALOG"},
    {IDD_SEARCH_DIALOG, "IDD_SEARCH_DIALOG"},
    {IDD_CANCELSELECT_DIALOG, "IDD_CANCELSELECT_DIALOG"},
    {IDD_EVECANCEL_DIALOG, "IDD_EVECANCEL_DIALOG"},
    {IDD_MORESELECT_DIALOG, "IDD_MORESELECT_DIALOG"},
    {IDD_SETUP_DIALOG, "IDD_SETUP_DIALOG"},
    {IDD_ADMINMODE_DIALOG, "IDD_ADMINMODE_DIALOG"},
    {IDD_PRINTTEST_DIALOG, "IDD_PRINTTEST_DIALOG"},
};

// Used for logging only. A result missing here is still routed.
constexpr Name kResultNames[] = {
    {RV_CANCEL, "RV_CANCEL"},
    {RV_SUCCESS, "RV_SUCCESS"},
    {RV_PHONEINPUT, "RV_PHONEINPUT"},
    {RV_MANUALSAVE, "RV_MANUALSAVE"},
    {RV_USE, "RV_USE"},
    {RV_HISTORY, "RV_HISTORY"},
    {RV_SEARCHPHONE, "RV_SEARCHPHONE"},
    {RV_SEARCHDATE, "RV_SEARCHDATE"},
    {RV_CANCELEVE, "RV_CANCELEVE"},
    {RV_SETUP, "RV_SETUP"},
    {RV_NOTICE, "RV_NOTICE"},
    {RV_REMOTE, "RV_REMOTE"},
    {RV_OFFLINE, "RV_OFFLINE"},
    {RV_EXIT, "RV_EXIT"},
    {RV_PTEST, "RV_PTEST"},
    {RV_ADMINMODE, "RV_ADMINMODE"},
    {RV_CLOSE, "RV_CLOSE"},
    {RV_SAVE, "RV_SAVE"},
};

// The code stays a long long, so a message parameter is compared at full width and not cut to an
// int first.
const char* NameOf(const Name* names, std::size_t count, long long code) {
    for (std::size_t i = 0; i < count; ++i)
        if (names[i].code == code) return names[i].name;
    // Null means the code is not listed; callers must test for it before printing.
    return nullptr;
}

// Takes the length from the array's type, so the count follows the table when rows are added.
template <std::size_t N>
const char* NameOf(const Name (&names)[N], long long code) {
    return NameOf(names, N, code);
}

}  // namespace

namespace {

using Dlg = CBrellixDlg;

constexpr const wchar_t* kExitQuestion =
    L"확인 버튼을 누르면,\n프로그램이 종료됩니다.\n정말 종료하시겠습니까?\n취소 버튼을 누르면\n이전 화면으로 "
    L"돌아갑니다.";

}  // namespace

// The lambdas capture nothing and reach the window through their first argument. Being written
// inside a member function gives them access to its private members. The array is static because
// the returned span does not own its rows.
std::span<const CBrellixDlg::DialogRoute> CBrellixDlg::DialogRoutes() {
    constexpr auto reset = [](Dlg& d, LPARAM) { d.ResetFloating(); };
    // Quits without asking; the exit of the more menu has its own step with a question.
    constexpr auto quit = [](Dlg&, LPARAM) { ui::PostQuitMessage(0); };
    constexpr auto history = [](Dlg& d, LPARAM) {
        d.CloseAllDialog();
        d.ShowHistoryDialog();
    };
    constexpr auto search = [](Dlg& d, LPARAM result) {
        LogWrite("RV_SEARCHPHONE or RV_SEARCHDATE");
        d.CloseAllDialog();
        // Only the two search results are routed here, so anything but RV_SEARCHPHONE is the
        // search by date.
        d.ShowSearchDialog(result == RV_SEARCHPHONE ? 0 : 1);
    };
    constexpr auto page = [](Dlg& d, LPARAM result) {
        const ui::CString& address = result == RV_NOTICE ? d.m_strPartners : d.m_strRemote;
        // Without an address nothing happens. The menu stays open either way, as no dialog is
        // closed.
        if (!address.empty()) d.OpenPage(address);
    };

    // The rows in the order of the dialogs as the routing lists them; within a dialog, in the
    // order of its results.
    static constexpr DialogRoute routes[] = {
        {IDD_LOGIN_DIALOG, RV_SUCCESS, [](Dlg& d, LPARAM) { d.StoreLogin(); }},
        {IDD_LOGIN_DIALOG, RV_EXIT, quit},
        {IDD_LOGIN_DIALOG, RV_ADMINMODE, [](Dlg& d, LPARAM) { d.EnterAdminMode(); }},
        {IDD_ADMINMODE_DIALOG, RV_EXIT,
         [](Dlg& d, LPARAM) {
             // Results are queued, so an exit can arrive behind a save that has failed. It is
             // refused while the flag is set; the kAdminSaveHandled row clears the flag, after
             // which an exit quits again.
             if (d.m_bAdminSaveFailed) {
                 LogWriteUtf8("[Warning] 관리자 설정을 저장하지 못하여 관리자 모드를 끝내지 않습니다");
                 return;
             }
             ui::PostQuitMessage(0);
         }},
        {IDD_ADMINMODE_DIALOG, RV_SAVE, [](Dlg& d, LPARAM) { d.SaveAdminSettings(); }},
        // Posted by the main window itself once the box of a failed save was answered.
        {IDD_ADMINMODE_DIALOG, kAdminSaveHandled, [](Dlg& d, LPARAM) { d.m_bAdminSaveFailed = false; }},
        {IDD_MESSAGE_DIALOG, RV_CANCEL, [](Dlg& d, LPARAM) { d.ClosePanel(); }},
        {IDD_MEMBERINFO_DIALOG, RV_MANUALSAVE,
         [](Dlg& d, LPARAM) {
             // This hides the member card rather than deleting it.
             d.CloseAllDialog();
             d.ShowManualSaveDialog(0, d.m_StoreParam.stamp_flag, d.m_StoreParam.offline_flag);
         }},
        {IDD_MEMBERINFO_DIALOG, RV_USE,
         [](Dlg& d, LPARAM) {
             d.CloseAllDialog();
             d.ShowUseDialog(d.m_StoreParam.stamp_flag);
         }},
        {IDD_MEMBERINFO_DIALOG, RV_CLOSE, reset},
        {IDD_SAVUSESELECT_DIALOG, RV_PHONEINPUT,
         [](Dlg& d, LPARAM) {
             d.CloseAllDialog();
             d.ShowPhoneInputDialog(d.m_StoreParam.offline_flag);
             LogWriteUtf8("ClearThreadTimer [전]");
             // Stops every countdown, so none started for an earlier step runs on while the phone
             // number is being typed.
             d.ClearThreadTimer();
             LogWriteUtf8("ClearThreadTimer [후]");
         }},
        {IDD_SAVUSESELECT_DIALOG, RV_HISTORY, history},
        {IDD_SAVUSESELECT_DIALOG, RV_CLOSE, reset},
        {IDD_PHONEINPUT_DIALOG, RV_SUCCESS, [](Dlg& d, LPARAM) { d.PhoneTyped(); }},
        {IDD_PHONEINPUT_DIALOG, RV_CLOSE, reset},
        {IDD_MANUALSAVE_DIALOG, RV_SUCCESS, [](Dlg& d, LPARAM) { d.ManualSaveDone(); }},
        {IDD_MANUALSAVE_DIALOG, RV_CANCEL,
         [](Dlg& d, LPARAM) {
             d.CloseAllDialog();
             // Two ways lead to the manual save. If it was opened from a history row, the member
             // chosen for it is dropped and the history comes back; otherwise the sale returns to
             // its member.
             if (d.m_sale.HistorySave()) {
                 d.m_sale.EmptyMember();
                 d.ShowHistoryDialog();
             } else {
                 // Offline the floating state is reset instead of showing the card; the tablet
                 // gets the member summary in both cases.
                 if (d.m_StoreParam.offline_flag)
                     d.ResetFloating();
                 else
                     d.ShowMemberInfoDialog(d.m_StoreParam.stamp_flag);
                 d.SendMemberSummary();
             }
             // Cleared only after it was read above. Left set, it would send the cancel of a later
             // ordinary save to the history.
             d.m_sale.EndHistorySave();
         }},
        {IDD_MANUALSAVE_DIALOG, RV_CLOSE, reset},
        {IDD_USE_DIALOG, RV_SUCCESS,
         [](Dlg& d, LPARAM) {
             // Must come first: PanelTextsFor reads the summary from the member record, and
             // CloseAllDialog ends the dialog that holds it.
             if (d.m_pUseDlg != nullptr) d.m_MemberParam.use_coupon_text = d.m_pUseDlg->m_strCouponSummary;
             d.ShowPanel(PanelMode::Use, d.PanelTextsFor(PanelMode::Use));
             d.m_sale.UseConfirmed();
             d.CloseAllDialog();
         }},
        {IDD_USE_DIALOG, RV_USEMESSAGE,
         [](Dlg& d, LPARAM) {
             if (d.m_pUseDlg != nullptr) d.m_MemberParam.use_coupon_text = d.m_pUseDlg->m_strCouponSummary;
             const ui::CString name = d.DisplayName();
             d.CloseAllDialog();
             // Gives the panel only the name, so the points and coupon texts keep their defaults,
             // unlike the RV_SUCCESS step.
             d.ShowPanel(PanelMode::Use, PanelTexts().Name(name));
             d.m_sale.UseConfirmed();
         }},
        {IDD_USE_DIALOG, RV_CANCEL,
         [](Dlg& d, LPARAM) {
             d.CloseAllDialog();
             // Offline no member card is shown, but the tablet still gets the member summary.
             if (!d.IsOffLine()) d.ShowMemberInfoDialog(d.m_StoreParam.stamp_flag);
             if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendMemberInfo(d.m_StoreParam.offline_flag);
         }},
        {IDD_USE_DIALOG, RV_CLOSE, reset},
        // The save itself comes as the command RV_MANUALSAVE.
        {IDD_HISTORY_DIALOG, RV_MANUALSAVE, [](Dlg& d, LPARAM) { d.CloseAllDialog(); }},
        {IDD_HISTORY_DIALOG, RV_SEARCHPHONE, search},
        {IDD_HISTORY_DIALOG, RV_SEARCHDATE, search},
        {IDD_HISTORY_DIALOG, RV_CLOSE, reset},
        {IDD_SEARCH_DIALOG, RV_SUCCESS, history},
        {IDD_SEARCH_DIALOG, RV_CANCEL, history},
        {IDD_SEARCH_DIALOG, RV_CLOSE, reset},
        {IDD_CANCELSELECT_DIALOG, RV_HISTORY, history},
        {IDD_CANCELSELECT_DIALOG, RV_CANCELEVE,
         [](Dlg& d, LPARAM) {
             d.CloseAllDialog();
             d.ShowEveCancelDialog();
         }},
        {IDD_CANCELSELECT_DIALOG, RV_CLOSE, reset},
        {IDD_EVECANCEL_DIALOG, RV_HISTORY, history},
        {IDD_EVECANCEL_DIALOG, RV_CLOSE, reset},
        {IDD_MORESELECT_DIALOG, RV_SETUP,
         [](Dlg& d, LPARAM) {
             d.CloseAllDialog();
             d.ShowSetupDialog();
         }},
        {IDD_MORESELECT_DIALOG, RV_NOTICE, page},
        {IDD_MORESELECT_DIALOG, RV_REMOTE, page},
        {IDD_MORESELECT_DIALOG, RV_OFFLINE,
         [](Dlg& d, LPARAM) {
             LogWriteUtf8("오프라인 모드로 직접 전환");
             // Flips the mode: from online, SetOffLine receives 1. The mode is read again below,
             // so the panel and the server state follow what is in force after the call.
             d.SetOffLine(d.IsOffLine() ? 0 : 1);
             d.UpdateModeButton();
             if (d.IsOffLine()) {
                 d.ShowPanel(PanelMode::Offline);
                 d.SetStateServer(0);
             } else {
                 d.ShowPanel(PanelMode::Online);
                 d.SetStateServer(1);
             }
         }},
        {IDD_MORESELECT_DIALOG, RV_EXIT,
         [](Dlg& d, LPARAM) {
             // The 1 asks for two buttons; any answer but OK leaves the program running.
             if (d.MessageBox(L"확인", kExitQuestion, 1) == ui::IDOK) ui::PostQuitMessage(0);
         }},
        {IDD_MORESELECT_DIALOG, RV_PTEST,
         [](Dlg& d, LPARAM) {
             d.CloseAllDialog();
             d.ShowPrintTestDialog();
         }},
        {IDD_MORESELECT_DIALOG, RV_CLOSE, reset},
        {IDD_SETUP_DIALOG, RV_SUCCESS,
         [](Dlg& d, LPARAM) {
             // The values are taken from the main window's own fields, stored in the registry and
             // then, for the two times, sent to the tablet. The view mode is not sent.
             WriteRegDword(L"PopupViewMode", static_cast<DWORD>(d.m_nPopupViewMode));
             WriteRegDword(L"PhoneInputTime", static_cast<DWORD>(d.m_nPhoneInputTime.load()));
             WriteRegDword(L"PaymentAfterTime", static_cast<DWORD>(d.m_nPaymentAfterTime.load()));
             if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendInit(d.m_nPhoneInputTime, d.m_nPaymentAfterTime);
             d.CloseAllDialog();
             // Opened after CloseAllDialog, so the user returns to the menu the setup was reached
             // from.
             d.ShowMoreSelectDialog();
         }},
        {IDD_SETUP_DIALOG, RV_CLOSE,
         [](Dlg& d, LPARAM) {
             // Closing writes no registry value. Only the setup dialog goes, so the lock that
             // CloseAllDialog would take is taken here.
             std::lock_guard lock(d.m_csDialog);
             SAFE_DELETE_DIALOG(d.m_pSetupDlg);
         }},
        {IDD_PRINTTEST_DIALOG, RV_SAVE, [](Dlg& d, LPARAM) { d.SavePrintSettings(); }},
        {IDD_PRINTTEST_DIALOG, RV_CLOSE,
         [](Dlg& d, LPARAM) {
             std::lock_guard lock(d.m_csDialog);
             SAFE_DELETE_DIALOG(d.m_pPrintTestDlg);
         }},
    };
    return routes;
}

LRESULT CBrellixDlg::OnDialogLink(WPARAM id, LPARAM result) {
    LogWrite("CBrellixDlg::OnDialogLink(WPARAM, LPARAM)");
    const char* dialog = NameOf(kDialogNames, static_cast<long long>(id));
    // An unlisted id ends here, before the routes are searched.
    if (dialog == nullptr) return 0;
    LogWrite("%s", dialog);
    for (const DialogRoute& route : DialogRoutes()) {
        // The id matched a table entry at full width above, so narrowing it to int loses nothing.
        if (route.dialog != static_cast<int>(id) || route.result != result) continue;
        // A result without a name (the use dialog's message, the main window's own mark)
        // logs none.
        if (const char* name = NameOf(kResultNames, result)) LogWrite("%s", name);
        // The result is passed on because one step can serve two rows, such as the searches and
        // the web pages.
        route.step(*this, result);
        // The first matching row wins, so a second row for the same pair would not run.
        break;
    }
    return 0;
}

// No countdown runs before the store login (receipts and tablet events wait for it), and the
// login touches none of the timer lock's fields: it does not hold the lock across its server
// calls, downloads and adb commands, so Thread1 goes on restarting the capture program, counting
// and replaying while a slow server or a hung adb keeps the login waiting.
void CBrellixDlg::StoreLogin() {
    HoldBusy(BusyOwner::MainWindow);
    // This also deletes the login dialog, which has just delivered its result.
    CloseAllDialog();
    ShowIngDialog(L"가맹점 정보를 동기화하고 있습니다.\n잠시만 기다려주십시오.");

    // Without point information the agent cannot go on: the busy state is ended and the program
    // quits.
    if (!RefreshPointInfo()) {
        LogWriteUtf8("[Error] 포인트 정보를 얻지 못하였습니다");
        ClearBusy(BusyOwner::MainWindow);
        ui::PostQuitMessage(0);
        return;
    }

    HoldBusy(BusyOwner::MainWindow);
    {
        // The lock covers only the creation of the card, not the server calls around it.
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
        // A negative result does not stop the login. The notice is posted, not handled on the
        // spot, so it waits in the queue while the login goes on.
        if (g_pTCPIPClient != nullptr && g_pTCPIPClient->SendDownloadFile(&g_pHTTPClient->GetHttpFileList()) < 0)
            ui::PostMessage(m_hWnd, kMsgTabletAppKept, 0, 0);
    }

    {
        std::lock_guard dialogs(m_csDialog);
        SAFE_DELETE_DIALOG(m_pIngDlg);
    }
    // From here receipts are accepted; until now OnListenMessage has cleared them. It comes after
    // the card exists, so a receipt cannot start a sale without it.
    SetIsLogin();
    SetStateServer(1);
    ClearBusy(BusyOwner::MainWindow);
    // Set before the wake-up, so that the thread finds it in place when it runs.
    m_bPing = 1;
    WakeThread2();
}
