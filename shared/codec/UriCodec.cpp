#include "shared/codec/UriCodec.h"

#include "shared/codec/LogPrivacy.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of each Base64 character; 0xFF for every other byte ("=" included).
constexpr std::uint8_t kNotBase64 = 0xFF;
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotBase64);
    for (std::uint8_t i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    }
    return values;
}();

// The bytes that the percent form keeps as they are.
constexpr std::array<bool, 256> kUnreserved = [] {
    std::array<bool, 256> keep{};
    for (int c = 0; c < 256; ++c) {
        keep[static_cast<std::size_t>(c)] =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    return keep;
}();

// The value of each hexadecimal digit (either case); -1 for every other byte.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 16; ++i) {
        values[static_cast<unsigned char>(kHexDigits[i])] = static_cast<std::int8_t>(i);
        values[static_cast<unsigned char>("0123456789abcdef"[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}();

// Each byte's percent form padded to four bytes, its length in the last: "a" or "%2D".
constexpr std::array<std::array<char, 4>, 256> kPercentForms = [] {
    std::array<std::array<char, 4>, 256> forms{};
    for (int c = 0; c < 256; ++c) {
        auto& form = forms[static_cast<std::size_t>(c)];
        if (kUnreserved[static_cast<std::size_t>(c)]) {
            form = {static_cast<char>(c), 0, 0, 1};
        } else {
            form = {'%', kHexDigits[c >> 4], kHexDigits[c & 0x0F], 3};
        }
    }
    return forms;
}();

// The length of the ASCII run at the start of text, eight bytes at a time.
std::size_t AsciiRun(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (const std::uint64_t high = word & 0x8080808080808080ull; high != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(high)) / 8;
        }
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    return i;
}

bool IsAscii(std::string_view text) {
    // Eight bytes at a time: the high bit of any of them shows in the OR.
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i) {
        high |= static_cast<unsigned char>(text[i]);
    }
    return (high & 0x8080808080808080ull) == 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t Base64Length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

// The two Base64 characters of every 12-bit value, the first in the low byte, so that a store
// puts it first: one table step writes two characters.
static_assert(std::endian::native == std::endian::little);
constexpr std::array<std::uint16_t, 4096> kBase64Pairs = [] {
    std::array<std::uint16_t, 4096> pairs{};
    for (std::size_t v = 0; v < 4096; ++v) {
        pairs[v] = static_cast<std::uint16_t>(static_cast<unsigned char>(kBase64Alphabet[v >> 6]) |
                                              static_cast<unsigned char>(kBase64Alphabet[v & 0x3F]) << 8);
    }
    return pairs;
}();

// Writes the Base64 form of bytes (Base64Length of them) to o. Six bytes a step while eight can
// be read: their 48 bits, read big-endian, are four table steps and one eight-byte store.
void EncodeBase64Into(std::string_view bytes, char* o) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 6) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = __builtin_bswap64(word);
        const std::uint64_t chars = std::uint64_t{kBase64Pairs[word >> 52]} |
                                    std::uint64_t{kBase64Pairs[(word >> 40) & 0xFFF]} << 16 |
                                    std::uint64_t{kBase64Pairs[(word >> 28) & 0xFFF]} << 32 |
                                    std::uint64_t{kBase64Pairs[(word >> 16) & 0xFFF]} << 48;
        std::memcpy(o, &chars, 8);
        o += 8;
    }
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        std::memcpy(o, &kBase64Pairs[v >> 12], 2);
        std::memcpy(o + 2, &kBase64Pairs[v & 0xFFF], 2);
        o += 4;
    }
    if (const std::size_t rest = n - i; rest > 0) {
        const std::uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 0x3F];
        o[2] = rest == 2 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=';
        o[3] = '=';
    }
}

// out = the rotated Base64 form of bytes. The Base64 goes behind the first R places and its last
// R characters then move into them, so the rotation costs one copy of R characters.
void EncodeWire(std::string_view bytes, std::string& out) {
    const std::size_t length = Base64Length(bytes.size());
    if (length <= kWireRotation) {
        out.resize(length);
        EncodeBase64Into(bytes, out.data());
        return;
    }
    out.resize(length + kWireRotation);
    EncodeBase64Into(bytes, out.data() + kWireRotation);
    std::memcpy(out.data(), out.data() + length, kWireRotation);
    out.resize(length);
}

