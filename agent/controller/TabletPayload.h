#pragma once

// The tablet link's payload texts and frames, as both directions use them:
//
//   payload  "0xNN|" then every field and its "|"          (8-bit, code page 949)
//   frame    0x01 | u32 LE total length | UriEncode(payload, percent off)
//
// Payload builds a payload in a zeroed 4,096-byte area, Fields cuts one apart. Safe from any
// thread (each object belongs to its caller).

#include "agent/core/FieldText.h"

#include <string>
#include <string_view>

namespace tablet {

class Payload {
public:
    explicit Payload(int code);
    Payload(const Payload&) = delete;  // m_pos points into m_text
    Payload& operator=(const Payload&) = delete;
    void Add(std::string_view field);
    void Add(int number);
    // The payload; empty when a field did not fit (the message must not go out without it).
    std::string Text() const;

private:
    char m_text[kFieldBufferSize] = {};
    char* m_pos = m_text;
    bool m_ok = true;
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
