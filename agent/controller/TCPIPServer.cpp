#include "agent/controller/TCPIPServer.h"

#include "agent/controller/LinkPort.h"
#include "agent/controller/ReceiptResult.h"
#include "agent/core/Messages.h"
#include "agent/core/records/ReceiptList.h"
#include "parser/PrintText.h"
#include "parser/Trevolin.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

using namespace net;

CTCPIPServer* g_pTCPIPServer = nullptr;

namespace {

const std::string kReceivedData = text::Ansi("받은 데이터: ");
const std::string kNoQueue = text::Ansi("[Error] 받는 큐가 NULL입니다");
const std::string kNoSocket = text::Ansi("[Error] 소켓이 NULL입니다");
const std::string kQueueFull = text::Ansi("[Error] 받는 큐를 추가할 수 없습니다");
const std::string kNoThread = text::Ansi("[Error] Connect Thread를 만들지 못하였습니다");
const std::string kClosedClient = text::Ansi("[CTCPIPServer] 내가 접속종료: closesocket(pci->hSocket);");
const std::string kClosedServer = text::Ansi("[CTCPIPServer] 내가 접속종료: closesocket(m_hWinSock);");
const std::string kNotJson = text::Ansi("[Error] 파싱된 데이터가 Json이 아닙니다");
const std::string kNotReceipt = text::Ansi("[Warning] 영수증 데이터가 아닙니다. 주문서일수도 있습니다.");
const std::string kWhat = text::Ansi("[Error] 뭐지? ");
const std::string kNoTotals = text::Ansi("[Warning] payment_amount와 total_amount의 문자열을 구할 수 없습니다.");
const std::string kNegative = text::Ansi("[Warning] payment_amount와 total_amount의 값이 음수입니다.");
const std::string kRepeated = text::Ansi("[Warning] 연속으로 들어온 데이터라 무시합니다.");
const std::string kTooLarge = text::Ansi("[Error] 영수증 데이터가 받는 큐보다 커서 무시합니다");
const std::string kIdle = text::Ansi("[Warning] 데이터가 오지 않아 접속을 끊습니다: %u ms");
const std::string kTooSlow = text::Ansi("[Warning] 영수증 데이터가 제시간에 다 오지 않아 접속을 끊습니다: %u ms");
const std::string kTooMany = text::Ansi("[Error] 접속이 너무 많아 새 접속을 끊습니다: %d");
const std::string kMadeRoom = text::Ansi("[Warning] 접속이 너무 많아 가장 오래 멈춘 접속을 끊습니다: %u ms");
const std::string kBindFailed = text::Ansi("[Error] 영수증 포트를 열 수 없습니다: 127.0.0.1:%u (%d)");

// POS type as the parser compares it: ASCII lower case, white space cut at the end, then at
// the start (locale-independent; CP949 trail bytes are never touched since only ASCII letters
// of single-byte characters change).
std::string PosTypeForParser(const std::wstring& posType) {
    std::wstring value = posType;
    for (wchar_t& c : value) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    auto space = [](wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); };
    while (!value.empty() && space(value.back())) value.pop_back();
    std::size_t start = 0;
    while (start < value.size() && space(value[start])) ++start;
    return text::WideToCp949(value.substr(start));
}

// Removes every "," and every "원" (by character, not byte: CP949 trail bytes may look like
// other characters).
std::wstring CleanAmount(const std::string& text) {
    std::wstring wide = text::Cp949ToWide(text);
    std::erase_if(wide, [](wchar_t c) { return c == L',' || c == L'\uC6D0'; });
    return wide;
}

}  // namespace

CTCPIPServer::CTCPIPServer() : CTCPIPServer(Options{}) {}

CTCPIPServer::CTCPIPServer(Options options) : m_options(std::move(options)) {
    if (!m_options.parse) m_options.parse = parsePacket;
}

CTCPIPServer::~CTCPIPServer() { Close(); }

std::uint32_t CTCPIPServer::Tick() const { return m_options.clock ? m_options.clock->TickMs() : os::TimeGetTime(); }