// Writes the percent form of bytes into o (room for three bytes per byte plus three) and
// returns its length. Every byte writes its four-byte form and moves on by its length, without
// a branch on the data; the slack takes the last form's padding.
std::size_t PercentInto(std::string_view bytes, char* o) {
    char* const start = o;
    for (char ch : bytes) {
        const auto& form = kPercentForms[static_cast<unsigned char>(ch)];
        std::memcpy(o, form.data(), 4);
        o += form[3];
    }
    return static_cast<std::size_t>(o - start);
}

// Writes the percent form of the UTF-8 form of the code page 949 text at the front of ansi to o
// (room for nine bytes per byte plus three) and moves ansi past what it took: all of it when
// last, else all but a final byte that may begin a character continued in the next piece.
// Returns the length written.
std::size_t PercentAnsiInto(std::string_view& ansi, char* o, bool last, const text::Cp949Decoder& decoder) {
    char* const start = o;
    const auto* p = reinterpret_cast<const unsigned char*>(ansi.data());
    const std::size_t n = ansi.size();
    const auto put = [&o](unsigned char byte) {
        const auto& form = kPercentForms[byte];
        std::memcpy(o, form.data(), 4);
        o += form[3];
    };
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            const std::size_t run = AsciiRun(ansi.substr(i));
            o += PercentInto(ansi.substr(i, run), o);
            i += run;
            continue;
        }
        if (!last && i + 1 == n) {
            break;
        }
        std::size_t length;
        const char16_t c = decoder.Next(p + i, n - i, length);
        i += length;
        if (c < 0x80) {
            put(static_cast<unsigned char>(c));
        } else if (c < 0x800) {
            put(static_cast<unsigned char>(0xC0 | c >> 6));
            put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else {
            put(static_cast<unsigned char>(0xE0 | c >> 12));
            put(static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)));
            put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
    }
    ansi.remove_prefix(i);
    return static_cast<std::size_t>(o - start);
}

// out = the rotated Base64 form of a percent form, made in one pass through a small buffer
// instead of a whole percent-form copy: percent(rest, o, last) writes the percent form of the
// front of rest to o (room for kGrowth bytes per byte plus three), moves rest past what it took
// and returns the length written.
template <std::size_t kGrowth, typename Percent>
void EncodeWirePercent(std::string_view bytes, std::string& out, Percent percent) {
    // The Base64 of each chunk's percent form is made on the stack and appended behind the R
    // places of the rotation, so no worst-case buffer is filled first.
    out.reserve(kWireRotation + Base64Length(bytes.size() * 3));
    out.assign(kWireRotation, '\0');

    constexpr std::size_t kChunk = 1024;
    char buffer[2 + kGrowth * kChunk + 3];
    char base64[(2 + kGrowth * kChunk + 3) / 3 * 4 + 4];
    std::size_t carried = 0;  // percent bytes not yet encoded, at the buffer's start
    while (!bytes.empty()) {
        std::string_view chunk = bytes.substr(0, kChunk);
        const bool last = chunk.size() == bytes.size();
        const std::size_t taken = chunk.size();
        const std::size_t filled = carried + percent(chunk, buffer + carried, last);
        bytes.remove_prefix(taken - chunk.size());
        const std::size_t whole = filled / 3 * 3;
        EncodeBase64Into(std::string_view(buffer, whole), base64);
        out.append(base64, whole / 3 * 4);
        carried = filled - whole;
        std::memmove(buffer, buffer + whole, carried);
    }
    EncodeBase64Into(std::string_view(buffer, carried), base64);
    out.append(base64, Base64Length(carried));
    const std::size_t length = out.size() - kWireRotation;
    if (length > kWireRotation) {
        std::memcpy(out.data(), out.data() + out.size() - kWireRotation, kWireRotation);
        out.resize(length);
    } else {
        out.erase(0, kWireRotation);
    }
}

// The wire form of UTF-8 bytes.
void EncodeWirePercent(std::string_view utf8, std::string& out) {
    EncodeWirePercent<3>(utf8, out, [](std::string_view& rest, char* o, bool) {
        const std::size_t written = PercentInto(rest, o);
        rest = {};
        return written;
    });
}

