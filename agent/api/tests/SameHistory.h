/*
 * Compares history records from the outside in: SameHistory checks the page's own fields and walks
 * the entries, SameEntry does the same for an entry and its coupons, and Fields lists what counts
 * in a coupon. A field missing from these lists goes unnoticed, so a new one must be added here.
 */
#pragma once

// Whether two history records hold the same page, field for field (the record itself has no
// comparison). For the tests and the fuzz target of the history readers.

#include "agent/core/records/HistoryParam.h"

#include <tuple>

namespace apitest {

// The tuple holds references, so it must not outlive the coupon.
inline auto Fields(const HISTORYCOUPON& c) {
    return std::tie(c.coupon_name, c.discount_amount, c.discount_rate, c.menu_amount, c.validity, c.min_order_amount,
                    c.customer_coupon_key, c.customer_key, c.visit_key, c.coupon_key, c.point_key);
}

inline bool SameEntry(const HISTORYITEM& a, const HISTORYITEM& b) {
    const auto fields = [](const HISTORYITEM& e) {
        return std::tie(e.customer_key, e.phone, e.customer_tel_3, e.payment_key, e.visit_key, e.point_key,
                        e.occur_point, e.use_point, e.payment_amount, e.visit_datetime, e.type, e.cancel_reason,
                        e.cancel_datetime, e.occur_point_datetime, e.use_point_datetime, e.payment_amount_datetime,
                        e.detail, e.earn_system, e.offline_mode);
    };
    // Equal sizes are settled first, so the loop's index is valid in both lists.
    if (fields(a) != fields(b) || a.coupon_list.size() != b.coupon_list.size()) return false;
    for (std::size_t i = 0; i < a.coupon_list.size(); ++i)
        if (Fields(a.coupon_list[i]) != Fields(b.coupon_list[i])) return false;
    return true;
}

inline bool SameHistory(const CHistoryParam& a, const CHistoryParam& b) {
    const auto fields = [](const CHistoryParam& h) {
        return std::tie(h.next, h.prev, h.page, h.phone, h.ymd, h.start_time, h.end_time);
    };
    // Any entry in details makes the records unequal, even when both hold the same ones.
    if (fields(a) != fields(b) || a.customer_list.size() != b.customer_list.size() || !a.details.empty() ||
        !b.details.empty())
        return false;
    for (std::size_t i = 0; i < a.customer_list.size(); ++i)
        if (!SameEntry(a.customer_list[i], b.customer_list[i])) return false;
    return true;
}

}  // namespace apitest
