#include "parser/ReceiptParser.h"

#include "parser/PrintText.h"
#include "parser/ResultWriter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using compact::Word;

// The words of the print texts, as code page 949 bytes.
constexpr std::string_view kReceiptWord = "\xBF\xB5\xBC\xF6\xC1\xF5";  // 영수증
constexpr std::string_view kDoubleRule = "====";
constexpr std::string_view kSingleRule = "----";
constexpr std::string_view kHeavyRule = "\xA6\xAC\xA6\xAC\xA6\xAC\xA6\xAC";  // ━━━━
constexpr std::string_view kMenuWord = "\xB8\xDE\xB4\xBA";                   // 메뉴
constexpr std::string_view kQuantityWord = "\xBC\xF6\xB7\xAE";               // 수량
constexpr std::string_view kAmountWord = "\xB1\xDD\xBE\xD7";                 // 금액

constexpr Word kRules[] = {kDoubleRule, kSingleRule, kHeavyRule};
constexpr Word kSingleRuleWord[] = {kSingleRule};
constexpr Word kHeaderWords[] = {kMenuWord, kQuantityWord, kAmountWord};

// A reprint, cancellation, return or order sheet of espos.
constexpr Word kEsposCancelWords[] = {
    "\xC0\xE7\xB9\xDF\xC7\xE0",  // 재발행
    "\xC3\xEB\xBC\xD2",          // 취소
    "\xB9\xDD\xC7\xB0",          // 반품
    "\xC1\xD6\xB9\xAE\xBC\xAD",  // 주문서
};
// A cancellation of any POS type.
constexpr Word kCancelWords[] = {
    "\xBF\xF8\xB0\xC5\xB7\xA1\xBD\xC2\xC0\xCE",          // 원거래승인
    "\xC7\xF6\xB1\xDD\xB0\xE1\xC1\xA6\xC3\xEB\xBC\xD2",  // 현금결제취소
    "\xC3\xEB\xBC\xD2\xC1\xD6\xB9\xAE",                  // 취소주문
};
// A total's value ends where the tax part of its line begins.
constexpr std::string_view kTaxWords[] = {
    "\xB0\xFA\xBC\xBC",  // 과세
    "\xBC\xBC\xBE\xD7",  // 세액
};

enum class TotalKey { kSum, kTotal };
struct TotalLabel {
    std::string_view label;
    TotalKey key;
};
// In search order: a line may carry several labels, and the first value found per key wins.
constexpr TotalLabel kTotalLabels[] = {
    {"\xC7\xD5\xB0\xE8", TotalKey::kSum},                    // 합계
    {"\xB9\xDE\xC0\xBA\xB1\xDD\xBE\xD7", TotalKey::kSum},    // 받은금액
    {"\xC6\xC7\xB8\xC5\xC3\xD1\xBE\xD7", TotalKey::kSum},    // 판매총액
    {"\xC3\xD1\xBE\xD7", TotalKey::kTotal},                  // 총액
    {"\xBC\xD2\xB0\xE8", TotalKey::kTotal},                  // 소계
    {"\xC7\xD5\xB0\xE8\xB1\xDD\xBE\xD7", TotalKey::kTotal},  // 합계금액
    {"\xC1\xD6\xB9\xAE\xC3\xD1\xBE\xD7", TotalKey::kTotal},  // 주문총액
    {"\xC1\xD6\xB9\xAE\xB1\xDD\xBE\xD7", TotalKey::kTotal},  // 주문금액
};
// The labels again, to find the lines that hold one.
constexpr Word kTotalLabelWords[] = {
    kTotalLabels[0].label, kTotalLabels[1].label, kTotalLabels[2].label, kTotalLabels[3].label,
    kTotalLabels[4].label, kTotalLabels[5].label, kTotalLabels[6].label, kTotalLabels[7].label,
};

// The words that may end a cancellation check for each type: espos has its own besides.
constexpr Word kEsposAllCancelWords[] = {
    kCancelWords[0],       kCancelWords[1],       kCancelWords[2],       kEsposCancelWords[0],
    kEsposCancelWords[1], kEsposCancelWords[2], kEsposCancelWords[3],
};

bool Contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Whether the integer at the start of text, as printtext::ReadLeadingInt reads it, is 0.
// A quantity usually starts with a digit from 1 up, which settles it at once.
bool LeadingIntIsZero(std::string_view text) {
    if (!text.empty() && text[0] >= '1' && text[0] <= '9')
        return false;
    return printtext::ReadLeadingInt(text) == 0;
}

// The value that follows a total label: the rest of the compact line without ':' and ',',
// cut before its tax part; "0" when it does not start with a positive number.
void ValueAfterLabel(std::string_view rest, std::string& value) {
    value.clear();
    for (char c : rest)
        if (c != ':' && c != ',')
            value += c;
    for (std::string_view tax : kTaxWords)
        if (const size_t at = value.find(tax); at != std::string::npos)
            value.resize(at);
    if (printtext::ReadLeadingInt(value) <= 0)
        value = "0";
}

}  // namespace

