#pragma once

// Conversions between the three text forms of the system:
//   - 8-bit "ANSI" text in code page 949 (protocol, file, INI and log data),
//   - UTF-8 (the wire, source-file literals),
//   - wide text (window texts; wchar_t holds one code point on Linux).
// A character that the target cannot hold, or an input byte sequence that is not valid
// in its encoding, becomes "?", as Windows does with its default character.
// Every function is safe from any thread.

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

private:
    const std::uint16_t* m_bytes;  // one byte below 0x100, else lead << 8 | trail; 0: none
};

// An 8-bit Korean constant written as a UTF-8 literal in the source: Ansi("메르베인")
// gives its code page 949 bytes. Use it to build constants once, not in hot loops.
std::string Ansi(std::string_view utf8);

}  // namespace text
