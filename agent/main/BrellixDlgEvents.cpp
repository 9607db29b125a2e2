// Events from outside the dialogs: internal commands (WM_COMMANDEX) from the worker threads
// and the API result check, the tablet socket's notices (WM_SOCKET), the sub-buttons
// (WM_BUTTONUP), the customer's tablet events (WM_TABLETMESSAGE) and the receipt notice
// (WM_LISTENMESSAGE). All run on the UI thread, in the order they were posted.

#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/WaitDlg.h"

#include "platform/net/Winsock.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <mutex>
#include <string>

// Posted notices are routed by message number. The handled cases return here and never reach
// ui::CDialog::WindowProc, while everything else, including the ordinary paint and mouse messages,
// goes to the base class and must keep doing so for the dialog to work.
LRESULT CBrellixDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SOCKET: return OnSocket(wParam, lParam);
    case WM_COMMANDEX: return OnCommandEx(wParam, lParam);
    case WM_BUTTONUP: return OnButtonUp(wParam, lParam);
    case WM_DIALOGLINK: return OnDialogLink(wParam, lParam);
    case WM_TABLETMESSAGE: return OnTabletMessage(wParam, lParam);
    case WM_LISTENMESSAGE: return OnListenMessage(wParam, lParam);
    case kMsgApplyStates: ApplyStates(); return 0;
    case kMsgTabletAppKept:
        MessageBox(L"알림",
                   L"테블릿 앱을 업데이트하지 못하였습니다.\n설치되어 있던 앱으로 계속 사용합니다.\n"
                   L"테블릿 연결과 로그를 확인하여주세요.",
                   0);
        return 0;
    case kMsgReceiptPortClosed:
        MessageBox(L"알림",
                   L"영수증 포트 " + std::to_wstring(wParam) +
                       L"번을 열 수 없습니다.\n다른 프로그램이 쓰고 있습니다.\n\n포트를 비우고 브렐릭스를\n"
                       L"다시 시작할 때까지\n영수증을 받을 수 없습니다.",
                   0);
        return 0;
    default: return ui::CDialog::WindowProc(message, wParam, lParam);
    }
}

// The command number arrives in wParam, and lParam matters only to RV_MANUALSAVE, which passes it
// on to ManualSaveForRow. An unknown command is ignored and the result is 0 in every case.
LRESULT CBrellixDlg::OnCommandEx(WPARAM command, LPARAM argument) {
    LogWrite("CBrellixDlg::OnCommandEx(WPARAM wParam, LPARAM lParam)");
    switch (static_cast<int>(command)) {
    case RV_RESET:
        LogWrite("RV_RESET");
        OnReset();
        break;
    case RV_HIDEMSG:
        LogWrite("RV_HIDEMSG");
        SaleEvent([this] { return m_sale.HideResult(Facts()); });
        break;
    case RV_OFFLINEMODE:
        LogWrite("RV_OFFLINEMODE");
        // A repeated request for the mode already in force ends here, so the button, the server
        // state and the panel are left alone.
        if (IsOffLine()) break;
        SetOffLine(1);
        UpdateModeButton();
        if (m_nStateServer.load() != 0) SetStateServer(0);
        ShowPanel(PanelMode::Offline);
        break;
    case RV_ONLINEMODE:
        LogWrite("RV_ONLINEMODE");
        if (!IsOffLine()) break;
        SetOffLine(0);
        UpdateModeButton();
        // Only 0 is raised to 1. Any other server state is kept, so going online does not
        // overwrite a state that was set in the meantime.
        if (m_nStateServer.load() == 0) SetStateServer(1);
        ShowPanel(PanelMode::Online);
        break;
    case RV_MANUALSAVE:
        LogWrite("RV_MANUALSAVE");
        ManualSaveForRow(argument);
        break;
    case RV_SMS:
    case RV_PASSWORD:
        LogWrite(command == RV_SMS ? "RV_SMS" : "RV_PASSWORD");
        RequestUseCode(static_cast<int>(command));
        break;
    case RV_RECONNECT: ShowReconnectDialog(); break;
    case RV_RECONNECTED: {
        // The dialog is deleted while m_csDialog is held, so code that takes the same lock never
        // meets the pointer halfway through its removal. The braces of the case end the lock's
        // scope.
        std::lock_guard lock(m_csDialog);
        SAFE_DELETE_DIALOG(m_pReconnectDlg);
        break;
    }
    default: break;
    }
    return 0;
}

// The low word of lParam is the Winsock event and the high word its error code. OnSend and
// OnConnect receive the whole value, so they can still read the error.
LRESULT CBrellixDlg::OnSocket(WPARAM socket, LPARAM event) {
    if (g_pTCPIPClient == nullptr) return 0;
    // A notice queued for a link that was closed since (the rebuild on Thread2 makes a new
    // socket) must not act on the new one.
    if (!g_pTCPIPClient->IsCurrentSocket(socket)) return 0;
    switch (net::WSAGETSELECTEVENT(event)) {
    case net::FD_READ: {
        {
            // The inner block releases the lock before WakeThread2, so the woken thread does not
            // have to wait for this one to let go of it.
            std::lock_guard lock(g_pTCPIPClient->Lock());
            g_pTCPIPClient->Receive();
        }
        WakeThread2();
        break;
    }
    case net::FD_WRITE: g_pTCPIPClient->OnSend(event); break;
    case net::FD_CONNECT: g_pTCPIPClient->OnConnect(event, m_hWnd); break;
    case net::FD_CLOSE:
        LogWrite("CBrellixDlg::OnSocket FD_CLOSE");
        LogWrite("CTCPIPClient::OnClose()");
        g_pTCPIPClient->Close();
        break;
    default: break;
    }
    return 0;
}

