#include "shared/codec/UriCodec.h"

#include "platform/text/Text.h"
#include "shared/codec/LogPrivacy.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
        keep[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t Base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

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

// The Base64 form of a percent form, made as the percent form is: never written out whole.
//
// The percent form is a run of pieces, a letter or digit (one byte) or an escape "%XY" (three
// bytes). A Base64 group takes three bytes, so what a piece writes depends only on the bytes of
// the group before it that still wait (none, one or two: the phase) and the piece itself. An
// escape keeps the phase and completes one group; a letter or digit moves the phase on, and
// completes a group from phase 2. The phase is the place in the code (one loop per phase), so
// no step looks it up.
class PercentBase64 {
public:
    explicit PercentBase64(char* o) : m_o(o) {}

    char* Position() const { return m_o; }
    void Target(char* o) { m_o = o; }

    // Puts the percent form of the units of text that start in [from, to) and returns where
    // the next unit starts (a unit may run past to). unit(p, left, put) takes the unit at p, of
    // which left bytes remain (p[0] >= 0x80), hands the bytes of its percent form to put (one
    // byte below 0x80, which may need no escape, or only bytes of 0x80 and above) and returns
    // its length.
    template <typename Unit>
    std::size_t Put(const unsigned char* text, std::size_t from, std::size_t to, std::size_t size, Unit unit);

    // Writes the last group, padded, and returns the end of the characters.
    char* Finish() {
        if (m_phase > 0) {
            const std::uint32_t v = m_pending << (m_phase == 1 ? 16 : 8);
            m_o[0] = kBase64Alphabet[v >> 18];
            m_o[1] = kBase64Alphabet[(v >> 12) & 0x3F];
            m_o[2] = m_phase == 2 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=';
            m_o[3] = '=';
            m_o += 4;
            m_phase = 0;
        }
        return m_o;
    }

private:
    char* m_o;
    std::uint32_t m_pending = 0;  // the waiting bytes, the first highest
    unsigned m_phase = 0;         // how many bytes wait
};

// The Base64 characters of the escape of each byte when no byte waits, as one 32-bit store.
constexpr std::array<std::uint32_t, 256> kEscapeGroups = [] {
    std::array<std::uint32_t, 256> groups{};
    for (std::size_t c = 0; c < 256; ++c) {
        const std::uint32_t v = std::uint32_t{'%'} << 16 |
                                std::uint32_t{static_cast<unsigned char>(kPercentForms[c][1])} << 8 |
                                static_cast<unsigned char>(kPercentForms[c][2]);
        groups[c] = std::uint32_t{kBase64Pairs[v >> 12]} | std::uint32_t{kBase64Pairs[v & 0xFFF]} << 16;
    }
    return groups;
}();

// The two hexadecimal digits of each byte's escape, the first highest.
constexpr std::array<std::uint16_t, 256> kHexPairs = [] {
    std::array<std::uint16_t, 256> pairs{};
    for (std::size_t c = 0; c < 256; ++c) {
        pairs[c] = static_cast<std::uint16_t>(static_cast<unsigned char>(kHexDigits[c >> 4]) << 8 |
                                              static_cast<unsigned char>(kHexDigits[c & 0x0F]));
    }
    return pairs;
}();

// An escape that follows one waiting byte w completes the group (w, "%", X): its first two
// characters are those of w and the high half of "%", its last two those of the low half of "%"
// and X.
constexpr std::array<std::uint16_t, 256> kBeforePercent = [] {
    std::array<std::uint16_t, 256> chars{};
    for (std::size_t w = 0; w < 256; ++w) chars[w] = kBase64Pairs[w << 4 | '%' >> 4];
    return chars;
}();
constexpr std::array<std::uint32_t, 256> kPercentAndHigh = [] {
    std::array<std::uint32_t, 256> chars{};
    for (std::size_t c = 0; c < 256; ++c) {
        chars[c] = std::uint32_t{kBase64Pairs[('%' & 0x0F) << 8 | kHexPairs[c] >> 8]} << 16;
    }
    return chars;
}();
// An escape that follows two waiting bytes completes the group (w1, w2, "%"): the last two
// characters are those of the low half of w2 and "%".
constexpr std::array<std::uint32_t, 16> kLowAndPercent = [] {
    std::array<std::uint32_t, 16> chars{};
    for (std::size_t half = 0; half < 16; ++half) chars[half] = std::uint32_t{kBase64Pairs[half << 8 | '%']} << 16;
    return chars;
}();
// The characters of the group (w1, w2, "%") for the two waiting bytes w1 << 8 | w2.
constexpr std::uint32_t PercentAfter(std::uint32_t waiting) {
    return kBase64Pairs[waiting >> 4 & 0xFFF] | kLowAndPercent[waiting & 0x0F];
}
// The same group when the two waiting bytes are the digits of the escape of each byte.
constexpr std::array<std::uint32_t, 256> kDigitsAndPercent = [] {
    std::array<std::uint32_t, 256> chars{};
    for (std::size_t c = 0; c < 256; ++c) chars[c] = PercentAfter(kHexPairs[c]);
    return chars;
}();

template <typename Unit>
std::size_t PercentBase64::Put(const unsigned char* text, std::size_t from, std::size_t to, std::size_t size,
                               Unit unit) {
    // Kept in locals, which stay in registers: the stores through o may alias any member.
    char* o = m_o;
    std::uint32_t pending = m_pending;
    std::size_t i = from;
    const auto group = [&o](std::uint32_t v) {
        const std::uint32_t chars = std::uint32_t{kBase64Pairs[v >> 12]} | std::uint32_t{kBase64Pairs[v & 0xFFF]} << 16;
        std::memcpy(o, &chars, 4);
        o += 4;
    };
    // Each phase's step for an escape of b.
    const auto escape0 = [&o](unsigned b) {
        std::memcpy(o, &kEscapeGroups[b], 4);
        o += 4;
    };
    const auto escape1 = [&](unsigned b) {
        const std::uint32_t chars = kBeforePercent[pending] | kPercentAndHigh[b];
        std::memcpy(o, &chars, 4);
        o += 4;
        pending = kHexPairs[b] & 0xFF;
    };
    // In phase 2 the characters of the group an escape would complete, (w1, w2, "%"), are
    // made ahead: after an escape of b they are those of its digits and "%", one table step;
    // after two bytes as they are, only once the next byte is no letter or digit.
    std::uint32_t beforeEscape = 0;
    const auto escape2 = [&](unsigned b) {
        std::memcpy(o, &beforeEscape, 4);
        o += 4;
        pending = kHexPairs[b];
        beforeEscape = kDigitsAndPercent[b];
    };
    // A unit's bytes from 0x80 up go to escape; its byte below 0x80, if any, is left in b,
    // and then ascii says so.
    unsigned b;
    bool ascii;
    const auto take = [&](auto escape) {
        ascii = false;
        i += unit(text + i, size - i, [&](unsigned c) {
            if (c < 0x80) {
                b = c;
                ascii = true;
            } else {
                escape(c);
            }
        });
    };

    switch (m_phase) {
    case 1: goto phase1;
    case 2: goto phase2Fresh;
    default: break;
    }

// Each phase's loop: a letter or digit (the most frequent byte) moves to the next phase, an
// escape stays; a unit of 0x80 and above (a character of two or three escapes) stays too.
phase0:
    while (i < to) {
        b = text[i];
        if (kUnreserved[b]) {
            ++i;
            pending = b;
            goto phase1;
        }
        if (b < 0x80) {
            ++i;
        } else if (take(escape0), !ascii) {
            continue;
        } else if (kUnreserved[b]) {
            pending = b;
            goto phase1;
        }
        escape0(b);
    }
    m_phase = 0;
    goto done;

phase1:
    while (i < to) {
        b = text[i];
        if (kUnreserved[b]) {
            ++i;
            pending = pending << 8 | b;
            goto phase2Fresh;
        }
        if (b < 0x80) {
            ++i;
        } else if (take(escape1), !ascii) {
            continue;
        } else if (kUnreserved[b]) {
            pending = pending << 8 | b;
            goto phase2Fresh;
        }
        escape1(b);
    }
    m_phase = 1;
    goto done;

phase2Fresh:
    if (i < to && kUnreserved[text[i]]) {
        group(pending << 8 | text[i]);
        ++i;
        goto phase0;
    }
    beforeEscape = PercentAfter(pending);
    while (i < to) {
        b = text[i];
        if (kUnreserved[b]) {
            ++i;
            group(pending << 8 | b);
            goto phase0;
        }
        if (b < 0x80) {
            ++i;
        } else if (take(escape2), !ascii) {
            continue;
        } else if (kUnreserved[b]) {
            group(pending << 8 | b);
            goto phase0;
        }
        escape2(b);
    }
    m_phase = 2;

done:
    m_o = o;
    m_pending = pending;
    return i;
}

// out = the rotated Base64 form of the percent form of a text, in one pass (PercentBase64::Put
// with unit). The characters of each piece of the text are made on the stack and appended behind
// the R places of the rotation, so no worst-case buffer is filled first; the last R characters
// then move into those places.
template <std::size_t kGrowth, typename Unit>
void EncodeWirePercent(std::string_view text, std::string& out, Unit unit) {
    out.reserve(kWireRotation + Base64Length(text.size() * 3));
    out.assign(kWireRotation, '\0');

    constexpr std::size_t kChunk = 1024;
    char base64[(kGrowth * (kChunk + 1) + 2) / 3 * 4 + 4];
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    PercentBase64 stream(base64);
    for (std::size_t i = 0; i < text.size();) {
        stream.Target(base64);
        i = stream.Put(p, i, std::min(i + kChunk, text.size()), text.size(), unit);
        out.append(base64, stream.Position());
    }
    stream.Target(base64);
    out.append(base64, stream.Finish());
    const std::size_t length = out.size() - kWireRotation;
    if (length > kWireRotation) {
        std::memcpy(out.data(), out.data() + out.size() - kWireRotation, kWireRotation);
        out.resize(length);
    } else {
        out.erase(0, kWireRotation);
    }
}

// The wire form of UTF-8 bytes: a byte of 0x80 and above is its own escape.
void EncodeWirePercent(std::string_view utf8, std::string& out) {
    EncodeWirePercent<3>(utf8, out, [](const unsigned char* p, std::size_t, auto put) -> std::size_t {
        put(p[0]);
        return 1;
    });
}

// The wire form of code page 949 text, converted to UTF-8 on the way: each character goes
// straight to the escapes of its UTF-8 bytes.
void EncodeWirePercentAnsi(std::string_view ansi, std::string& out) {
    const text::Cp949Decoder decoder;
    EncodeWirePercent<9>(ansi, out, [&decoder](const unsigned char* p, std::size_t left, auto put) {
        std::size_t length;
        const char16_t c = decoder.Next(p, left, length);
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | c >> 6);
            put(0x80 | (c & 0x3F));
        } else {
            put(0xE0 | c >> 12);
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        }
        return length;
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

#if defined(__x86_64__)
// Sixteen characters a step into twelve bytes, with the vector instructions every x86-64 CPU of
// the last fifteen years has (SSSE3), while 24 characters remain: a step stores sixteen bytes,
// whose last four the next step's bytes overwrite. Returns the characters taken; valid is false
// when a foreign character (or "=") was among them.
__attribute__((target("ssse3"))) std::size_t DecodeBlocks(const unsigned char* in, std::size_t n, char*& o,
                                                          bool& valid) {
    const auto inRange = [](__m128i c, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(high + 1))));
    };
    __m128i foreign = _mm_setzero_si128();
    char* out = o;
    std::size_t i = 0;
    for (; i + 24 <= n; i += 16) {
        // Bytes from 0x80 up compare as negative, so no range takes them.
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i upper = inRange(c, 'A', 'Z'), lower = inRange(c, 'a', 'z'), digit = inRange(c, '0', '9');
        const __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+')), slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
        foreign = _mm_or_si128(foreign, _mm_cmpeq_epi8(_mm_or_si128(_mm_or_si128(upper, lower),
                                                                    _mm_or_si128(digit, _mm_or_si128(plus, slash))),
                                                       _mm_setzero_si128()));
        // Each character's value: the character moved by the offset of its range.
        const __m128i offset = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(upper, _mm_set1_epi8(-'A')), _mm_and_si128(lower, _mm_set1_epi8(26 - 'a'))),
            _mm_or_si128(_mm_and_si128(digit, _mm_set1_epi8(52 - '0')),
                         _mm_or_si128(_mm_and_si128(plus, _mm_set1_epi8(62 - '+')),
                                      _mm_and_si128(slash, _mm_set1_epi8(63 - '/')))));
        const __m128i values = _mm_add_epi8(c, offset);
        // Two values into twelve bits (first * 64 + second), two of those into 24 bits, whose
        // three bytes, highest first, are the group's bytes.
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        const __m128i bytes =
            _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        out += 12;
    }
    o = out;
    valid = _mm_movemask_epi8(foreign) == 0;
    return i;
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Decodes whole groups of four characters, no padding among them, to o, two characters a table
// step; false when a foreign character (or "=") was among them, the bytes written then being
// of no use.
bool DecodeGroups(std::string_view text, char*& end) {
    // A copy of the position, which the stores of bytes cannot change.
    char* o = end;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::array<std::uint16_t, 65536>& pairs = Base64PairValues();
    std::uint16_t seen = 0;
    std::size_t i = 0;
#if defined(__x86_64__)
    if (HasSsse3()) {
        bool valid = true;
        i = DecodeBlocks(in, text.size(), o, valid);
        if (!valid) seen = kNotPair;
    }
#endif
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
    end = o;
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
    const std::uint32_t v = (std::uint32_t{kBase64Values[in[0]]} << 18) | (std::uint32_t{kBase64Values[in[1]]} << 12) |
                            (rest == 3 ? std::uint32_t{kBase64Values[in[2]]} << 6 : 0);
    *o++ = static_cast<char>(v >> 16);
    if (rest == 3) *o++ = static_cast<char>(v >> 8);
}

