#include "agent/api/HTTPClient.h"

#include "agent/api/AnswerReader.h"
#include "agent/api/CommandSupport.h"
#include "agent/api/JsonRead.h"
#include "agent/api/MaskedAnswer.h"
#include "agent/core/records/ReceiptList.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/codec/LogPrivacy.h"
#include "shared/codec/UriCodec.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <memory>

CHTTPClient* g_pHTTPClient = nullptr;

namespace {

// Delivers the thread's waiting messages while a request waits, input held back until the
// wait ends (the hook's last copy goes with the request), so that a message cannot start
// work of its own inside the command. A quit that waits ends the agent: the pump stops for
// the rest of the request and ends the client's transfers (the running one and any other
// thread's, and those that would follow), so the request ends now with the transport failure
// it would have met at its limit, and the loops above see the quit at once instead of after
// the server's silence. Made on the waiting thread.
std::function<void()> MessagePump(inet::Canceller& transfers) {
    struct Pump {
        ui::OutsideWait wait;
        bool quitSeen = false;
    };
    return [pump = std::make_shared<Pump>(), &transfers] {
        if (pump->quitSeen || ui::DeliverWaitingMessages() != ui::Delivery::QuitWaiting) return;
        pump->quitSeen = true;
        if (transfers.IsCancelled()) return;
        LogWriteUtf8("[Warning] 종료 요청: 진행 중인 서버 요청을 끝냅니다");
        transfers.Cancel();
    };
}

// Writes "Json 응답: %s" with the decoded answer, its member data masked, and for an answer with
// secrets the values at masks shown as the mask, in the styled layout. That text is written from
// the answer in place when it is plain JSON, else from tree, jsoncpp's tree of it (read here when
// the caller has none).
void LogAnswer(const std::string& decoded, const std::vector<api::KeyPath>& masks, Json::Value* tree) {
    // The line's buffer is kept for the thread's next answer (an answer line is a few kilobytes),
    // so that making room for a line is not paid again each time; an unusually long one is let go.
    static thread_local std::string shown;
    struct Trim {
        ~Trim() {
            if (shown.capacity() > 64 * 1024) std::string().swap(shown);
        }
    } trim;
    if (masks.empty()) {
        shown = MaskMemberData(decoded);
    } else if (!api::WriteMaskedAnswer(decoded, masks, shown)) {
        Json::Value parsed;
        if (tree == nullptr) {
            // The text was read in place, so it is plain JSON and reads; a line that could show
            // the secrets unmasked is never written.
            if (!api::ReadAnswer(decoded, parsed)) return;
            tree = &parsed;
        }
        shown = MaskMemberData(api::WriteMasked(*tree, masks));
    }
    // The Korean of the line turned into code page 949 once, not for every answer.
    static const std::string kAnswerLine = text::Ansi("Json 응답: ");
    LogWrite("%s%s", kAnswerLine.c_str(), shown.c_str());
}

}  // namespace

CHTTPClient::CHTTPClient(const os::Clock& clock) : m_clock(clock) {}

CHTTPClient::~CHTTPClient() {
    std::lock_guard guard(m_csLock);
    m_pStoreParam = nullptr;
    m_pMemberParam = nullptr;
    m_pHistoryParam = nullptr;
    m_pReceiptList = nullptr;
    Reset();
}

void CHTTPClient::Reset() {
    std::lock_guard guard(m_csLock);
    {
        std::lock_guard state(m_stateLock);
        m_strLastError.clear();
        m_strLoginID.clear();
    }
    m_strToken.clear();
    m_strDataKey.clear();
    m_vHttpFile.clear();
}

void CHTTPClient::SetData(CStoreParam* store, CMemberParam* member, CHistoryParam* history) {
    std::lock_guard guard(m_csLock);
    m_pStoreParam = store;
    m_pMemberParam = member;
    m_pHistoryParam = history;
    m_pReceiptList = g_pReceiptList;
}

void CHTTPClient::SetServerName(const std::wstring& host) {
    std::lock_guard guard(m_csLock);
    m_strServerName = host;
    if (!inet::IsValidHost(text::WideToCp949(host)))
        LogWriteUtf8("[Error] 서버 주소가 올바르지 않습니다: %s", text::WideToCp949(host).c_str());
}

void CHTTPClient::SetIdleHook(std::function<void()> idle) {
    std::lock_guard state(m_stateLock);
    m_idle = std::move(idle);
}

std::function<void()> CHTTPClient::IdleHook() const {
    std::lock_guard state(m_stateLock);
    return m_idle ? m_idle : MessagePump(m_canceller);
}

void CHTTPClient::SetLimits(const inet::Limits& limits) {
    std::lock_guard guard(m_csLock);
    m_limits = limits;
}

