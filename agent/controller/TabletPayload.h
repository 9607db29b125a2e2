#pragma once

// The tablet link's payload texts and frames, as both directions use them:
//
//   payload  "0xNN|" then every field and its "|"          (8-bit, code page 949)
//   frame    0x01 | u32 LE total length | UriEncode(payload, percent off)
//
// Payload builds a payload in a zeroed 4,096-byte area, Fields cuts one apart. Safe from any
// thread (each object belongs to its caller).
//
// The texts of a payload are mostly the server's (store texts, member names, coupon texts),
// which may hold anything and be of any length. Payload makes each one fit to be a field and
// cuts them, where needed, so that the frame stays within its 4,096 bytes: the message always
// goes out, with every field in its place.

#include "agent/core/FieldText.h"

#include <string>
#include <string_view>
#include <vector>

namespace tablet {

class Payload {
public:
    explicit Payload(int code);
    // A text field. Its "|" and NUL become blanks (FieldSafe), so it stays one field; line
    // breaks stay.
    void Add(std::string_view field);
    // A number field, written in decimal; never cut.
    void Add(int number);
    // The payload. When its frame would pass the frame limit, the longest texts are cut, at a
    // character boundary, to one common length, the longest that lets the frame fit; texts
    // shorter than that stay whole. Empty only when the frame would not fit with every text
    // empty, which none of the agent's messages comes near.
    std::string Text() const;

private:
    struct Field {
        std::string text;
        bool cut = false;  // a text field (may be cut), not the code or a number
    };
    std::vector<Field> m_fields;
};

class Fields {
public:
    explicit Fields(const std::string& payload);
    // The next field; the empty text once there is none.
    std::string Next();

private:
    char m_text[kFieldBufferSize] = {};
};

// The frame of a payload; empty when the payload is empty or the frame would exceed the
// 4,096-byte frame limit.
std::string BuildFrame(const std::string& payload);

// The frame as a log line shows it: every zero byte as "N".
std::string ShowFrame(std::string_view frame);

// The code text ("0x16") of a frame's payload, or "?" when it cannot be read.
std::string CodeOfFrame(const char* frame, int length);

}  // namespace tablet
