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

bool Contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// The first CR or LF in [p, end), or end. With SSE2 the bytes are compared sixteen at a
// time; what is left (or everything, without SSE2) is read eight bytes a step: a byte below
// 0x0E (CR, LF, and the rare other control bytes, which are checked one by one) shows as a
// set high bit in below, and the lowest set bit belongs to the first such byte. That needs
// the first byte in the low bits, so other byte orders go byte by byte.
const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    // Sixteen bytes a step where the machine has SSE2: the set bits mark the CRs and LFs.
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ends)); mask != 0)
            return p + std::countr_zero(mask);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8; p += 8) {
            uint64_t bytes;
            std::memcpy(&bytes, p, sizeof bytes);
            const uint64_t below = (bytes - kOnes * 0x0E) & ~bytes & kHighBits;
            if (below == 0)
                continue;
            for (const char* q = p + std::countr_zero(below) / 8; q < p + 8; ++q)
                if (*q == '\r' || *q == '\n')
                    return q;
        }
    }
    for (; p < end; ++p)
        if (*p == '\r' || *p == '\n')
            return p;
    return end;
}

// Ordinary cutting: the pieces between blanks without the empty ones, and the piece after
// the last blank always, even when it is empty. Menu lines are mostly runs of blanks between
// short columns, so the line is read as masks of its blanks, sixteen bytes a step, and only
// the edges of the pieces are visited: the bytes where a run of blanks gives way to a piece
// or a piece to blanks, which alternate. textEnd is the end of the text the line lies in:
// bytes up to it may be read past the line's end (and are masked off).
void CutPieces(std::string_view line, const char* textEnd, std::vector<std::string_view>& pieces) {
    pieces.clear();
    const char* const text = line.data();
    const size_t size = line.size();
    uint32_t blankBefore = 1;  // the line's start counts as a blank: a piece may begin there
    bool inPiece = false;
    size_t start = 0;
    for (size_t i = 0; i < size; i += 16) {
        const auto width = static_cast<unsigned>(std::min<size_t>(16, size - i));
        const uint32_t inLine = (uint32_t{1} << width) - 1;
        uint32_t blanks = 0;
#if defined(__SSE2__)
        if (textEnd - (text + i) >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            blanks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')))) & inLine;
        } else
#endif
        {
            for (unsigned k = 0; k < width; ++k) blanks |= uint32_t{text[i + k] == ' '} << k;
        }
        for (uint32_t edges = (blanks ^ (blanks << 1 | blankBefore)) & inLine; edges != 0; edges &= edges - 1) {
            const size_t at = i + std::countr_zero(edges);
            if (inPiece)
                pieces.emplace_back(text + start, at - start);
            else
                start = at;
            inPiece = !inPiece;
        }
        blankBefore = blanks >> (width - 1) & 1;
    }
    // The piece after the last blank: the piece the line ends with, or empty after a blank.
    if (inPiece)
        pieces.emplace_back(text + start, size - start);
    else
        pieces.emplace_back(text + size, 0);
}

// The count pieces from first on, joined with one blank. They lie in one line, so when one
// blank parts each from the next, that is the line's own text.
std::string_view JoinedWithBlanks(const std::string_view* first, size_t count, std::string& scratch) {
    const std::string_view last = first[count - 1];
    const std::string_view span(first->data(), last.data() + last.size() - first->data());
    size_t joinedSize = count - 1;
    for (size_t k = 0; k < count; ++k) joinedSize += first[k].size();
    if (joinedSize == span.size())
        return span;
    scratch.assign(first[0]);
    for (size_t k = 1; k < count; ++k) {
        scratch += ' ';
        scratch += first[k];
    }
    return scratch;
}

