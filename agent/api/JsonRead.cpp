/*
 * Reads members of a JSON tree with a fallback for what is missing or of another kind, and writes
 * a tree as text with chosen values hidden. The getters share Find for the lookup and test the
 * kind before they convert. GetObject and GetArray return references, into the caller's tree or to
 * a static fallback, so lookups can be chained and a loop can run over the result without a check.
 */
#include "agent/api/JsonRead.h"

#include "shared/json/JsonWriter.h"

namespace api {

namespace {

const Json::Value& Find(const Json::Value& object, const char* key) {
    static const Json::Value kMissing;
    // JsonCpp's find raises an error on a value that is neither an object nor null, so the kind is
    // tested first.
    if (!object.isObject()) return kMissing;
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found != nullptr ? *found : kMissing;
}

}  // namespace

int GetInt(const Json::Value& object, const char* key) {
    const Json::Value& value = Find(object, key);
    // isInt also accepts a real number without a fraction: 5.0 reads as 5, while 5.5, 3000000000
    // and the text "5" read as 0.
    return value.isInt() ? value.asInt() : 0;
}

std::string GetText(const Json::Value& object, const char* key) {
    const Json::Value& value = Find(object, key);
    return value.isString() ? value.asString() : std::string();
}

bool GetTruth(const Json::Value& object, const char* key) {
    const Json::Value& value = Find(object, key);
    switch (value.type()) {
    case Json::booleanValue: return value.asBool();
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: return value.asDouble() != 0.0;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        // Only the length counts, so the texts "0" and "false" are true.
        return value.getString(&begin, &end) && begin != end;
    }
    case Json::arrayValue:
    case Json::objectValue: return !value.empty();
    case Json::nullValue: return false;
    }
    return false;
}

const Json::Value& GetObject(const Json::Value& object, const char* key) {
    static const Json::Value kNull;
    const Json::Value& value = Find(object, key);
    return value.isObject() ? value : kNull;
}

const Json::Value& GetArray(const Json::Value& object, const char* key) {
    static const Json::Value kEmpty(Json::arrayValue);
    const Json::Value& value = Find(object, key);
    return value.isArray() ? value : kEmpty;
}

std::string WriteMasked(Json::Value& root, const std::vector<KeyPath>& paths) {
    // Each masked value is set aside by a payload swap and swapped back in reverse order, so a
    // later path sees what an earlier one masked, as in a copy masked path by path.
    struct SetAside {
        Json::Value* slot;
        Json::Value value;
    };
    std::vector<SetAside> aside;
    aside.reserve(paths.size());
    for (const KeyPath& path : paths) {
        Json::Value* node = &root;
        const char* last = nullptr;
        for (const char* key : path) {
            // The walk stays one key behind, so that node ends as the parent of the value to mask.
            // With {"data", "otp"}, the first round only remembers data; the second steps into it
            // and remembers otp. isMember comes first because operator[] would add a missing key
            // to the tree.
            if (last != nullptr) node = node->isObject() && node->isMember(last) ? &(*node)[last] : nullptr;
            if (node == nullptr) break;
            last = key;
        }
        if (node != nullptr && last != nullptr && node->isObject() && node->isMember(last)) {
            aside.push_back({&(*node)[last], Json::Value(kMask)});
            aside.back().slot->swapPayload(aside.back().value);
        }
    }
    const auto restore = [&aside] {
        // With the same path given twice, the second entry holds the mask; undoing it first lets
        // the first entry put the real value back last.
        for (auto it = aside.rbegin(); it != aside.rend(); ++it) it->slot->swapPayload(it->value);
    };
    std::string text;
    try {
        text = json::WriteStyled(root);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return text;
}

}  // namespace api
