#include "parser/ReceiptParser.h"

#include "parser/PrintText.h"
#include "parser/ResultWriter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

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

enum class TotalKey { kSum = 0, kTotal = 1 };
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
    kCancelWords[0],      kCancelWords[1],      kCancelWords[2],      kEsposCancelWords[0],
    kEsposCancelWords[1], kEsposCancelWords[2], kEsposCancelWords[3],
};

// The first line that holds the marker or a rule decides the receipt test; espos's marker
// is a rule itself.
constexpr Word kMarkerOrRule[] = {kReceiptWord, kDoubleRule, kSingleRule, kHeavyRule};
constexpr Word kEsposMarkerOrRule[] = {kDoubleRule, kSingleRule, kHeavyRule};

// The word lists searched, their anchors worked out at compile time.
constexpr compact::WordList kNoWords{std::span<const Word>()};
constexpr compact::WordList kCancelList(kCancelWords);
constexpr compact::WordList kEsposCancelList(kEsposAllCancelWords);
constexpr compact::WordList kMarkerOrRuleList(kMarkerOrRule);
constexpr compact::WordList kEsposMarkerOrRuleList(kEsposMarkerOrRule);
constexpr compact::WordList kHeaderList(kHeaderWords);
constexpr compact::WordList kSingleRuleList(kSingleRuleWord);
constexpr compact::WordList kTotalLabelList(kTotalLabelWords);

// Whether the integer at the start of text, as printtext::ReadLeadingInt reads it, is 0.
// A quantity usually starts with a digit from 1 up, which settles it at once.
bool LeadingIntIsZero(std::string_view text) {
    if (!text.empty() && text[0] >= '1' && text[0] <= '9') return false;
    return printtext::ReadLeadingInt(text) == 0;
}

// The value that follows a total label: the rest of the line without blanks, ':' and ',',
// cut before its tax part; "0" when it does not start with a positive number.
void ValueAfterLabel(std::string_view rest, std::string& value) {
    value.clear();
    for (char c : rest)
        if (c != ' ' && c != ':' && c != ',') value += c;
    for (std::string_view tax : kTaxWords)
        if (const size_t at = value.find(tax); at != std::string::npos) value.resize(at);
    if (printtext::ReadLeadingInt(value) <= 0) value.assign(1, '0');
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
        if (entry.name == name) return entry.type;
    return kNone;
}

void ReceiptParser::Parse(std::string_view posType, char* printText, std::string& out) {
    const PosType type = PosTypeNumber(posType);
    // The cancellation words may stand on any line, so their anchors are looked for while
    // the text is split; the words themselves are checked once it is.
    const compact::WordList& cancel = type == kNone ? kNoWords : type == kEspos ? kEsposCancelList : kCancelList;
    SplitLines(printText, cancel.Anchors());
    if (type == kNone || !IsReceipt(type, cancel)) {
        ResultWriter::WriteNotReceipt(out);
        return;
    }
    ResultWriter writer(out, m_text);
    switch (type) {
    case kQapos: ParseQapos(writer); break;
    case kEspos: ParseEspos(writer); break;
    case kOkpos: ParseOkpos(writer); break;
    case kPosbank: ParsePosbankOrPops(writer, NextLine(LineFrom(m_start))); break;
    case kArumnet: ParseArumnet(writer); break;
    case kPops: ParsePosbankOrPops(writer, m_start); break;
    case kNone: break;
    }
    FindTotals(writer);
}

void ReceiptParser::SplitLines(char* text, std::span<const unsigned char> anchors) {
    switch (anchors.size()) {
    case 0: return SplitLinesWith<0>(text, anchors);
    case 3: return SplitLinesWith<3>(text, anchors);
    case 5: return SplitLinesWith<5>(text, anchors);
    default: return SplitLinesWith<compact::Scanner::kMaxAnchors>(text, anchors);
    }
}

// Every CR and LF becomes a NUL, sixteen bytes a step, with no branch on what a step holds;
// the same step compares the bytes with the N anchors (fewer repeat the first) and notes
// where one stands, which is rare.
template <size_t N>
void ReceiptParser::SplitLinesWith(char* text, std::span<const unsigned char> anchors) {
    m_anchorsAt.clear();
    m_anchorsAt.reserve(64);  // from the arena, so that the first anchors do not regrow it
    m_text = {};
    if (text == nullptr) return;
    const size_t size = std::strlen(text);
    m_text = {text, size};
#if defined(__SSE2__)
    __m128i anchorBytes[N > 0 ? N : 1];
    for (size_t k = 0; k < N; ++k)
        anchorBytes[k] = _mm_set1_epi8(static_cast<char>(anchors[k < anchors.size() ? k : 0]));
#endif
    // One step over the 16 bytes at block, which stand for the bytes at `at` in the text,
    // width of them being the text's.
    const auto step = [&](char* block, const char* at, size_t width) __attribute__((always_inline)) {
        unsigned anchorHits = 0;
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i isEnd =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_andnot_si128(isEnd, bytes));
        if constexpr (N > 0) {
            __m128i hits = _mm_cmpeq_epi8(bytes, anchorBytes[0]);
            for (size_t k = 1; k < N; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, anchorBytes[k]));
            anchorHits = static_cast<unsigned>(_mm_movemask_epi8(hits));
        }