// The room DecodeLenientInto needs for a text of n characters.
constexpr std::size_t DecodedRoom(std::size_t n) { return n / 4 * 3 + 2; }

// Decodes the text first + second (the two parts of an unrotated wire text; second holds at most
// R characters) up to its first "=" or foreign character into o (DecodedRoom of their length)
// and returns the end; whatever follows the stop is ignored, so no text is ever refused. Valid
// texts, the usual case, take one pass: the groups of first are decoded at once, and the stop is
// only looked for when a foreign value showed among them. firstInAlphabet tells whether every
// character of first was of the alphabet.
char* DecodeLenientInto(std::string_view first, std::string_view second, char* const start, bool& firstInAlphabet) {
    firstInAlphabet = false;
    char* o = start;
    // The last one to four characters of first, where padding stands, go the careful way.
    const std::size_t whole = first.empty() ? 0 : (first.size() - 1) / 4 * 4;
    const std::string_view straddling = first.substr(whole);
    if (!DecodeGroups(first.substr(0, whole), o)) {
        o = start;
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
        firstInAlphabet = true;
    }
    return o;
}

void DecodeLenient(std::string_view first, std::string_view second, std::string& out) {
    out.resize(DecodedRoom(first.size() + second.size()));
    bool ignored;
    out.resize(static_cast<std::size_t>(DecodeLenientInto(first, second, out.data(), ignored) - out.data()));
}