int CTCPIPServer::Open() {
    LogWrite("CTCPIPServer::Open()");
    if (m_hConnectThread) return 0;
    if (WSAStartup(MAKEWORD(2, 2)) != 0) {
        LogWrite("[Error] WSAStartup");
        return kNotListening;
    }
    m_bStarted = true;
    auto fail = [this](SOCKET s, int result) {
        if (s != INVALID_SOCKET) closesocket(s);
        WSACleanup();
        m_bStarted = false;
        return result;
    };
    const SOCKET s = socket();
    if (s == INVALID_SOCKET) {
        LogWrite("[Error] INVALID_SOCKET");
        return fail(s, kNotListening);
    }
    SetReuseAddress(s);
    const unsigned port = PortToOpen();
    if (bind(s, "127.0.0.1", port) != 0) {
        LogWrite(kBindFailed.c_str(), port, WSAGetLastError());
        return fail(s, kNotListening);
    }
    LogWrite("listen");
    if (listen(s, kBacklog) != 0) {
        LogWrite("[Error] listen (%d)", WSAGetLastError());
        return fail(s, kNotListening);
    }
    m_hWinSock = s;
    m_nPort = GetLocalPort(s);
    m_bRun = 1;
    m_bUserThreadRun = 1;
    m_hConnectThread = std::make_unique<os::Thread>();
    bool started = false;
    try {
        started = m_hConnectThread->Start([this, s] { ConnectThread(s); });
    } catch (const std::system_error&) {
    }
    if (!started) {
        LogWrite("%s", kNoThread.c_str());
        m_bRun = 0;
        m_hConnectThread.reset();
        m_hWinSock = 0;
        m_nPort = 0;
        return fail(s, 0);
    }
    return 1;
}

unsigned CTCPIPServer::PortToOpen() const {
    if (m_options.ephemeralPort) return 0;
    return m_options.port ? m_options.port : LinkPort("MERVANE_RECEIPT_PORT", kDefaultPort);
}

CTCPIPServer::Worker* CTCPIPServer::StartWorker(CLIENTINFO* pci) {
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    w->pci = pci;
    bool started = false;
    try {
        started = w->thread.Start([this, w] { WorkerLoop(w); });
    } catch (const std::system_error&) {
    }
    if (!started) return nullptr;
    m_vWorkers.push_back(std::move(worker));
    return w;
}

void CTCPIPServer::HandOver(Worker* worker, CLIENTINFO* pci) {
    {
        std::lock_guard guard(worker->lock);
        worker->pci = pci;
    }
    worker->handed.notify_one();
}

void CTCPIPServer::WorkerLoop(Worker* worker) {
    for (;;) {
        CLIENTINFO* pci;
        {
            std::unique_lock guard(worker->lock);
            worker->handed.wait(guard, [&] { return worker->pci != nullptr || worker->stop; });
            if (worker->stop) return;  // Close: a connection handed over meanwhile is Close's
            pci = std::exchange(worker->pci, nullptr);
        }
        UserThread(pci, worker);
        // Its clean-up made it a spare again (it may already hold its next connection), or
        // moved it among the retired, whom the accept thread or Close joins.
        if (worker->retire || !m_bUserThreadRun) return;
    }
}

