#pragma once

// Reading a decoded server answer into a Json::Value.
//
// The answers are read as jsoncpp's CharReader reads them with comments dropped (comments and
// trailing commas allowed, anything after the first value ignored), except that a nesting
// deeper than its limit, which it throws for, is refused like any other text that is not JSON:
// a server's answer must never end the agent. That reader spends most of a member look-up's client
// time, so plain JSON, which is what the server sends, takes a direct path: objects, arrays,
// strings with the short escapes, integers of up to 18 digits, true, false and null. Any
// other text (a fraction, an exponent, a \u escape, a comment, trailing text, deep nesting, a
// broken document) goes to jsoncpp as it stands, so both paths give the same value for every
// text, and jsoncpp alone decides what is not JSON.

#include <string>
#include <string_view>

#include <json/value.h>

namespace api {

// Parses text into root. Returns false, with root unspecified, when jsoncpp's reader refuses
// or throws for the text; throws nothing but std::bad_alloc. Safe from any thread.
bool ReadAnswer(std::string_view text, Json::Value& root);

// The direct path alone: true, with root filled, when text is plain JSON as above; false, with
// root unspecified, for every text it leaves to jsoncpp. For tests and benchmarks.
bool ReadPlainJson(std::string_view text, Json::Value& root);

// The rest of a string literal from p, which stands at its first escape, up to and past its
// closing quote, appended to out with the short escapes turned into their bytes. False, with p
// anywhere up to end, for a \u escape, a broken escape or a missing quote: such a text is left
// to jsoncpp. For the direct readers of plain JSON.
bool ReadEscapedRest(const char*& p, const char* end, std::string& out);

}  // namespace api
