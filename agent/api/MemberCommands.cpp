// CHTTPClient: member look-up and memo.

#include "agent/api/CommandSupport.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/StoreParam.h"
#include "platform/text/Text.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

using api::GetArray;
using api::GetInt;
using api::GetObject;
using api::GetText;

namespace {

REMAINPOINT ReadRemainPoint(const Json::Value& item) {
    REMAINPOINT point;
    point.point_key = GetInt(item, "point_key");
    point.customer_key = GetInt(item, "customer_key");
    point.earn_system = GetText(item, "earn_system");
    point.remain_point = GetInt(item, "remain_point");
    point.insert_id = GetText(item, "insert_id");
    point.insert_datetime = GetText(item, "insert_datetime");
    point.update_id = GetText(item, "update_id");
    point.update_datetime = GetText(item, "update_datetime");
    return point;
}

POINTINFO ReadPointInfo(const Json::Value& item) {
    POINTINFO info;
    info.point_key = GetInt(item, "point_key");
    info.store_key = GetInt(item, "store_key");
    info.point_name = GetText(item, "point_name");
    info.share_yn = GetText(item, "share_yn");
    info.normal_payment_max_amount = GetInt(item, "normal_payment_max_amount");
    info.normal_payment_min_amount = GetInt(item, "normal_payment_min_amount");
    info.min_use_point = GetInt(item, "min_use_point");
    info.point_use_unit = GetInt(item, "point_use_unit");
    info.sms_certification_min_point = GetInt(item, "sms_certification_min_point");
    info.min_use_stamp = GetInt(item, "min_use_stamp");
    info.stamp_use_unit = GetInt(item, "stamp_use_unit");
    info.rate_base = 100;
    info.base_earn_rate = GetInt(item, "base_earn_rate");
    info.validity_yy = GetInt(item, "validity_yy");
    info.validity_mm = GetInt(item, "validity_mm");
    info.include_words = GetText(item, "include_words");
    info.except_words = GetText(item, "except_words");
    info.min_earn_include_words = GetText(item, "min_earn_include_words");
    info.earn_system = GetText(item, "earn_system");
    info.earn_method = GetText(item, "earn_method");
    return info;
}

COUPONITEM ReadCoupon(const Json::Value& item) {
    COUPONITEM coupon;
    coupon.coupon_name = GetText(item, "coupon_name");
    coupon.coupon_division = GetText(item, "coupon_division");
    coupon.discount_amount = GetInt(item, "discount_amount");
    coupon.discount_rate = GetInt(item, "discount_rate");
    coupon.menu_amount = GetInt(item, "menu_amount");
    coupon.validity = GetInt(item, "validity");
    coupon.min_order_amount = GetInt(item, "min_order_amount");
    coupon.customer_coupon_key = GetInt(item, "customer_coupon_key");
    coupon.publication_datetime = GetText(item, "publication_datetime");
    coupon.start_date = GetText(item, "start_date");
    coupon.end_date = GetText(item, "end_date");
    coupon.use_yn = GetText(item, "use_yn");
    coupon.expirae_yn = GetText(item, "expirae_yn");
    coupon.coupon_key = GetInt(item, "coupon_key");
    coupon.point_key = GetInt(item, "point_key");
    coupon.menu_name = GetText(item, "menu_name");
    coupon.everyday_use_disabled = GetText(item, "everyday_use_disabled");
    coupon.weekend_use_disabled = GetText(item, "weekend_use_disabled");
    coupon.duplicate_use_yn = GetText(item, "duplicate_use_yn");
    coupon.point_name = GetText(item, "point_name");
    coupon.franchise_name = GetText(item, "franchise_name");
    coupon.use_condition_1 = GetText(item, "use_condition_1");
    coupon.use_condition_2 = GetText(item, "use_condition_2");
    return coupon;
}

void ReadMemoTags(const Json::Value& data, const char* key, std::vector<MEMOTAG>& tags) {
    for (const Json::Value& item : GetArray(data, key)) {
        MEMOTAG tag;
        tag.tag = GetText(item, "tag");
        tag.tag_division = GetText(item, "tag_division");
        tag.orderby = GetInt(item, "orderby");
        tags.push_back(std::move(tag));
    }
}

void ReadMember(const Json::Value& data, bool light, CMemberParam& member) {
    member.visit_key = GetText(data, "visit_key");
    member.phone = GetText(data, "phone");
    member.user_name = GetText(data, "user_name");
    member.passwd = GetText(data, "passwd");
    member.customer_key = GetInt(data, "customer_key");
    member.customer_type = GetInt(data, "customer_type");
    member.month_count = GetInt(data, "month_count");
    member.last_visit = GetText(data, "last_visit");
    if (!light) {
        member.sex = GetText(data, "sex");
        member.age = GetText(data, "age");
    }
    for (const Json::Value& item : GetArray(data, "remain_point_list"))
        member.remain_point_list.push_back(ReadRemainPoint(item));
    for (const Json::Value& item : GetArray(data, "point_list")) member.point_list.push_back(ReadPointInfo(item));
    for (const Json::Value& item : GetArray(data, "coupon_list")) member.coupon_list.push_back(ReadCoupon(item));

    const Json::Value& memo = GetObject(data, "store_user_memo");
    STOREUSERMEMO& own = member.store_user_memo;
    own.store_key = GetInt(memo, "store_key");
    own.customer_key = GetInt(memo, "customer_key");
    own.sex = GetText(memo, "sex");
    own.age = GetText(memo, "age");
    own.tag_1 = GetText(memo, "tag_1");
    own.tag_2 = GetText(memo, "tag_2");
    own.tag_3 = GetText(memo, "tag_3");
    own.tag_4 = GetText(memo, "tag_4");

    ReadMemoTags(data, "memo_age", member.memo_age);
    ReadMemoTags(data, "meme_gender", member.meme_gender);
    ReadMemoTags(data, "memo_store", member.memo_store);
    ReadMemoTags(data, "memo_customer_type", member.memo_customer_type);
    ReadMemoTags(data, "memo_visit_count", member.memo_visit_count);
    ReadMemoTags(data, "memo_order_type", member.memo_order_type);

    const Json::Value& rating = GetObject(data, "rating");
    member.benefits_rating_key = GetInt(rating, "benefits_rating_key");
    member.benefits_promotion_key = GetInt(rating, "benefits_promotion_key");
    member.benefits_rating_name = GetText(rating, "benefits_rating_name");
    member.rating_arrival_value = GetInt(rating, "rating_arrival_value");
    member.rating_arrival_condition = GetText(rating, "rating_arrival_condition");
    member.add_earn_rate = GetInt(rating, "add_earn_rate");
    member.point_key = GetInt(rating, "point_key");
}

}  // namespace