// The unrotated parts of a wire text whose rotation is still in place: sent[R..] and sent[..R].
std::pair<std::string_view, std::string_view> Unrotated(std::string_view sent) {
    if (sent.size() <= kWireRotation) return {sent, {}};
    return {sent.substr(kWireRotation), sent.substr(0, kWireRotation)};
}

// Decodes a wire text whose rotation is still in place, without building the unrotated text.
void DecodeWire(std::string_view sent, std::string& out) {
    const auto [first, second] = Unrotated(sent);
    DecodeLenient(first, second, out);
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

// The byte of every two hexadecimal digits (either case), read as one little-endian 16-bit unit
// (the first digit in the low byte); -1 where either is no digit. Made once, on the first decode.
const std::array<std::int16_t, 65536>& HexPairValues() {
    static const std::array<std::int16_t, 65536> values = [] {
        std::array<std::int16_t, 65536> v{};
        for (std::size_t unit = 0; unit < 65536; ++unit) {
            const int high = kHexValues[unit & 0xFF], low = kHexValues[unit >> 8];
            v[unit] = static_cast<std::int16_t>((high | low) < 0 ? -1 : high << 4 | low);
        }
        return v;
    }();
    return values;
}

// The same for the escapes of UTF-8 trail bytes (0x80 to 0xBF): the low six bits of the byte;
// 0xFF for every other unit.
const std::array<std::uint8_t, 65536>& TrailPairValues() {
    static const std::array<std::uint8_t, 65536> values = [] {
        const std::array<std::int16_t, 65536>& bytes = HexPairValues();
        std::array<std::uint8_t, 65536> v{};
        for (std::size_t unit = 0; unit < 65536; ++unit) {
            v[unit] = (bytes[unit] & 0xC0) == 0x80 ? static_cast<std::uint8_t>(bytes[unit] & 0x3F) : 0xFF;
        }
        return v;
    }();
    return values;
}

// 0x80 in each byte of word that may not stand for itself: "+", "%" (when percent) and bytes from
// 0x80 up; a caller reads only up to the first mark. With percent, in fewer steps, every byte
// below "0" is marked: the percent form sends those as escapes, and a run that ends early at one
// sent as it is goes on in the next step.
template <bool kPercent>
std::uint64_t SpecialBytes(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    if (kPercent) {
        // The high bit of (b & 0x7F) + 0x50 is set from "0" up, and no sum carries.
        const std::uint64_t fromZero = (word & ~kHigh) + kOnes * (0x80 - '0');
        return ~(fromZero & ~word) & kHigh;
    }
    const auto zeroes = [](std::uint64_t x) { return (x - kOnes) & ~x; };
    return (word | zeroes(word ^ (kOnes * '+'))) & kHigh;
}

// The bytes that stand for themselves in the percent form.
template <bool kPercent>
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '+' && (!kPercent || c != '%');
    return plain;
}();

