#include "platform/text/Text.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <iconv.h>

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
    const bool extendedTrail = (trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) ||
                               (trail >= 0x81 && trail <= 0xA0);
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
            size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, outPtr - buffer);
            if (rc != static_cast<size_t>(-1)) {
                continue;
            }
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ (invalid or unconvertible) or EINVAL (cut short at the end): skip one unit.
            out.append(replacement);
            size_t skip = BadUnitLength(reinterpret_cast<const unsigned char*>(in), inLeft);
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
    // How many input bytes one "?" stands for: a whole character when the bytes have the shape
    // of one (a valid character that the target lacks), else a single byte.
    size_t BadUnitLength(const unsigned char* p, size_t left) const {
        switch (m_input) {
            case Input::Wide:
                return left < sizeof(wchar_t) ? left : sizeof(wchar_t);
            case Input::Cp949:
                return left >= 2 && IsCp949Pair(p[0], p[1]) ? 2 : 1;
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
        case Form::Cp949:
            return "CP949";
        case Form::Utf8:
            return "UTF-8";
        case Form::Wide:
            return "WCHAR_T";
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

bool IsAscii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Cp949ToUtf8(std::string_view cp949) {
    if (IsAscii(cp949)) {
        return std::string(cp949);
    }
    return ConverterFor<Form::Cp949, Form::Utf8>().Convert(cp949.data(), cp949.size(), "?");
}

std::string Utf8ToCp949(std::string_view utf8) {
    if (IsAscii(utf8)) {
        return std::string(utf8);
    }
    return ConverterFor<Form::Utf8, Form::Cp949>().Convert(utf8.data(), utf8.size(), "?");
}

std::wstring Cp949ToWide(std::string_view cp949) {
    return ToWide(
        ConverterFor<Form::Cp949, Form::Wide>().Convert(cp949.data(), cp949.size(), WideReplacement()));
}

std::string WideToCp949(std::wstring_view wide) {
    return ConverterFor<Form::Wide, Form::Cp949>().Convert(reinterpret_cast<const char*>(wide.data()),
                                                           wide.size() * sizeof(wchar_t), "?");
}

std::wstring Utf8ToWide(std::string_view utf8) {
    return ToWide(
        ConverterFor<Form::Utf8, Form::Wide>().Convert(utf8.data(), utf8.size(), WideReplacement()));
}

std::string WideToUtf8(std::wstring_view wide) {
    return ConverterFor<Form::Wide, Form::Utf8>().Convert(reinterpret_cast<const char*>(wide.data()),
                                                          wide.size() * sizeof(wchar_t), "?");
}

std::string Ansi(std::string_view utf8) {
    return Utf8ToCp949(utf8);
}

}  // namespace text
