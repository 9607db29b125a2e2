// CHTTPClient: history pages and cancellation.

#include "agent/api/CommandSupport.h"
#include "agent/api/HistoryAnswer.h"
#include "agent/core/records/HistoryParam.h"
#include "platform/text/Text.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

#include <algorithm>

// The common end of the three history commands: kind goes through to ReadHistoryData, and the
// result of Run goes back to the caller unchanged.
int CHTTPClient::RunHistory(const Exchange& exchange, api::HistoryPage kind) {
    // Read aside, so that a failed query leaves the page as it was.
    CHistoryParam read;
    const CHistoryParam& query = *m_pHistoryParam;
    // Generic in source and data, so that one lambda fits both overloads. It holds references to
    // locals and may be called only while this function runs.
    auto fill = [&](auto& source, auto data) { api::ReadHistoryData(source, data, kind, query, read); };
    const int result = Run(exchange, DataReader::With(fill));
    // query refers to the very record replaced here, so the move has to wait until the reading,
    // which copies the query texts from it, is over.
    if (result == 1) *m_pHistoryParam = std::move(read);
    return result;
}

// -1 for page or an empty text for another argument means the value of the page held now: page 2
// with four empty texts asks for page 2 under the current filter.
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

    return RunHistory(Exchange(L"/api/json/member/pos", &text), api::HistoryPage::Query);
}

// Success replaces the page with one whose query texts are defaults, so a later CmdHistory with
// empty arguments no longer finds the earlier filter.
int CHTTPClient::CmdEveHistory() {
    Command command(*this, "CmdEveHistory()");
    if (!command.Start()) return command.Failure();
    return RunHistory(Exchange(L"/api/json/member/pos/before"), api::HistoryPage::Latest);
}

int CHTTPClient::CmdCancel(int index, const std::wstring& reason) {
    Command command(*this, "CmdCancel(int, CString)");
    const bool started = command.Start([&] {
        // The cast makes a negative index huge (-1 becomes 4294967295), so one comparison refuses
        // it as well as an index past the end; an empty list refuses them all.
        if (static_cast<unsigned>(index) < m_pHistoryParam->customer_list.size()) return true;
        LogWriteUtf8("[Error] 내용이 선택한 인덱스를 초과합니다");
        return false;
    });
    if (!started) return command.Failure();
    const CHistoryParam& history = *m_pHistoryParam;

    // A reference into the current page, valid until RunHistory replaces that page; the request is
    // complete by then.
    const HISTORYITEM& entry = history.customer_list[static_cast<size_t>(index)];
    Json::Value request(Json::objectValue);
    Json::Value& data = request["data"];
    data["visit_key"] = entry.visit_key;
    data["customer_key"] = entry.customer_key;
    data["point_key"] = entry.point_key;
    data["cancel_reason"] = text::WideToCp949(reason);
    // An entry without coupons leaves the request without a coupon_list key, since the first
    // append is what creates it.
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

    return RunHistory(Exchange(L"/api/json/point/cancel", &text), api::HistoryPage::AfterCancel);
}
