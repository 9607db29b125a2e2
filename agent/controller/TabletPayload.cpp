#include "agent/controller/TabletPayload.h"

#include "agent/core/PacketQueue.h"
#include "shared/codec/UriCodec.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace tablet {

namespace {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Whether a payload of `bytes` code page bytes, `utf8` bytes once in UTF-8, fits its build area
// (with the terminator) and its frame: the wire form is the Base64 of the UTF-8 text.
bool Fits(std::size_t bytes, std::size_t utf8) {
    const std::size_t wire = (utf8 + 2) / 3 * 4;
    return bytes < kFieldBufferSize && wire <= static_cast<std::size_t>(kMaxFrame - kFrameHeader);
}

}  // namespace

Payload::Payload(int code) {
    char head[8];
    std::snprintf(head, sizeof head, "0x%02X", code & 0xFF);
    m_fields.push_back({head, false});
}

void Payload::Add(std::string_view field) { m_fields.push_back({FieldSafe(field), true}); }

void Payload::Add(int number) { m_fields.push_back({std::to_string(number), false}); }

std::string Payload::Text() const {
    // The payload's size when every text is cut to at most `limit` UTF-8 bytes; each field's
    // "|" counts one byte in both forms. The code and the numbers are ASCII.
    auto fits = [this](std::size_t limit) {
        std::size_t bytes = 0, utf8 = 0;
        for (const Field& f : m_fields) {
            std::size_t fieldUtf8 = f.text.size();
            const std::size_t fieldBytes = f.cut ? Cp949Cut(f.text, limit, &fieldUtf8) : f.text.size();
            bytes += fieldBytes + 1;
            utf8 += fieldUtf8 + 1;
        }
        return Fits(bytes, utf8);
    };
    std::size_t limit = kNoLimit;
    if (!fits(limit)) {
        // The longest common limit that fits: no text can keep more than the frame holds.
        std::size_t low = 0, high = kMaxFrame;
        if (!fits(low)) return {};
        while (low < high) {
            const std::size_t middle = low + (high - low + 1) / 2;
            if (fits(middle))
                low = middle;
            else
                high = middle - 1;
        }
        limit = low;
    }
    char text[kFieldBufferSize] = {};
    char* pos = text;
    for (const Field& f : m_fields) {
        const std::string_view field =
            f.cut ? std::string_view(f.text).substr(0, Cp949Cut(f.text, limit)) : std::string_view(f.text);
        if (!AppendField(field, pos, text + sizeof text)) return {};
    }
    return std::string(text, static_cast<std::size_t>(pos - text));
}

Fields::Fields(const std::string& payload) {
    const std::size_t n = payload.size() < sizeof m_text - 1 ? payload.size() : sizeof m_text - 1;
    std::memcpy(m_text, payload.data(), n);
}

std::string Fields::Next() {
    char field[kFieldBufferSize];
    if (SplitField(field, m_text) != 1) return {};
    return field;
}

std::string BuildFrame(const std::string& payload) {
    if (payload.empty()) return {};
    std::string wire;
    UriEncode(payload.c_str(), wire, UriPercent::Off, UriLog::Off);
    return MakeFrame(wire);
}

std::string ShowFrame(std::string_view frame) {
    std::string shown(frame);
    for (char& c : shown) {
        if (c == '\0') c = 'N';
    }
    return shown;
}

std::string CodeOfFrame(const char* frame, int length) {
    if (!frame || length <= kFrameHeader) return "?";
    const std::string wire(frame + kFrameHeader, static_cast<std::size_t>(length - kFrameHeader));
    std::string payload;
    if (UriDecode(wire.c_str(), payload, UriPercent::Off, UriLog::Off) != 1) return "?";
    return Fields(payload).Next();
}

}  // namespace tablet
