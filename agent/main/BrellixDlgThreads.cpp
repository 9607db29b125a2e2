// The two worker threads. Thread1 is the agent's clock: once a second it advances the four
// countdowns, once a minute it replays one stored offline save, and it brings the capture
// program back when it vanished. Thread2 serves the tablet link: it cuts received bytes into
// frames and dispatches them, pings the tablet every 3 s and rebuilds the link when the
// tablet stops answering, at most four times in the agent's life.
//
// Neither thread polls: each sleeps until its next turn is due (the next second, the next
// ping) or until it is woken (a stop, received tablet bytes, the ping switched on), so an
// idle agent wakes a few times a second instead of a thousand. Both report to the UI thread
// by posting WM_COMMANDEX.

#include "agent/main/BrellixDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/core/StringQueue.h"
#include "agent/main/OfflineReplay.h"

#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/ProcessUtil.h"

#include <chrono>
#include <cstdio>

namespace {

void PostCommand(HWND hwnd, int command) { ui::PostMessage(hwnd, WM_COMMANDEX, static_cast<WPARAM>(command), 0); }

}  // namespace

int CBrellixDlg::StartThread1() {
    if (m_pThread1) return 0;
    m_bThread1 = 1;
    m_pThread1 = std::make_unique<os::Thread>();
    if (!m_pThread1->Start([this] { Thread1(); })) {
        m_pThread1.reset();
        m_bThread1 = 0;
        return 0;
    }
    return 1;
}

int CBrellixDlg::StartThread2() {
    if (m_pThread2) return 0;
    m_bThread2 = 1;
    m_pThread2 = std::make_unique<os::Thread>();
    if (!m_pThread2->Start([this] { Thread2(); })) {
        m_pThread2.reset();
        m_bThread2 = 0;
        return 0;
    }
    return 1;
}

void CBrellixDlg::StopThreads() {
    // The flags change under the lock the workers test them under, so neither can miss the
    // stop between its test and its sleep.
    {
        std::lock_guard lock(m_wakeLock);
        m_bThread1 = 0;
        m_bThread2 = 0;
    }
    m_wake.notify_all();
    m_wake2.notify_all();
}

void CBrellixDlg::WakeThread2() {
    {
        std::lock_guard lock(m_wakeLock);
        m_bWake2 = true;
    }
    m_wake2.notify_all();
}

// ---- Thread1 ----

void CBrellixDlg::Thread1() {
    m_countdowns.SetTickStart(Tick());
    while (m_bThread1) {
        const std::uint32_t now = Tick();
        Thread1Step(now);
        const std::uint32_t elapsed = Tick() - m_countdowns.TickStart();
        const std::uint32_t wait = elapsed > 1000 ? 1 : 1001 - elapsed;
        std::unique_lock lock(m_wakeLock);
        m_wake.wait_for(lock, std::chrono::milliseconds(wait), [this] { return !m_bThread1; });
    }
}

void CBrellixDlg::Thread1Step(std::uint32_t now) {
    if (IsOffLine() && m_nStateServer.load() != 0) SetStateServer(0);
    if (now - m_countdowns.TickStart() <= 1000) return;

    bool resendDue = false;
    {
        std::lock_guard lock(m_csTimer);
        const int paymentLimit = m_nPaymentAfterTime, phoneInputLimit = m_nPhoneInputTime;
        const Countdowns::Second second = m_countdowns.CountSecond(paymentLimit, phoneInputLimit);
        // The tablet sees the seconds left of the two countdowns it shows, the last one sent
        // before the end is logged.
        if (const Countdowns::Counted& c = second[static_cast<int>(CountdownKind::Payment)]; c.running) {
            if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendCount(paymentLimit - c.count);
            if (c.ended) {
                LogWriteUtf8("[정보] 결제시간 제한 초과: %d/%d", c.count, paymentLimit);
                PostCommand(m_hWnd, RV_RESET);
            }
        }
        if (const Countdowns::Counted& c = second[static_cast<int>(CountdownKind::PhoneInput)]; c.running) {
            if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendCount(phoneInputLimit - c.count);
            if (c.ended) {
                LogWriteUtf8("[정보] 번호입력 제한 초과: %d/%d", c.count, phoneInputLimit);
                PostCommand(m_hWnd, RV_RESET);
            }
        }
        if (const Countdowns::Counted& c = second[static_cast<int>(CountdownKind::Result)]; c.ended) {
            LogWriteUtf8("[정보] 결과표시 제한 초과: %d/%d", c.count, Countdowns::kResultSeconds);
            PostCommand(m_hWnd, RV_RESET);
        }
        if (const Countdowns::Counted& c = second[static_cast<int>(CountdownKind::StatusPanel)]; c.ended) {
            LogWriteUtf8("[정보] 메세지창 출력 제한 초과: %d/%d", c.count, Countdowns::kResultSeconds);
            PostCommand(m_hWnd, RV_HIDEMSG);
        }
        if (++m_nResendTick >= kResendSeconds) {
            m_nResendTick = 0;
            resendDue = true;
        }
        m_countdowns.SetTickStart(now);
    }
    // The replay talks to the server for as long as it takes; it runs outside the timer lock,
    // so a countdown started meanwhile on the UI thread never waits for the server.
    if (resendDue) ResendOffline();

    if (!IsProcessRunning(kCaptureProgram)) ExecuteProcess(L"C:\\Mervane\\wembo.exe tray");
}

