#include "platform/text/Text.h"
#include "platform/text/TextIconv.h"

#include "platform/text/Cp949Tables.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <iconv.h>

#include <bit>

namespace text {
namespace {

// Whether two bytes have the shape of one code page 949 character: a lead byte and a byte that
// may follow it. Letters may follow only the leads of the extended Hangul rows (up to 0xC652);
// any other ASCII byte after a lead is a character of its own, so a "|" or a line end behind a
// broken lead byte is never lost.
bool IsCp949Pair(unsigned char lead, unsigned char trail) {
    if (lead < 0x81 || lead > 0xFE) {
        return false;
    }
    if (trail >= 0xA1 && trail <= 0xFE) {
        return true;
    }
    const bool extendedRow = lead < 0xC6 || (lead == 0xC6 && trail <= 0x52);
    const bool extendedTrail =
        (trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) || (trail >= 0x81 && trail <= 0xA0);
    return extendedRow && extendedTrail;
}

// One converter per direction and thread: iconv handles are not safe to share, and opening
// one per call would cost more than most conversions.
class Converter {
public:
    enum class Input { Cp949, Utf8, Wide };

    Converter(const char* to, const char* from, Input input) : m_input(input) {
        m_cd = iconv_open(to, from);
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv_open failed: ") + from + " -> " + to);
        }
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole input; an invalid or unconvertible input unit becomes `replacement`.
    std::string Convert(const char* data, size_t size, std::string_view replacement) {
        std::string out;
        out.reserve(size * 2 + 16);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(data);
        size_t inLeft = size;
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const char* callStart = in;
            size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, outPtr - buffer);
            if (rc != static_cast<size_t>(-1)) {
                continue;
            }
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ (invalid or unconvertible) or EINVAL (cut short at the end): skip one unit.
            // glibc's code page 949 decoder reports some invalid pairs only after consuming
            // them; the pair is then gone already, and the input may even be used up.
            out.append(replacement);
            if (inLeft == 0 || (m_input == Input::Cp949 && in - callStart >= 2 && ConsumedBadPair(in))) {
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            size_t skip = std::min(inLeft, BadUnitLength(reinterpret_cast<const unsigned char*>(in), inLeft));
            in += skip;
            inLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        return out;
    }

private:
    // Whether the two bytes before `in` are a pair that the decoder consumed and refused: it
    // stops before a bad unit, except that it stops after these.
    static bool ConsumedBadPair(const char* in) {
        const auto lead = static_cast<unsigned char>(in[-2]);
        const auto trail = static_cast<unsigned char>(in[-1]);
        return IsCp949Pair(lead, trail) && !DecodesAlone(lead, trail);
    }

    static bool DecodesAlone(unsigned char lead, unsigned char trail);

    // How many input bytes one "?" stands for: a whole character when the bytes have the shape
    // of one (a valid character that the target lacks), else a single byte.
    size_t BadUnitLength(const unsigned char* p, size_t left) const {
        switch (m_input) {
        case Input::Wide: return left < sizeof(wchar_t) ? left : sizeof(wchar_t);
        case Input::Cp949: return left >= 2 && IsCp949Pair(p[0], p[1]) ? 2 : 1;
        case Input::Utf8: {
            size_t length = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
            size_t n = 1;
            while (n < length && n < left && (p[n] & 0xC0) == 0x80) {
                ++n;
            }
            return n;
        }
        }
        return 1;
    }

