/*
 * Checks ReadLeadingInt at the edges of int and of its string_view: leading white space and one
 * sign are accepted, digits are read up to the first other character, values beyond int are
 * clamped, and text without leading digits gives 0.
 */
#include "parser/PrintText.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PrintText, ReadLeadingIntReadsAsAtoiAndSaturates) {
    struct Case {
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"12,000", 12},
        {"9000원", 9000},
        {"  -7", -7},
        {"\t\r\n\v\f+3x", 3},
        {"-", 0},
        {"+-1", 0},
        {"- 1", 0},
        {"\xBF\xF8 1", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"4294967296", INT_MAX},  // (int)strtol would give 0 here
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(printtext::ReadLeadingInt(c.text), c.expected) << "'" << c.text << "'";
}

TEST(PrintText, ReadLeadingIntStopsAtTheEndOfTheView) {
    const std::string text = "12345";
    // The view ends inside the digits, so reading on to the string's own NUL would give 12345
    // instead of 12.
    EXPECT_EQ(printtext::ReadLeadingInt(std::string_view(text).substr(0, 2)), 12);
    EXPECT_EQ(printtext::ReadLeadingInt(std::string_view(text).substr(0, 0)), 0);
    EXPECT_EQ(printtext::ReadLeadingInt(std::string_view(" -").substr(0, 1)), 0);
}

}  // namespace
