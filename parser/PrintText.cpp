/*
 * Turns the leading number of a text into an int, accumulating its digits in a long long and
 * clamping only once the sign is applied.
 */
#include "parser/PrintText.h"

#include <algorithm>
#include <climits>

namespace printtext {

int ReadLeadingInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Past INT_MAX + 1 the result is settled either way; stopping there keeps value small.
    constexpr long long kSaturated = static_cast<long long>(INT_MAX) + 1;
    long long value = 0;
    // The last multiplication starts from at most 2147483648 and gives at most 21474836489, which
    // long long holds.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= kSaturated; ++i)
        value = value * 10 + (text[i] - '0');
    return static_cast<int>(negative ? std::max(-value, static_cast<long long>(INT_MIN))
                                     : std::min(value, static_cast<long long>(INT_MAX)));
}

}  // namespace printtext
