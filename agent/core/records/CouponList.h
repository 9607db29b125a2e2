#pragma once

// A coupon of the member look-up answer (`coupon_list`) or one chosen for use
// (`use_coupon_list`). Texts are 8-bit CP949; ints are set from the answer as it is read.

#include <string>
#include <vector>

struct COUPONITEM {
    std::string coupon_name;
    std::string coupon_division;
    int discount_amount = 0;
    int discount_rate = 0;  // percent
    std::string menu_name;
    int menu_amount = 0;
    int validity = 0;
    int min_order_amount = 0;
    std::string everyday_use_disabled;
    std::string weekend_use_disabled;
    int customer_coupon_key = 0;  // sent with the online save
    std::string publication_datetime;
    std::string start_date;
    std::string end_date;
    std::string use_yn;
    std::string duplicate_use_yn;
    std::string expirae_yn;  // spelled so by the server
    int coupon_key = 0;      // sent with the online save
    int point_key = 0;
    std::string point_name;
    std::string franchise_name;
    std::string use_condition_1;
    std::string use_condition_2;

    bool operator==(const COUPONITEM&) const = default;
};

using VCOUPONLIST = std::vector<COUPONITEM>;
