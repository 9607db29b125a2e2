/*
 * Turns CP949 text into its wire form and back. UriEncode converts to UTF-8, percent-escapes when
 * asked, encodes as Base64 and moves the last kWireRotation characters to the front; UriDecode
 * undoes these steps in reverse order, so a change on one side needs its counterpart on the other.
 * Both sides must use the same percent setting. The input is copied before out is written, so text
 * may point into out's own buffer.
 */
#include "agent/core/UriCodec.h"

#include "agent/core/CoreLog.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::int8_t kNotBase64 = -1;

constexpr std::array<std::int8_t, 256> MakeBase64Values() {
    std::array<std::int8_t, 256> values{};
    values.fill(kNotBase64);
    // Stops at 64 to leave out the literal's closing NUL, which would otherwise count as a digit.
    // Bytes outside the alphabet, "=" included, keep kNotBase64.
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}
constexpr std::array<std::int8_t, 256> kBase64Values = MakeBase64Values();

constexpr bool IsAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsAscii(std::string_view text) {
    unsigned char high = 0;
    for (char c : text) {
        // ORing the bytes together leaves the top bit set if one of them had it, so a single test
        // after the loop is enough. Empty text counts as ASCII.
        high |= static_cast<unsigned char>(c);
    }
    return high < 0x80;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The error line of both directions: "[Error] pin가 NULL입니다."
void LogAbsentText() {
    static const std::string line = "[Error] pin" + text::Ansi("가 NULL입니다.");
    CoreLog("%s", line.c_str());
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    // ASCII is the same in both, and most wire texts are mostly ASCII JSON.
    return IsAscii(ansi) ? std::string(ansi) : text::Cp949ToUtf8(ansi);
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return IsAscii(utf8) ? std::string(utf8) : text::Utf8ToCp949(utf8);
}

std::string PercentEncode(std::string_view bytes) {
    std::string out;
    // Room for the worst case, where each byte becomes three characters; the final resize cuts the
    // unused tail. "A b" takes 9 and keeps 5: "A%20b".
    out.resize(bytes.size() * 3);
    char* o = out.data();
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsAlnum(c)) {
            *o++ = ch;
        } else {
            o[0] = '%';
            o[1] = kHexDigits[c >> 4];
            o[2] = kHexDigits[c & 0x0F];
            o += 3;
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.resize(text.size());
    char* o = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the "%". A cut or malformed one, such as "%4" at
        // the end or "%zz", is copied through unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                *o++ = static_cast<char>((high << 4) | low);
                i += 2;
                continue;
            }
        }
        *o++ = text[i];
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::string out;
    // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.resize((n + 2) / 3 * 4);
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 0x3F];
        o[2] = kBase64Alphabet[(v >> 6) & 0x3F];
        o[3] = kBase64Alphabet[v & 0x3F];
        o += 4;
    }
    if (const std::size_t rest = n - i; rest > 0) {
        // Missing bytes count as zero bits and their characters become "=". The single byte "M"
        // (0x4D) gives v = 0x4D0000, digits 19 and 16, so "TQ==".
        const std::uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 0x3F];
        o[2] = rest == 2 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=';
        o[3] = '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    // Only the characters before the first "=" or foreign character count.
    std::size_t valid = 0;
    while (valid < text.size() && kBase64Values[static_cast<unsigned char>(text[valid])] != kNotBase64) {
        ++valid;
    }
    std::string out;
    // Three bytes per full group plus at most two from a partial one: 7 valid characters need 3 +
    // 2 = 5.
    out.resize(valid / 4 * 3 + 2);
    char* o = out.data();
    auto value = [&](std::size_t at) {
        return static_cast<std::uint32_t>(kBase64Values[static_cast<unsigned char>(text[at])]);
    };
    std::size_t i = 0;
    for (; i + 4 <= valid; i += 4) {
        const std::uint32_t v = (value(i) << 18) | (value(i + 1) << 12) | (value(i + 2) << 6) | value(i + 3);
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
        o += 3;
    }
    // A last group of 2 or 3 characters holds 1 or 2 bytes; a single character holds none.
    if (const std::size_t rest = valid - i; rest >= 2) {
        std::uint32_t v = (value(i) << 18) | (value(i + 1) << 12);
        if (rest == 3) {
            v |= value(i + 2) << 6;
        }
        *o++ = static_cast<char>(v >> 16);
        if (rest == 3) {
            *o++ = static_cast<char>(v >> 8);
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

bool IsWireBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    std::size_t data = text.size();
    // Strips at most two "=" from the end. One further forward then fails the alphabet check
    // below. Empty text passes, so UriDecode turns it into an empty result and returns 1.
    while (data > 0 && text.size() - data < 2 && text[data - 1] == '=') {
        --data;
    }
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(data),
                       [](char c) { return kBase64Values[static_cast<unsigned char>(c)] != kNotBase64; });
}