    iconv_t m_cd;
    Input m_input;
};

enum class Form { Cp949, Utf8, Wide };

const char* IconvName(Form form) {
    switch (form) {
    case Form::Cp949: return "CP949";
    case Form::Utf8: return "UTF-8";
    case Form::Wide: return "WCHAR_T";
    }
    return "";
}

// The calling thread's converter from one form to another, opened on first use.
template <Form From, Form To>
Converter& ConverterFor() {
    constexpr auto input = From == Form::Cp949  ? Converter::Input::Cp949
                           : From == Form::Utf8 ? Converter::Input::Utf8
                                                : Converter::Input::Wide;
    thread_local Converter c(IconvName(To), IconvName(From), input);
    return c;
}

std::wstring ToWide(std::string bytes) {
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
    return wide;
}

std::string_view WideReplacement() {
    static const wchar_t question = L'?';
    return std::string_view(reinterpret_cast<const char*>(&question), sizeof question);
}

// A whole conversion by iconv into wide text, or from it.
template <Form From>
std::wstring IconvToWide(std::string_view bytes) {
    return ToWide(ConverterFor<From, Form::Wide>().Convert(bytes.data(), bytes.size(), WideReplacement()));
}

template <Form To>
std::string IconvFromWide(std::wstring_view wide) {
    return ConverterFor<Form::Wide, To>().Convert(reinterpret_cast<const char*>(wide.data()),
                                                  wide.size() * sizeof(wchar_t), "?");
}

// The length of the ASCII run at the start of p[0..n), eight bytes at a time.
size_t AsciiRun(const unsigned char* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (const std::uint64_t high = word & 0x8080808080808080ull; high != 0) {
            return i + static_cast<size_t>(std::countr_zero(high)) / 8;
        }
    }
    while (i < n && p[i] < 0x80) {
        ++i;
    }
    return i;
}

bool IsAscii(std::string_view s) {
    return AsciiRun(reinterpret_cast<const unsigned char*>(s.data()), s.size()) == s.size();
}

}  // namespace

namespace detail {

std::string IconvCp949ToUtf8(std::string_view cp949) {
    return ConverterFor<Form::Cp949, Form::Utf8>().Convert(cp949.data(), cp949.size(), "?");
}

std::string IconvUtf8ToCp949(std::string_view utf8) {
    return ConverterFor<Form::Utf8, Form::Cp949>().Convert(utf8.data(), utf8.size(), "?");
}

std::wstring IconvCp949ToWide(std::string_view cp949) { return IconvToWide<Form::Cp949>(cp949); }

std::string IconvWideToCp949(std::wstring_view wide) { return IconvFromWide<Form::Cp949>(wide); }

}  // namespace detail

namespace {

// The code page's mapping as lookup tables, laid out once from the tables read from iconv at
// build time (Cp949Tables.h), so that the fast paths below give exactly what iconv gives, "?"
// included.
struct Cp949Tables {
    // Code point of a single byte (index b) or of a pair (index lead << 8 | trail); 0: none.
    std::vector<char16_t> single = std::vector<char16_t>(0x100, 0);
    std::vector<char16_t> pair = std::vector<char16_t>(0x10000, 0);
    // Code page bytes of a code point below 0x10000: one byte below 0x100, else lead << 8 | trail;
    // 0: the code page has no such character.
    std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);
};

const Cp949Tables& Tables() {
    static const Cp949Tables tables = [] {
        using namespace cp949;
        Cp949Tables t;
        for (int b = 0x80; b <= 0xFF; ++b) {
            t.single[b] = kSingle[b - 0x80];
        }
        for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
            for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
                t.pair[lead << 8 | trail] = kPair[(lead - kFirstLead) * kTrails + trail - kFirstTrail];
            }
        }
        for (std::size_t i = 0; i + 1 < kEncodeCount; i += 2) {
            t.encode[kEncode[i]] = kEncode[i + 1];
        }
        for (int c = 0; c < 0x80; ++c) {
            t.encode[c] = static_cast<std::uint16_t>(c);
        }
        return t;
    }();
    return tables;
}

bool Converter::DecodesAlone(unsigned char lead, unsigned char trail) { return Tables().pair[lead << 8 | trail] != 0; }

// Calls emit(code point) for each character of the code page text, '?' for each unit that is
// not one, with the same units as the iconv path; each run of ASCII goes to ascii(bytes, count)
// whole.
template <typename Emit, typename Ascii>
void DecodeCp949(const Cp949Decoder& decoder, std::string_view text, Emit emit, Ascii ascii) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            const size_t run = AsciiRun(p + i, n - i);
            ascii(p + i, run);
            i += run;
        } else {
            size_t length;
            emit(decoder.Next(p + i, n - i, length));
            i += length;
        }
    }
}

template <typename Emit>
void DecodeCp949(const Cp949Decoder& decoder, std::string_view text, Emit emit) {
    DecodeCp949(decoder, text, emit, [&emit](const unsigned char* bytes, size_t count) {
        for (size_t k = 0; k < count; ++k) emit(bytes[k]);
    });
}

