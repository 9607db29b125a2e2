// The two worker threads. Thread1 is the agent's clock: once a second it advances the four
// countdowns, once a minute it replays one stored offline save, and it brings the capture
// program back when it vanished. Thread2 serves the tablet link: it cuts received bytes into
// frames and dispatches them, pings the tablet every 3 s and rebuilds the link when the
// tablet stops answering.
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

#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/process/ProcessUtil.h"

#include <chrono>
#include <cstdio>

namespace {

// The file beside OffLineMode.dat that keeps saves the server refused for good.
constexpr char kRefusedSuffix[] = ".refused";

// The answers that refuse a stored save for what it holds, so that the same body can only be
// refused again. Every other code says nothing of the save and leaves it queued: E8001 (no or
// an expired session), E8002 (the ID logged in at another till), E8801 and E8995 (service not
// available), E9999 (the server's own error), and any code not known here.
constexpr const char* kSaveRefusals[] = {
    "E8005",  // the body uses more points than the member holds
    "E8006",  // the same refusal, told to the cashier without its code
};

bool RefusesTheSave(const std::string& code) {
    for (const char* refusal : kSaveRefusals)
        if (code == refusal) return true;
    return false;
}

void PostCommand(HWND hwnd, int command) {
    ui::PostMessage(hwnd, WM_COMMANDEX, static_cast<WPARAM>(command), 0);
}

bool AppendLine(const std::string& path, const std::string& line) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return false;
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
                         std::fputs("\r\n", file) >= 0 && std::fflush(file) == 0;
    return std::fclose(file) == 0 && written;
}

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
    m_dwTickStart = Tick();
    while (m_bThread1) {
        const std::uint32_t now = Tick();
        Thread1Step(now);
        const std::uint32_t elapsed = Tick() - m_dwTickStart.load();
        const std::uint32_t wait = elapsed > 1000 ? 1 : 1001 - elapsed;
        std::unique_lock lock(m_wakeLock);
        m_wake.wait_for(lock, std::chrono::milliseconds(wait), [this] { return !m_bThread1; });
    }
}

void CBrellixDlg::Thread1Step(std::uint32_t now) {
    if (IsOffLine() && m_nStateServer.load() != 0) SetStateServer(0);
    if (now - m_dwTickStart.load() <= 1000) return;

    bool resendDue = false;
    {
        std::lock_guard lock(m_csTimer);
        if (m_payment.running) {
            ++m_payment.count;
            if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendCount(m_nPaymentAfterTime - m_payment.count);
            if (m_payment.count > m_nPaymentAfterTime) {
                LogWriteUtf8("[정보] 결제시간 제한 초과: %d/%d", m_payment.count, m_nPaymentAfterTime.load());
                m_payment.Stop();
                PostCommand(m_hWnd, RV_RESET);
            }
        }
        if (m_phoneInput.running) {
            ++m_phoneInput.count;
            if (g_pTCPIPClient != nullptr) g_pTCPIPClient->SendCount(m_nPhoneInputTime - m_phoneInput.count);
            if (m_phoneInput.count >= m_nPhoneInputTime) {
                LogWriteUtf8("[정보] 번호입력 제한 초과: %d/%d", m_phoneInput.count, m_nPhoneInputTime.load());
                m_phoneInput.Stop();
                PostCommand(m_hWnd, RV_RESET);
            }
        }
        if (m_result.running && ++m_result.count >= kResultSeconds) {
            LogWriteUtf8("[정보] 결과표시 제한 초과: %d/%d", m_result.count, kResultSeconds);
            m_result.Stop();
            PostCommand(m_hWnd, RV_RESET);
        }
        if (m_statusPanel.running && ++m_statusPanel.count >= kResultSeconds) {
            LogWriteUtf8("[정보] 메세지창 출력 제한 초과: %d/%d", m_statusPanel.count, kResultSeconds);
            m_statusPanel.Stop();
            PostCommand(m_hWnd, RV_HIDEMSG);
        }
        if (++m_nResendTick >= kResendSeconds) {
            m_nResendTick = 0;
            resendDue = true;
        }
        m_dwTickStart = now;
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
    if (m_pOffLineQueue->GetCount() < 1) return;
    std::string line;
    if (m_pOffLineQueue->GetFront(&line) != 1 || line.empty()) return;
    const int result = g_pHTTPClient->CmdOffLineModeSave(line);
    if (result == 1) {
        if (IsOffLine()) PostCommand(m_hWnd, RV_ONLINEMODE);
        m_pOffLineQueue->PopFront();
        return;
    }
    const std::string code = g_pHTTPClient->GetLastError();
    if (result != HTTP_ERROR_RETURNCODE || !RefusesTheSave(code)) {
        LogWriteUtf8("[Warning] 오프라인 적립을 보내지 못했습니다(%d, %s): 1분 뒤 다시 보냅니다", result, code.c_str());
        return;
    }
    // Refused for what the save itself holds: retrying it would hold back every later one.
    // It is kept aside, line for line, where support can look at it.
    const std::string refused = m_pOffLineQueue->FilePath() + kRefusedSuffix;
    if (!AppendLine(refused, line)) {
        LogWriteUtf8("[Error] 거절된 오프라인 적립을 보관할 수 없습니다: %s", refused.c_str());
        return;
    }
    LogWriteUtf8("[Error] 서버가 거절한 오프라인 적립을 %s 파일로 옮깁니다 (%s)", refused.c_str(), code.c_str());
    m_pOffLineQueue->PopFront();
}

// ---- Thread2 ----

void CBrellixDlg::Thread2() {
    while (m_bThread2) {
        const int parsed = Thread2Step(Tick());
        // A frame, a stray byte or a run of garbage came off and more bytes wait: on at once,
        // so garbage never delays the frames behind it. A frame still incomplete (1, 2) waits
        // for the bytes that complete it.
        if (parsed != 1 && parsed != 2 && g_pTCPIPClient != nullptr && g_pTCPIPClient->ReceivedLength() > 0)
            continue;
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