void CTCPIPServer::ConnectThread(SOCKET listening) {
    LogWrite("ConnectThread(%lld)", static_cast<long long>(reinterpret_cast<std::intptr_t>(this)));
    {
        // The first connection's thread waits before it comes; later ones find the thread of an
        // earlier connection waiting. Starting a thread takes longer than the rest of a
        // receipt's way to the main window, and a fresh thread runs that way slower.
        std::lock_guard guard(m_csClientInfo);
        if (Worker* first = StartWorker(nullptr)) m_vSpares.push_back(first);
    }
    while (m_bRun) {
        const SOCKET s = accept(listening);
        if (s == INVALID_SOCKET) {
            // A failing accept (no descriptors left) must not spin.
            if (m_bRun) os::Sleep(std::chrono::milliseconds(10));
            continue;
        }
        bool started = false;
        CLIENTINFO* pci = nullptr;
        Worker* spare = nullptr;  // to be handed pci
        {
            std::lock_guard guard(m_csClientInfo);
            if (!m_bRun) {
                closesocket(s);
                break;
            }
            if (!MakeRoom()) {
                closesocket(s);
                continue;
            }
            auto record = std::make_unique<CLIENTINFO>();
            pci = record.get();
            pci->hSocket = s;
            pci->lastData = os::TimeGetTime();
            pci->hEvent = WSACreateEvent();
            m_vClientInfo.push_back(std::move(record));
            // The record takes its thread under the lock: the thread's clean-up takes the same
            // lock, so the record is complete before the thread can retire it.
            if (pci->hEvent != WSA_INVALID_EVENT && !m_vSpares.empty()) {
                spare = m_vSpares.back();  // the one that ran last: its stack and caches are warm
                m_vSpares.pop_back();
                pci->hThread = &spare->thread;
                started = true;
            } else if (pci->hEvent != WSA_INVALID_EVENT) {
                // Every spare is busy with a connection of its own: this one gets a new thread.
                if (Worker* fresh = StartWorker(pci)) {
                    pci->hThread = &fresh->thread;
                    started = true;
                }
            }
            if (!started) {
                closesocket(pci->hSocket);
                if (pci->hEvent != WSA_INVALID_EVENT) WSACloseEvent(pci->hEvent);
                m_vClientInfo.pop_back();
            }
        }
        // Written without the lock, which the connection threads' repeat window needs, and
        // before the spare starts on the connection, so the two threads' lines do not contend.
        if (started) LogWrite("Create User Thread");
        if (spare) HandOver(spare, pci);
        // Threads that ended after their connection (more were busy at once than are kept).
        ReapFinished();
    }
}

bool CTCPIPServer::MakeRoom() {
    for (;;) {
        const std::uint32_t now = os::TimeGetTime();
        int open = 0;
        int leaving = 0;
        CLIENTINFO* quietest = nullptr;
        std::uint32_t longest = 0;
        for (const auto& r : m_vClientInfo) {
            const int state = r->state.load();
            if (state == CLIENTINFO::kEvicted) {
                ++leaving;
                continue;
            }
            ++open;
            if (state != CLIENTINFO::kCollecting) continue;
            const std::uint32_t silent = now - r->lastData.load();
            if (!quietest || silent > longest) {
                quietest = r.get();
                longest = silent;
            }
        }
        if (open < m_options.maxConnections) return true;
        // Every connection has its receipt and is being handled, or so many are still leaving
        // that another would only pile up threads: the new one goes.
        if (!quietest || leaving >= m_options.maxConnections) {
            LogWrite(kTooMany.c_str(), open);
            return false;
        }
        int expected = CLIENTINFO::kCollecting;
        if (quietest->state.compare_exchange_strong(expected, CLIENTINFO::kEvicted)) {
            LogWrite(kMadeRoom.c_str(), longest);
            WSASetEvent(quietest->hEvent);  // valid: the record is listed and we hold the lock
            return true;
        }
        // Its sender closed meanwhile: it keeps its receipt, look again.
    }
}

int CTCPIPServer::Receiver(SOCKET hSocket, CByteBuffer* pBuffer) {
    LogWrite("Receiver()");
    if (!pBuffer) {
        LogWrite("%s", kNoQueue.c_str());
        return 0;
    }
    if (hSocket == 0) {
        LogWrite("%s", kNoSocket.c_str());
        return 0;
    }
    // Nothing reads past what recv wrote, so the work area needs no zeroing.
    static thread_local std::unique_ptr<char[]> work(new char[kReceiveChunk + 1]);
    const int n = recv(hSocket, work.get(), kReceiveChunk);
    LogWrite("%s%d", kReceivedData.c_str(), n);
    if (n == 0) return 0;
    if (n == SOCKET_ERROR) {
        LogWrite("SOCKET_ERROR");
        if (WSAGetLastError() == WSAEWOULDBLOCK) LogWrite("WSAEWOULDBLOCK");
        return 0;
    }
    if (!pBuffer->Append(n, work.get())) {
        LogWrite("%s", kQueueFull.c_str());
        return -1;
    }
    return 1;
}

bool CTCPIPServer::Discard(SOCKET hSocket) {
    char sink[16384];
    bool any = false;
    while (recv(hSocket, sink, sizeof sink) > 0) any = true;
    return any;
}

