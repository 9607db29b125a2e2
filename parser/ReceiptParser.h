#pragma once

// ReceiptParser: the working object of one parsePacket call. It cuts the print text into
// lines, tells a receipt from other prints (order sheets, reprints, cancellations, reports)
// by the POS type's marker line and by cancellation words, reads the menu lines in the POS
// type's layout and takes the sum and total from the lines after them. All comparisons are
// on the bytes of the print text (code page 949); nothing is converted, and nothing in an
// object is shared with another, so calls on several threads need no lock.
//
// The reader walks the text once, sixteen bytes a step, to turn its line ends into NULs;
// after that a line is a run of bytes between NULs in the caller's text, which must outlive
// the call to Parse, and no list of lines is kept. A menu line's end is found while it is
// cut into pieces, the same way, into storage kept from line to line; names, amounts and
// prices go to the result as views into the text, and only a name that the text does not
// hold in one run (a compact or joined name) is copied. The cancellation words may stand on
// any line, so the split pass also notes where their anchor bytes stand; the receipt test
// and the totals search find their words in the compact form of the text (blanks removed)
// without making it (see CompactText.h), from where they begin to where they find one.

#include "parser/CompactText.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory_resource>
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
    void SplitLines(char* text, std::span<const unsigned char> anchors);
    template <size_t N>
    void SplitLinesWith(char* text, std::span<const unsigned char> anchors);
    // The receipt test; cancel holds the cancellation words of type, whose anchors the split
    // noted.
    bool IsReceipt(PosType type, const compact::WordList& cancel);

    // Lines are found from the NULs the split left: a line is a run of other bytes.
    const char* TextEnd() const { return m_text.data() + m_text.size(); }
    // The start of the first line at or after p, or TextEnd().
    const char* LineStart(const char* p) const;
    // The line that begins at begin (TextEnd() gives an empty line).
    std::string_view LineFrom(const char* begin) const;
    // The line that holds the byte at, which lies in one.
    std::string_view LineAt(const char* at) const;
    // The start of the line after line, or TextEnd().
    const char* NextLine(std::string_view line) const { return LineStart(line.data() + line.size()); }
    // The start of the first line at or after from that holds one of words, or TextEnd().
    // A word found in the text lies within one line, as line ends are NULs.
    const char* FindRawLine(const char* from, std::initializer_list<std::string_view> words) const;
    // The start of the first line at or after from whose compact form holds one of words,
    // or null.
    const char* FindCompactLine(const char* from, const compact::WordList& words) const;

    // Cuts the line that begins at begin at its blanks into m_cuts, two ends a piece
    // (ordinary cutting: the non-empty pieces, and the piece after the last blank even when
    // it is empty); returns the number of pieces and sets end to the line's end.
    size_t CutPieces(const char* begin, const char*& end);
    std::string_view Piece(size_t k) const {
        return {m_cuts[2 * k], static_cast<size_t>(m_cuts[2 * k + 1] - m_cuts[2 * k])};
    }

    // The menu-line parsers. Each moves m_start to every menu line it examines, which is
    // where FindTotals begins.
    void ParseQapos(ResultWriter& writer);
    void ParseEspos(ResultWriter& writer);
    void ParseOkpos(ResultWriter& writer);
    void ParsePosbankOrPops(ResultWriter& writer, const char* headerFrom);
    void ParseArumnet(ResultWriter& writer);

    void FindTotals(ResultWriter& writer);

    // The lists below take their room from storage inside the object (which lives on the
    // caller's stack), and from the heap only for long lines or many anchors.
    std::array<std::byte, 4 * 1024> m_storage;
    std::pmr::monotonic_buffer_resource m_arena{m_storage.data(), m_storage.size()};

    std::string_view m_text;  // the whole print text, its line ends NULs
    // Where the split found an anchor byte of the cancellation words, in m_text.
    std::pmr::vector<size_t> m_anchorsAt{&m_arena};
    // Where each piece of the line at hand begins and ends, two entries a piece.
    std::pmr::vector<const char*> m_cuts{&m_arena};
    const char* m_start = nullptr;  // where the receipt start line begins
    // A name the text does not hold in one run is made in m_name, which keeps its storage
    // from item to item and sixteen bytes after the name, so that the writer may read the
    // name a step of sixteen bytes at a time (NameBound()).
    static constexpr size_t kNameSlack = 16;
    // text without its blanks.
    std::string_view CompactName(std::string_view text);
    // head, then pieces 1 to end - 1 of the line at hand, with a blank before each piece when
    // blanks is set and without when not.
    std::string_view JoinedName(std::string_view head, size_t end, bool blanks);
    // Makes room for a name of up to size bytes and the slack after it.
    char* NameRoom(size_t size);
    const char* NameBound() const { return m_name.data() + m_name.size(); }
    std::string m_name;
};