// What PercentToAnsi needs after the text: bytes that are no hexadecimal digit, no "%" and stand
// not for themselves, so that every step may read up to eight bytes ahead without a bound.
constexpr std::size_t kPercentPadding = 8;
constexpr unsigned char kPaddingByte = 0x80;

// Writes to o the code page 949 text that a received percent form stands for: every "+" a
// blank, every escape (when percent) its byte, and the UTF-8 so made converted as Utf8ToCp949
// converts it, in one pass. text is followed by kPercentPadding bytes of kPaddingByte; the
// output is never longer than text, and o needs eight bytes more. Returns the end, or nullptr
// when that UTF-8 is ill-formed somewhere, which is left to the separate steps (and the
// converter's own handling of it).
template <bool kPercent>
char* PercentToAnsi(std::string_view text, char* o, const text::Cp949Encoder& encoder) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    const std::array<std::int16_t, 65536>& hexPairs = HexPairValues();
    // The byte of the escape at q (q[0] == '%'), or -1 when q holds a "%" as it is.
    const auto escape = [&hexPairs](const unsigned char* q) {
        std::uint16_t unit;
        std::memcpy(&unit, q + 1, 2);
        return int{hexPairs[unit]};
    };
    // The low six bits of the byte of the escape at q when it is a UTF-8 trail byte, else 0x40
    // or more.
    const std::array<std::uint8_t, 65536>& trails = TrailPairValues();
    const auto trail = [&trails](const unsigned char* q) {
        std::uint16_t unit;
        std::memcpy(&unit, q + 1, 2);
        return unsigned{trails[unit]};
    };
    // The byte the percent form at p stands for, moving p past it, as Unescape reads it.
    const auto next = [&]() -> unsigned {
        const unsigned c = *p;
        if (kPercent && c == '%') {
            if (const int b = escape(p); b >= 0) {
                p += 3;
                return static_cast<unsigned>(b);
            }
        }
        ++p;
        return c == '+' ? ' ' : c;
    };
    // No piece but the last runs into the padding, so only the general way below, which the
    // padding leads to, looks for the end.
    for (;;) {
        const unsigned first = *p;
        if (kPercent && first == '%') {
            int b = escape(p);
            // Escapes of ASCII follow each other in runs (JSON punctuation); the padding ends one.
            if (static_cast<unsigned>(b) < 0x80) {
                do {
                    *o++ = static_cast<char>(b);
                    p += 3;
                    if (*p != '%') break;
                    b = escape(p);
                } while (static_cast<unsigned>(b) < 0x80);
                if (*p != '%') continue;
            }
            // A character of three bytes, all three escaped, as the codec sends Korean. A trail
            // that is no escape (-1) fails the test of the trail bits as well. The lead E0, which
            // may start an overlong form, goes the general way below.
            if (static_cast<unsigned>(b - 0xE1) < 0x0F && p[3] == '%' && p[6] == '%') {
                const unsigned t1 = trail(p + 3), t2 = trail(p + 6);
                if ((t1 | t2) < 0x40) {
                    const char32_t c = (b & 0x0F) << 12 | t1 << 6 | t2;
                    if (c - 0xD800 < 0x800) {  // a surrogate
                        return nullptr;
                    }
                    o = encoder.PutWide(o, c);
                    p += 9;
                    continue;
                }
            }
        } else if (kPlainBytes<kPercent>[first]) {
            // A run of bytes as they are, eight at a time (the padding ends the last one).
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            std::memcpy(o, &word, 8);
            // The first byte is plain whatever the marks say, so every run takes at least one.
            const std::uint64_t special = SpecialBytes<kPercent>(word) & ~std::uint64_t{0x80};
            const std::size_t run = special == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(special)) / 8;
            p += run;
            o += run;
            continue;
        }
        if (p == end) {
            break;
        }
        const unsigned b = next();
        if (b < 0x80) {
            *o++ = static_cast<char>(b);
            continue;
        }
        // Any other character, its bytes escaped or not, read as Utf8ToCp949 reads it.
        const unsigned length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (length == 0 || b > 0xF4) {
            return nullptr;
        }
        char32_t c = b & (0xFFu >> (length + 1));
        for (unsigned k = 1; k < length; ++k) {
            if (p == end) {
                return nullptr;
            }
            const unsigned trail = next();
            if ((trail & 0xC0) != 0x80) {
                return nullptr;
            }
            c = c << 6 | (trail & 0x3F);
        }
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF)) {
            return nullptr;
        }
        o = encoder.Put(o, c);
    }
    return o;
}

