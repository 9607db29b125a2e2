#pragma once

// ReceiptParser: the working object of one parsePacket call. It cuts the print text into
// lines, tells a receipt from other prints (order sheets, reprints, cancellations, reports)
// by the POS type's marker line and by cancellation words, reads the menu lines in the POS
// type's layout and takes the sum and total from the lines after them. All comparisons are
// on the bytes of the print text (code page 949); nothing is converted, and nothing in an
// object is shared with another, so calls on several threads need no lock.
//
// The lines, pieces and the result point into the caller's print text, which must outlive
// the call to Parse.

#include <cstddef>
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

    // A line of the print text, and its compact form: the line with every blank removed
    // (other white space stays).
    struct Line {
        std::string_view raw;
        std::string_view compact;
    };

    void SplitLines(char* text);
    bool IsReceipt(PosType type);
    // The first line from `from` on whose Line satisfies test, or kNoLine.
    template <typename Test>
    size_t FindLine(size_t from, Test test) const;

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

    std::vector<Line> m_lines;
    // The compact forms of all lines, each followed by a line feed; Line::compact points in.
    std::string m_compactText;
    size_t m_start = kNoLine;  // the receipt start line
    Pieces m_pieces;           // pieces of the line at hand
    // Scratch texts, kept so that their storage is reused from line to line.
    std::string m_name;
    std::string m_amount;
    std::string m_price;
};
