#include "agent/api/HTTPClient.h"

#include "agent/api/AnswerReader.h"
#include "agent/api/CommandSupport.h"
#include "agent/api/JsonRead.h"
#include "agent/core/UriCodec.h"
#include "agent/core/records/ReceiptList.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"

#include <memory>

std::atomic<int> g_bHTTPBusy{0};
CHTTPClient* g_pHTTPClient = nullptr;

namespace {

// Delivers the thread's waiting messages while a request waits; once a quit waits it stops
// for the rest of the request, so the loops above see the quit as soon as the request ends.
std::function<void()> MessagePump() {
    return [quitSeen = std::make_shared<bool>(false)] {
        if (!*quitSeen) *quitSeen = ui::DeliverWaitingMessages() == ui::Delivery::QuitWaiting;
    };
}

}  // namespace

CHTTPClient::CHTTPClient(const os::Clock& clock) : m_clock(clock) {}

CHTTPClient::~CHTTPClient() {
    std::lock_guard<std::recursive_mutex> guard(m_csLock);
    m_pStoreParam = nullptr;
    m_pMemberParam = nullptr;
    m_pHistoryParam = nullptr;
    m_pReceiptList = nullptr;
    Reset();
}

void CHTTPClient::Reset() {
    std::lock_guard<std::recursive_mutex> guard(m_csLock);
    {
        std::lock_guard<std::mutex> codes(m_lastErrorLock);
        m_strLastError.clear();
    }
    m_strLoginID.clear();
    m_strToken.clear();
    m_strDataKey.clear();
    m_vHttpFile.clear();
}

void CHTTPClient::SetData(CStoreParam* store, CMemberParam* member, CHistoryParam* history) {
    std::lock_guard<std::recursive_mutex> guard(m_csLock);
    m_pStoreParam = store;
    m_pMemberParam = member;
    m_pHistoryParam = history;
    m_pReceiptList = g_pReceiptList;
}

void CHTTPClient::SetServerName(const std::wstring& host) {
    std::lock_guard<std::recursive_mutex> guard(m_csLock);
    m_strServerName = host;
    if (!inet::IsValidHost(text::WideToCp949(host)))
        LogWriteUtf8("[Error] 서버 주소가 올바르지 않습니다: %s", text::WideToCp949(host).c_str());
}

void CHTTPClient::SetIdleHook(std::function<void()> idle) {
    std::lock_guard<std::recursive_mutex> guard(m_csLock);
    m_idle = std::move(idle);
}

void CHTTPClient::SetLimits(const inet::Limits& limits) {
    std::lock_guard<std::recursive_mutex> guard(m_csLock);
    m_limits = limits;
}

void CHTTPClient::SetCaFile(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(m_csLock);
    m_caFile = path;
}

void CHTTPClient::CancelTransfers() { m_canceller.Cancel(); }

std::string CHTTPClient::GetLastError() const {
    std::lock_guard<std::mutex> guard(m_lastErrorLock);
    const auto code = m_strLastError.find(std::this_thread::get_id());
    return code == m_strLastError.end() ? std::string() : code->second;
}

void CHTTPClient::SetLastError(std::string code) {
    std::lock_guard<std::mutex> guard(m_lastErrorLock);
    m_strLastError[std::this_thread::get_id()] = std::move(code);
}

std::string CHTTPClient::GetLoginID() const {
    std::lock_guard<std::recursive_mutex> guard(m_csLock);
    return m_strLoginID;
}

inet::Context CHTTPClient::Context() const {
    inet::Context context;
    context.limits = m_limits;
    context.idle = m_idle ? m_idle : MessagePump();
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

CHTTPClient::Command::Command(CHTTPClient& client) : m_client(client), m_guard(client.m_csLock) {
    if (client.m_bRunning) {
        // Only this thread can hold the lock, so the running command is further up its stack.
        m_refused = true;
        LogWriteUtf8("[Warning] 다른 API 명령이 실행 중이므로 요청을 거절합니다");
        return;
    }
    client.m_bRunning = true;
    client.SetLastError({});
}

CHTTPClient::Command::~Command() {
    if (m_busy) g_bHTTPBusy = 0;
    if (!m_refused) m_client.m_bRunning = false;
}

void CHTTPClient::Command::SetBusy() {
    g_bHTTPBusy = 1;
    m_busy = true;
}

bool CHTTPClient::HasRecords() const {
    if (m_pStoreParam != nullptr && m_pMemberParam != nullptr && m_pHistoryParam != nullptr) return true;
    LogWriteUtf8("[Error] API 클라이언트에 레코드가 설정되지 않았습니다");
    return false;
}

void LogParam(const std::string& text) { LogWrite("Json Param: %s", text.c_str()); }

int CHTTPClient::Run(const Exchange& exchange, Json::Value& root) {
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

    std::string decoded;
    Json::Value parsed;
    bool ok = UriDecode(response.c_str(), decoded, UriPercent::On, exchange.answerCodecLog) == 1;
    if (ok) ok = api::ReadAnswer(decoded, parsed);
    if (!ok) {
        LogWriteUtf8("[Error] 응답이 Json 형식이 아닙니다");
        return HTTP_ERROR_JASON;
    }
    if (exchange.logAnswer && LogEnabled()) {
        if (exchange.answerMasks.empty()) {
            LogWriteUtf8("Json 응답: %s", decoded.c_str());
        } else {
            LogWriteUtf8("Json 응답: %s", api::WriteMasked(parsed, exchange.answerMasks).c_str());
        }
    }
    const std::string code = api::GetText(parsed, "code");
    SetLastError(code);
    root = std::move(parsed);
    return code == "G0000" ? 1 : HTTP_ERROR_RETURNCODE;
}
