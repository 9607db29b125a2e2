#include "shared/codec/LogPrivacy.h"

#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The index just past the string token that opens at text[open] (a '"'), or text.size() when
// it never closes. CP949 trail bytes are never '"' or '\', so both code pages scan alike.
std::size_t StringEnd(std::string_view text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

std::size_t SkipSpaces(std::string_view text, std::size_t i) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    return i;
}

}  // namespace

void MaskPhoneInPlace(char* text, std::size_t size) {
    if (size > 4) std::memset(text, '*', size - 4);
}

std::string MaskPhone(std::string_view phone) {
    std::string shown(phone);
    MaskPhoneInPlace(shown.data(), shown.size());
    return shown;
}

std::string MaskMemberData(std::string_view json) {
    std::string out;
    bool masked = false;
    std::size_t copied = 0;  // json[0, copied) is in out
    std::size_t i = 0;
    while (i < json.size()) {
        if (json[i] != '"') {
            ++i;
            continue;
        }
        const std::size_t keyEnd = StringEnd(json, i);
        std::size_t v = SkipSpaces(json, keyEnd);
        if (keyEnd - i < 2 || v >= json.size() || json[v] != ':') {
            i = keyEnd;  // a text value (or a broken end), not a member's name
            continue;
        }
        const MemberPrivacy kind = PrivacyOf(json.substr(i + 1, keyEnd - i - 2));
        v = SkipSpaces(json, v + 1);
        i = v;
        if (kind == MemberPrivacy::Shown || v >= json.size()) continue;

        std::size_t valueEnd = v;
        std::string_view value;
        const bool opened = json[v] == '"';
        bool closed = false;
        if (opened) {
            valueEnd = StringEnd(json, v);
            closed = valueEnd - v >= 2 && json[valueEnd - 1] == '"';
            value = json.substr(v + 1, valueEnd - v - (closed ? 2 : 1));
        } else {
            while (valueEnd < json.size() && !IsSpace(json[valueEnd]) && json[valueEnd] != ',' &&
                   json[valueEnd] != '}' && json[valueEnd] != ']') {
                ++valueEnd;
            }
            value = json.substr(v, valueEnd - v);
            // Objects, arrays and the literals carry nothing of the member.
            if (value.empty() || value[0] == '{' || value[0] == '[' || value == "null" || value == "true" ||
                value == "false") {
                continue;
            }
        }
        out.append(json.substr(copied, v - copied));
        if (opened) out += '"';
        out += kind == MemberPrivacy::Phone ? MaskPhone(value) : std::string(kLogMask);
        if (closed) out += '"';
        copied = valueEnd;
        i = valueEnd;
        masked = true;
    }
    if (!masked) return std::string(json);
    out.append(json.substr(copied));
    return out;
}