// The wire form of code page 949 text, converted to UTF-8 on the way.
void EncodeWirePercentAnsi(std::string_view ansi, std::string& out) {
    const text::Cp949Decoder decoder;
    EncodeWirePercent<9>(ansi, out, [&decoder](std::string_view& rest, char* o, bool last) {
        return PercentAnsiInto(rest, o, last, decoder);
    });
}

// The 12-bit value of every two Base64 characters, read as one little-endian 16-bit unit (the
// first character in the low byte); kNotPair where either is no Base64 character. Made once, on
// the first decode (too many steps for every compiler's constant evaluation).
constexpr std::uint16_t kNotPair = 0xF000;
const std::array<std::uint16_t, 65536>& Base64PairValues() {
    static const std::array<std::uint16_t, 65536> values = [] {
        std::array<std::uint16_t, 65536> v{};
        for (std::size_t unit = 0; unit < 65536; ++unit) {
            const std::uint8_t first = kBase64Values[unit & 0xFF], second = kBase64Values[unit >> 8];
            v[unit] = first > 63 || second > 63 ? kNotPair : static_cast<std::uint16_t>(first << 6 | second);
        }
        return v;
    }();
    return values;
}

// Decodes whole groups of four characters, no padding among them, to o, two characters a table
// step; false when a foreign character (or "=") was among them, the bytes written then being
// of no use.
bool DecodeGroups(std::string_view text, char*& o) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::array<std::uint16_t, 65536>& pairs = Base64PairValues();
    std::uint16_t seen = 0;
    std::size_t i = 0;
    // Two groups a step, their six bytes written by one eight-byte store while a further group
    // follows, whose bytes then overwrite the two beyond them.
    for (; i + 12 <= text.size(); i += 8) {
        std::uint64_t units;
        std::memcpy(&units, in + i, 8);
        const std::uint64_t a = pairs[units & 0xFFFF], b = pairs[(units >> 16) & 0xFFFF],
                            c = pairs[(units >> 32) & 0xFFFF], d = pairs[units >> 48];
        seen |= static_cast<std::uint16_t>(a | b | c | d);
        // The 48 bits in order, the first byte lowest: the big-endian 48-bit value, byte-swapped.
        const std::uint64_t bits = __builtin_bswap64((a << 36 | b << 24 | c << 12 | d) << 16);
        std::memcpy(o, &bits, 8);
        o += 6;
    }
    for (; i + 4 <= text.size(); i += 4) {
        std::uint16_t units[2];
        std::memcpy(units, in + i, 4);
        const std::uint16_t high = pairs[units[0]], low = pairs[units[1]];
        seen |= high | low;
        const std::uint32_t v = std::uint32_t{high} << 12 | low;
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
        o += 3;
    }
    return (seen & kNotPair) == 0;
}

// Decodes the last groups of a text (a multiple of four characters), where one or two final
// "=" may pad the last group; false when a foreign character is among them.
bool DecodeLastGroups(std::string_view text, char*& o) {
    const std::size_t n = text.size();
    std::size_t padding = 0;
    while (padding < 2 && padding < n && text[n - 1 - padding] == '=') {
        ++padding;
    }
    const std::size_t full = padding == 0 ? n : n - 4;
    bool valid = DecodeGroups(text.substr(0, full), o);
    if (padding > 0) {
        const auto* in = reinterpret_cast<const unsigned char*>(text.data() + full);
        const std::uint8_t a = kBase64Values[in[0]], b = kBase64Values[in[1]];
        const std::uint8_t c = padding == 1 ? kBase64Values[in[2]] : 0;
        valid = valid && ((a | b | c) & 0xC0) == 0;
        const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
        *o++ = static_cast<char>(v >> 16);
        if (padding == 1) {
            *o++ = static_cast<char>(v >> 8);
        }
    }
    return valid;
}

// Decodes padded Base64 strictly: false, with out unspecified, when text is not a multiple of
// four characters of the alphabet with at most two final "=". Only IsWireBase64 needs it.
bool DecodeBase64Strict(std::string_view text, std::string& out) {
    if (text.size() % 4 != 0) {
        return false;
    }
    out.resize(text.size() / 4 * 3);
    char* o = out.data();
    const bool valid = DecodeLastGroups(text, o);
    out.resize(static_cast<std::size_t>(o - out.data()));
    return valid;
}

// The number of characters before the first "=" or other character outside the alphabet.
std::size_t AlphabetPrefix(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && kBase64Values[static_cast<unsigned char>(text[n])] != kNotBase64) {
        ++n;
    }
    return n;
}