void CTCPIPServer::UserThread(CLIENTINFO* pci, Worker* self) {
    LogWrite("UserThread(%lld)", static_cast<long long>(reinterpret_cast<std::intptr_t>(pci)));
    // Taken here, not by the accept thread: a new buffer's zero-filled pages would otherwise
    // hold up every connection behind it.
    pci->pBuffer = TakeBuffer();
    WSAEventSelect(pci->hSocket, pci->hEvent, FD_READ | FD_WRITE | FD_CLOSE);
    bool overflowed = false;
    bool cutOff = false;
    std::size_t logged = 0;  // bytes of the buffer written in the lines after the reads
    // The deadline runs on the system's clock, whatever clock the repeat window uses.
    const std::uint32_t started = os::TimeGetTime();
    for (;;) {
        if (!m_bUserThreadRun) return;             // Close frees the record
        if (pci->state == CLIENTINFO::kEvicted) {  // logged by the accept thread
            cutOff = true;
            break;
        }
        const std::uint32_t now = os::TimeGetTime();
        const std::uint32_t elapsed = now - started;
        if (elapsed >= m_options.receiptTimeoutMs) {
            LogWrite(kTooSlow.c_str(), m_options.receiptTimeoutMs);
            cutOff = true;
            break;
        }
        // Woken by the sooner of the two limits. The idle limit is judged only on a wait that
        // found nothing: a thread that ran late must not cut off a sender whose bytes wait.
        const std::uint32_t silent = now - pci->lastData.load();
        const std::uint32_t idleLeft = silent >= m_options.idleTimeoutMs ? 0 : m_options.idleTimeoutMs - silent;
        const std::uint32_t wait = std::min(m_options.receiptTimeoutMs - elapsed, idleLeft);
        LogWrite("Blocking");
        const DWORD woken = WSAWaitForMultipleEvents(1, &pci->hEvent, 0, wait, 0);
        if (!m_bUserThreadRun) return;
        if (woken == WSA_WAIT_TIMEOUT) {
            if (os::TimeGetTime() - pci->lastData.load() >= m_options.idleTimeoutMs) {
                LogWrite(kIdle.c_str(), m_options.idleTimeoutMs);
                cutOff = true;
                break;
            }
            continue;  // the deadline is judged at the top
        }
        WSANETWORKEVENTS events;
        WSAEnumNetworkEvents(pci->hSocket, pci->hEvent, &events);
        if (events.lNetworkEvents & FD_READ) {
            LogWrite("FD_READ");
            bool appended = false;
            if (!overflowed) {
                int result;
                while ((result = Receiver(pci->hSocket, pci->pBuffer.get())) == 1) appended = true;
                overflowed = result < 0;
            }
            if (appended) LogReceivedSoFar(*pci->pBuffer, logged);
            const bool discarded = overflowed && Discard(pci->hSocket);  // read to the close, keep nothing
            if (appended || discarded) pci->lastData = os::TimeGetTime();
        }
        if (events.lNetworkEvents & FD_WRITE) LogWrite("FD_WRITE");
        if (events.lNetworkEvents & FD_CLOSE) {
            int expected = CLIENTINFO::kCollecting;
            // Lost to a newer connection at this very moment: the sender was silent longest.
            if (!pci->state.compare_exchange_strong(expected, CLIENTINFO::kComplete)) cutOff = true;
            break;
        }
    }
    LogWrite("FD_CLOSE");
    {
        std::lock_guard bufferGuard(pci->pBuffer->Lock());
        LogWrite("raw data: %s", pci->pBuffer->Data());
        if (g_pRawDataLog) g_pRawDataLog->WriteRawData("raw data: %s", pci->pBuffer->Data());
    }
    // Parsed without the buffer's lock: HandlePrint takes the list's lock, which comes first.
    // Nobody else touches the buffer now (Close frees it only after joining this thread).
    if (overflowed) {
        LogWrite("%s", kTooLarge.c_str());
    } else if (!cutOff) {
        HandlePrint(pci->pBuffer->Data());
    }
    Cleanup(pci, self);
}

