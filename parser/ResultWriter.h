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
// The string is sized once up front and written through a pointer; it grows only when the
// items outrun that guess, and Finish cuts it to what was written. Texts are quoted sixteen
// bytes a step, which may read up to 15 bytes past a text: each text comes with the end of
// the buffer it lies in, and nothing is read beyond that. One object per call; it borrows
// out, which must outlive it.

#include <cstddef>
#include <string>
#include <string_view>

class ResultWriter {
public:
    // Starts a receipt result, replacing the content of out. text is the print text the
    // items' texts lie in (bytes up to its end may be read); its size sets the first size of
    // out: the menu is most of a receipt, and its result is about twice its size.
    ResultWriter(std::string& out, std::string_view text);
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    // Appends one item of the menu: the name as it is given, the amount and the price
    // without their commas. The amount and the price lie in the print text; the name lies
    // there or elsewhere.
    void AddItem(std::string_view name, std::string_view amount, std::string_view price);
    // The same for a name that lies in a buffer of the caller's, whose bytes up to bound may
    // be read: with sixteen of them after the name, it is copied sixteen bytes a step too.
    void AddItem(std::string_view name, const char* bound, std::string_view amount, std::string_view price);

    // Ends the receipt result. A null total is left out of the text.
    void Finish(const std::string* sumPrice, const std::string* totalPrice);

    // Replaces the content of out with the result for a text that is not a receipt.
    static void WriteNotReceipt(std::string& out);

private:
    // Makes room for at least bytes more bytes at m_at.
    void Room(size_t bytes) {
        if (static_cast<size_t>(m_end - m_at) < bytes) Grow(bytes);
    }
    void Grow(size_t bytes);
    // Both AddItems: the name's bytes up to nameLimit may be read.
    [[gnu::always_inline]] inline void AddItemWithin(std::string_view name, const char* nameLimit,
                                                     std::string_view amount, std::string_view price);

    std::string& m_out;
    const char* m_textBegin;
    const char* m_textEnd;
    char* m_at;   // where the next byte goes, in m_out
    char* m_end;  // the end of m_out
    unsigned m_count = 0;
    std::string m_scratch;  // an amount or price without its commas, when it needs escapes
};