// out = the code page 949 text of a wire text as it was sent (blanks at its ends already gone),
// without a log line: the Base64 decoded into a buffer, then escapes, blanks and the conversion
// in one pass into a second one. Texts up to a size use the stack; larger ones one block of the
// heap, never filled first. Returns false, with out unchanged, when sent holds a double quote:
// the Base64 shows there is none when it meets no foreign character, so a valid text is never
// searched for one.
template <bool kPercent>
bool DecodeWireToAnsi(std::string_view sent, std::string& out) {
    const std::size_t room = DecodedRoom(sent.size()) + kPercentPadding;
    constexpr std::size_t kOnStack = 8192;
    char stack[2 * kOnStack];
    std::unique_ptr<char[]> heap;
    char* const decoded = room <= kOnStack ? stack : (heap.reset(new char[2 * room]), heap.get());
    char* const converted = decoded + room;

    const auto [first, second] = Unrotated(sent);
    bool firstInAlphabet;
    char* const decodedEnd = DecodeLenientInto(first, second, decoded, firstInAlphabet);
    if ((!firstInAlphabet || second.find('"') != std::string_view::npos) && sent.find('"') != std::string_view::npos) {
        return false;
    }
    std::memset(decodedEnd, kPaddingByte, kPercentPadding);
    const std::string_view percent(decoded, static_cast<std::size_t>(decodedEnd - decoded));
    if (const char* end = PercentToAnsi<kPercent>(percent, converted, text::Cp949Encoder())) {
        out.assign(converted, static_cast<std::size_t>(end - converted));
        return true;
    }
    std::string utf8(percent);
    Unescape(utf8, true, kPercent);
    out = text::Utf8ToCp949(utf8);
    return true;
}

