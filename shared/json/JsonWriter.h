#pragma once

// The system's one JSON writer. Its texts have exactly the layout of jsoncpp's
// Json::StyledWriter (three blanks per level, members in ascending byte order of their keys,
// " : " between key and value, short arrays of scalars on one line, a final line feed), but
// strings are treated as 8-bit code page 949 text: bytes of 0x80 and above are copied as they
// are, where jsoncpp 1.9.5 would read them as UTF-8 and write wrong \u escapes.
//
//   WriteStyled(root)        the whole text of a value: API request bodies, offline saves;
//   WriteStyledData(members) the same text for {"data": {members}} of numbers and texts,
//                            written straight, without a Json::Value to build first;
//   AppendQuoted(out, text)  one string literal, for writers of a fixed layout (the receipt
//   WriteQuoted(p, text)     parser's result) that must quote strings the same way; the
//                            second writes into a buffer the caller has sized.
//
// Comments attached to values (Json::Reader with comments collected) are not written.
// Every function is safe from any thread.

#include <initializer_list>
#include <string>
#include <string_view>

#include <json/value.h>

namespace json {

// The text of root in Json::StyledWriter's layout, ending with a line feed.
std::string WriteStyled(const Json::Value& root);

// One member of the object WriteStyledData writes: a number or a text.
struct DataMember {
    static DataMember Number(std::string_view key, long long number) { return {key, false, number, {}}; }
    static DataMember Text(std::string_view key, std::string_view text) { return {key, true, 0, text}; }

    std::string_view key;
    bool isText = false;
    long long number = 0;
    std::string_view text;
};

// The text WriteStyled gives for an object whose one member "data" is an object of these
// members. They are given in the order WriteStyled writes them, ascending byte order of their
// keys, each key once (a member out of that order is written where it stands).
std::string WriteStyledData(std::initializer_list<DataMember> members);

// Appends text in double quotes with ", \ and the control bytes below 0x20 escaped as
// StyledWriter escapes them (\b \f \n \r \t, otherwise \u00xx with lower-case digits); every
// other byte, 0x7F and 0x80 to 0xFF included, is copied unchanged.
void AppendQuoted(std::string& out, std::string_view text);

// Whether quoting escapes the byte c: ", \ and the control bytes below 0x20.
constexpr bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The most bytes that quoting a text of size bytes can take (every byte as \u00xx).
constexpr size_t QuotedSizeBound(size_t size) { return 6 * size + 2; }

// Writes text quoted as AppendQuoted does to out, which has room for at least
// QuotedSizeBound(text.size()) bytes; returns the end of what it wrote.
char* WriteQuoted(char* out, std::string_view text);

}  // namespace json