ReceiptParser::PosType ReceiptParser::PosTypeNumber(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        PosType type;
    } kTypes[] = {
        {"qapos", kQapos},     {"espos", kEspos},     {"okpos", kOkpos}, {"netpos", kOkpos},
        {"posbank", kPosbank}, {"arumnet", kArumnet}, {"pops", kPops},
    };
    for (const auto& entry : kTypes)
        if (entry.name == name)
            return entry.type;
    return kNone;
}

void ReceiptParser::Parse(std::string_view posType, char* printText, std::string& out) {
    SplitLines(printText);
    const PosType type = PosTypeNumber(posType);
    if (type == kNone || !IsReceipt(type)) {
        ResultWriter::WriteNotReceipt(out);
        return;
    }
    ResultWriter writer(out, m_text);
    switch (type) {
        case kQapos:
            ParseQapos(writer);
            break;
        case kEspos:
            ParseEspos(writer);
            break;
        case kOkpos:
            ParseOkpos(writer);
            break;
        case kPosbank:
            ParsePosbankOrPops(writer, m_start + 1);
            break;
        case kArumnet:
            ParseArumnet(writer);
            break;
        case kPops:
            ParsePosbankOrPops(writer, m_start);
            break;
        case kNone:
            break;
    }
    FindTotals(writer);
}

// A line is a maximal run of bytes other than CR and LF; runs of line ends give no empty
// lines. The text is read sixteen bytes a step: the line ends found in a step are
// overwritten with NULs, and each byte where a run of line ends gives way to a line or a
// line to line ends is an end of a line; they alternate, beginning with a line's start.
void ReceiptParser::SplitLines(char* text) {
    m_lineEnds.clear();
    m_text = {};
    if (text == nullptr)
        return;
    const size_t size = std::strlen(text);
    m_text = {text, size};
    m_lineEnds.resize(size / 16 + 32);  // receipt lines are rarely shorter than 32 bytes
    const char** ends = m_lineEnds.data();
    unsigned endBefore = 1;  // the text's start counts as a line end
    // One step over the 16 bytes at block, which stand for the bytes at `at` in the text,
    // width of them being the text's.
    const auto step = [&](char* block, const char* at, size_t width) {
        if (static_cast<size_t>(m_lineEnds.data() + m_lineEnds.size() - ends) < 17) {
            const size_t used = static_cast<size_t>(ends - m_lineEnds.data());
            m_lineEnds.resize(2 * m_lineEnds.size());
            ends = m_lineEnds.data() + used;
        }
        unsigned lineEnds;
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i isEnd = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        lineEnds = static_cast<unsigned>(_mm_movemask_epi8(isEnd));
        if (lineEnds != 0)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_andnot_si128(isEnd, bytes));
#else
        lineEnds = 0;
        for (unsigned k = 0; k < 16; ++k)
            if (block[k] == '\r' || block[k] == '\n') {
                lineEnds |= 1u << k;
                block[k] = '\0';
            }
#endif
        const unsigned inText = width >= 16 ? 0xFFFFu : (1u << width) - 1;
        lineEnds &= inText;
        for (unsigned edges = (lineEnds ^ (lineEnds << 1 | endBefore)) & inText; edges != 0; edges &= edges - 1)
            *ends++ = at + std::countr_zero(edges);
        endBefore = lineEnds >> 15 & 1;
    };
    char* p = text;
    char* const end = text + size;
    for (; end - p >= 16; p += 16) step(p, p, 16);
    if (p != end) {
        // The last bytes go through a copy, so that no step reads past the text.
        char block[16] = {};
        const size_t width = static_cast<size_t>(end - p);
        std::memcpy(block, p, width);
        step(block, p, width);
        std::memcpy(p, block, width);
    }
    size_t count = static_cast<size_t>(ends - m_lineEnds.data());
    if (count % 2 != 0)
        m_lineEnds[count++] = end;  // the text ends in a line
    m_lineEnds.resize(count);
}

size_t ReceiptParser::LineAt(const char* at) const {
    // The last line that begins at or before at.
    size_t low = 0;
    size_t high = LineCount();
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        if (BeginOf(middle) <= at)
            low = middle;
        else
            high = middle;
    }
    return low;
}

size_t ReceiptParser::FindRawLine(size_t from, std::initializer_list<std::string_view> words) const {
    if (from >= LineCount())
        return LineCount();
    const size_t offset = static_cast<size_t>(BeginOf(from) - m_text.data());
    size_t first = std::string_view::npos;
    for (std::string_view word : words) first = std::min(first, m_text.find(word, offset));
    return first == std::string_view::npos ? LineCount() : LineAt(m_text.data() + first);
}

