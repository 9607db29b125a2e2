#pragma once

// The member of the current transaction and the transaction's own state. Lives through one
// transaction: Reset, look-up (CmdMemberInfo), optional memo and code checks, use choices,
// save, Reset. Owned by the main window, written by the API client inside its lock and by the
// use and manual-save dialogs, read by the controller, the tablet link and the dialogs.
// Texts are 8-bit CP949; `use_coupon_text` is a window text.

#include "agent/core/records/CouponList.h"

#include <string>
#include <vector>

// A balance of one point programme.
struct REMAINPOINT {
    int point_key = 0;
    int customer_key = 0;
    std::string earn_system;
    int remain_point = 0;  // the balance
    std::string insert_id;
    std::string insert_datetime;
    std::string update_id;
    std::string update_datetime;

    bool operator==(const REMAINPOINT&) const = default;
};

// The rules of one point programme; meanings as in CStoreParam.
struct POINTINFO {
    int point_key = 0;
    int store_key = 0;
    std::string point_name;
    std::string share_yn;
    int normal_payment_max_amount = 0;
    int normal_payment_min_amount = 0;
    int min_use_point = 0;
    int point_use_unit = 0;
    int sms_certification_min_point = 0;
    int min_use_stamp = 0;
    int stamp_use_unit = 0;
    int rate_base = 0;  // 100, set for each entry by the look-up
    int base_earn_rate = 0;
    int validity_yy = 0;
    int validity_mm = 0;
    std::string earn_system;
    std::string earn_method;
    std::string include_words;
    std::string except_words;
    std::string min_earn_include_words;

    bool operator==(const POINTINFO&) const = default;
};

// One memo choice.
struct MEMOTAG {
    std::string tag;  // the choice's text
    std::string tag_division;
    int orderby = 0;  // display order

    bool operator==(const MEMOTAG&) const = default;
};

// The store's memo on the member.
struct STOREUSERMEMO {
    int store_key = 0;
    int customer_key = 0;
    std::string sex;
    std::string age;
    std::string tag_1;
    std::string tag_2;
    std::string tag_3;
    std::string tag_4;

    bool operator==(const STOREUSERMEMO&) const = default;
};

class CMemberParam {
public:
    // Made in its reset state.
    CMemberParam() = default;

    // Empties the member before each look-up and at the end of each transaction: every text
    // empty, every int 0, every list emptied, except `benefits_promotion_key`, `otp_verified`
    // and `tag_2` to `tag_4` of `store_user_memo`, which keep their values (a look-up that
    // succeeds overwrites them).
    void Reset();

    // Sets the balance of the first programme from a save answer, adding an entry when the
    // member has none yet.
    void SetFirstRemainPoint(int balance);

    bool operator==(const CMemberParam&) const = default;

    std::string visit_key;
    std::string phone;
    std::string user_name;
    std::string passwd;
    int customer_key = 0;
    int customer_type = 0;
    int month_count = 0;
    std::string last_visit;
    std::string sex;
    std::string age;
    std::vector<REMAINPOINT> remain_point_list;
    std::vector<POINTINFO> point_list;
    VCOUPONLIST coupon_list;
    std::vector<MEMOTAG> memo_age;
    std::vector<MEMOTAG> meme_gender;  // spelled so by the server
    std::vector<MEMOTAG> memo_store;
    std::vector<MEMOTAG> memo_customer_type;
    std::vector<MEMOTAG> memo_visit_count;
    std::vector<MEMOTAG> memo_order_type;
    STOREUSERMEMO store_user_memo;
    int benefits_rating_key = 0;
    int benefits_promotion_key = 0;
    std::string benefits_rating_name;
    int rating_arrival_value = 0;
    std::string rating_arrival_condition;
    int add_earn_rate = 0;  // percent
    int point_key = 0;

    // The last save.
    int occur_point = 0;
    int use_point = 0;
    int payment_amount = 0;
    std::string payment_number;
    std::string tran_id;

    std::string memo_tag_1;
    std::string memo_tag_2;
    std::string memo_tag_3;
    std::string memo_tag_4;
    std::string save_tag_1;
    std::string save_tag_2;
    std::string save_tag_3;

    std::string otp;
    bool otp_verified = false;

    // The transaction's state. The use dialog writes what is used (the coupons and their texts);
    // the flags that a sale decides by are written by the sale alone (agent/main/Sale.h).
    VCOUPONLIST use_coupon_list;
    std::string coupon_text;
    int save_done = 0;
    int use_done = 0;
    int auth_requested = 0;
    std::wstring use_coupon_text;
};

// The digits of a phone number: the form that tells one member's number from another's. The
// server's answers may give it in dashed groups (010-1234-5678) where the tablet or the cashier
// typed it without dashes, so numbers are compared by their digits.
std::string PhoneDigits(const std::string& phone);
