// CHTTPClient: history pages and cancellation.

#include "agent/api/CommandSupport.h"
#include "agent/core/records/HistoryParam.h"
#include "platform/text/Text.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

#include <algorithm>

using api::GetArray;
using api::GetInt;
using api::GetObject;
using api::GetText;

namespace {

HISTORYCOUPON ReadHistoryCoupon(const Json::Value& item) {
    HISTORYCOUPON coupon;
    coupon.coupon_name = GetText(item, "coupon_name");
    coupon.discount_amount = GetInt(item, "discount_amount");
    coupon.discount_rate = GetInt(item, "discount_rate");
    coupon.menu_amount = GetInt(item, "menu_amount");
    coupon.validity = GetInt(item, "validity");
    coupon.min_order_amount = GetInt(item, "min_order_amount");
    coupon.customer_coupon_key = GetInt(item, "customer_coupon_key");
    coupon.customer_key = GetInt(item, "customer_key");
    coupon.visit_key = GetText(item, "visit_key");
    coupon.coupon_key = GetInt(item, "coupon_key");
    coupon.point_key = GetInt(item, "point_key");
    return coupon;
}

// An entry of a page; the answer after a cancellation carries fewer members.
HISTORYITEM ReadHistoryItem(const Json::Value& item, bool full) {
    HISTORYITEM entry;
    entry.customer_key = GetInt(item, "customer_key");
    entry.customer_tel_3 = GetText(item, "customer_tel_3");
    entry.payment_key = GetInt(item, "payment_key");
    entry.visit_key = GetText(item, "visit_key");
    entry.point_key = GetInt(item, "point_key");
    entry.occur_point = GetInt(item, "occur_point");
    entry.use_point = GetInt(item, "use_point");
    entry.payment_amount = GetInt(item, "payment_amount");
    entry.visit_datetime = GetText(item, "visit_datetime");
    entry.type = GetText(item, "type");
    for (const Json::Value& coupon : GetArray(item, "coupon_list"))
        entry.coupon_list.push_back(ReadHistoryCoupon(coupon));
    entry.cancel_reason = GetText(item, "cancel_reason");
    if (full) {
        entry.phone = GetText(item, "phone");
        entry.cancel_datetime = GetText(item, "cancel_datetime");
        entry.occur_point_datetime = GetText(item, "occur_point_datetime");
        entry.use_point_datetime = GetText(item, "use_point_datetime");
        entry.payment_amount_datetime = GetText(item, "payment_amount_datetime");
        entry.detail = GetText(item, "detail");
        entry.earn_system = GetText(item, "earn_system");
        entry.offline_mode = GetText(item, "offline_mode");
    }
    return entry;
}

}  // namespace

void CHTTPClient::FillHistoryPage(const Json::Value& data, HistoryAnswer kind) {
    CHistoryParam& history = *m_pHistoryParam;
    // The query survives a cancellation, so the refresh after it shows the same filtered list.
    const CHistoryParam query = history;
    history.Reset();
    history.next = GetText(data, "next");
    history.prev = GetText(data, "prev");
    history.page = GetInt(data, "page");
    if (kind == HistoryAnswer::Query) {
        history.phone = GetText(data, "phone");
        history.ymd = GetText(data, "ymd");
        history.start_time = GetText(data, "start_time");
        history.end_time = GetText(data, "end_time");
    } else if (kind == HistoryAnswer::AfterCancel) {
        history.phone = query.phone;
        history.ymd = query.ymd;
        history.start_time = query.start_time;
        history.end_time = query.end_time;
    }
    for (const Json::Value& item : GetArray(data, "customer_list"))
        history.customer_list.push_back(ReadHistoryItem(item, kind != HistoryAnswer::AfterCancel));
}

int CHTTPClient::CmdHistory(int page, const std::string& phone, const std::string& ymd, const std::string& startTime,
                            const std::string& endTime) {
    Command command(*this, "CmdHistory(int, CStringA, CStringA, CStringA, CStringA)");
    if (!command.Start()) return command.Failure();

    const CHistoryParam& current = *m_pHistoryParam;
    std::string day = ymd;
    std::erase(day, '/');
    Json::Value request(Json::objectValue);
    Json::Value& data = request["data"];
    data["page"] = page == -1 ? current.page : page;
    data["phone"] = phone.empty() ? current.phone : phone;
    data["ymd"] = ymd.empty() ? current.ymd : day;
    data["start_time"] = startTime.empty() ? current.start_time : startTime;
    data["end_time"] = endTime.empty() ? current.end_time : endTime;
    const std::string text = json::WriteStyled(request);
    LogParam(text);

    Json::Value root;
    const int result = Run(Exchange(L"/api/json/member/pos", &text), root);
    if (result != 1) return result;
    FillHistoryPage(GetObject(root, "data"), HistoryAnswer::Query);
    return 1;
}

int CHTTPClient::CmdEveHistory() {
    Command command(*this, "CmdEveHistory()");
    if (!command.Start()) return command.Failure();
    Json::Value root;
    const int result = Run(Exchange(L"/api/json/member/pos/before"), root);
    if (result != 1) return result;
    FillHistoryPage(GetObject(root, "data"), HistoryAnswer::Latest);
    return 1;
}

int CHTTPClient::CmdCancel(int index, const std::wstring& reason) {
    Command command(*this, "CmdCancel(int, CString)");
    const bool started = command.Start([&] {
        if (static_cast<unsigned>(index) < m_pHistoryParam->customer_list.size()) return true;
        LogWriteUtf8("[Error] 내용이 선택한 인덱스를 초과합니다");
        return false;
    });
    if (!started) return command.Failure();
    const CHistoryParam& history = *m_pHistoryParam;

    const HISTORYITEM& entry = history.customer_list[static_cast<size_t>(index)];
    Json::Value request(Json::objectValue);
    Json::Value& data = request["data"];
    data["visit_key"] = entry.visit_key;
    data["customer_key"] = entry.customer_key;
    data["point_key"] = entry.point_key;
    data["cancel_reason"] = text::WideToCp949(reason);
    for (const HISTORYCOUPON& coupon : entry.coupon_list) {
        Json::Value item(Json::objectValue);
        item["customer_coupon_key"] = coupon.customer_coupon_key;
        item["coupon_key"] = coupon.coupon_key;
        data["coupon_list"].append(item);
    }
    data["next"] = history.next;
    data["prev"] = history.prev;
    data["page"] = history.page;
    const std::string text = json::WriteStyled(request);
    LogParam(text);

    Json::Value root;
    const int result = Run(Exchange(L"/api/json/point/cancel", &text), root);
    if (result != 1) return result;
    FillHistoryPage(GetObject(root, "data"), HistoryAnswer::AfterCancel);
    return 1;
}
