#pragma once

// Field and number text helpers of the agent.
//
// A tablet message text is the message code and then its fields, each one followed by "|":
//
//     0x12|field1|field2|...|
//
// SplitField cuts the fields off the front one at a time; AppendField builds such a text in a
// caller's zeroed buffer. FieldSafe and Cp949Cut make a server's text fit to be one field.
// AddComma groups the digits of an amount for display ("1,234,567"). Every function is safe
// from any thread (they touch only their arguments).

#include <cstddef>
#include <string>
#include <string_view>

// Size of a tablet field buffer and of a tablet message buffer, terminator included.
inline constexpr std::size_t kFieldBufferSize = 4096;

// Cuts the text before the first "|" off `text` (shortened in place) into `field` (a buffer of
// kFieldBufferSize bytes, NUL-terminated on return). Returns 1 when a field was cut off, 0 when
// either pointer is null, when there is no "|" (text unchanged, field empty), or when the text
// holds kFieldBufferSize characters or more (refused: neither buffer is touched).
int SplitField(char* field, char* text);

// Copies `field` and a "|" to `pos` and moves `pos` past the "|". Writes no terminator (the
// caller zeroes its buffer first) and never writes at or past `end`, the buffer end (one past
// its last byte): the last byte stays free for the terminator. A field that does not fit is not
// written at all and the result is false; the caller should drop the message then, since its
// field order would no longer match. Returns true when the field was written.
bool AppendField(std::string_view field, char*& pos, char* end);

// The text with every "|" (the field end) and NUL (which would end the message text early)
// replaced by a blank. Anything else stays as the record holds it: line breaks in a store's
// texts travel to the tablet, since the payload is encoded and cannot be broken by them.
// Neither byte occurs inside a character of code page 949, so no character is touched.
std::string FieldSafe(std::string_view text);

// The length in bytes of the longest start of `text` (code page 949) that ends on a character
// boundary and takes at most `utf8Limit` bytes once converted to UTF-8, the form in which a
// tablet message travels. A two-byte character is never cut in two, also where its second byte
// is an ASCII letter. When `utf8Length` is given it receives the UTF-8 length of that start.
// A byte sequence that is no character counts as the "?" the conversion makes of it.
std::size_t Cp949Cut(std::string_view text, std::size_t utf8Limit, std::size_t* utf8Length = nullptr);

// Replaces `out` with `digits` grouped by three with ","; a leading "-" or "+" stays in front of
// the grouped digits ("-1234567" gives "-1,234,567"). The empty text gives the empty text.
void AddComma(std::wstring_view digits, std::wstring& out);
