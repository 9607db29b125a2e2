#pragma once

// Conversions between the three text forms of the system:
//   - 8-bit "ANSI" text in code page 949 (protocol, file, INI and log data),
//   - UTF-8 (the wire, source-file literals),
//   - wide text (window texts; wchar_t holds one code point on Linux).
// A character that the target cannot hold, or an input byte sequence that is not valid
// in its encoding, becomes "?", as Windows does with its default character.
// Every function is safe from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

std::string Cp949ToUtf8(std::string_view cp949);
std::string Utf8ToCp949(std::string_view utf8);

std::wstring Cp949ToWide(std::string_view cp949);
std::string WideToCp949(std::wstring_view wide);

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// The characters of code page 949 text one at a time, for conversions that build their own
// output and must give what Cp949ToUtf8 gives.
class Cp949Decoder {
public:
    Cp949Decoder();
    // The character of the unit at p (p[0] of 0x80 or above, left bytes from p on, at least
    // one), "?" for a unit that is none; length takes the unit's bytes (1 or 2).
    char16_t Next(const unsigned char* p, std::size_t left, std::size_t& length) const {
        if (const char16_t c = m_single[p[0]]; c != 0) {
            length = 1;
            return c;
        }
        if (left > 1) {
            if (const char16_t c = m_pair[p[0] << 8 | p[1]]; c != 0) {
                length = 2;
                return c;
            }
        }
        length = left > 1 && IsPairShape(p[0], p[1]) ? 2 : 1;
        return u'?';
    }

private:
    static bool IsPairShape(unsigned char lead, unsigned char trail);

    const char16_t* m_single;  // by byte; 0: none
    const char16_t* m_pair;    // by lead << 8 | trail; 0: none
};

// The code page 949 bytes of single characters, for conversions that build their own output
// and must give what Utf8ToCp949 gives.
class Cp949Encoder {
public:
    Cp949Encoder();
    // Writes the bytes of character c at out (one or two; "?" for a character the code page
    // lacks) and returns the end.
    char* Put(char* out, char32_t c) const {
        const std::uint16_t bytes = c < 0x10000 ? m_bytes[c] : 0;
        if (bytes == 0 && c != 0) {
            *out++ = '?';
        } else if (bytes < 0x100) {
            *out++ = static_cast<char>(bytes);
        } else {
            *out++ = static_cast<char>(bytes >> 8);
            *out++ = static_cast<char>(bytes & 0xFF);
        }
        return out;
    }
    // The same for a character from U+0800 to U+FFFF, which the code page holds as two bytes or
    // not at all; out needs room for two bytes whatever is written.
    char* PutWide(char* out, char32_t c) const {
        const std::uint16_t bytes = m_bytes[c];
        const bool known = bytes != 0;
        out[0] = known ? static_cast<char>(bytes >> 8) : '?';
        out[1] = static_cast<char>(bytes & 0xFF);
        return out + (known ? 2 : 1);
    }

private:
    const std::uint16_t* m_bytes;  // one byte below 0x100, else lead << 8 | trail; 0: none
};

// An 8-bit Korean constant written as a UTF-8 literal in the source: Ansi("메르베인")
// gives its code page 949 bytes. Use it to build constants once, not in hot loops.
std::string Ansi(std::string_view utf8);

}  // namespace text
