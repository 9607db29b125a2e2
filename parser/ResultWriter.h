#pragma once

// Writes parsePacket's JSON result straight into the caller's string, in exactly the text
// that json::WriteStyled gives the same Json::Value (the tests and the fuzz target hold the
// two together). "menu" is the first key in byte order, so the items go out as the menu-line
// parsers find them and a call builds no Json::Value and no item list:
//
//   {
//      "menu" : [                 <- or  "menu" : null,  when no item was added
//         {
//            "amount" : "2",
//            "name" : "...",
//            "price" : "9000"
//         }
//      ],
//      "menucount" : 1,
//      "result" : "success",
//      "sumPrice" : "9000",       <- only when found
//      "totalPrice" : "9000"      <- only when found
//   }
//
// One object per call; it borrows out, which must outlive it. Room for the whole result is
// reserved once, and an item goes in with one append.

#include <string>
#include <string_view>

class ResultWriter {
public:
    // Starts a receipt result, replacing the content of out. textSize, the size of the
    // print text, sets the room reserved up front: the menu is most of a receipt, and its
    // result takes up to three times its size.
    ResultWriter(std::string& out, size_t textSize);
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    // Appends one item of the menu: the name as it is given, the amount and the price
    // without their commas.
    void AddItem(std::string_view name, std::string_view amount, std::string_view price);

    // Ends the receipt result. A null total is left out of the text.
    void Finish(const std::string* sumPrice, const std::string* totalPrice);

    // Replaces the content of out with the result for a text that is not a receipt.
    static void WriteNotReceipt(std::string& out);

private:
    std::string& m_out;
    unsigned m_count = 0;
    std::string m_scratch;  // an amount or price without its commas, when it needs escapes
    std::string m_bigItem;  // an item too large for the stack
};
