#pragma once

// An offline save as the API client stores it (URI-encoded JSON), numbered through its
// transaction id and payment number: for the store's tests and benchmarks and for the main
// window's replay to the membership server, which books no save without a visit key. Empty
// when it cannot be encoded.

#include "shared/codec/UriCodec.h"
#include "shared/json/JsonWriter.h"

#include <string>

#include <json/value.h>

namespace coretest {

inline std::string StoredSave(int n) {
    Json::Value data;
    data["manual_earn_yn"] = "cd_n";
    data["occur_point"] = 100 + n;
    data["offline_mode"] = "Y";
    data["payment_amount"] = 10000;
    data["payment_number"] = "store01-" + std::to_string(1450000000 + n);
    data["payment_string"] = "A:2#B:1#";
    data["phone"] = "01012345678";
    data["point_key"] = 11;
    data["pos_payment_datetime"] = "20160824130509";
    data["tag_1"] = data["tag_2"] = data["tag_3"] = "";
    data["total_amount"] = 10000;
    data["tran_id"] = "store01-" + std::to_string(1450000000 + n);
    data["use_point"] = 0;
    data["visit_key"] = "V" + std::to_string(n);
    Json::Value root;
    root["data"] = data;
    std::string wire;
    if (UriEncode(json::WriteStyled(root).c_str(), wire, UriPercent::On, UriLog::Off) != 1) return {};
    return wire;
}

}  // namespace coretest
