#pragma once

// The wire text codec: every text the agent exchanges with the membership server and the
// tablet, and every line of the offline save file, travels in this form:
//
//   ANSI (CP949) --> UTF-8 --> [percent form] --> Base64 --> rotated by kWireRotation
//
//   rotation: "ABCDEFGHIJ" with R = 3 becomes "HIJABCDEFG" (the last R characters move to the
//   front); texts of R characters or fewer stay as they are.
//
// The wire form holds Base64 characters only. The codec obscures nothing: it is a transport
// form, not protection. Every function is safe from any thread.

#include "shared/codec/WireCodec.h"

#include <string>
#include <string_view>

enum class UriPercent : bool { Off, On };  // on for API bodies, off for tablet payloads
// Whether UriEncode and UriDecode with percent on write the text's "Src:" and "Dest:" lines:
// off for texts that carry a password, token or code. The lines never show a member's data:
// a JSON text is shown masked by MaskMemberData, a text logged as PhoneNumber (a phone number
// sent as a path) by MaskPhone (shared/codec/LogPrivacy.h).
enum class UriLog : unsigned char { Off, On, PhoneNumber };

// CP949 to UTF-8 and back; characters the target cannot hold become "?".
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Every byte outside 0-9, A-Z, a-z becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(std::string_view bytes);
// Replaces every "%" followed by two hexadecimal digits (either case) by its byte; a broken
// escape is copied as written.
std::string PercentDecode(std::string_view text);

// Standard Base64 (RFC 4648, "+", "/", "=" padding).
std::string Base64Encode(std::string_view bytes);
// Decodes groups of four up to the first "=" or the first character outside the alphabet;
// a final group of 2 or 3 characters gives 1 or 2 bytes, so padding is optional. Never fails:
// what follows the stop is ignored. See IsWireBase64 for a strict check.
std::string Base64Decode(std::string_view text);
// Whether text is well-formed padded Base64: a multiple of four characters of the alphabet,
// with "=" only as one or two final padding characters.
bool IsWireBase64(std::string_view text);

// Encodes an ANSI text into its wire form, replacing out. Returns 1, or 0 when text is null
// (logged; out unchanged).
int UriEncode(const char* text, std::string& out, UriPercent percent, UriLog log);

// Decodes a wire text as a peer sends it: double quotes are removed and surrounding blanks
// and line ends stripped, the rotation undone, the Base64 decoded as Base64Decode does (with or
// without its padding, up to the first character outside the alphabet), each "+" turned into a
// blank, the percent form undone (when on) and the UTF-8 converted to ANSI, replacing out.
// Returns 1; 0 when text is null (logged; out unchanged). Malformed input is no error: it
// decodes to what its valid start holds, and the caller's parse of that text judges it.
int UriDecode(const char* text, std::string& out, UriPercent percent, UriLog log);

// A wire text of an API body (percent form) as a log line may show it: the wire form of the
// decoded body masked by MaskMemberData, or the text itself when the body holds no member data.
// Writes no log line.
std::string MaskWireBody(std::string_view wire);
