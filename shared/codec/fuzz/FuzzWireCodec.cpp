// Both directions of the wire codec against their steps one after the other: the one-pass
// paths must write and read exactly what the separate steps give, on any input, with and
// without the percent form.

#include "platform/text/Text.h"
#include "shared/codec/UriCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Rotated(const std::string& base64) {
    if (base64.size() <= kWireRotation) return base64;
    return base64.substr(base64.size() - kWireRotation) + base64.substr(0, base64.size() - kWireRotation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The codec takes NUL-terminated texts: the input up to its first NUL.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.substr(0, bytes.find('\0'));

    // The input as a code page text to send.
    std::string wire;
    if (UriEncode(text.c_str(), wire, UriPercent::On, UriLog::Off) != 1 ||
        wire != Rotated(Base64Encode(PercentEncode(AnsiToUtf8(text))))) {
        std::abort();
    }

    // The input as a percent form received.
    std::string percent = text;
    std::string received;
    if (UriDecode(Rotated(Base64Encode(percent)).c_str(), received, UriPercent::On, UriLog::Off) != 1) {
        std::abort();
    }
    std::replace(percent.begin(), percent.end(), '+', ' ');
    if (received != Utf8ToAnsi(PercentDecode(percent))) {
        std::abort();
    }

    // The input as a text to send without the percent form, and as a wire text received as it
    // is (foreign characters, quotes and blanks and all), both ways: its quotes go, then the
    // blanks at its ends.
    if (UriEncode(text.c_str(), wire, UriPercent::Off, UriLog::Off) != 1 ||
        wire != Rotated(Base64Encode(AnsiToUtf8(text)))) {
        std::abort();
    }
    {
        std::string sent = text;
        std::erase(sent, '"');
        const std::size_t from = sent.find_first_not_of(" \t\r\n");
        sent =
            from == std::string::npos ? std::string() : sent.substr(from, sent.find_last_not_of(" \t\r\n") - from + 1);
        const std::string unrotated =
            sent.size() > kWireRotation ? sent.substr(kWireRotation) + sent.substr(0, kWireRotation) : sent;
        std::string bytes = Base64Decode(unrotated);
        std::replace(bytes.begin(), bytes.end(), '+', ' ');
        if (UriDecode(text.c_str(), received, UriPercent::Off, UriLog::Off) != 1 || received != Utf8ToAnsi(bytes)) {
            std::abort();
        }
        if (UriDecode(text.c_str(), received, UriPercent::On, UriLog::Off) != 1 ||
            received != Utf8ToAnsi(PercentDecode(bytes))) {
            std::abort();
        }
    }
    return 0;
}