void CTCPIPServer::LogReceivedSoFar(CByteBuffer& buffer, std::size_t& logged) {
    std::lock_guard bufferGuard(buffer.Lock());
    const std::size_t length = static_cast<std::size_t>(buffer.Length());
    // The line is the whole buffer: written after every read of a receipt that trickles in,
    // the lines would grow as the square of the receipt. Each line is written only while all
    // of them stay within kReceivedLogFactor times what the buffer holds.
    if (logged + length > kReceivedLogFactor * length) return;
    logged += length;
    LogWrite("%s", buffer.Data());
}

bool CTCPIPServer::AcceptNow() {
    std::lock_guard guard(m_csClientInfo);
    const std::uint32_t now = Tick();
    if (m_options.repeatWindowMs != 0 && m_bHaveReceipt &&
        static_cast<std::uint32_t>(now - m_dwLastReceiptTime) <= m_options.repeatWindowMs) {
        return false;
    }
    m_dwLastReceiptTime = now;
    m_bHaveReceipt = true;
    return true;
}

void CTCPIPServer::HandlePrint(char* printText) {
    std::string posType;
    {
        std::lock_guard guard(m_posTypeLock);
        posType = m_strPosType;
    }
    std::string json;
    m_options.parse(posType, 0, printText, json);
    LogWrite("parse: %s", json.c_str());

    ReceiptResult parsed;
    if (!ReadReceiptResult(json, parsed)) {
        LogWrite("%s", kNotJson.c_str());
        return;
    }
    const std::string& result = parsed.result;
    if (result == "isnotreceipt") {
        LogWrite("%s", kNotReceipt.c_str());
        return;
    }
    if (result != "success") {
        LogWrite("%s%s", kWhat.c_str(), result.c_str());
        return;
    }

    RECEIPT receipt;
    std::string sum = std::move(parsed.sumPrice);
    std::string total = std::move(parsed.totalPrice);
    if (!sum.empty() && total.empty()) total = sum;
    if (!total.empty() && sum.empty()) sum.assign(1, '0');  // not a copy of the total
    if (sum.empty() || total.empty()) {
        LogWrite("%s", kNoTotals.c_str());
        return;
    }
    receipt.sumPrice = CleanAmount(sum);
    receipt.totalPrice = CleanAmount(total);
    receipt.payment_amount = printtext::ReadLeadingInt(text::WideToCp949(receipt.sumPrice));
    receipt.total_amount = printtext::ReadLeadingInt(text::WideToCp949(receipt.totalPrice));
    if (receipt.payment_amount < 0 || receipt.total_amount < 0) {
        LogWrite("%s", kNegative.c_str());
        return;
    }
    if (!AcceptNow()) {
        LogWrite("%s", kRepeated.c_str());
        return;
    }
    if (!g_pReceiptList) return;

    receipt.menu = std::move(parsed.menu);
    {
        std::lock_guard listGuard(g_pReceiptList->Lock());
        PushBackReceipt(receipt);
    }
    ui::PostMessage(m_options.hwndNotify, WM_LISTENMESSAGE, RV_RECEIPT, 0);
}

std::unique_ptr<CByteBuffer> CTCPIPServer::TakeBuffer() {
    {
        std::lock_guard guard(m_csClientInfo);
        if (!m_vBuffers.empty()) {
            std::unique_ptr<CByteBuffer> kept = std::move(m_vBuffers.back());
            m_vBuffers.pop_back();
            return kept;
        }
    }
    return std::make_unique<CByteBuffer>();
}

