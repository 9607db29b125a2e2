#pragma once

// The system's one JSON writer. Its texts have exactly the layout of jsoncpp's
// Json::StyledWriter (three blanks per level, members in ascending byte order of their keys,
// " : " between key and value, short arrays of scalars on one line, a final line feed), but
// strings are treated as 8-bit code page 949 text: bytes of 0x80 and above are copied as they
// are, where jsoncpp 1.9.5 would read them as UTF-8 and write wrong \u escapes.
//
//   WriteStyled(root)        the whole text of a value: API request bodies, offline saves;
//   AppendQuoted(out, text)  one string literal, for writers of a fixed layout (the receipt
//                            parser's result) that must quote strings the same way.
//
// Comments attached to values (Json::Reader with comments collected) are not written.
// Every function is safe from any thread.

#include <string>
#include <string_view>

#include <json/value.h>

namespace json {

// The text of root in Json::StyledWriter's layout, ending with a line feed.
std::string WriteStyled(const Json::Value& root);

// Appends text in double quotes with ", \ and the control bytes below 0x20 escaped as
// StyledWriter escapes them (\b \f \n \r \t, otherwise \u00xx with lower-case digits); every
// other byte, 0x7F and 0x80 to 0xFF included, is copied unchanged.
void AppendQuoted(std::string& out, std::string_view text);

}  // namespace json
