// CHTTPClient: member look-up and memo.

#include "agent/api/CommandSupport.h"
#include "agent/api/MemberAnswer.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/StoreParam.h"
#include "platform/text/Text.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

using api::GetObject;
using api::GetText;

int CHTTPClient::CmdMemberInfo(const char* phone) { return MemberInfo("CmdMemberInfo(char*)", phone, false); }

int CHTTPClient::CmdMemberInfoLight(const char* phone) { return MemberInfo("CmdMemberInfoLight(char*)", phone, true); }

// Both look-ups end here and differ only by light: the light one sends pos_payment_datetime and
// visit_key as empty texts and passes light on to ReadMemberData.
int CHTTPClient::MemberInfo(const char* entry, const char* phone, bool light) {
    Command command(*this, entry);
    if (!command.Start([phone] { return CheckPhone(phone); })) return command.Failure();

    std::string wirePhone;
    // The phone becomes part of the URL path below, so it is percent-encoded first. CheckPhone has
    // accepted it by now, as a refused one returned above.
    UriEncode(phone, wirePhone, UriPercent::On, UriLog::PhoneNumber);
    // The request's text as WriteStyled writes the object, without the object built first.
    const std::string dateTime = light ? std::string() : PaymentDateTime();
    // The visit_key sent is the one the current record holds, so it has to be taken before that
    // record is replaced at the end.
    const std::string text = json::WriteStyledData({
        json::DataMember::Number("point_key", m_pStoreParam->point_key),
        json::DataMember::Text("pos_payment_datetime", dateTime),
        json::DataMember::Text("visit_key", light ? std::string_view() : m_pMemberParam->visit_key),
    });
    LogParam(text);

    Exchange exchange(L"/api/json/member/pos/" + text::Cp949ToWide(wirePhone), &text);
    exchange.answerCodecLog = UriLog::Off;
    exchange.answerMasks = {{"data", "passwd"}};
    // Read aside, so that a failed look-up leaves the member as it was. A fresh record with the
    // code check's outcome kept is what Reset and the reading of the answer leave.
    CMemberParam read;
    // Generic, because the answer may be walked as text or as jsoncpp's tree. ReadMemberData
    // starts from a fresh record on every call, so a repeated walk does not append to lists filled
    // by an earlier one.
    auto fill = [&](auto& source, auto data) { api::ReadMemberData(source, data, light, read); };
    const int result = Run(exchange, DataReader::With(fill));
    if (result != 1) return result;
    // Has to precede the move, which overwrites the whole record and with it the outcome CheckCode
    // stored. The other fields, otp and the tags set by CmdMemo among them, take the values in
    // read.
    read.otp_verified = m_pMemberParam->otp_verified;
    *m_pMemberParam = std::move(read);
    return 1;
}

int CHTTPClient::CmdMemo(const std::wstring& age, const std::wstring& sex, const std::wstring& saveTag1,
                         const std::wstring& saveTag2, const std::wstring& saveTag3, const std::wstring& tag1,
                         const std::wstring& tag2, const std::wstring& tag3, const std::wstring& tag4) {
    Command command(*this, "CmdMemo(CString, CString, CString, CString, CString, CString)");
    if (!command.Start()) return command.Failure();

    CMemberParam& member = *m_pMemberParam;
    // The tags go into the member before the request is sent, so they stay there even when the
    // server refuses the memo.
    member.memo_tag_1 = text::WideToCp949(tag1);
    member.memo_tag_2 = text::WideToCp949(tag2);
    member.memo_tag_3 = text::WideToCp949(tag3);
    member.memo_tag_4 = text::WideToCp949(tag4);
    // These three are not part of this request. CmdPointUseSave sends them as tag_1 to tag_3 of
    // the next online save, then replaces them with the tags in its answer.
    member.save_tag_1 = text::WideToCp949(saveTag1);
    member.save_tag_2 = text::WideToCp949(saveTag2);
    member.save_tag_3 = text::WideToCp949(saveTag3);

    Json::Value request(Json::objectValue);
    Json::Value& data = request["data"];
    // The memo is booked on whichever customer the record holds now, so the look-up of that member
    // has to come first.
    data["customer_key"] = member.customer_key;
    data["sex"] = text::WideToCp949(sex);
    data["tag_1"] = member.memo_tag_1;
    data["tag_2"] = member.memo_tag_2;
    data["tag_3"] = member.memo_tag_3;
    data["tag_4"] = member.memo_tag_4;
    data["age"] = text::WideToCp949(age);
    const std::string text = json::WriteStyled(request);
    LogParam(text);

    Json::Value root;
    const int result = Run(Exchange(L"/api/json/memo/pos/add", &text), root);
    if (result != 1) return result;
    const Json::Value& memo = GetObject(GetObject(root, "data"), "store_user_memo");
    // store_user_memo takes what the server answered, not the arguments, and is left alone when
    // the result is not 1.
    member.store_user_memo.sex = GetText(memo, "sex");
    member.store_user_memo.tag_1 = GetText(memo, "tag_1");
    member.store_user_memo.age = GetText(memo, "age");
    return 1;
}
