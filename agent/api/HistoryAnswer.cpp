/*
 * Fills a CHistoryParam from the `data` object of a history answer, with tables that pair an
 * answer key with the record field that receives it. Both public overloads forward to the ReadData
 * template, so the text walk and the tree walk share one set of rules. ReadData offers a member to
 * the paging table, then to the entry list, then to the query table; ReadItem works the same way
 * on an entry, with its coupons as a nested list. The kind of answer decides which tables are
 * consulted and whether the query texts come from the caller's earlier page.
 */
#include "agent/api/HistoryAnswer.h"

#include "agent/api/AnswerFields.h"

#include <array>
#include <string_view>

namespace api {

namespace {

using fields::Number;
using fields::ReadField;
using fields::ReadList;
using fields::Text;

// A row also fixes the JSON kind expected: visit_key is a text here and in kItem, while the other
// keys of a coupon are numbers.
constexpr std::array kCoupon = {
    Text("coupon_name", &HISTORYCOUPON::coupon_name),
    Number("discount_amount", &HISTORYCOUPON::discount_amount),
    Number("discount_rate", &HISTORYCOUPON::discount_rate),
    Number("menu_amount", &HISTORYCOUPON::menu_amount),
    Number("validity", &HISTORYCOUPON::validity),
    Number("min_order_amount", &HISTORYCOUPON::min_order_amount),
    Number("customer_coupon_key", &HISTORYCOUPON::customer_coupon_key),
    Number("customer_key", &HISTORYCOUPON::customer_key),
    Text("visit_key", &HISTORYCOUPON::visit_key),
    Number("coupon_key", &HISTORYCOUPON::coupon_key),
    Number("point_key", &HISTORYCOUPON::point_key),
};

// The members of an entry in every answer of the history.
constexpr std::array kItem = {
    Number("customer_key", &HISTORYITEM::customer_key),   Text("customer_tel_3", &HISTORYITEM::customer_tel_3),
    Number("payment_key", &HISTORYITEM::payment_key),     Text("visit_key", &HISTORYITEM::visit_key),
    Number("point_key", &HISTORYITEM::point_key),         Number("occur_point", &HISTORYITEM::occur_point),
    Number("use_point", &HISTORYITEM::use_point),         Number("payment_amount", &HISTORYITEM::payment_amount),
    Text("visit_datetime", &HISTORYITEM::visit_datetime), Text("type", &HISTORYITEM::type),
    Text("cancel_reason", &HISTORYITEM::cancel_reason),
};

// The members that only a full entry is read for: the answer after a cancellation lacks them.
constexpr std::array kFullItem = {
    Text("phone", &HISTORYITEM::phone),
    Text("cancel_datetime", &HISTORYITEM::cancel_datetime),
    Text("occur_point_datetime", &HISTORYITEM::occur_point_datetime),
    Text("use_point_datetime", &HISTORYITEM::use_point_datetime),
    Text("payment_amount_datetime", &HISTORYITEM::payment_amount_datetime),
    Text("detail", &HISTORYITEM::detail),
    Text("earn_system", &HISTORYITEM::earn_system),
    Text("offline_mode", &HISTORYITEM::offline_mode),
};

// Read whatever the kind of answer; CmdCancel sends these three back with its request.
constexpr std::array kPage = {
    Text("next", &CHistoryParam::next),
    Text("prev", &CHistoryParam::prev),
    Number("page", &CHistoryParam::page),
};

// The query of the page, read from the answer to a query only.
constexpr std::array kQuery = {
    Text("phone", &CHistoryParam::phone),
    Text("ymd", &CHistoryParam::ymd),
    Text("start_time", &CHistoryParam::start_time),
    Text("end_time", &CHistoryParam::end_time),
};

// An entry of a page; full: the members that the answer after a cancellation lacks as well.
template <class Source>
void ReadItem(Source& source, typename Source::Value value, bool full, HISTORYITEM& entry) {
    // A true result from ReadField ends the work on a member, so coupon_list and the fuller table
    // are tried only for keys that kItem does not claim.
    source.Members(value, [&](std::string_view key, typename Source::Value member) {
        if (ReadField(source, key, member, kItem, entry)) return;
        if (key == "coupon_list") {
            ReadList(source, member, kCoupon, entry.coupon_list);
        } else if (full) {
            // Not reached after a cancellation: phone, detail and the other kFullItem fields then
            // keep their defaults even if the answer carries them.
            ReadField(source, key, member, kFullItem, entry);
        }
    });
}

// query and history must be different records: history is reset before query is read, so one
// record passed as both would lose its query texts.
template <class Source>
void ReadData(Source& source, typename Source::Value data, HistoryPage kind, const CHistoryParam& query,
              CHistoryParam& history) {
    // Without the reset, a member that the answer lacks would keep its value from whatever history
    // held before.
    history = CHistoryParam();
    // If the walk reports customer_list twice, the clear() below drops the entries of the first,
    // so the lists are not joined.
    source.Members(data, [&](std::string_view key, typename Source::Value value) {
        if (ReadField(source, key, value, kPage, history)) return;
        if (key == "customer_list") {
            history.customer_list.clear();
            source.Elements(value, [&](typename Source::Value item) {
                ReadItem(source, item, kind != HistoryPage::AfterCancel, history.customer_list.emplace_back());
            });
        } else if (kind == HistoryPage::Query) {
            // For the latest transaction neither this branch nor the copy below runs, so its query
            // texts stay at the defaults.
            ReadField(source, key, value, kQuery, history);
        }
    });
    if (kind == HistoryPage::AfterCancel) {
        // The query survives a cancellation, so the refresh after it shows the same filtered list.
        history.phone = query.phone;
        history.ymd = query.ymd;
        history.start_time = query.start_time;
        history.end_time = query.end_time;
    }
}

}  // namespace

// The type of source picks the overload; the generic lambda in RunHistory relies on both taking
// the same arguments in the same order.
void ReadHistoryData(TextSource& source, TextSource::Value data, HistoryPage kind, const CHistoryParam& query,
                     CHistoryParam& history) {
    ReadData(source, data, kind, query, history);
}

void ReadHistoryData(TreeSource& source, const Json::Value& data, HistoryPage kind, const CHistoryParam& query,
                     CHistoryParam& history) {
    ReadData(source, data, kind, query, history);
}

}  // namespace api
