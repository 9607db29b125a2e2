#pragma once

// Amounts, points and stamps that arrive from outside (server answers) become the records'
// signed 32-bit ints through these, so a huge or hostile value saturates at the int range
// instead of overflowing. Print-data amounts are read by printtext::ReadLeadingInt
// (parser/PrintText.h), which saturates the same way. Safe from any thread.

#include <cmath>
#include <cstdint>
#include <limits>

// The value cut to the int range.
constexpr int ClampToInt(std::int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// A JSON number that is not an integer: truncated toward zero, then cut to the int range; NaN
// gives 0.
inline int ClampToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