size_t ReceiptParser::FindCompactLine(size_t from, std::span<const compact::Word> words) const {
    if (from >= LineCount())
        return kNoLine;
    const size_t at = compact::Scanner(m_text, words).Next(static_cast<size_t>(BeginOf(from) - m_text.data()));
    return at == compact::Scanner::npos ? kNoLine : LineAt(m_text.data() + at);
}

bool ReceiptParser::IsReceipt(PosType type) {
    if (LineCount() == 0)
        return false;
    // The first line that holds the marker or a rule: the marker is tested first, so
    // espos's "====" marker is found on its first rule line, and any other rule on a line
    // before the marker's means this is no receipt.
    const std::string_view marker = type == kEspos ? kDoubleRule : kReceiptWord;
    const Word markerOrRule[] = {marker, kDoubleRule, kSingleRule, kHeavyRule};
    m_start = FindCompactLine(0, markerOrRule);
    if (m_start == kNoLine || !compact::Contains(Line(m_start), marker))
        return false;
    // The words may stand on any line.
    const std::span<const Word> cancelWords =
        type == kEspos ? std::span<const Word>(kEsposAllCancelWords) : std::span<const Word>(kCancelWords);
    return compact::Scanner(m_text, cancelWords).Next(0) == compact::Scanner::npos;
}

// Ordinary cutting, sixteen bytes a step: the blanks of a step make a mask, and only the
// edges of the pieces are visited, the bytes where a run of blanks gives way to a piece or a
// piece to blanks; they alternate, beginning with a piece's start, and go to m_cuts as they
// come. Menu lines are mostly runs of blanks between short columns, so a line takes a few
// steps and a handful of edges.
size_t ReceiptParser::CutPieces(std::string_view line) {
    const char* const text = line.data();
    const size_t size = line.size();
    // A line of n bytes has at most n + 1 edges; one step may write 16 before they are
    // counted, and the empty last piece takes two.
    if (m_cuts.size() < size + 20)
        m_cuts.resize(std::max(2 * m_cuts.size(), size + 20));
    const char** cut = m_cuts.data();
    const char* const textEnd = m_text.data() + m_text.size();
    unsigned blankBefore = 1;  // the line's start counts as a blank: a piece may begin there
    for (size_t i = 0; i < size; i += 16) {
        const size_t left = size - i;
        unsigned blanks = 0;
#if defined(__SSE2__)
        if (textEnd - (text + i) >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
        } else
#endif
        {
            for (size_t k = 0; k < std::min<size_t>(16, left); ++k) blanks |= unsigned{text[i + k] == ' '} << k;
        }
        const unsigned inLine = left >= 16 ? 0xFFFFu : (1u << left) - 1;
        blanks &= inLine;
        for (unsigned edges = (blanks ^ (blanks << 1 | blankBefore)) & inLine; edges != 0; edges &= edges - 1)
            *cut++ = text + i + std::countr_zero(edges);
        blankBefore = blanks >> 15 & 1;
    }
    // The piece after the last blank: the piece the line ends with, or empty after a blank.
    if ((cut - m_cuts.data()) % 2 == 0)
        *cut++ = text + size;
    *cut++ = text + size;
    return static_cast<size_t>(cut - m_cuts.data()) / 2;
}

// "name words ... quantity price" after the line below a header that holds all three words.
void ReceiptParser::ParseQapos(ResultWriter& writer) {
    size_t header = m_start;
    compact::Scanner headerWords(m_text, kHeaderWords);
    for (;; ++header) {
        const size_t at = header < LineCount()
                              ? headerWords.Next(static_cast<size_t>(BeginOf(header) - m_text.data()))
                              : compact::Scanner::npos;
        if (at == compact::Scanner::npos)
            return;
        header = LineAt(m_text.data() + at);
        compact::AssignCompact(m_compact, Line(header));
        if (Contains(m_compact, kMenuWord) && Contains(m_compact, kQuantityWord) && Contains(m_compact, kAmountWord))
            break;
    }
    for (size_t i = header + 2, end = FindRawLine(i, {kDoubleRule, kSingleRule}); i < end; ++i) {
        const size_t n = CutPieces(Line(i));
        // A quantity of 0, or a word where the quantity stands, marks no item line.
        if (n >= 3 && LeadingIntIsZero(Piece(n - 2)))
            continue;
        m_start = i;
        if (n < 3)
            continue;
        // The name's pieces joined with one blank: the line's own text when one blank parts
        // each from the next.
        const char* const nameEnd = m_cuts[2 * (n - 3) + 1];
        bool oneRun = true;
        for (size_t k = 1; k + 2 < n; ++k) oneRun &= m_cuts[2 * k] - m_cuts[2 * k - 1] == 1;
        std::string_view name(m_cuts[0], static_cast<size_t>(nameEnd - m_cuts[0]));
        if (!oneRun) {
            m_name.assign(Piece(0));
            for (size_t k = 1; k + 2 < n; ++k) {
                m_name += ' ';
                m_name += Piece(k);
            }
            name = m_name;
        }
        writer.AddItem(name, Piece(n - 2), Piece(n - 1));
    }
}

