#pragma once

// The store's texts and point policy, filled after login (CmdLogin, then CmdPointInfo) and
// kept for the whole run; only `offline_flag` follows the server's reachability. Owned by the
// main window, written by the API client inside its lock, read by the controller and the
// dialogs. Texts are 8-bit CP949.

#include <string>

class CStoreParam {
public:
    // Made in its reset state.
    CStoreParam() = default;

    // Every text empty, every int 0.
    void Reset();

    std::string view_string;
    std::string join_celebration_string;
    int point_use_unit = 0;
    std::string point_name;
    int validity_mm = 0;
    int store_key = 0;
    int benefits_key = 0;
    int normal_payment_min_amount = 0;
    int rate_base = 0;  // 100 once the policy arrived: the base of the earn rates
    int stamp_use_unit = 0;
    int min_use_point = 0;
    int min_earn_rate = 0;
    int point_key = 0;
    int normal_payment_max_amount = 0;
    int base_earn_rate = 0;  // percent of the amount
    int sms_certification_min_point = 0;
    std::string earn_system;  // "cd_point" or "cd_stamp"
    int validity_yy = 0;
    std::string select_result_hide_yn;
    std::string share_yn;
    std::string earn_method;
    int min_use_stamp = 0;
    std::string reward_goods_name;
    std::string store_name;
    std::string min_earn_include_words;
    std::string include_words;
    std::string except_words;
    int stamp_flag = 0;    // 1 when earn_system is exactly "cd_stamp"; see StampFlagOf
    int offline_flag = 0;  // 1 while the agent works offline
};

// The stamp flag of an earn system text: 1 for exactly "cd_stamp" (case matters), else 0.
int StampFlagOf(const std::string& earnSystem);