LRESULT CBrellixDlg::OnButtonUp(WPARAM id, LPARAM) {
    LogWrite("CBrellixDlg::OnButtonUp(WPARAM, LPARAM)");
    // A click during a running command is dropped before CloseAllDialog could close a dialog that
    // belongs to that command.
    if (IsBusy()) return 0;
    MoveSubButtons();
    switch (static_cast<int>(id)) {
    case IDC_BTN_CANCEL:
    case IDC_BTN_MORE:
    case IDC_BTN_POINT:
        CloseAllDialog();
        if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendDisplay(tablet::screen::kOperatorMenu);
        // ResetFloating hides the sub-buttons and closes all dialogs, so it must run before the
        // chosen selection dialog is shown. In the other order the new dialog would be closed at
        // once.
        ResetFloating();
        if (id == IDC_BTN_CANCEL) ShowCancelSelectDialog();
        if (id == IDC_BTN_MORE) ShowMoreSelectDialog();
        if (id == IDC_BTN_POINT) ShowSavUseSelectDialog();
        break;
    case IDC_BTN_INIT: OnReset(); break;
    default: break;
    }
    return 0;
}

// The event passes three gates in order: it must be in the table, it is logged, and then the login
// flag is tested. An event that comes before login therefore leaves a trace in the log but changes
// nothing.
LRESULT CBrellixDlg::OnTabletMessage(WPARAM event, LPARAM) {
    LogWrite("CBrellixDlg::OnTabletMessage(WPARAM, LPARAM)");
    static constexpr struct {
        int event;
        const char* name;
    } kEvents[] = {{CC_CANCEL, "CC_CANCEL"},
                   {CC_QUERY, "CC_QUERY"},
                   {CC_INPUT, "CC_INPUT"},
                   {CC_CONFIRM, "CC_CONFIRM"},
                   {CC_SMSR, "CC_SMSR"}};
    const char* name = nullptr;
    for (const auto& known : kEvents)
        if (known.event == static_cast<int>(event)) name = known.name;
    if (name == nullptr) return 0;
    LogWrite("%s", name);
    if (!m_bIsLogin) return 0;
    switch (static_cast<int>(event)) {
    case CC_INPUT: OnTabletInput(); break;
    case CC_QUERY:
        // The null test belongs here because OnTabletConfirm, in the case below, uses
        // g_pHTTPClient without testing it again.
        if (g_pHTTPClient != nullptr) OnTabletQuery();
        break;
    case CC_CONFIRM:
        if (g_pHTTPClient != nullptr) OnTabletConfirm();
        break;
    // The customer's request for a code is posted as RV_SMS, so it takes the same route through
    // OnCommandEx as the operator's and runs after this handler has returned.
    case CC_SMSR: PostToMainWindow(WM_COMMANDEX, RV_SMS, 0); break;
    case CC_CANCEL: OnTabletCancel(); break;
    default: break;
    }
    return 0;
}

void CBrellixDlg::OnTabletInput() {
    SaleEvent([this] { return m_sale.TabletInput(Facts()); });
}

void CBrellixDlg::OnTabletQuery() {
    SaleEvent([this] { return m_sale.TabletQuery(Facts()); });
}

// Takes phone, code and kind of code from the tablet client, has the server check them, and lets
// ValidityCheck turn the result into success or a message. A failure is shown and ends the method
// before the tablet or the sale hears of it.
void CBrellixDlg::OnTabletConfirm() {
    if (g_pTCPIPClient == nullptr) return;
    std::string phone = g_pTCPIPClient->GetPhone();
    // With no number in the tablet client, the member's own number is used. It is stored in the
    // client and also in the local copy, which was read before the change.
    if (phone.empty()) {
        g_pTCPIPClient->SetPhoneNumber(m_MemberParam.phone);
        phone = m_MemberParam.phone;
    }
    const std::string code = g_pTCPIPClient->GetAuthCode();
    // Any type other than exactly "SMS", an empty one included, is checked as a password and
    // reported to the tablet as "PWD".
    const bool sms = g_pTCPIPClient->GetAuthType() == "SMS";
    const int result = sms ? g_pHTTPClient->CmdCheckOTP(phone.c_str(), code.c_str())
                           : g_pHTTPClient->CmdCheckPassword(phone.c_str(), code.c_str());
    std::wstring message, title;
    if (!ValidityCheck(message, result, title)) {
        ShowApiFailure(title, message);
        return;
    }
    g_pTCPIPClient->SendOTPResult(sms ? "SMS" : "PWD");
    // Passing ValidityCheck is not enough to move the sale on; the member record must also be
    // marked as verified.
    if (m_MemberParam.otp_verified) SaleEvent([this] { return m_sale.CodeVerified(); });
}

void CBrellixDlg::OnTabletCancel() {
    SaleEvent([this] { return m_sale.TabletCancel(Facts()); });
}