void TrimBlanks(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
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

std::string Utf8ToAnsi(std::string_view utf8) { return IsAscii(utf8) ? std::string(utf8) : text::Utf8ToCp949(utf8); }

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
        EncodeWirePercentAnsi(text, wire);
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
    // Without the log lines a text is decoded as it stands, and only one that holds a double
    // quote again without its quotes. Blanks at the ends go first either way: a text without
    // quotes loses the same ones.
    std::string_view sent(text);
    TrimBlanks(sent);
    const bool quiet = log == UriLog::Off || !LogEnabled();
    if (percent == UriPercent::On) {
        LogWrite("URI Decode");
    }
    if (quiet && (percent == UriPercent::On ? DecodeWireToAnsi<true>(sent, out) : DecodeWireToAnsi<false>(sent, out))) {
        return 1;
    }
    std::string unquoted;
    if (sent.find('"') != std::string_view::npos) {
        unquoted.assign(text);
        std::erase(unquoted, '"');
        sent = unquoted;
        TrimBlanks(sent);
    }

    if (percent == UriPercent::On) {
        if (quiet) {
            DecodeWireToAnsi<true>(sent, out);
            return 1;
        }
        // The source line shows the blanks already: turn them in place, then undo the escapes of
        // a copy that the result line shows. A text with member data shows the masked text in
        // both lines instead.
        std::string decoded;
        DecodeWire(sent, decoded);
        PlusToBlank(decoded);
        std::string source = decoded;
        Unescape(decoded, false, true);
        const std::string shown = log == UriLog::PhoneNumber ? MaskPhone(decoded) : MaskMemberData(decoded);
        if (shown == decoded) {
            LogWrite("Src: %s", source.c_str());
        } else {
            LogWrite("Src: %s", PercentEncode(shown).c_str());
        }
        LogWrite("Dest: %s", shown.c_str());
        out = Utf8ToAnsi(decoded);
        return 1;
    }
    DecodeWireToAnsi<false>(sent, out);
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