void CHTTPClient::SetCaFile(const std::string& path) {
    std::lock_guard guard(m_csLock);
    m_caFile = path;
}

void CHTTPClient::CancelTransfers() { m_canceller.Cancel(); }

std::string CHTTPClient::GetLastError() const {
    std::lock_guard state(m_stateLock);
    const auto code = m_strLastError.find(std::this_thread::get_id());
    return code == m_strLastError.end() ? std::string() : code->second;
}

void CHTTPClient::SetLastError(std::string code) {
    std::lock_guard state(m_stateLock);
    m_strLastError[std::this_thread::get_id()] = std::move(code);
}

std::string CHTTPClient::GetLoginID() const {
    std::lock_guard state(m_stateLock);
    return m_strLoginID;
}

inet::Context CHTTPClient::Context() const {
    inet::Context context;
    context.limits = m_limits;
    context.idle = IdleHook();
    context.canceller = &m_canceller;
    context.caFile = m_caFile;
    return context;
}

// ---- the primitives ----

int CHTTPClient::Send(inet::Method method, const wchar_t* path, const char* body, std::string& response) {
    inet::Request request;
    request.method = method;
    request.scheme = m_nHTTPS != 0 ? inet::Scheme::Https : inet::Scheme::Http;
    request.host = text::WideToCp949(m_strServerName);
    request.port = static_cast<std::uint16_t>(m_nServerPort & 0xFFFF);
    request.path = text::WideToCp949(path);
    request.userAgent = method == inet::Method::Post ? "JsonPost" : "JsonGet";
    request.headers = {"Accept: application/json", "Content-Type: application/json"};
    if (!m_strToken.empty()) request.headers.push_back("token:" + m_strToken);
    if (body != nullptr) request.body = body;

    inet::Response answer = inet::Send(request, Context());
    struct Mapped {
        long status;
        const char* code;
    };
    static constexpr Mapped kMapped[] = {{0, "E0000"},   {400, "E4400"}, {403, "E4404"}, {404, "E4404"},
                                         {408, "E4408"}, {414, "E4414"}, {500, "E9999"}, {503, "E9999"}};
    for (const Mapped& mapped : kMapped) {
        if (answer.status != mapped.status) continue;
        SetLastError(mapped.code);
        if (answer.status == 0) {
            LogWrite("[Error] HTTP_ERROR_CONNECT: %s", answer.error.c_str());
        } else {
            LogWrite("[Error] HTTP Status: %ld", answer.status);
        }
        return 0;
    }
    LogWrite("Query: %d, Response size: %zu", answer.bodyBytes > 0 ? 1 : 0, answer.bodyBytes);
    response = std::move(answer.body);
    return answer.bodyBytes > 0 ? 1 : 0;
}

int CHTTPClient::JsonPost(const wchar_t* path, const char* body, std::string& response) {
    LogWrite("JsonPost(TCHAR*, char*, char*)");
    if (path == nullptr || body == nullptr) {
        LogWriteUtf8("[Error] URL이나 Json Buffer가 NULL입니다.");
        return 0;
    }
    return Send(inet::Method::Post, path, body, response);
}

int CHTTPClient::JsonGet(const wchar_t* path, std::string& response) {
    if (path == nullptr) {
        LogWriteUtf8("[Error] URL이나 Param Buffer가 NULL입니다.");
        return 0;
    }
    return Send(inet::Method::Get, path, nullptr, response);
}

// ---- the command pattern ----

std::unique_lock<std::recursive_mutex> CHTTPClient::LockDelivering() {
    std::unique_lock lock(m_csLock, std::try_to_lock);
    if (lock.owns_lock()) return lock;  // free, or this thread's own (a nested command)
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard state(m_stateLock);
        // A message delivered by this thread's own wait: its command is still to come.
        if (std::find(m_waiting.begin(), m_waiting.end(), self) != m_waiting.end()) return {};
        m_waiting.push_back(self);
    }
    struct Waiting {
        CHTTPClient& client;
        std::thread::id self;
        ~Waiting() {
            std::lock_guard state(client.m_stateLock);
            std::erase(client.m_waiting, self);
        }
    } waiting{*this, self};
    // Another thread's command holds the lock (the offline replay, up to its time-outs):
    // wait as a request waits, so the windows of this thread keep answering.
    // (A plain try and a pause: a timed try is invisible to ThreadSanitizer's lock tracking.)
    const std::function<void()> idle = IdleHook();
    for (;;) {
        idle();
        if (lock.try_lock()) return lock;
        std::this_thread::sleep_for(inet::kIdleInterval);
    }
}

