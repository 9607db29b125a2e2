#pragma once

// What the receipt intake takes from parsePacket's JSON result, read in place.
//
// The intake used to build jsoncpp's tree of the whole result (Json::Reader, comments allowed)
// and then read a few members of it as texts; building that tree cost many times the parse
// itself. ReadReceiptResult walks the text once, the way that reader walks it, token for token,
// so it takes for JSON exactly the texts that reader takes (comments, text after the first
// value, its leniencies in objects), and keeps only these members, each read as the intake read
// it from the tree ("as text": a string as it is, a number or a boolean in jsoncpp's text form,
// anything else as the empty text):
//
//   {
//      "menu" : [ { "amount" : ..., "name" : ..., ... }, ... ],   <- menu: name ":" amount "#" each
//      "result" : ...,
//      "sumPrice" : ...,
//      "totalPrice" : ...
//   }
//
// A member named twice counts with its last value, as in the tree. One difference stays on
// purpose: a nesting of 1,000 levels, for which that reader throws, is not JSON here.

#include <string>
#include <string_view>

struct ReceiptResult {
    std::string result;      // "result" as text
    std::string sumPrice;    // "sumPrice" as text
    std::string totalPrice;  // "totalPrice" as text
    // For each element of "menu", when it is an array: the element's "name" as text, ":", its
    // "amount" as text, "#" (an element that is no object gives ":#"). Empty otherwise.
    std::string menu;
};

// Reads text into result (every field replaced). False, with result unspecified, when text is
// not JSON to jsoncpp's Json::Reader. Throws nothing but std::bad_alloc. Safe from any thread.
bool ReadReceiptResult(std::string_view text, ReceiptResult& result);