int UriEncode(const char* text, std::string& out, UriPercent percent, UriLog log) {
    if (text == nullptr) {
        LogAbsentText();
        return 0;
    }
    const std::string utf8 = AnsiToUtf8(text);
    std::string wire;
    if (percent == UriPercent::On) {
        CoreLog("URI Encode");
        if (log == UriLog::On) {
            CoreLog("Src: %s", utf8.c_str());
        }
        const std::string escaped = PercentEncode(utf8);
        if (log == UriLog::On) {
            CoreLog("Dest: %s", escaped.c_str());
        }
        wire = Base64Encode(escaped);
    } else {
        wire = Base64Encode(utf8);
    }
    // A wire text no longer than the rotation stays as it is. Rotating keeps the length, so
    // UriDecode's same test reaches the same decision.
    if (wire.size() > kWireRotation) {
        std::rotate(wire.begin(), wire.end() - kWireRotation, wire.end());
    }
    out = std::move(wire);
    return 1;
}

int UriDecode(const char* text, std::string& out, UriPercent percent, UriLog log) {
    if (text == nullptr) {
        LogAbsentText();
        return 0;
    }
    std::string wire(text);
    // Quotes go before the blanks, so blanks just inside a pair of quotes are trimmed too. Blanks
    // between other characters stay and fail the Base64 check.
    std::erase(wire, '"');
    const auto first = std::find_if_not(wire.begin(), wire.end(), IsBlank);
    const auto last = std::find_if_not(wire.rbegin(), std::make_reverse_iterator(first), IsBlank).base();
    // The tail is erased first because erasing the front would shift the characters and invalidate
    // last.
    wire.erase(last, wire.end());
    wire.erase(wire.begin(), first);

    if (wire.size() > kWireRotation) {
        std::rotate(wire.begin(), wire.begin() + kWireRotation, wire.end());
    }
    // Checked only after rotating back, since the rotation can carry the "=" padding away from the
    // end, where IsWireBase64 expects it.
    if (!IsWireBase64(wire)) {
        static const std::string reason = text::Ansi("Base64 형식이 아닙니다");
        // Logs only the length, not the content. Unlike the null case, which leaves out untouched,
        // this failure empties it.
        CoreLog("[Error] UriDecode: %s (%zu)", reason.c_str(), wire.size());
        out.clear();
        return -1;
    }
    std::string decoded = Base64Decode(wire);
    // Must run before PercentDecode: a plus that was percent-escaped is still "%2B" here and so
    // survives, while a bare "+" becomes a space.
    std::replace(decoded.begin(), decoded.end(), '+', ' ');
    if (percent == UriPercent::On) {
        CoreLog("URI Decode");
        if (log == UriLog::On) {
            CoreLog("Src: %s", decoded.c_str());
        }
        decoded = PercentDecode(decoded);
        if (log == UriLog::On) {
            CoreLog("Dest: %s", decoded.c_str());
        }
    }
    out = Utf8ToAnsi(decoded);
    return 1;
}
