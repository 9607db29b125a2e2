/*
 * Reads a leading decimal integer from narrow or wide text through one shared template and leaves
 * the saturation to ClampToInt.
 */
#include "agent/core/records/Amount.h"

namespace {

// Skips leading whitespace, takes one optional sign and stops at the first non-digit: " -12,000"
// gives -12, and text without digits gives 0.
template <typename Char>
int Leading(std::basic_string_view<Char> text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Past 2^33 the result is saturated anyway; stop growing so the sum cannot overflow.
    constexpr std::int64_t kBeyondInt = std::int64_t{1} << 33;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kBeyondInt) {
            value = value * 10 + (text[i] - '0');
        }
    }
    return ClampToInt(negative ? -value : value);
}

}  // namespace

int LeadingAmount(std::wstring_view text) {
    return Leading(text);
}

int LeadingAmount(std::string_view text) {
    return Leading(text);
}
