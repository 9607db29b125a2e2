/*
 * Cuts and builds the "|"-terminated fields of tablet messages, fits code page 949 text into them
 * and groups digits for display. SplitField shortens its text, so repeated calls walk a message
 * front to back; AppendField advances the write position, so successive calls build one.
 */
#include "agent/core/FieldText.h"

#include "platform/text/Text.h"

#include <cstring>

int SplitField(char* field, char* text) {
    if (field == nullptr || text == nullptr) {
        return 0;
    }
    // The length test reads at most kFieldBufferSize bytes, so an unterminated text cannot run on.
    const std::size_t length = strnlen(text, kFieldBufferSize);
    if (length >= kFieldBufferSize) {
        return 0;
    }
    field[0] = '\0';
    char* bar = static_cast<char*>(std::memchr(text, '|', length));
    if (bar == nullptr) {
        return 0;
    }
    // For "ab|cd" length is 5 and fieldLength 2, so the final move takes 3 bytes: "cd" and its
    // terminator.
    const std::size_t fieldLength = static_cast<std::size_t>(bar - text);
    std::memcpy(field, text, fieldLength);
    field[fieldLength] = '\0';
    // The rest, its terminator included, moves to the front.
    std::memmove(text, bar + 1, length - fieldLength);
    return 1;
}

bool AppendField(std::string_view field, char*& pos, char* end) {
    if (pos == nullptr || end == nullptr || pos >= end) {
        return false;
    }
    const std::size_t room = static_cast<std::size_t>(end - pos);
    // The field, its "|" and the byte kept for the terminator.
    if (field.size() + 2 > room) {
        return false;
    }
    std::memcpy(pos, field.data(), field.size());
    pos += field.size();
    *pos++ = '|';
    return true;
}

std::string FieldSafe(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) {
        if (c == '|' || c == '\0') {
            c = ' ';
        }
    }
    return safe;
}

std::size_t Cp949Cut(std::string_view text, std::size_t utf8Limit, std::size_t* utf8Length) {
    static const text::Cp949Decoder decoder;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = 0;
    std::size_t utf8 = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        std::size_t cost = 1;
        if (bytes[at] >= 0x80) {
            const char16_t c = decoder.Next(bytes + at, text.size() - at, length);
            // The decoder yields one UTF-16 unit, so a character costs three bytes at most. With a
            // limit of 4, a first character of cost 3 fits and a second one ends the loop.
            cost = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
        if (utf8 + cost > utf8Limit) {
            break;
        }
        utf8 += cost;
        at += length;
    }
    if (utf8Length != nullptr) {
        *utf8Length = utf8;
    }
    return at;
}

void AddComma(std::wstring_view digits, std::wstring& out) {
    out.clear();
    std::wstring_view sign;
    if (!digits.empty() && (digits.front() == L'-' || digits.front() == L'+')) {
        sign = digits.substr(0, 1);
        digits.remove_prefix(1);
    }
    out.reserve(sign.size() + digits.size() + digits.size() / 3);
    out.append(sign);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For "1234567" fromEnd is 6 at i = 1 and 3 at i = 4, which puts commas before the 2 and
        // the 5. The test of i keeps "123456" from starting with a comma.
        const std::size_t fromEnd = digits.size() - i;
        if (i != 0 && fromEnd % 3 == 0) {
            out.push_back(L',');
        }
        out.push_back(digits[i]);
    }
}
