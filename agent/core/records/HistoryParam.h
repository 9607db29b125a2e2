#pragma once

// One page of a member's (or the store's) save and use history as the history queries answer
// it, the paging keys for the next query, and the detail rows of one chosen entry for the
// payment-details dialog. Owned by the main window for the whole run; written by the history
// and cancel commands, read by the dialogs, all on the UI thread. Texts are 8-bit CP949; the
// detail rows are window texts.

#include <string>
#include <vector>

struct HISTORYCOUPON {
    std::string coupon_name;
    int discount_amount = 0;
    int discount_rate = 0;
    int menu_amount = 0;
    int validity = 0;
    int min_order_amount = 0;
    int customer_coupon_key = 0;
    int customer_key = 0;
    std::string visit_key;
    int coupon_key = 0;
    int point_key = 0;
};

// One entry of a history page.
struct HISTORYITEM {
    int customer_key = 0;
    std::string phone;
    std::string customer_tel_3;  // the third part of the phone number
    int payment_key = 0;
    std::string visit_key;
    int point_key = 0;
    int occur_point = 0;  // points or stamps earned
    int use_point = 0;    // points or stamps used
    int payment_amount = 0;
    std::string visit_datetime;
    std::string type;
    std::vector<HISTORYCOUPON> coupon_list;
    std::string cancel_reason;         // empty unless cancelled
    std::string cancel_datetime;       // empty unless cancelled
    std::string occur_point_datetime;  // empty when nothing was earned
    std::string use_point_datetime;    // empty when nothing was used
    std::string payment_amount_datetime;
    std::string detail;
    std::string earn_system;  // "cd_stamp" for a stamp entry
    std::string offline_mode;
};

// One row of the payment-details dialog.
struct HISTORYDETAIL {
    std::wstring kind;
    std::wstring value;
    std::wstring date;
};

class CHistoryParam {
public:
    // Made in its reset state.
    CHistoryParam() = default;

    // Every text empty, `page` 0, the entries and the detail rows removed.
    void Reset();

    // Rebuilds `details` from entry `index` of `customer_list`: earned, used, each coupon and
    // the cancellation, oldest first (rows of one moment ordered by their kind text), dates cut
    // to "yyyy.mm.dd hh:mm". An index outside the page is logged and leaves no rows.
    void Parser(int index);

    std::string next;
    std::string prev;
    int page = 0;
    std::string phone;
    std::string ymd;
    std::string start_time;
    std::string end_time;
    std::vector<HISTORYITEM> customer_list;
    std::vector<HISTORYDETAIL> details;
};