// Blank-terminated cutting: only the non-empty pieces that a blank follows.
void CutBlankTerminated(std::string_view line, const char* textEnd, std::vector<std::string_view>& pieces) {
    CutPieces(line, textEnd, pieces);
    pieces.pop_back();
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
    ResultWriter writer(out, m_text.size());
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
// lines.
void ReceiptParser::SplitLines(char* text) {
    m_lines.clear();
    m_text = {};
    if (text == nullptr)
        return;
    char* const end = text + std::strlen(text);
    m_lines.reserve((end - text) / 32 + 8);  // receipt lines are rarely shorter
    for (char* p = text;;) {
        while (p != end && (*p == '\r' || *p == '\n')) *p++ = '\0';
        if (p == end)
            break;
        char* const lineEnd = const_cast<char*>(FindLineEnd(p, end));
        m_lines.emplace_back(p, lineEnd - p);
        p = lineEnd;
    }
    if (!m_lines.empty())
        m_text = {m_lines.front().data(), static_cast<size_t>(m_lines.back().data() + m_lines.back().size() -
                                                              m_lines.front().data())};
}

size_t ReceiptParser::LineAt(size_t at) const {
    const char* const byte = m_text.data() + at;
    const auto after = std::upper_bound(m_lines.begin(), m_lines.end(), byte,
                                        [](const char* p, std::string_view line) { return p < line.data(); });
    return static_cast<size_t>(after - m_lines.begin()) - 1;
}

size_t ReceiptParser::BeginOf(size_t line) const {
    return m_lines[line].data() - m_text.data();
}

size_t ReceiptParser::EndOf(size_t line) const {
    return BeginOf(line) + m_lines[line].size();
}

size_t ReceiptParser::FindRawLine(size_t from, std::initializer_list<std::string_view> words) const {
    if (from >= m_lines.size())
        return m_lines.size();
    size_t first = std::string_view::npos;
    for (std::string_view word : words) first = std::min(first, m_text.find(word, BeginOf(from)));
    return first == std::string_view::npos ? m_lines.size() : LineAt(first);
}

size_t ReceiptParser::FindCompactLine(size_t from, std::span<const compact::Word> words) const {
    if (from >= m_lines.size())
        return kNoLine;
    const size_t at = compact::Scanner(m_text, words).Next(BeginOf(from));
    return at == compact::Scanner::npos ? kNoLine : LineAt(at);
}

bool ReceiptParser::IsReceipt(PosType type) {
    if (m_lines.empty())
        return false;
    // The marker is tested first, so espos's "====" marker is found on its first rule line;
    // any other rule on a line before the marker's means this is no receipt.
    const Word marker[] = {type == kEspos ? kDoubleRule : kReceiptWord};
    m_start = FindCompactLine(0, marker);
    if (m_start == kNoLine)
        return false;
    if (compact::Scanner(m_text.substr(0, BeginOf(m_start)), kRules).Next(0) != compact::Scanner::npos)
        return false;

    // The words may stand on any line.
    if (type == kEspos && compact::Scanner(m_text, kEsposCancelWords).Next(0) != compact::Scanner::npos)
        return false;
    return compact::Scanner(m_text, kCancelWords).Next(0) == compact::Scanner::npos;
}

void ReceiptParser::AddItem(ResultWriter& writer, std::string_view name, std::string_view amount,
                            std::string_view price) {
    writer.AddItem(name, amount, price);
}

// "name words ... quantity price" after the line below a header that holds all three words.
void ReceiptParser::ParseQapos(ResultWriter& writer) {
    size_t header = m_start;
    compact::Scanner headerWords(m_text, kHeaderWords);
    for (;; ++header) {
        const size_t at = header < m_lines.size() ? headerWords.Next(BeginOf(header)) : compact::Scanner::npos;
        if (at == compact::Scanner::npos)
            return;
        header = LineAt(at);
        compact::AssignCompact(m_compact, m_lines[header]);
        if (Contains(m_compact, kMenuWord) && Contains(m_compact, kQuantityWord) && Contains(m_compact, kAmountWord))
            break;
    }
    for (size_t i = header + 2, end = FindRawLine(i, {kDoubleRule, kSingleRule}); i < end; ++i) {
        CutPieces(m_lines[i], TextEnd(), m_pieces);
        const size_t n = m_pieces.size();
        // A quantity of 0, or a word where the quantity stands, marks no item line.
        if (n >= 3 && printtext::ReadLeadingInt(m_pieces[n - 2]) == 0)
            continue;
        m_start = i;
        if (n < 3)
            continue;
        AddItem(writer, JoinedWithBlanks(m_pieces.data(), n - 2, m_name), m_pieces[n - 2], m_pieces[n - 1]);
    }
}

// Two lines an item from the line after the marker: the name, then "unit quantity price".
void ReceiptParser::ParseEspos(ResultWriter& writer) {
    std::string& pending = m_name;  // the name waiting for its detail line
    pending.clear();
    for (size_t i = m_start + 1, end = FindRawLine(i, {kDoubleRule, kSingleRule}); i < end; ++i) {
        if (pending.empty()) {
            compact::AssignCompact(pending, m_lines[i]);  // the pieces joined without blanks
            continue;
        }
        m_start = i;
        CutPieces(m_lines[i], TextEnd(), m_pieces);
        if (m_pieces.size() != 3)
            continue;
        AddItem(writer, pending, m_pieces[1], m_pieces[2]);
        pending.clear();
    }
}

// Two lines an item after the first "----" line: "name code", then "unit price quantity total"
// (the quantity and total columns are taken).
void ReceiptParser::ParseOkpos(ResultWriter& writer) {
    const size_t rule = FindRawLine(m_start, {kSingleRule});
    if (rule == m_lines.size())
        return;
    std::string& pending = m_name;
    pending.clear();
    for (size_t i = rule + 1, end = FindRawLine(i, {kDoubleRule, kSingleRule}); i < end; ++i) {
        CutPieces(m_lines[i], TextEnd(), m_pieces);
        if (m_pieces.size() == 2) {
            pending.assign(m_pieces[0]);
            continue;
        }
        m_start = i;
        if (m_pieces.size() == 4 && !pending.empty())
            AddItem(writer, pending, m_pieces[2], m_pieces[3]);
        pending.clear();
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
        CutPieces(m_lines[i], TextEnd(), m_pieces);
        if (m_pieces.size() == 4)
            AddItem(writer, m_pieces[0], m_pieces[2], m_pieces[3]);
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
        CutBlankTerminated(m_lines[i], TextEnd(), m_pieces);
        const size_t n = m_pieces.size();
        if (n < 5)
            continue;
        const std::string_view first = m_pieces[0];
        const size_t dot = first.find('.');
        m_name.assign(dot == std::string_view::npos ? first : first.substr(dot + 1));
        for (size_t k = 1; k + 3 < n; ++k) m_name += m_pieces[k];
        AddItem(writer, m_name, m_pieces[n - 2], m_pieces[n - 1]);
    }
}

// Only the lines that hold a label are read: the scanner skips the others.
void ReceiptParser::FindTotals(ResultWriter& writer) {
    std::optional<std::string> sum;
    std::optional<std::string> total;
    std::string value;
    compact::Scanner labels(m_text, kTotalLabelWords);
    for (size_t from = BeginOf(m_start); !(sum && total);) {
        const size_t at = labels.Next(from);
        if (at == compact::Scanner::npos)
            break;
        const size_t i = LineAt(at);
        from = EndOf(i);
        compact::AssignCompact(m_compact, m_lines[i]);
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
