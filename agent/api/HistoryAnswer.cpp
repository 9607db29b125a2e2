#include "agent/api/HistoryAnswer.h"

#include <string_view>

namespace api {

namespace {

template <class Source>
void ReadCoupon(Source& source, typename Source::Value value, HISTORYCOUPON& coupon) {
    source.Members(value, [&](std::string_view key, typename Source::Value member) {
        if (key == "coupon_name")
            coupon.coupon_name = source.Text(member);
        else if (key == "discount_amount")
            coupon.discount_amount = source.Int(member);
        else if (key == "discount_rate")
            coupon.discount_rate = source.Int(member);
        else if (key == "menu_amount")
            coupon.menu_amount = source.Int(member);
        else if (key == "validity")
            coupon.validity = source.Int(member);
        else if (key == "min_order_amount")
            coupon.min_order_amount = source.Int(member);
        else if (key == "customer_coupon_key")
            coupon.customer_coupon_key = source.Int(member);
        else if (key == "customer_key")
            coupon.customer_key = source.Int(member);
        else if (key == "visit_key")
            coupon.visit_key = source.Text(member);
        else if (key == "coupon_key")
            coupon.coupon_key = source.Int(member);
        else if (key == "point_key")
            coupon.point_key = source.Int(member);
    });
}

// An entry of a page; full: the members that the answer after a cancellation lacks as well.
template <class Source>
void ReadItem(Source& source, typename Source::Value value, bool full, HISTORYITEM& entry) {
    source.Members(value, [&](std::string_view key, typename Source::Value member) {
        if (key == "customer_key")
            entry.customer_key = source.Int(member);
        else if (key == "customer_tel_3")
            entry.customer_tel_3 = source.Text(member);
        else if (key == "payment_key")
            entry.payment_key = source.Int(member);
        else if (key == "visit_key")
            entry.visit_key = source.Text(member);
        else if (key == "point_key")
            entry.point_key = source.Int(member);
        else if (key == "occur_point")
            entry.occur_point = source.Int(member);
        else if (key == "use_point")
            entry.use_point = source.Int(member);
        else if (key == "payment_amount")
            entry.payment_amount = source.Int(member);
        else if (key == "visit_datetime")
            entry.visit_datetime = source.Text(member);
        else if (key == "type")
            entry.type = source.Text(member);
        else if (key == "cancel_reason")
            entry.cancel_reason = source.Text(member);
        else if (key == "coupon_list") {
            entry.coupon_list.clear();
            source.Elements(member, [&](typename Source::Value coupon) {
                ReadCoupon(source, coupon, entry.coupon_list.emplace_back());
            });
        } else if (!full) {
            return;
        } else if (key == "phone")
            entry.phone = source.Text(member);
        else if (key == "cancel_datetime")
            entry.cancel_datetime = source.Text(member);
        else if (key == "occur_point_datetime")
            entry.occur_point_datetime = source.Text(member);
        else if (key == "use_point_datetime")
            entry.use_point_datetime = source.Text(member);
        else if (key == "payment_amount_datetime")
            entry.payment_amount_datetime = source.Text(member);
        else if (key == "detail")
            entry.detail = source.Text(member);
        else if (key == "earn_system")
            entry.earn_system = source.Text(member);
        else if (key == "offline_mode")
            entry.offline_mode = source.Text(member);
    });
}

template <class Source>
void ReadData(Source& source, typename Source::Value data, HistoryPage kind, const CHistoryParam& query,
              CHistoryParam& history) {
    history = CHistoryParam();
    source.Members(data, [&](std::string_view key, typename Source::Value value) {
        if (key == "next")
            history.next = source.Text(value);
        else if (key == "prev")
            history.prev = source.Text(value);
        else if (key == "page")
            history.page = source.Int(value);
        else if (key == "customer_list") {
            history.customer_list.clear();
            source.Elements(value, [&](typename Source::Value item) {
                ReadItem(source, item, kind != HistoryPage::AfterCancel, history.customer_list.emplace_back());
            });
        } else if (kind != HistoryPage::Query) {
            return;
        } else if (key == "phone")
            history.phone = source.Text(value);
        else if (key == "ymd")
            history.ymd = source.Text(value);
        else if (key == "start_time")
            history.start_time = source.Text(value);
        else if (key == "end_time")
            history.end_time = source.Text(value);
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

void ReadHistoryData(TextSource& source, TextSource::Value data, HistoryPage kind, const CHistoryParam& query,
                     CHistoryParam& history) {
    ReadData(source, data, kind, query, history);
}

void ReadHistoryData(TreeSource& source, const Json::Value& data, HistoryPage kind, const CHistoryParam& query,
                     CHistoryParam& history) {
    ReadData(source, data, kind, query, history);
}

}  // namespace api
