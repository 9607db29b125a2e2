// The three states of the floating window (server, tablet, member), the offline switch that
// the API result check calls, and the point-policy refresh of the store login.

#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Messages.h"
#include "agent/ui/State.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <thread>

void CBrellixDlg::SetStateServer(int n) {
    LogWrite("CBrellixDlg::SetStateServer(%d)", n);
    m_nStateServer = n;
    ApplyStates();
}

void CBrellixDlg::SetStateTablet(int n) {
    if (m_nStateTablet.exchange(n) == n) return;
    ApplyStates();
}

void CBrellixDlg::SetStateMember(int n) {
    // The sale's stage is the member state; this shows it.
    LogWrite("CBrellixDlg::SetStateMember(%d)", n);
    ApplyStates();
}

void CBrellixDlg::ApplyStates() {
    // The workers change states too; the icons belong to the UI thread, which is told to
    // catch up instead of being painted under.
    if (m_uiThread != std::this_thread::get_id()) {
        if (m_hWnd) ui::PostMessage(m_hWnd, kMsgApplyStates, 0, 0);
        return;
    }
    const int states[3] = {m_nStateServer.load(), m_nStateTablet.load(), m_sale.StateMember()};
    for (int i = 0; i < 3; ++i) {
        if (!m_pState[i] || m_pState[i]->m_nState == states[i]) continue;
        m_pState[i]->m_nState = states[i];
        m_pState[i]->Invalidate(0);
    }
    Invalidate(0);
}

bool CBrellixDlg::IsOffLine() const { return m_bOffline.load() != 0; }

void CBrellixDlg::SetOffLine(int offline) {
    m_StoreParam.offline_flag = offline;
    m_bOffline = offline;
}

void CBrellixDlg::SwitchOffLineMode(int nRet, const std::wstring& message) {
    if (IsOffLine()) return;
    LogWrite("[Error] Ret: %d, %s", nRet, text::WideToCp949(message).c_str());
    LogWriteUtf8("오프라인 모드로 전환");
    PostToMainWindow(WM_COMMANDEX, RV_OFFLINEMODE, 0);
}

void CBrellixDlg::PostToMainWindow(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (m_hWnd) ui::PostMessage(m_hWnd, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

int CBrellixDlg::RefreshPointInfo() {
    if (g_pHTTPClient == nullptr) return 0;
    const int result = g_pHTTPClient->CmdPointInfo();
    std::wstring message, title;
    if (!ValidityCheck(message, result, title)) {
        MessageBox(title, message, 0);
        return 0;
    }
    if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendInit(m_nPhoneInputTime, m_nPaymentAfterTime);
    return 1;
}
