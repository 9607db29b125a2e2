#pragma once

// The receipt parser library libTrevolin.so, linked by the agent at load time. Its only
// exports are the two functions below, under their C++ names; both sides must be built with
// the same compiler and C++ runtime, because std::string crosses the boundary.

#include <string>

#define TREVOLIN_EXPORT __attribute__((visibility("default")))

// Turns the raw print text of one receipt into the JSON summary the agent reads:
//   { "menu" : [ { "amount", "name", "price" } ... ] or null, "menucount" : n,
//     "result" : "success", "sumPrice", "totalPrice" }    for a receipt,
//   { "result" : "isnotreceipt" }                           for any other text.
// posType is the POS type name as configured ("qapos", "espos", "okpos", "netpos",
// "posbank", "arumnet", "pops"; compared exactly). reserved is not read. printText is the
// NUL-terminated print text in code page 949; it is split in place (line ends become NULs),
// so the caller passes a writable buffer it does not read as text afterwards; a null
// pointer counts as an empty text. out is replaced by the JSON text in the layout of
// Json::StyledWriter, strings as the bytes of the print text. Every input gives a JSON
// text; nothing is reported as failure. Calls share no state: safe from any thread.
TREVOLIN_EXPORT void parsePacket(std::string posType, int reserved, char* printText, std::string& out);

// The static text "Hello World".
TREVOLIN_EXPORT const char* hello();
