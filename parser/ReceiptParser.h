#pragma once

// ReceiptParser: the working object of one parsePacket call. It cuts the print text into
// lines, tells a receipt from other prints (order sheets, reprints, cancellations, reports)
// by the POS type's marker line and by cancellation words, reads the menu lines in the POS
// type's layout and takes the sum and total from the lines after them. All comparisons are
// on the bytes of the print text (code page 949); nothing is converted, and nothing in an
// object is shared with another, so calls on several threads need no lock.
//
// The lines and pieces point into the caller's print text, which must outlive the call to
// Parse. The text is read about once, with memchr, past the menu: the receipt test and the
// totals search find their words in the compact form of the text (blanks removed) without
// copying it (see CompactText.h), and only the lines that hold a word are copied.

#include "parser/CompactText.h"

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ResultWriter;

class ReceiptParser {
public:
    // POS type numbers; several type names share a menu-line parser.
    enum PosType { kNone = 0, kQapos = 1, kEspos = 2, kOkpos = 3, kPosbank = 4, kArumnet = 5, kPops = 6 };

    // The type number of a configured type name, compared exactly; kNone for any other name.
    static PosType PosTypeNumber(std::string_view name);

    // Splits the NUL-terminated printText in place (line ends become NULs; null counts as
    // empty) and replaces out with the JSON result.
    void Parse(std::string_view posType, char* printText, std::string& out);

private:
    using Pieces = std::vector<std::string_view>;
    static constexpr size_t kNoLine = static_cast<size_t>(-1);

    void SplitLines(char* text);
    bool IsReceipt(PosType type);

    // The line that holds the byte at position at of m_text.
    size_t LineAt(size_t at) const;
    // Where line i begins and ends in m_text.
    size_t BeginOf(size_t line) const;
    size_t EndOf(size_t line) const;
    const char* TextEnd() const { return m_text.data() + m_text.size(); }
    // The first line from `from` on that holds one of words, or m_lines.size(). Line ends
    // are NULs, so a word found in m_text lies within one line.
    size_t FindRawLine(size_t from, std::initializer_list<std::string_view> words) const;
    // The first line from `from` on whose compact form holds one of words, or kNoLine.
    size_t FindCompactLine(size_t from, std::span<const compact::Word> words) const;

    // The menu-line parsers. Each moves m_start to every menu line it examines, which is
    // where FindTotals begins.
    void ParseQapos(ResultWriter& writer);
    void ParseEspos(ResultWriter& writer);
    void ParseOkpos(ResultWriter& writer);
    void ParsePosbankOrPops(ResultWriter& writer, size_t headerFrom);
    void ParseArumnet(ResultWriter& writer);
    void AddItem(ResultWriter& writer, std::string_view name, std::string_view amount,
                 std::string_view price);

    void FindTotals(ResultWriter& writer);

    // The lines, in the caller's text; m_text runs from the first line's first byte to the
    // last line's last, the line ends in between being NULs.
    std::vector<std::string_view> m_lines;
    std::string_view m_text;
    size_t m_start = kNoLine;  // the receipt start line
    Pieces m_pieces;           // pieces of the line at hand
    // Scratch texts, kept so that their storage is reused from line to line.
    std::string m_compact;
    std::string m_name;
};