void CBrellixDlg::ResendOffline() {
    // Only a store login's session can book a save. Administrator mode sets the login flag
    // without one, and a save sent without a token is answered E8001, which says nothing of
    // the save: the line waits for the login (the client refuses to send without a token).
    if (!m_pOffLineQueue || g_pHTTPClient == nullptr || !m_bIsLogin || m_bAdminMode) return;
    OfflineReplay(*m_pOffLineQueue)
        .SendOldest(
            [](const std::string& body) {
                const int result = g_pHTTPClient->CmdOffLineModeSave(body);
                return OfflineReplay::Answer{result, result == 1 ? std::string() : g_pHTTPClient->GetLastError()};
            },
            // The server is back: the switch online is posted before the booked save leaves
            // the store.
            [this] {
                if (IsOffLine()) PostCommand(m_hWnd, RV_ONLINEMODE);
            });
}

// ---- Thread2 ----

void CBrellixDlg::Thread2() {
    while (m_bThread2) {
        const int parsed = Thread2Step(Tick());
        // A frame, a stray byte or a run of garbage came off and more bytes wait: on at once,
        // so garbage never delays the frames behind it. A frame still incomplete (1, 2) waits
        // for the bytes that complete it.
        if (parsed != 1 && parsed != 2 && g_pTCPIPClient != nullptr && g_pTCPIPClient->ReceivedLength() > 0) continue;
        std::chrono::milliseconds wait(1000);
        if (m_bPing && !m_bAdminMode && g_pTCPIPClient != nullptr) {
            const std::uint32_t sinceSend = Tick() - g_pTCPIPClient->GetLastSend();
            wait = std::chrono::milliseconds(sinceSend >= kPingIntervalMs ? 1 : kPingIntervalMs - sinceSend);
        }
        std::unique_lock lock(m_wakeLock);
        m_wake2.wait_for(lock, wait, [this] { return m_bWake2 || !m_bThread2; });
        m_bWake2 = false;
    }
}

int CBrellixDlg::Thread2Step(std::uint32_t now) {
    int parsed = 1;
    if (g_pTCPIPClient != nullptr) {
        {
            std::lock_guard lock(g_pTCPIPClient->Lock());
            parsed = g_pTCPIPClient->ParseFrame();
        }
        g_pTCPIPClient->ProcessPacket();
    }
    if (!m_bAdminMode && m_bPing) CheckTablet(now);
    return parsed;
}

int CBrellixDlg::CheckTablet(std::uint32_t now) {
    if (g_pTCPIPClient == nullptr || g_pHTTPClient == nullptr) return 0;
    int result = 0;
    if (IsBusy()) {
        m_nPingMissed = 0;
    } else if (now - g_pTCPIPClient->GetLastSend() >= kPingIntervalMs) {
        g_pTCPIPClient->SetLastSend(now);
        m_dwLastPing = now;
        if (m_bPingAnswered) {
            SetStateTablet(1);
            m_nPingMissed = 0;
            result = 1;
        } else {
            SetStateTablet(0);
            ++m_nPingMissed;
        }
        m_bPingAnswered = 0;
        g_pTCPIPClient->SendPing();
        m_dwLastPing = g_pTCPIPClient->GetLastSend();
    }
    if (m_nPingMissed > 3) {
        if (m_nReconnectTry > 3) {
            LogWriteUtf8("[Error] Reconnect 횟수가 3회를 초과하였으므로 무시합니다");
            std::lock_guard lock(m_csTimer);
            m_nPingMissed = 0;
        } else {
            RebuildTabletLink();
        }
    }
    g_pTCPIPClient->SendDisconnectQueue();
    return result;
}

void CBrellixDlg::RebuildTabletLink() {
    LogWriteUtf8("[Error] Reconnect: %d", m_nPingMissed);
    PostCommand(m_hWnd, RV_RECONNECT);
    {
        std::lock_guard lock(m_csTimer);
        m_nPingMissed = 0;
    }
    // The rebuild runs a batch file that may take long; the timer lock is not held across it,
    // so the countdowns and the UI thread's handlers go on meanwhile.
    {
        BusyScope busy(BusyOwner::Reconnect);
        g_pTCPIPClient->Close();
        RunBatFile(L"reconnect.bat");
        if (g_pTCPIPClient->Connect(m_hWnd) && m_bIsLogin)
            g_pTCPIPClient->PushFrontInit(m_nPhoneInputTime, m_nPaymentAfterTime);
    }
    g_pTCPIPClient->SetResend(1);
    PostCommand(m_hWnd, RV_RECONNECTED);
    ++m_nReconnectTry;
    LogWrite(">> Reconnect try: %d", m_nReconnectTry);
}