#else
        for (unsigned k = 0; k < 16; ++k) {
            const auto byte = static_cast<unsigned char>(block[k]);
            for (const unsigned char anchor : anchors) anchorHits |= unsigned{byte == anchor} << k;
            if (byte == '\r' || byte == '\n') block[k] = '\0';
        }
#endif
        if (anchorHits != 0) {
            const unsigned inText = width >= 16 ? 0xFFFFu : (1u << width) - 1;
            for (anchorHits &= inText; anchorHits != 0; anchorHits &= anchorHits - 1)
                m_anchorsAt.push_back(static_cast<size_t>(at - text) + std::countr_zero(anchorHits));
        }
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
}

const char* ReceiptParser::LineStart(const char* p) const {
    const char* const end = TextEnd();
    while (p != end && *p == '\0') ++p;
    return p;
}

std::string_view ReceiptParser::LineFrom(const char* begin) const {
    return {begin, std::strlen(begin)};  // the text itself ends with a NUL
}

std::string_view ReceiptParser::LineAt(const char* at) const {
    const char* begin = at;
    while (begin != m_text.data() && begin[-1] != '\0') --begin;
    return LineFrom(begin);
}

const char* ReceiptParser::FindRawLine(const char* from, std::initializer_list<std::string_view> words) const {
    const size_t offset = static_cast<size_t>(from - m_text.data());
    size_t first = std::string_view::npos;
    for (std::string_view word : words) first = std::min(first, m_text.find(word, offset));
    return first == std::string_view::npos ? TextEnd() : LineAt(m_text.data() + first).data();
}

const char* ReceiptParser::FindCompactLine(const char* from, const compact::WordList& words) const {
    const size_t at = compact::Scanner(m_text, words).Next(static_cast<size_t>(from - m_text.data()));
    return at == compact::Scanner::npos ? nullptr : LineAt(m_text.data() + at).data();
}

bool ReceiptParser::IsReceipt(PosType type, const compact::WordList& cancel) {
    // The first line that holds the marker or a rule: the marker is tested first, so
    // espos's "====" marker is found on its first rule line, and any other rule on a line
    // before the marker's means this is no receipt.
    const std::string_view marker = type == kEspos ? kDoubleRule : kReceiptWord;
    m_start = FindCompactLine(m_text.data(), type == kEspos ? kEsposMarkerOrRuleList : kMarkerOrRuleList);
    if (m_start == nullptr || !compact::Contains(LineFrom(m_start), marker)) return false;
    // The cancellation words, where the split found their anchors.
    const compact::Scanner words(m_text, cancel);
    for (const size_t at : m_anchorsAt)
        if (words.MatchesAt(at)) return false;
    return true;
}

// Ordinary cutting, sixteen bytes a step up to the line's NUL: the blanks of a step make a
// mask, and only the edges of the pieces are visited, the bytes where a run of blanks gives
// way to a piece or a piece to blanks; they alternate, beginning with a piece's start, and
// go to m_cuts as they come. Menu lines are mostly runs of blanks between short columns, so
// a line takes a few steps and a handful of edges.
size_t ReceiptParser::CutPieces(const char* const begin, const char*& end) {
    // The text's NUL ends the last line; a step may read it.
    const char* const readable = TextEnd() + 1;
    const char** cut = m_cuts.data();
    unsigned blankBefore = 1;  // the line's start counts as a blank: a piece may begin there
    for (const char* p = begin;; p += 16) {
        // A step writes at most 16 edges, and the end takes two.
        if (static_cast<size_t>(m_cuts.data() + m_cuts.size() - cut) < 18) {
            const size_t used = static_cast<size_t>(cut - m_cuts.data());
            m_cuts.resize(std::max<size_t>(64, 2 * m_cuts.size()));
            cut = m_cuts.data() + used;
        }
        unsigned blanks = 0;
        unsigned nuls = 0;
#if defined(__SSE2__)
        if (readable - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
            nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
        } else
#endif
        {
            for (unsigned k = 0; k < 16 && nuls == 0; ++k) {
                const char c = p + k < readable ? p[k] : '\0';
                blanks |= unsigned{c == ' '} << k;
                nuls |= unsigned{c == '\0'} << k;
            }
        }
        // Only the bytes before the line's NUL count.
        const unsigned inLine = nuls == 0 ? 0xFFFFu : (1u << std::countr_zero(nuls)) - 1;
        blanks &= inLine;
        for (unsigned edges = (blanks ^ (blanks << 1 | blankBefore)) & inLine; edges != 0; edges &= edges - 1)
            *cut++ = p + std::countr_zero(edges);
        if (nuls != 0) {
            end = p + std::countr_zero(nuls);
            break;
        }
        blankBefore = blanks >> 15 & 1;
    }
    // The piece after the last blank: the piece the line ends with, or empty after a blank.
    if ((cut - m_cuts.data()) % 2 == 0) *cut++ = end;
    *cut++ = end;
    return static_cast<size_t>(cut - m_cuts.data()) / 2;
}

