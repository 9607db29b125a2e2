// Events from outside the dialogs: internal commands (WM_COMMANDEX) from the worker threads
// and the API result check, the tablet socket's notices (WM_SOCKET), the sub-buttons
// (WM_BUTTONUP), the customer's tablet events (WM_TABLETMESSAGE) and the receipt notice
// (WM_LISTENMESSAGE). All run on the UI thread, in the order they were posted.

#include "agent/main/BrellixDlg.h"

#include "agent/api/Busy.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Messages.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/ui/MessageDlg.h"
#include "agent/ui/WaitDlg.h"

#include "platform/net/Winsock.h"
#include "shared/log/Log.h"

#include <mutex>

LRESULT CBrellixDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SOCKET: return OnSocket(wParam, lParam);
    case WM_COMMANDEX: return OnCommandEx(wParam, lParam);
    case WM_BUTTONUP: return OnButtonUp(wParam, lParam);
    case WM_DIALOGLINK: return OnDialogLink(wParam, lParam);
    case WM_TABLETMESSAGE: return OnTabletMessage(wParam, lParam);
    case WM_LISTENMESSAGE: return OnListenMessage(wParam, lParam);
    case kMsgApplyStates:
        ApplyStates();
        return 0;
    default: return ui::CDialog::WindowProc(message, wParam, lParam);
    }
}

LRESULT CBrellixDlg::OnCommandEx(WPARAM command, LPARAM argument) {
    LogWrite("CBrellixDlg::OnCommandEx(WPARAM wParam, LPARAM lParam)");
    switch (static_cast<int>(command)) {
    case RV_RESET:
        LogWrite("RV_RESET");
        break;
    case RV_HIDEMSG:
        LogWrite("RV_HIDEMSG");
        if (m_pMessageDlg != nullptr && m_pMessageDlg->m_nMode == 4) {
            std::lock_guard lock(m_csDialog);
            SAFE_DELETE_DIALOG(m_pMessageDlg);
        }
        break;
    case RV_OFFLINEMODE:
        LogWrite("RV_OFFLINEMODE");
        if (IsOffLine()) break;
        SetOffLine(1);
        UpdateModeButton();
        if (m_nStateServer.load() != 0) SetStateServer(0);
        ShowMessageDialog(10, L"", L"", L"", 0, 0);
        break;
    case RV_ONLINEMODE:
        LogWrite("RV_ONLINEMODE");
        if (!IsOffLine()) break;
        SetOffLine(0);
        UpdateModeButton();
        if (m_nStateServer.load() == 0) SetStateServer(1);
        ShowMessageDialog(11, L"", L"", L"", 0, 0);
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
    case RV_RECONNECT:
        ShowReconnectDialog();
        break;
    case RV_RECONNECTED: {
        std::lock_guard lock(m_csDialog);
        SAFE_DELETE_DIALOG(m_pReconnectDlg);
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT CBrellixDlg::OnSocket(WPARAM socket, LPARAM event) {
    if (g_pTCPIPClient == nullptr) return 0;
    // A notice queued for a link that was closed since (the rebuild on Thread2 makes a new
    // socket) must not act on the new one.
    if (!g_pTCPIPClient->IsCurrentSocket(socket)) return 0;
    switch (net::WSAGETSELECTEVENT(event)) {
    case net::FD_READ: {
        {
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
    if (IsBusy()) return 0;
    MoveSubButtons();
    switch (static_cast<int>(id)) {
    case IDC_BTN_CANCEL:
    case IDC_BTN_MORE:
    case IDC_BTN_POINT:
        CloseAllDialog();
        if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendDisplay("0xC8");
        ResetFloating();
        if (id == IDC_BTN_CANCEL) ShowCancelSelectDialog();
        if (id == IDC_BTN_MORE) ShowMoreSelectDialog();
        // FIXME: the save-or-use choice opens here once it exists.
        break;
    case IDC_BTN_INIT:
        // FIXME: the transaction reset runs here once the receipt handling exists.
        break;
    default: break;
    }
    return 0;
}

LRESULT CBrellixDlg::OnTabletMessage(WPARAM event, LPARAM) {
    LogWrite("CBrellixDlg::OnTabletMessage(WPARAM, LPARAM)");
    static constexpr struct {
        int event;
        const char* name;
    } kEvents[] = {{CC_CANCEL, "CC_CANCEL"}, {CC_QUERY, "CC_QUERY"}, {CC_INPUT, "CC_INPUT"},
                   {CC_CONFIRM, "CC_CONFIRM"}, {CC_SMSR, "CC_SMSR"}};
    for (const auto& known : kEvents)
        if (known.event == static_cast<int>(event)) LogWrite("%s", known.name);
    // FIXME: the customer's events act here once the receipt handling exists.
    return 0;
}

LRESULT CBrellixDlg::OnListenMessage(WPARAM notice, LPARAM) {
    LogWrite("CBrellixDlg::OnListenMessage(WPARAM, LPARAM)");
    if (static_cast<int>(notice) != RV_RECEIPT) return 0;
    if (!m_bIsLogin) {
        LogWriteUtf8("[Warning] 로그인 전 자동인식 데이터 무시");
        if (g_pReceiptList != nullptr) {
            std::lock_guard lock(g_pReceiptList->Lock());
            g_pReceiptList->Clear();
        }
        return 0;
    }
    // FIXME: the receipt handling follows here once it exists.
    return 0;
}