CHTTPClient::Command::Command(CHTTPClient& client, std::string_view entry, Needs needs) : m_client(client) {
    LogWrite("%.*s", static_cast<int>(entry.size()), entry.data());
    m_lock = client.LockDelivering();
    if (!m_lock.owns_lock() || client.m_bRunning) {
        // A command of this thread is further up its stack, running or waiting for its turn.
        m_refused = true;
        m_failure = HTTP_ERROR_BUSY;
        LogWriteUtf8("[Warning] 다른 API 명령이 실행 중이므로 요청을 거절합니다");
        return;
    }
    // The last result code stays as it was until this command's answer or its transport sets
    // one: a command that ends without either leaves the code of the one before.
    client.m_bRunning = true;
    if (needs == Needs::Records) m_hasRecords = client.HasRecords();
}

CHTTPClient::Command::~Command() {
    if (m_busy) ReleaseBusy(BusyOwner::Command);
    if (!m_refused) m_client.m_bRunning = false;
}

bool CHTTPClient::Command::Start(const std::function<bool()>& checks) {
    if (m_refused || !m_hasRecords) return false;
    if (checks && !checks()) return false;
    HoldBusy(BusyOwner::Command);
    m_busy = true;
    return true;
}

bool CHTTPClient::HasRecords() const {
    if (m_pStoreParam != nullptr && m_pMemberParam != nullptr && m_pHistoryParam != nullptr) return true;
    LogWriteUtf8("[Error] API 클라이언트에 레코드가 설정되지 않았습니다");
    return false;
}

void LogParam(const std::string& text) {
    if (LogEnabled()) LogWrite("Json Param: %s", MaskMemberData(text).c_str());
}

bool CheckPhone(const char* phone) {
    if (phone != nullptr) return true;
    LogWriteUtf8("[Error] 핸드폰번호 Buffer가 NULL입니다.");
    return false;
}

std::string ShownPhone(const char* phone) { return phone != nullptr ? MaskPhone(phone) : "NULL"; }

int CHTTPClient::Fetch(const Exchange& exchange, std::string& decoded) {
    std::string wire;
    std::string response;
    int result = 0;
    if (exchange.wire != nullptr) {
        result = JsonPost(exchange.path.c_str(), exchange.wire->c_str(), response);
    } else if (exchange.body != nullptr) {
        UriEncode(exchange.body->c_str(), wire, UriPercent::On, exchange.requestCodecLog);
        result = JsonPost(exchange.path.c_str(), wire.c_str(), response);
    } else {
        result = JsonGet(exchange.path.c_str(), response);
    }
    if (result == 0) return HTTP_ERROR_FUNCTION;
    if (UriDecode(response.c_str(), decoded, UriPercent::On, exchange.answerCodecLog) != 1) {
        LogWriteUtf8("[Error] 응답이 Json 형식이 아닙니다");
        return HTTP_ERROR_JASON;
    }
    return 1;
}

int CHTTPClient::ReadTree(const Exchange& exchange, const std::string& decoded, Json::Value& root) {
    Json::Value parsed;
    if (!api::ReadAnswer(decoded, parsed)) {
        LogWriteUtf8("[Error] 응답이 Json 형식이 아닙니다");
        return HTTP_ERROR_JASON;
    }
    if (exchange.logAnswer && LogEnabled()) LogAnswer(decoded, exchange.answerMasks, &parsed);
    const std::string code = api::GetText(parsed, "code");
    SetLastError(code);
    root = std::move(parsed);
    return code == "G0000" ? 1 : HTTP_ERROR_RETURNCODE;
}

int CHTTPClient::Run(const Exchange& exchange, Json::Value& root) {
    std::string decoded;
    const int fetched = Fetch(exchange, decoded);
    return fetched == 1 ? ReadTree(exchange, decoded, root) : fetched;
}

int CHTTPClient::Run(const Exchange& exchange, const DataReader& reader) {
    std::string decoded;
    const int fetched = Fetch(exchange, decoded);
    if (fetched != 1) return fetched;
    // The records, and the answer line with them, are read from the text in place wherever it is
    // plain JSON, which is faster than building jsoncpp's tree of it.
    std::string code;
    if (api::ReadTopText(decoded, code, reader.text)) {
        if (exchange.logAnswer && LogEnabled()) LogAnswer(decoded, exchange.answerMasks, nullptr);
        SetLastError(code);
        return code == "G0000" ? 1 : HTTP_ERROR_RETURNCODE;
    }
    Json::Value root;
    const int result = ReadTree(exchange, decoded, root);
    if (result != HTTP_ERROR_JASON) api::ReadTopTree(root, code, reader.tree);
    return result;
}
