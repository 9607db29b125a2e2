#pragma once

// The reference reading of parsePacket's result for the tests and the fuzz target: jsoncpp's
// Json::Reader (comments collected) builds the tree and the members are read from it as text,
// as the intake read them before it read the text in place. A reader that throws (a nesting
// beyond its limit) counts as "not JSON".

#include "agent/controller/ReceiptResult.h"

#include <exception>
#include <string>

#include <json/reader.h>
#include <json/value.h>

namespace receipttest {

// A member read as text: strings as they are, numbers and booleans in their text form,
// anything else (absent, null, arrays, objects) as the empty text.
inline std::string TextOf(const Json::Value& object, const char* key) {
    if (!object.isObject()) return {};
    const Json::Value& value = object[key];
    if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
    return {};
}

inline bool ReadWithJsoncpp(const std::string& json, ReceiptResult& out) {
    Json::Value root;
    Json::Reader reader;
    try {
        if (!reader.parse(json, root, true)) return false;
    } catch (const std::exception&) {
        return false;
    }
    out.result = TextOf(root, "result");
    out.sumPrice = TextOf(root, "sumPrice");
    out.totalPrice = TextOf(root, "totalPrice");
    out.menu.clear();
    if (!root.isObject()) return true;
    const Json::Value& menu = root["menu"];
    if (menu.isArray()) {
        for (const Json::Value& item : menu) {
            out.menu += TextOf(item, "name");
            out.menu += ':';
            out.menu += TextOf(item, "amount");
            out.menu += '#';
        }
    }
    return true;
}

}  // namespace receipttest
