/*
 * Wraps payloads in length-prefixed frames and cuts such frames out of a byte buffer. ParseFrame
 * moves at most one payload per call from the buffer to the queue, where PopBack takes the newest
 * first. SettledLength walks the same layout but changes nothing.
 */
#include "agent/core/PacketQueue.h"

#include <cstdint>
#include <cstring>

namespace {

// Header bytes 01 2C 01 00 00 give 0x2C + (1 << 8) = 300.
std::uint32_t FrameLength(const unsigned char* header) {
    return std::uint32_t{header[1]} | std::uint32_t{header[2]} << 8 | std::uint32_t{header[3]} << 16 |
           std::uint32_t{header[4]} << 24;
}

}  // namespace

std::string MakeFrame(std::string_view payload) {
    if (payload.size() > static_cast<std::size_t>(kMaxFrame - kFrameHeader)) {
        return {};
    }
    const auto total = static_cast<std::uint32_t>(payload.size() + kFrameHeader);
    std::string frame;
    frame.reserve(total);
    frame.push_back(static_cast<char>(kFrameStart));
    for (int shift = 0; shift < 32; shift += 8) {
        frame.push_back(static_cast<char>((total >> shift) & 0xFF));
    }
    frame.append(payload);
    return frame;
}

int CPacketQueue::ParseFrame(CByteBuffer* buffer) {
    if (buffer == nullptr) {
        return -1;
    }
    std::lock_guard queueLock(m_lock);
    std::lock_guard bufferLock(buffer->Lock());
    const int length = buffer->Length();
    if (length == 0) {
        return 0;
    }
    if (length < kFrameHeader) {
        return 1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer->Data());
    if (bytes[0] != kFrameStart) {
        buffer->Consume(1);
        return -1;
    }
    const std::uint32_t total = FrameLength(bytes);
    // The range is checked on the unsigned value, so the cast to int below only sees 5 to 4,096.
    if (total > static_cast<std::uint32_t>(kMaxFrame) || total < static_cast<std::uint32_t>(kFrameHeader)) {
        return -2;
    }
    const int frame = static_cast<int>(total);
    if (length < frame) {
        return 2;
    }
    const char* payload = buffer->Data() + kFrameHeader;
    // The payload points into the buffer, so it must be copied before Consume moves the bytes. A
    // frame of just the header queues an empty string.
    m_payloads.emplace_back(payload, strnlen(payload, static_cast<std::size_t>(frame - kFrameHeader)));
    buffer->Consume(frame);
    return 0;
}

int CPacketQueue::SettledLength(const char* data, int length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    int at = 0;
    while (at < length) {
        if (bytes[at] != kFrameStart) {
            ++at;  // garbage, dropped byte by byte
            continue;
        }
        // The length field itself is still incomplete, so this start byte cannot be judged yet.
        if (length - at < kFrameHeader) break;
        const std::uint32_t total = FrameLength(bytes + at);
        if (total > static_cast<std::uint32_t>(kMaxFrame) || total < static_cast<std::uint32_t>(kFrameHeader)) {
            ++at;  // a start byte with a length no frame has: not a frame start
            continue;
        }
        if (static_cast<std::uint32_t>(length - at) < total) break;
        at += static_cast<int>(total);
    }
    // Three garbage bytes, a whole 10-byte frame and the first 4 bytes of another give 13.
    return at;
}

int CPacketQueue::PopBack(std::string* out) {
    if (out == nullptr) {
        return -1;
    }
    std::lock_guard lock(m_lock);
    if (m_payloads.empty()) {
        return 1;
    }
    *out = std::move(m_payloads.back());
    m_payloads.pop_back();
    return 0;
}
