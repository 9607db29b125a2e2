#pragma once

// Amounts, points and stamps that arrive from outside (print data, server answers) become the
// records' signed 32-bit ints through these, so a huge or hostile value saturates at the int
// range instead of overflowing. Safe from any thread.

#include <cstdint>
#include <limits>
#include <string_view>

// The value cut to the int range.
constexpr int ClampToInt(std::int64_t value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The leading decimal integer of a text: leading blanks and one sign are accepted, reading
// stops at the first non-digit, and a text without digits gives 0. Saturates at the int range.
int LeadingAmount(std::wstring_view text);
int LeadingAmount(std::string_view text);
