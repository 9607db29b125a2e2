#pragma once

// ReceiptParser: the working object of one parsePacket call. It cuts the print text into
// lines, tells a receipt from other prints (order sheets, reprints, cancellations, reports)
// by the POS type's marker line and by cancellation words, reads the menu lines in the POS
// type's layout and takes the sum and total from the lines after them. All comparisons are
// on the bytes of the print text (code page 949); nothing is converted, and nothing in an
// object is shared with another, so calls on several threads need no lock.
//
// The reader walks the text once to cut it into lines, sixteen bytes a step, and keeps
// each line as its two ends in the caller's text, which must outlive the call to Parse.
// Lines are cut into pieces the same way, into storage kept from line to line; names,
// amounts and prices go to the result as views into the text, and only a name that the
// text does not hold in one run (a compact or joined name) is copied. The receipt test and
// the totals search find their words in the compact form of the text (blanks removed)
// without making it (see CompactText.h), reading the text about once per word list.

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
    static constexpr size_t kNoLine = static_cast<size_t>(-1);

    void SplitLines(char* text);
    bool IsReceipt(PosType type);

    size_t LineCount() const { return m_lineEnds.size() / 2; }
    const char* BeginOf(size_t line) const { return m_lineEnds[2 * line]; }
    const char* EndOf(size_t line) const { return m_lineEnds[2 * line + 1]; }
    std::string_view Line(size_t line) const {
        return {BeginOf(line), static_cast<size_t>(EndOf(line) - BeginOf(line))};
    }
    // The line that holds the byte at, which lies in one.
    size_t LineAt(const char* at) const;
    // The first line from `from` on that holds one of words, or LineCount(). Line ends are
    // NULs, so a word found in the text lies within one line.
    size_t FindRawLine(size_t from, std::initializer_list<std::string_view> words) const;
    // The first line from `from` on whose compact form holds one of words, or kNoLine.
    size_t FindCompactLine(size_t from, std::span<const compact::Word> words) const;

    // Cuts line at its blanks into m_cuts, two ends a piece (ordinary cutting: the
    // non-empty pieces, and the piece after the last blank even when it is empty); returns
    // the number of pieces.
    size_t CutPieces(std::string_view line);
    std::string_view Piece(size_t k) const {
        return {m_cuts[2 * k], static_cast<size_t>(m_cuts[2 * k + 1] - m_cuts[2 * k])};
    }

    // The menu-line parsers. Each moves m_start to every menu line it examines, which is
    // where FindTotals begins.
    void ParseQapos(ResultWriter& writer);
    void ParseEspos(ResultWriter& writer);
    void ParseOkpos(ResultWriter& writer);
    void ParsePosbankOrPops(ResultWriter& writer, size_t headerFrom);
    void ParseArumnet(ResultWriter& writer);

    void FindTotals(ResultWriter& writer);

    std::string_view m_text;  // the whole print text, its line ends NULs
    // Where each line begins and ends in m_text, two entries a line.
    std::vector<const char*> m_lineEnds;
    // Where each piece of the line at hand begins and ends, two entries a piece.
    std::vector<const char*> m_cuts;
    size_t m_start = kNoLine;  // the receipt start line
    // Scratch texts, kept so that their storage is reused from line to line.
    std::string m_compact;
    std::string m_name;
};
