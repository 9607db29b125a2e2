/*
 * Resets the member record, stores a balance from a save answer and reduces phone numbers to ASCII
 * digits.
 */
#include "agent/core/records/MemberParam.h"

#include <utility>

void CMemberParam::Reset() {
    CMemberParam fresh;
    fresh.benefits_promotion_key = benefits_promotion_key;
    fresh.otp_verified = otp_verified;
    // Moving is enough because the final assignment overwrites the whole object; a field not
    // carried into fresh reverts to its default.
    fresh.store_user_memo.tag_2 = std::move(store_user_memo.tag_2);
    fresh.store_user_memo.tag_3 = std::move(store_user_memo.tag_3);
    fresh.store_user_memo.tag_4 = std::move(store_user_memo.tag_4);
    *this = std::move(fresh);
}

void CMemberParam::SetFirstRemainPoint(int balance) {
    if (remain_point_list.empty()) {
        remain_point_list.emplace_back();
    }
    remain_point_list.front().remain_point = balance;
}

std::string PhoneDigits(const std::string& phone) {
    std::string digits;
    for (char c : phone)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}
