/*
 * Turns one history entry into dialog rows. Parser collects them from the fields the entry has
 * filled in, sorts them on the full date texts and only then shortens the dates for display. Reset
 * replaces the whole object with a fresh one.
 */
#include "agent/core/records/HistoryParam.h"

#include "agent/core/FieldText.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <string>

void CHistoryParam::Reset() { *this = CHistoryParam{}; }

void CHistoryParam::Parser(int index) {
    LogWrite("CHistoryParam::Parser(%d)", index);
    details.clear();
    if (index < 0 || static_cast<std::size_t>(index) >= customer_list.size()) {
        static const std::string message = "[Error] " + text::Ansi("선택된 인덱스가 내역 아이템 수보다 많습니다");
        LogWrite("%s (%d/%zu)", message.c_str(), index, customer_list.size());
        return;
    }
    const HISTORYITEM& item = customer_list[static_cast<std::size_t>(index)];
    const std::wstring unit = item.earn_system == "cd_stamp" ? L" 개" : L" P";
    // Earned, used and coupon rows all carry the payment time; the entry's own earn and use times
    // only decide whether a row appears.
    const std::wstring paidAt = text::Cp949ToWide(item.payment_amount_datetime);

    auto points = [&unit](int value) {
        std::wstring grouped;
        AddComma(std::to_wstring(value), grouped);
        return grouped + unit;
    };
    if (!item.occur_point_datetime.empty()) {
        details.push_back({L"적립", points(item.occur_point), paidAt});
    }
    if (!item.use_point_datetime.empty()) {
        details.push_back({L"사용", points(item.use_point), paidAt});
    }
    for (const HISTORYCOUPON& coupon : item.coupon_list) {
        details.push_back({L"쿠폰", text::Cp949ToWide(coupon.coupon_name), paidAt});
    }
    if (!item.cancel_datetime.empty()) {
        details.push_back({L"취소", text::Cp949ToWide(item.cancel_reason), text::Cp949ToWide(item.cancel_datetime)});
    }

    // wchar_t holds whole code points here; for these BMP texts that orders like UTF-16.
    std::stable_sort(details.begin(), details.end(), [](const HISTORYDETAIL& a, const HISTORYDETAIL& b) {
        // Seconds still count here: 12:30:45 sorts before 12:30:50 although both rows later show
        // 12:30.
        if (a.date != b.date) {
            return a.date < b.date;
        }
        return a.kind < b.kind;
    });
    for (HISTORYDETAIL& row : details) {
        // Sixteen characters reach the minute, so "2024-03-05 12:30:45" ends up as "2024.03.05
        // 12:30".
        if (row.date.size() > 16) {
            row.date.resize(16);
        }
        std::replace(row.date.begin(), row.date.end(), L'-', L'.');
    }
}