void CTCPIPServer::Cleanup(CLIENTINFO* pci, Worker* self) {
    // A small receipt's buffer is emptied for the next connection instead of being freed (its
    // pages given back and a new buffer's faulted in again for every receipt). Emptying zeroes
    // the content, which the parser may have cut into lines: only the content, since the
    // parser writes nothing past the text's end and everything past the content is zero.
    // Nobody else touches the buffer now (Close frees the record only after joining this thread).
    std::unique_ptr<CByteBuffer> buffer = std::move(pci->pBuffer);
    const bool keep = buffer && buffer->Length() <= kKeptBufferBytes && buffer->Truncate(0);
    std::lock_guard guard(m_csClientInfo);
    auto it = std::find_if(m_vClientInfo.begin(), m_vClientInfo.end(),
                           [pci](const std::unique_ptr<CLIENTINFO>& r) { return r->hSocket == pci->hSocket; });
    // Under the lock, with the record's removal: once the line is in the log, no new
    // connection finds the record still taking a place.
    LogWrite("%s", kClosedClient.c_str());
    closesocket(pci->hSocket);
    pci->hSocket = 0;
    if (keep && m_vBuffers.size() < kKeptBuffers) m_vBuffers.push_back(std::move(buffer));
    buffer.reset();
    WSACloseEvent(pci->hEvent);
    pci->hEvent = WSA_INVALID_EVENT;
    if (it != m_vClientInfo.end()) m_vClientInfo.erase(it);  // frees pci
    // This thread waits for the next connection, or ends when enough others wait already.
    if (m_bRun && m_vSpares.size() < kSpareThreads) {
        m_vSpares.push_back(self);
    } else {
        self->retire = true;
        auto mine = std::find_if(m_vWorkers.begin(), m_vWorkers.end(),
                                 [self](const std::unique_ptr<Worker>& w) { return w.get() == self; });
        if (mine != m_vWorkers.end()) {
            m_vRetired.push_back(std::move(*mine));
            m_vWorkers.erase(mine);
        }
    }
    if (m_options.connectionDone) m_options.connectionDone();
}

void CTCPIPServer::ReapFinished() {
    std::vector<std::unique_ptr<Worker>> retired;
    {
        std::lock_guard guard(m_csClientInfo);
        if (m_vRetired.empty()) return;
        retired.swap(m_vRetired);
    }
    // Each of these threads has left its clean-up and only returns: the joins are short.
    for (const auto& worker : retired) worker->thread.Join();
}

void CTCPIPServer::Close() {
    if (!m_hConnectThread && !m_bStarted) return;
    m_bRun = 0;
    m_bUserThreadRun = 0;
    if (m_hWinSock) {
        LogWrite("%s", kClosedServer.c_str());
        closesocket(m_hWinSock);  // wakes the accept thread
    }
    if (m_hConnectThread) {
        m_hConnectThread->Join();
        m_hConnectThread.reset();
    }
    m_hWinSock = 0;

    // Stop the spares, wake every connection thread, then wait for each with no lock held: a
    // thread that is retiring its record needs the lock. The accept thread has ended, so the
    // lists of threads only shrink now.
    std::vector<os::Thread*> threads;
    {
        std::lock_guard guard(m_csClientInfo);
        for (const auto& worker : m_vWorkers) {
            {
                std::lock_guard stop(worker->lock);
                worker->stop = true;
            }
            worker->handed.notify_one();
        }
        for (const auto& pci : m_vClientInfo) WSASetEvent(pci->hEvent);
        for (const auto& worker : m_vWorkers) threads.push_back(&worker->thread);
        for (const auto& worker : m_vRetired) threads.push_back(&worker->thread);
    }
    for (os::Thread* thread : threads) thread->Join();

    {
        std::lock_guard guard(m_csClientInfo);
        for (const auto& pci : m_vClientInfo) {
            if (pci->hSocket) closesocket(pci->hSocket);
            if (pci->hEvent != WSA_INVALID_EVENT) WSACloseEvent(pci->hEvent);
        }
        m_vClientInfo.clear();
        m_vSpares.clear();
        m_vWorkers.clear();
        m_vRetired.clear();
        m_vBuffers.clear();
    }
    if (m_bStarted) {
        WSACleanup();
        m_bStarted = false;
    }
    m_nPort = 0;
}

void CTCPIPServer::SetPosType(const std::wstring& posType) {
    std::string value = PosTypeForParser(posType);
    std::lock_guard guard(m_posTypeLock);
    m_strPosType = std::move(value);
}

void CTCPIPServer::ResetLastReceiptTime() {
    std::lock_guard guard(m_csClientInfo);
    m_dwLastReceiptTime = 0;
    m_bHaveReceipt = false;
}

int CTCPIPServer::GetThreadCount() const {
    std::lock_guard guard(m_csClientInfo);
    return static_cast<int>(m_vWorkers.size());
}

int CTCPIPServer::GetConnectionCount() const {
    std::lock_guard guard(m_csClientInfo);
    return static_cast<int>(m_vClientInfo.size());
}