// Decodes characters that are all of the alphabet: every group of four gives three bytes, a last
// group of two or three characters one or two, a last single character none.
void DecodeAlphabet(std::string_view text, char*& o) {
    const std::size_t whole = text.size() / 4 * 4;
    DecodeGroups(text.substr(0, whole), o);
    const std::size_t rest = text.size() - whole;
    if (rest < 2) return;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data() + whole);
    const std::uint32_t v = (std::uint32_t{kBase64Values[in[0]]} << 18) |
                            (std::uint32_t{kBase64Values[in[1]]} << 12) |
                            (rest == 3 ? std::uint32_t{kBase64Values[in[2]]} << 6 : 0);
    *o++ = static_cast<char>(v >> 16);
    if (rest == 3) *o++ = static_cast<char>(v >> 8);
}

// Decodes the text first + second (the two parts of an unrotated wire text; second holds at most
// R characters) up to its first "=" or foreign character; whatever follows the stop is ignored,
// so no text is ever refused. Valid texts, the usual case, take one pass: the groups of first
// are decoded at once, and the stop is only looked for when a foreign value showed among them.
void DecodeLenient(std::string_view first, std::string_view second, std::string& out) {
    out.resize((first.size() + second.size()) / 4 * 3 + 2);
    char* o = out.data();
    // The last one to four characters of first, where padding stands, go the careful way.
    const std::size_t whole = first.empty() ? 0 : (first.size() - 1) / 4 * 4;
    const std::string_view straddling = first.substr(whole);
    if (!DecodeGroups(first.substr(0, whole), o)) {
        o = out.data();
        DecodeAlphabet(first.substr(0, AlphabetPrefix(first)), o);
    } else if (const std::size_t valid = AlphabetPrefix(straddling); valid < straddling.size()) {
        DecodeAlphabet(straddling.substr(0, valid), o);
    } else {
        // The group that straddles the seam and the rest of second, put together.
        char seam[4 + kWireRotation];
        const std::size_t more = std::min(AlphabetPrefix(second), kWireRotation);
        std::copy(straddling.begin(), straddling.end(), seam);
        std::copy_n(second.begin(), more, seam + straddling.size());
        DecodeAlphabet(std::string_view(seam, straddling.size() + more), o);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

// Decodes a wire text whose rotation is still in place: the unrotated text is sent[R..] +
// sent[..R], decoded without building it.
void DecodeWire(std::string_view sent, std::string& out) {
    if (sent.size() <= kWireRotation) {
        DecodeLenient(sent, {}, out);
    } else {
        DecodeLenient(sent.substr(kWireRotation), sent.substr(0, kWireRotation), out);
    }
}

// Every "+" becomes a blank, eight bytes at a time: a byte of the word XOR "++++++++" is zero
// exactly where a "+" was, and flipping the bits in which "+" and " " differ turns it into one.
void PlusToBlank(std::string& text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const std::uint64_t x = word ^ (kOnes * '+');
        const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);  // 0x80 where x's byte is 0
        word ^= (zero >> 7) * ('+' ^ ' ');
        std::memcpy(p + i, &word, 8);
    }
    for (; i < n; ++i) {
        if (p[i] == '+') {
            p[i] = ' ';
        }
    }
}

// In place: every "+" becomes a blank (plusToBlank) and every valid escape its byte (percent).
// Both in one pass give what the two steps one after the other give, since an escape's digits
// are never "+".
void Unescape(std::string& text, bool plusToBlank, bool percent) {
    if (!percent) {
        if (plusToBlank) {
            PlusToBlank(text);
        }
        return;
    }
    const char plus = plusToBlank ? ' ' : '+';
    char* o = text.data();
    const char* in = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Without branches on the data: each step writes one byte and moves on by 1 or 3. The last
    // two positions cannot start an escape and are copied below.
    for (; i + 2 < n; ++o) {
        const char c = in[i];
        const int high = kHexValues[static_cast<unsigned char>(in[i + 1])];
        const int low = kHexValues[static_cast<unsigned char>(in[i + 2])];
        const bool escape = c == '%' && (high | low) >= 0;
        const char plain = c == '+' ? plus : c;
        *o = escape ? static_cast<char>((high << 4) | low) : plain;
        i += escape ? 3 : 1;
    }
    for (; i < n; ++i) {
        *o++ = in[i] == '+' ? plus : in[i];
    }
    text.resize(static_cast<std::size_t>(o - text.data()));
}

