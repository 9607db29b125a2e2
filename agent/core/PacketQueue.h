#pragma once

// The tablet link's frame parser and the queue of received payloads.
//
// Tablet frame (TABLETPACKET), both directions, frames back to back on the stream:
//
//   offset 0      1                    5
//          +------+--------------------+---------------------------------+
//          | 0x01 | total length L     | payload: L - 5 bytes of wire    |
//          |      | u32 little-endian  | text (UriEncode, percent off)   |
//          +------+--------------------+---------------------------------+
//   L counts the whole frame, header included: kFrameHeader <= L <= kMaxFrame.

#include "agent/core/ByteBuffer.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

inline constexpr unsigned char kFrameStart = 0x01;
inline constexpr int kFrameHeader = 5;
inline constexpr int kMaxFrame = 4096;

// The frame that carries payload; empty when the payload is longer than kMaxFrame - kFrameHeader.
std::string MakeFrame(std::string_view payload);

class CPacketQueue {
public:
    CPacketQueue() = default;
    CPacketQueue(const CPacketQueue&) = delete;
    CPacketQueue& operator=(const CPacketQueue&) = delete;

    // Takes at most one frame off the front of buffer and queues its payload (up to its first
    // NUL). Takes the queue's lock, then the buffer's. Results:
    //    0  a frame was taken (its L bytes removed), or the buffer is empty
    //    1  fewer than 5 bytes: wait for more (buffer unchanged)
    //    2  the frame is not complete yet: wait for more (buffer unchanged)
    //   -1  no buffer, or the first byte is not 0x01 (that byte is dropped to resynchronise)
    //   -2  L is below 5 or above 4,096 (buffer unchanged; the caller resynchronises)
    int ParseFrame(CByteBuffer* buffer);

    // Moves the newest payload into out: 0 when one was taken, 1 when the queue is empty,
    // -1 when out is null.
    int PopBack(std::string* out);

    // How many of the first `length` bytes hold nothing but whole frames and bytes that start
    // no frame (garbage, or a start byte with a length no frame has); what follows them is the
    // beginning of a frame still waiting for its end.
    static int SettledLength(const char* data, int length);

private:
    std::recursive_mutex m_lock;
    std::vector<std::string> m_payloads;  // oldest first; guarded by m_lock
};
