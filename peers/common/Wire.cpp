/*
 * Turns UTF-8 text into the wire form and back. The two functions undo each other's steps in
 * reverse order, so a change to one step needs its counterpart changed too.
 */
#include "peers/common/Wire.h"

#include "shared/codec/UriCodec.h"

#include <algorithm>

namespace peers {

std::string WireEncode(std::string_view utf8, Percent percent, Padding padding) {
    std::string wire = Base64Encode(percent == Percent::On ? PercentEncode(utf8) : std::string(utf8));
    if (padding == Padding::Off) std::erase(wire, '=');
    // Moves the tail to the front; with a rotation of 2, "abcdef" would become "efabcd". Shorter
    // texts stay as they are, and WireDecode tests the same limit.
    if (wire.size() > kWireRotation) std::rotate(wire.begin(), wire.end() - kWireRotation, wire.end());
    return wire;
}

std::optional<std::string> WireDecode(std::string_view wire, Percent percent) {
    std::string text;
    text.reserve(wire.size());
    for (char c : wire) {
        if (c != '"') text += c;
    }
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.size() > kWireRotation) std::rotate(text.begin(), text.begin() + kWireRotation, text.end());
    if (!IsWireBase64(text)) return std::nullopt;
    std::string bytes = Base64Decode(text);
    // Done before the percent decoding, so a plus sent as %2B survives as a plus.
    std::replace(bytes.begin(), bytes.end(), '+', ' ');
    return percent == Percent::On ? PercentDecode(bytes) : bytes;
}

}  // namespace peers