// "name words ... quantity price" after the line below a header that holds all three words.
void ReceiptParser::ParseQapos(ResultWriter& writer) {
    const compact::Scanner headerWords(m_text, kHeaderList);
    std::string_view header;
    for (const char* from = m_start;;) {
        const size_t at = headerWords.Next(static_cast<size_t>(from - m_text.data()));
        if (at == compact::Scanner::npos) return;
        header = LineAt(m_text.data() + at);
        if (compact::Contains(header, kMenuWord) && compact::Contains(header, kQuantityWord) &&
            compact::Contains(header, kAmountWord))
            break;
        from = header.data() + header.size();
    }
    const char* line = NextLine(LineFrom(NextLine(header)));
    for (const char* const stop = FindRawLine(line, {kDoubleRule, kSingleRule}); line < stop;) {
        const char* end;
        const size_t n = CutPieces(line, end);
        const char* const next = LineStart(end);
        // A quantity of 0, or a word where the quantity stands, marks no item line.
        if (n >= 3 && LeadingIntIsZero(Piece(n - 2))) {
            line = next;
            continue;
        }
        m_start = line;
        line = next;
        if (n < 3) continue;
        // The name's pieces joined with one blank: the line's own text when one blank parts
        // each from the next.
        const char* const nameEnd = m_cuts[2 * (n - 3) + 1];
        bool oneRun = true;
        for (size_t k = 1; k + 2 < n; ++k) oneRun &= m_cuts[2 * k] - m_cuts[2 * k - 1] == 1;
        if (oneRun) {
            writer.AddItem({m_cuts[0], static_cast<size_t>(nameEnd - m_cuts[0])}, Piece(n - 2), Piece(n - 1));
        } else {
            writer.AddItem(JoinedName(Piece(0), n - 2, true), NameBound(), Piece(n - 2), Piece(n - 1));
        }
    }
}

// Two lines an item from the line after the marker: the name, then "unit quantity price".
void ReceiptParser::ParseEspos(ResultWriter& writer) {
    std::string_view pending;  // the line of the name waiting for its detail line
    bool named = false;        // whether pending holds a name: a line of blanks holds none
    const char* line = NextLine(LineFrom(m_start));
    for (const char* const stop = FindRawLine(line, {kDoubleRule, kSingleRule}); line < stop;) {
        if (!named) {
            pending = LineFrom(line);
            named = pending.find_first_not_of(' ') != std::string_view::npos;
            line = NextLine(pending);
            continue;
        }
        m_start = line;
        const char* end;
        const size_t n = CutPieces(line, end);
        line = LineStart(end);
        if (n != 3) continue;
        // The name line's pieces joined without blanks: its compact form.
        if (pending.find(' ') == std::string_view::npos) {
            writer.AddItem(pending, Piece(1), Piece(2));
        } else {
            writer.AddItem(CompactName(pending), NameBound(), Piece(1), Piece(2));
        }
        named = false;
    }
}

// Two lines an item after the first "----" line: "name code", then "unit price quantity total"
// (the quantity and total columns are taken).
void ReceiptParser::ParseOkpos(ResultWriter& writer) {
    const char* const rule = FindRawLine(m_start, {kSingleRule});
    if (rule == TextEnd()) return;
    std::string_view pending;  // the name waiting for its detail line; empty: none
    const char* line = NextLine(LineFrom(rule));
    for (const char* const stop = FindRawLine(line, {kDoubleRule, kSingleRule}); line < stop;) {
        const char* end;
        const size_t n = CutPieces(line, end);
        const char* const next = LineStart(end);
        if (n == 2) {
            pending = Piece(0);
            line = next;
            continue;
        }
        m_start = line;
        line = next;
        if (n == 4 && !pending.empty()) writer.AddItem(pending, Piece(2), Piece(3));
        pending = {};
    }
}