// Two lines an item from the line after the marker: the name, then "unit quantity price".
void ReceiptParser::ParseEspos(ResultWriter& writer) {
    std::string_view pending;  // the line of the name waiting for its detail line
    bool named = false;        // whether pending holds a name: a line of blanks holds none
    for (size_t i = m_start + 1, end = FindRawLine(i, {kDoubleRule, kSingleRule}); i < end; ++i) {
        if (!named) {
            pending = Line(i);
            named = pending.find_first_not_of(' ') != std::string_view::npos;
            continue;
        }
        m_start = i;
        if (CutPieces(Line(i)) != 3)
            continue;
        // The name line's pieces joined without blanks: its compact form.
        std::string_view name = pending;
        if (pending.find(' ') != std::string_view::npos) {
            compact::AssignCompact(m_name, pending);
            name = m_name;
        }
        writer.AddItem(name, Piece(1), Piece(2));
        named = false;
    }
}

// Two lines an item after the first "----" line: "name code", then "unit price quantity total"
// (the quantity and total columns are taken).
void ReceiptParser::ParseOkpos(ResultWriter& writer) {
    const size_t rule = FindRawLine(m_start, {kSingleRule});
    if (rule == LineCount())
        return;
    std::string_view pending;  // the name waiting for its detail line; empty: none
    for (size_t i = rule + 1, end = FindRawLine(i, {kDoubleRule, kSingleRule}); i < end; ++i) {
        const size_t n = CutPieces(Line(i));
        if (n == 2) {
            pending = Piece(0);
            continue;
        }
        m_start = i;
        if (n == 4 && !pending.empty())
            writer.AddItem(pending, Piece(2), Piece(3));
        pending = {};
    }
}

// "name unit quantity price" after the line below a header that holds any of the three
// words, up to the heavy rule.
void ReceiptParser::ParsePosbankOrPops(ResultWriter& writer, size_t headerFrom) {
    const size_t header = FindCompactLine(headerFrom, kHeaderWords);
    if (header == kNoLine)
        return;
    for (size_t i = header + 2, end = FindRawLine(i, {kHeavyRule}); i < end; ++i) {
        m_start = i;
        if (CutPieces(Line(i)) == 4)
            writer.AddItem(Piece(0), Piece(2), Piece(3));
    }
}

// "1.name words ... unit quantity price " (every column ends with a blank) between two
// "----" lines.
void ReceiptParser::ParseArumnet(ResultWriter& writer) {
    const size_t rule = FindCompactLine(m_start + 2, kSingleRuleWord);
    if (rule == kNoLine)
        return;
    for (size_t i = rule + 1, end = FindRawLine(i, {kSingleRule}); i < end; ++i) {
        m_start = i;
        // Blank-terminated cutting: the text after the last blank is no piece.
        const size_t n = CutPieces(Line(i)) - 1;
        if (n < 5)
            continue;
        const std::string_view first = Piece(0);
        const size_t dot = first.find('.');
        m_name.assign(dot == std::string_view::npos ? first : first.substr(dot + 1));
        for (size_t k = 1; k + 3 < n; ++k) m_name += Piece(k);
        writer.AddItem(m_name, Piece(n - 2), Piece(n - 1));
    }
}

// Only the lines that hold a label are read: the scanner skips the others.
void ReceiptParser::FindTotals(ResultWriter& writer) {
    std::optional<std::string> sum;
    std::optional<std::string> total;
    std::string value;
    compact::Scanner labels(m_text, kTotalLabelWords);
    for (const char* from = BeginOf(m_start); !(sum && total);) {
        const size_t at = labels.Next(static_cast<size_t>(from - m_text.data()));
        if (at == compact::Scanner::npos)
            break;
        const size_t i = LineAt(m_text.data() + at);
        from = EndOf(i);
        compact::AssignCompact(m_compact, Line(i));
        const std::string_view line = m_compact;
        for (const TotalLabel& label : kTotalLabels) {
            std::optional<std::string>& key = label.key == TotalKey::kSum ? sum : total;
            if (key)
                continue;
            const size_t labelAt = line.find(label.label);
            if (labelAt == std::string_view::npos)
                continue;
            ValueAfterLabel(line.substr(labelAt + label.label.size()), value);
            if (value != "0")
                key = value;
        }
    }
    writer.Finish(sum ? &*sum : nullptr, total ? &*total : nullptr);
}
