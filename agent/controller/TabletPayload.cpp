#include "agent/controller/TabletPayload.h"

#include "agent/core/PacketQueue.h"
#include "shared/codec/UriCodec.h"

#include <cstdio>
#include <cstring>

namespace tablet {

Payload::Payload(int code) {
    char head[8];
    std::snprintf(head, sizeof head, "0x%02X", code & 0xFF);
    Add(head);
}

void Payload::Add(std::string_view field) { m_ok = m_ok && AppendField(field, m_pos, m_text + sizeof m_text); }

void Payload::Add(int number) { Add(std::to_string(number)); }

std::string Payload::Text() const {
    return m_ok ? std::string(m_text, static_cast<std::size_t>(m_pos - m_text)) : std::string();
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