// "name unit quantity price" after the line below a header that holds any of the three
// words, up to the heavy rule.
void ReceiptParser::ParsePosbankOrPops(ResultWriter& writer, const char* headerFrom) {
    const char* const header = FindCompactLine(headerFrom, kHeaderList);
    if (header == nullptr) return;
    const char* line = NextLine(LineFrom(NextLine(LineFrom(header))));
    for (const char* const stop = FindRawLine(line, {kHeavyRule}); line < stop;) {
        m_start = line;
        const char* end;
        const size_t n = CutPieces(line, end);
        line = LineStart(end);
        if (n == 4) writer.AddItem(Piece(0), Piece(2), Piece(3));
    }
}

// "1.name words ... unit quantity price " (every column ends with a blank) between two
// "----" lines.
void ReceiptParser::ParseArumnet(ResultWriter& writer) {
    const char* const rule = FindCompactLine(NextLine(LineFrom(NextLine(LineFrom(m_start)))), kSingleRuleList);
    if (rule == nullptr) return;
    const char* line = NextLine(LineFrom(rule));
    for (const char* const stop = FindRawLine(line, {kSingleRule}); line < stop;) {
        m_start = line;
        const char* end;
        // Blank-terminated cutting: the text after the last blank is no piece.
        const size_t n = CutPieces(line, end) - 1;
        line = LineStart(end);
        if (n < 5) continue;
        // The name: the first piece after its number's dot, then the pieces up to the unit,
        // joined without blanks. The number is short, so its dot is looked for byte by byte.
        const std::string_view first = Piece(0);
        const auto dot = std::find(first.begin(), first.end(), '.');
        const std::string_view head = dot == first.end() ? first : first.substr(dot + 1 - first.begin());
        writer.AddItem(JoinedName(head, n - 3, false), NameBound(), Piece(n - 2), Piece(n - 1));
    }
}

char* ReceiptParser::NameRoom(size_t size) {
    // Only grown: the bytes after a shorter name stay readable as well.
    if (m_name.size() < size + kNameSlack) m_name.resize(std::max<size_t>(64, size + kNameSlack));
    return m_name.data();
}

std::string_view ReceiptParser::CompactName(std::string_view text) {
    char* const name = NameRoom(text.size());
    char* kept = name;
    for (const char c : text) {
        *kept = c;
        kept += c != ' ';
    }
    return {name, static_cast<size_t>(kept - name)};
}

std::string_view ReceiptParser::JoinedName(std::string_view head, size_t end, bool blanks) {
    // The line's bytes from head to the last piece bound the joined size.
    char* const name = NameRoom(static_cast<size_t>(m_cuts[2 * end - 1] - head.data()));
    std::memcpy(name, head.data(), head.size());
    char* out = name + head.size();
    for (size_t k = 1; k < end; ++k) {
        *out = ' ';
        out += blanks;
        const std::string_view piece = Piece(k);
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    return {name, static_cast<size_t>(out - name)};
}

// Only the lines that hold a label are read: the scanner skips the others. In such a line
// the first occurrence of each label is found on the line itself, and the value is read
// from the raw text after it.
void ReceiptParser::FindTotals(ResultWriter& writer) {
    constexpr size_t kLabels = std::size(kTotalLabels);
    std::string found[2];  // the value of each key, by TotalKey
    bool set[2] = {false, false};
    std::string value;
    const compact::Scanner labels(m_text, kTotalLabelList);
    for (size_t from = static_cast<size_t>(m_start - m_text.data()); !(set[0] && set[1]);) {
        const size_t at = labels.Next(from);
        if (at == compact::Scanner::npos) break;
        const std::string_view line = LineAt(m_text.data() + at);
        from = static_cast<size_t>(line.data() + line.size() - m_text.data());
        // Where the first occurrence of each label ends in line; npos: none.
        size_t labelEnd[kLabels];
        std::fill(std::begin(labelEnd), std::end(labelEnd), std::string_view::npos);
        const compact::Scanner inLine(line, kTotalLabelList);
        for (size_t hit = static_cast<size_t>(m_text.data() + at - line.data()); hit != compact::Scanner::npos;
             hit = inLine.Next(hit + 1)) {
            for (size_t k = 0; k < kLabels; ++k) {
                const Word& word = kTotalLabelWords[k];
                // A label of a key already set has nothing to give.
                if (!set[static_cast<size_t>(kTotalLabels[k].key)] && labelEnd[k] == std::string_view::npos &&
                    line[hit] == word.text[word.anchor] && inLine.Matches(word, hit))
                    labelEnd[k] = compact::EndOfWord(line, word, hit);
            }
        }
        for (size_t k = 0; k < kLabels; ++k) {
            const auto key = static_cast<size_t>(kTotalLabels[k].key);
            if (set[key] || labelEnd[k] == std::string_view::npos) continue;
            ValueAfterLabel(line.substr(labelEnd[k]), value);
            if (value != "0") {
                found[key] = value;
                set[key] = true;
            }
        }
    }
    writer.Finish(set[0] ? &found[0] : nullptr, set[1] ? &found[1] : nullptr);
}
