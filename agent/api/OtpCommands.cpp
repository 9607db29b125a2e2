// CHTTPClient: one-time code and password checks.

#include "agent/api/CommandSupport.h"
#include "agent/core/records/MemberParam.h"
#include "platform/text/Text.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

// Asks the server for a code for this phone and keeps it in the member's otp. A failed request
// leaves the earlier otp in place.
int CHTTPClient::CmdGenerateOTP(const char* phone) {
    Command command(*this, "CHTTPClient::CmdGenerateOTP(" + ShownPhone(phone) + ")");
    if (!command.Start([phone] { return CheckPhone(phone); })) return command.Failure();
    std::string wirePhone;
    UriEncode(phone, wirePhone, UriPercent::On, UriLog::PhoneNumber);
    Exchange exchange(L"/api/json/point/otp/" + text::Cp949ToWide(wirePhone));
    exchange.answerCodecLog = UriLog::Off;
    // The answer holds the code in clear, so its path is masked in the answer log, and the codec's
    // own log is switched off above.
    exchange.answerMasks = {{"data", "otp"}};
    Json::Value root;
    const int result = Run(exchange, root);
    if (result != 1) return result;
    m_pMemberParam->otp = api::GetText(api::GetObject(root, "data"), "otp");
    return 1;
}

int CHTTPClient::CmdCheckOTP(const char* phone, const char* otp) { return CheckCode("CmdCheckOTP", phone, otp, "sms"); }

int CHTTPClient::CmdCheckPassword(const char* phone, const char* password) {
    return CheckCode("CmdCheckPassword", phone, password, "passwd");
}

// Both checks send the same request; only type tells the server whether the otp key holds a texted
// code ("sms") or a password ("passwd"). A return of 1 means the exchange worked, not that the
// code matched: that verdict is in otp_verified, which MemberInfo carries over into the next
// record.
int CHTTPClient::CheckCode(const char* entry, const char* phone, const char* code, const char* type) {
    // The code or password itself is never logged, not even when it is absent.
    Command command(*this, std::string("CHTTPClient::") + entry + "(" + ShownPhone(phone) + ", " + api::kMask + ")");
    const bool started = command.Start([phone, code] {
        if (!CheckPhone(phone)) return false;
        // A null code has to stop here, because Json::Value cannot be built from a null char
        // pointer when the request is filled below.
        if (code == nullptr) {
            LogWriteUtf8("[Error] OTP Buffer가 NULL입니다.");
            return false;
        }
        return true;
    });
    if (!started) return command.Failure();

    Json::Value request(Json::objectValue);
    Json::Value& data = request["data"];
    data["phone"] = phone;
    data["type"] = type;
    data["otp"] = code;
    const std::string text = json::WriteStyled(request);
    // The log gets its own masked writing of the request, since text carries the real code. It is
    // built only while logging is on.
    if (LogEnabled()) LogParam(api::WriteMasked(request, {{"data", "otp"}}));

    // The answer's otp may echo what was typed: it is masked and kept out of the codec's log too.
    Exchange exchange(L"/api/json/point/otp", &text);
    exchange.requestCodecLog = exchange.answerCodecLog = UriLog::Off;
    exchange.answerMasks = {{"data", "otp"}};
    Json::Value root;
    const int result = Run(exchange, root);
    if (result != 1) return result;
    m_pMemberParam->otp_verified = api::GetTruth(api::GetObject(root, "data"), "otp");
    return 1;
}
