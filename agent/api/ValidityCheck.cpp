/*
 * Turns a command's return value and the client's last result code into a verdict, a title and a
 * text for the cashier, and moves the agent between offline and online. The two inputs have
 * separate jobs: nRet alone decides the verdict, while the code alone picks a text from the table
 * in MessageOf. The code is read from the shared client, so the call has to come before another
 * command changes it. The message is settled before the host is involved, because the offline
 * switch is handed the finished text.
 */
#include "agent/api/ValidityCheck.h"

#include "agent/api/HTTPClient.h"
#include "agent/core/Messages.h"
#include "shared/log/Log.h"

#include <string_view>

IValidityHost* g_pValidityHost = nullptr;

namespace {

// Left open on purpose: MessageOf appends the code and a bracket, so E1001 ends in "(에러코드 :
// E1001)".
constexpr const wchar_t* kContact = L"에러가 발생했습니다.\n고객센터로 문의해주세요.\n(에러코드 : ";
constexpr const wchar_t* kUnavailable = L"현재 서비스 사용이 불가합니다.\n고객센터로 문의해주세요.\n(에러코드 : ";
constexpr const wchar_t* kNoPoints = L"사용할 수 있는 포인트가 부족합니다.\n확인 후 다시 입력해주세요.";

// The message of a code, in the order the codes are compared; null for a code without one.
std::wstring MessageOf(std::string_view code) {
    // Each entry sets exactly one of prefix and whole and leaves the other null; MessageOf relies
    // on this when it falls back to prefix.
    struct Entry {
        const char* code;
        const wchar_t* prefix;  // followed by the code and ")"
        const wchar_t* whole;   // the whole text
    };
    static constexpr Entry kEntries[] = {
        {"E1001", kContact, nullptr},
        {"E4400", kContact, nullptr},
        {"E4404", kContact, nullptr},
        {"E4408", kContact, nullptr},
        {"E4414", kContact, nullptr},
        {"E5001", kContact, nullptr},
        {"E8000", kContact, nullptr},
        {"E8001", kContact, nullptr},
        {"E8002", nullptr,
         L"다른 기기에서 동일한 아이디로 접속했습니다.\n계속 사용을 원하시면,\n프로그램 종료 후 다시 "
         L"시작해주세요.\n(에러코드 : E8002)"},
        {"E8003", kContact, nullptr},
        {"E8004", kContact, nullptr},
        {"E8005", nullptr, kNoPoints},
        {"E8006", nullptr, kNoPoints},
        {"E8007", kContact, nullptr},
        {"E8996", kContact, nullptr},
        {"E8997", kContact, nullptr},
        {"E8998", nullptr,
         L"입력하신 아이디 또는 비밀번호가\n일치하지 않습니다.\n확인 후 다시 입력해주세요.\n(에러코드 : E8998)"},
        {"E8999", kContact, nullptr},
        {"E9999", kContact, nullptr},
        {"E8801", kUnavailable, nullptr},
        {"E8995", kUnavailable, nullptr},
        {"E0000", nullptr, L"인터넷이 연결되지 않았거나\n네트워크 문제일 수 있습니다.\n\n오프라인 모드로 전환합니다."},
        {"E8010", nullptr, L"해당 적립내역이 현재 보유 중인\n포인트/스탬프보다 많으므로\n취소가 불가능합니다."},
    };
    for (const Entry& entry : kEntries) {
        if (code != entry.code) continue;
        if (entry.whole != nullptr) return entry.whole;
        // Widening char by char is enough here, because a code that reaches this line equals a
        // table entry, and those are plain ASCII.
        return std::wstring(entry.prefix) + std::wstring(code.begin(), code.end()) + L")";
    }
    // Empty tells ValidityCheck to keep the caller's own text.
    return {};
}

}  // namespace

BOOL ValidityCheck(std::wstring& message, int nRet, std::wstring& title) {
    LogWrite("ValidityCheck: nRet[%d]", nRet);
    if (g_pHTTPClient == nullptr) {
        LogWriteUtf8("[Error] 서버 객체가 NULL입니다");
        return 0;
    }
    title = L"알림";
    const std::string code = g_pHTTPClient->GetLastError();
    BOOL result = 0;
    // Apart from the log lines, only 1 has an effect here; every other value leaves the verdict at
    // 0.
    switch (nRet) {
    case HTTP_ERROR_FUNCTION: LogWrite("nRet: HTTP_ERROR_FUNCTION: %s", code.c_str()); break;
    case 1:
        LogWrite("nRet: TRUE");
        result = 1;
        break;
    case HTTP_ERROR_RETURNCODE: LogWrite("nRet: HTTP_ERROR_RETURNCODE: %s", code.c_str()); break;
    case HTTP_ERROR_JASON: LogWrite("nRet: HTTP_ERROR_JASON: %s", code.c_str()); break;
    default: LogWrite("nRet: default"); break;
    }
    if (code == "E0000") LogWrite("[Warning] pLastError = HTTP_ERROR_CONNECT");
    const std::wstring text = MessageOf(code);
    if (!text.empty()) message = text;
    // A failure is never shown as an empty box.
    if (!result && message.empty()) message = kCommandFailedText;

    if (g_pValidityHost == nullptr) return result;
    // Both conditions count: E0000 beside an nRet of 1 does not switch the agent offline but goes
    // on to the check below.
    if (code == "E0000" && nRet != 1) {
        g_pValidityHost->SwitchOffLineMode(nRet, message);
        return result;
    }
    // An empty code means no answer of the server is known for this command (an argument
    // check, a refused or failed request): nothing says the server is back.
    if (!code.empty() && g_pValidityHost->IsOffLine())
        g_pValidityHost->PostToMainWindow(WM_COMMANDEX, RV_ONLINEMODE, 0);
    return result;
}
