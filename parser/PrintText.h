#pragma once

// Reading numbers out of receipt print text. The print data comes from outside the system,
// so a number that does not fit never overflows: shared by the receipt parser (amounts and
// totals) and the agent's receipt intake (payment and total amounts).

#include <string_view>

namespace printtext {

// The decimal integer at the start of text, read as C's atoi reads it: leading white space
// (blank, tab, LF, VT, FF, CR) skipped, one optional '+' or '-', then digits up to the first
// other byte; 0 when no digit follows. Unlike atoi, a value beyond the range of int
// saturates at INT_MAX or INT_MIN. Never reads past text.size(). Safe from any thread.
int ReadLeadingInt(std::string_view text);

}  // namespace printtext