char* PutUtf8(char* out, char16_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | c >> 6);
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | c >> 12);
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Decodes well-formed UTF-8 into code points; false at the first ill-formed sequence (overlong
// forms, surrogates and values past 0x10FFFF included), which the iconv path then handles.
template <typename Emit>
bool DecodeUtf8(std::string_view text, Emit emit) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            emit(b);
            ++i;
            continue;
        }
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (length == 0 || b > 0xF4 || i + length > n) {
            return false;
        }
        std::uint32_t c = b & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            c = c << 6 | (p[i + k] & 0x3F);
        }
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        emit(c);
        i += length;
    }
    return true;
}

}  // namespace

Cp949Encoder::Cp949Encoder() : m_bytes(Tables().encode.data()) {}

Cp949Decoder::Cp949Decoder() : m_single(Tables().single.data()), m_pair(Tables().pair.data()) {}

bool Cp949Decoder::IsPairShape(unsigned char lead, unsigned char trail) { return IsCp949Pair(lead, trail); }

// The outputs are sized for the longest result first and cut to length at the end: every
// code page byte gives at most three UTF-8 bytes, and every UTF-8 or wide character at most
// two code page bytes, never more than the bytes it came from.

// Both directions copy ASCII runs whole (the same bytes in both) and convert what lies between
// them character by character.

std::string Cp949ToUtf8(std::string_view cp949) {
    if (IsAscii(cp949)) {
        return std::string(cp949);
    }
    // Texts up to a size convert on the stack, so the worst-case room is never filled first.
    constexpr size_t kOnStack = 4096;
    char stack[kOnStack * 3];
    std::string big;
    if (cp949.size() > kOnStack) big.resize(cp949.size() * 3);
    char* const begin = big.empty() ? stack : big.data();
    char* end = begin;
    DecodeCp949(
        Cp949Decoder(), cp949, [&end](char16_t c) { end = PutUtf8(end, c); },
        [&end](const unsigned char* bytes, size_t count) {
            std::memcpy(end, bytes, count);
            end += count;
        });
    if (!big.empty()) {
        big.resize(static_cast<size_t>(end - begin));
        return big;
    }
    return std::string(begin, end);
}

std::string Utf8ToCp949(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t ascii = AsciiRun(p, n);
    if (ascii == n) {
        return std::string(utf8);
    }
    const Cp949Encoder encoder;
    constexpr size_t kOnStack = 8192;
    char stack[kOnStack];
    std::string big;
    if (n > kOnStack) big.resize(n);
    char* const begin = big.empty() ? stack : big.data();
    char* end = begin;
    for (size_t i = 0;;) {
        std::memcpy(end, p + i, ascii);
        end += ascii;
        i += ascii;
        if (i == n) {
            break;
        }
        size_t stop = i;
        while (stop < n && p[stop] >= 0x80) {
            ++stop;
        }
        if (!DecodeUtf8(utf8.substr(i, stop - i), [&](std::uint32_t c) { end = encoder.Put(end, c); })) {
            return detail::IconvUtf8ToCp949(utf8);
        }
        i = stop;
        ascii = AsciiRun(p + i, n - i);
    }
    if (!big.empty()) {
        big.resize(static_cast<size_t>(end - begin));
        return big;
    }
    return std::string(begin, end);
}

std::wstring Cp949ToWide(std::string_view cp949) {
    std::wstring out(cp949.size(), L'\0');
    wchar_t* end = out.data();
    DecodeCp949(Cp949Decoder(), cp949, [&end](char16_t c) { *end++ = static_cast<wchar_t>(c); });
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

std::string WideToCp949(std::wstring_view wide) {
    const Cp949Encoder encoder;
    std::string out(wide.size() * 2, '\0');
    char* end = out.data();
    for (wchar_t c : wide) {
        end = encoder.Put(end, static_cast<char32_t>(c));
    }
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

std::wstring Utf8ToWide(std::string_view utf8) { return IconvToWide<Form::Utf8>(utf8); }

std::string WideToUtf8(std::wstring_view wide) { return IconvFromWide<Form::Utf8>(wide); }

std::string Ansi(std::string_view utf8) { return Utf8ToCp949(utf8); }

}  // namespace text