int CHTTPClient::CmdMemberInfo(const char* phone) { return MemberInfo("CmdMemberInfo(char*)", phone, false); }

int CHTTPClient::CmdMemberInfoLight(const char* phone) {
    return MemberInfo("CmdMemberInfoLight(char*)", phone, true);
}

int CHTTPClient::MemberInfo(const char* entry, const char* phone, bool light) {
    Command command(*this, entry);
    if (!command.Start([phone] { return CheckPhone(phone); })) return command.Failure();

    std::string wirePhone;
    UriEncode(phone, wirePhone, UriPercent::On, UriLog::PhoneNumber);
    Json::Value request(Json::objectValue);
    Json::Value& data = request["data"];
    data["point_key"] = m_pStoreParam->point_key;
    data["visit_key"] = light ? std::string() : m_pMemberParam->visit_key;
    data["pos_payment_datetime"] = light ? std::string() : PaymentDateTime();
    const std::string text = json::WriteStyled(request);
    LogParam(text);

    Exchange exchange(L"/api/json/member/pos/" + text::Cp949ToWide(wirePhone), &text);
    exchange.answerCodecLog = UriLog::Off;
    exchange.answerMasks = {{"data", "passwd"}};
    Json::Value root;
    const int result = Run(exchange, root);
    if (result != 1) return result;
    m_pMemberParam->Reset();
    ReadMember(GetObject(root, "data"), light, *m_pMemberParam);
    return 1;
}

int CHTTPClient::CmdMemo(const std::wstring& age, const std::wstring& sex, const std::wstring& saveTag1,
                         const std::wstring& saveTag2, const std::wstring& saveTag3, const std::wstring& tag1,
                         const std::wstring& tag2, const std::wstring& tag3, const std::wstring& tag4) {
    Command command(*this, "CmdMemo(CString, CString, CString, CString, CString, CString)");
    if (!command.Start()) return command.Failure();

    CMemberParam& member = *m_pMemberParam;
    member.memo_tag_1 = text::WideToCp949(tag1);
    member.memo_tag_2 = text::WideToCp949(tag2);
    member.memo_tag_3 = text::WideToCp949(tag3);
    member.memo_tag_4 = text::WideToCp949(tag4);
    member.save_tag_1 = text::WideToCp949(saveTag1);
    member.save_tag_2 = text::WideToCp949(saveTag2);
    member.save_tag_3 = text::WideToCp949(saveTag3);

    Json::Value request(Json::objectValue);
    Json::Value& data = request["data"];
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
    member.store_user_memo.sex = GetText(memo, "sex");
    member.store_user_memo.tag_1 = GetText(memo, "tag_1");
    member.store_user_memo.age = GetText(memo, "age");
    return 1;
}