// The error line of both directions: "[Error] pin가 NULL입니다."
void LogAbsentText() {
    static const std::string line = "[Error] pin" + text::Ansi("가 NULL입니다.");
    LogWrite("%s", line.c_str());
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
    out.resize(bytes.size() * 3 + 3);
    out.resize(PercentInto(bytes, out.data()));
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out(text);
    Unescape(out, false, true);
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.resize(Base64Length(bytes.size()));
    EncodeBase64Into(bytes, out.data());
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    DecodeLenient(text, {}, out);
    return out;
}

bool IsWireBase64(std::string_view text) {
    std::string ignored;
    return DecodeBase64Strict(text, ignored);
}

int UriEncode(const char* text, std::string& out, UriPercent percent, UriLog log) {
    if (text == nullptr) {
        LogAbsentText();
        return 0;
    }
    // Built apart from out, which may hold the text itself. Without the log lines, the percent
    // form is made straight from the code page text.
    std::string wire;
    if (percent == UriPercent::On && !(log != UriLog::Off && LogEnabled())) {
        LogWrite("URI Encode");
        if (const std::string_view ansi(text); IsAscii(ansi)) {
            EncodeWirePercent(ansi, wire);
        } else {
            EncodeWirePercentAnsi(ansi, wire);
        }
        out = std::move(wire);
        return 1;
    }
    std::string_view utf8(text);
    std::string converted;
    if (!IsAscii(utf8)) {
        converted = text::Cp949ToUtf8(utf8);
        utf8 = converted;
    }
    if (percent == UriPercent::On) {
        LogWrite("URI Encode");
        const std::string shown = log == UriLog::PhoneNumber ? MaskPhone(utf8) : MaskMemberData(utf8);
        LogWrite("Src: %s", shown.c_str());
        const std::string escaped = PercentEncode(utf8);
        LogWrite("Dest: %s", shown == utf8 ? escaped.c_str() : PercentEncode(shown).c_str());
        EncodeWire(escaped, wire);
    } else {
        EncodeWire(utf8, wire);
    }
    out = std::move(wire);
    return 1;
}

int UriDecode(const char* text, std::string& out, UriPercent percent, UriLog log) {
    if (text == nullptr) {
        LogAbsentText();
        return 0;
    }
    std::string_view sent(text);
    std::string unquoted;
    if (sent.find('"') != std::string_view::npos) {
        unquoted.assign(sent);
        std::erase(unquoted, '"');
        sent = unquoted;
    }
    while (!sent.empty() && IsBlank(sent.front())) {
        sent.remove_prefix(1);
    }
    while (!sent.empty() && IsBlank(sent.back())) {
        sent.remove_suffix(1);
    }

    std::string decoded;
    DecodeWire(sent, decoded);
    if (percent == UriPercent::On) {
        LogWrite("URI Decode");
        if (log != UriLog::Off && LogEnabled()) {
            // The source line shows the blanks already: turn them in place, then undo the
            // escapes of a copy that the result line shows. A text with member data shows the
            // masked text in both lines instead.
            PlusToBlank(decoded);
            std::string source = decoded;
            Unescape(decoded, false, true);
            const std::string shown =
                log == UriLog::PhoneNumber ? MaskPhone(decoded) : MaskMemberData(decoded);
            if (shown == decoded) {
                LogWrite("Src: %s", source.c_str());
            } else {
                LogWrite("Src: %s", PercentEncode(shown).c_str());
            }
            LogWrite("Dest: %s", shown.c_str());
            decoded = Utf8ToAnsi(decoded);
        } else {
            Unescape(decoded, true, true);
            decoded = Utf8ToAnsi(decoded);
        }
        out = std::move(decoded);
        return 1;
    }
    Unescape(decoded, true, false);
    out = IsAscii(decoded) ? std::move(decoded) : text::Utf8ToCp949(decoded);
    return 1;
}

std::string MaskWireBody(std::string_view wire) {
    std::string body;
    DecodeWire(wire, body);
    Unescape(body, true, true);
    const std::string shown = MaskMemberData(body);
    if (shown == body) return std::string(wire);
    std::string masked;
    EncodeWirePercent(shown, masked);
    return masked;
}
