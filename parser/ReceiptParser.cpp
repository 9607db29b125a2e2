#include "parser/ReceiptParser.h"

#include "parser/PrintText.h"
#include "parser/ResultWriter.h"

#include <array>
#include <cstring>
#include <optional>
#include <span>

namespace {

// The words of the print texts, as code page 949 bytes.
constexpr std::string_view kReceiptWord = "\xBF\xB5\xBC\xF6\xC1\xF5";  // 영수증
constexpr std::string_view kDoubleRule = "====";
constexpr std::string_view kSingleRule = "----";
constexpr std::string_view kHeavyRule = "\xA6\xAC\xA6\xAC\xA6\xAC\xA6\xAC";  // ━━━━
constexpr std::string_view kMenuWord = "\xB8\xDE\xB4\xBA";                   // 메뉴
constexpr std::string_view kQuantityWord = "\xBC\xF6\xB7\xAE";               // 수량
constexpr std::string_view kAmountWord = "\xB1\xDD\xBE\xD7";                 // 금액

// A reprint, cancellation, return or order sheet of espos.
constexpr std::string_view kEsposCancelWords[] = {
    "\xC0\xE7\xB9\xDF\xC7\xE0",  // 재발행
    "\xC3\xEB\xBC\xD2",          // 취소
    "\xB9\xDD\xC7\xB0",          // 반품
    "\xC1\xD6\xB9\xAE\xBC\xAD",  // 주문서
};
// A cancellation of any POS type.
constexpr std::string_view kCancelWords[] = {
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

// Where word first occurs in text, or npos: by the first byte's memchr in a line of usual
// length, by memmem in a long one.
size_t Find(std::string_view text, std::string_view word) {
    if (text.size() < 256)
        return text.find(word);
    const void* at = memmem(text.data(), text.size(), word.data(), word.size());
    return at ? static_cast<const char*>(at) - text.data() : std::string_view::npos;
}

bool Contains(std::string_view text, std::string_view word) {
    return Find(text, word) != std::string_view::npos;
}

// Whether text holds any of words: one pass over text, which is the whole print for the
// cancellation words, instead of one search per word.
bool ContainsAny(std::string_view text, std::span<const std::string_view> words) {
    std::array<bool, 256> isFirstByte{};
    for (std::string_view word : words) isFirstByte[static_cast<unsigned char>(word[0])] = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isFirstByte[static_cast<unsigned char>(text[i])])
            continue;
        const std::string_view rest = text.substr(i);
        for (std::string_view word : words)
            if (rest.starts_with(word))
                return true;
    }
    return false;
}

const std::string& WithoutCommas(std::string& out, std::string_view text) {
    out.clear();
    for (char c : text)
        if (c != ',')
            out += c;
    return out;
}

// CR, LF, or the NUL that ends the text; one well-predicted test for the other bytes.
bool IsLineEnd(char c) {
    return static_cast<unsigned char>(c) <= '\r' && (c == '\0' || c == '\r' || c == '\n');
}

// Ordinary cutting: the pieces between blanks without the empty ones, and the piece after
// the last blank always, even when it is empty.
void CutPieces(std::string_view line, std::vector<std::string_view>& pieces) {
    pieces.clear();
    size_t from = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != ' ')
            continue;
        if (i > from)
            pieces.push_back(line.substr(from, i - from));
        from = i + 1;
    }
    pieces.push_back(line.substr(from));
}

// Blank-terminated cutting: only the non-empty pieces that a blank follows.
void CutBlankTerminated(std::string_view line, std::vector<std::string_view>& pieces) {
    CutPieces(line, pieces);
    pieces.pop_back();
}

bool IsMenuEnd(std::string_view line) {
    return Contains(line, kDoubleRule) || Contains(line, kSingleRule);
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
    ResultWriter writer(out, m_compactText.size());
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
// lines. The compact forms are made in the same pass, as most tests look at them.
void ReceiptParser::SplitLines(char* text) {
    m_lines.clear();
    if (text == nullptr)
        return;
    // A line and the line end after it never take less room than its compact form and a
    // line feed; only the last line may lack its line end.
    m_compactText.resize(strlen(text) + 1);
    char* compact = m_compactText.data();
    for (char* p = text;;) {
        while (*p == '\r' || *p == '\n') *p++ = '\0';
        if (*p == '\0')
            return;
        char* const begin = p;
        char* const compactBegin = compact;
        for (char c; !IsLineEnd(c = *p); ++p) {
            *compact = c;
            compact += c != ' ';
        }
        m_lines.push_back({{begin, static_cast<size_t>(p - begin)},
                           {compactBegin, static_cast<size_t>(compact - compactBegin)}});
        *compact++ = '\n';
    }
}

bool ReceiptParser::IsReceipt(PosType type) {
    const std::string_view marker = type == kEspos ? kDoubleRule : kReceiptWord;
    // The marker is tested first, so espos's "====" marker is found on its first rule line;
    // any other rule before the marker means this is no receipt.
    m_start = kNoLine;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const std::string_view line = m_lines[i].compact;
        if (Contains(line, marker)) {
            m_start = i;
            break;
        }
        if (Contains(line, kDoubleRule) || Contains(line, kSingleRule) || Contains(line, kHeavyRule))
            return false;
    }
    if (m_start == kNoLine)
        return false;

    // The words may stand on any line. The compact lines lie one after the other, separated
    // by line feeds that no word holds, so one search over all of them tests every line.
    const std::string_view all(m_lines.front().compact.data(),
                               m_lines.back().compact.data() + m_lines.back().compact.size());
    if (type == kEspos && ContainsAny(all, kEsposCancelWords))
        return false;
    return !ContainsAny(all, kCancelWords);
}

template <typename Test>
size_t ReceiptParser::FindLine(size_t from, Test test) const {
    for (size_t i = from; i < m_lines.size(); ++i)
        if (test(m_lines[i]))
            return i;
    return kNoLine;
}

void ReceiptParser::AddItem(ResultWriter& writer, std::string_view name, std::string_view amount,
                            std::string_view price) {
    writer.AddItem(name, WithoutCommas(m_amount, amount), WithoutCommas(m_price, price));
}

// "name words ... quantity price" after the line below a header that holds all three words.
void ReceiptParser::ParseQapos(ResultWriter& writer) {
    const size_t header = FindLine(m_start, [](const Line& line) {
        return Contains(line.compact, kMenuWord) && Contains(line.compact, kQuantityWord) &&
               Contains(line.compact, kAmountWord);
    });
    if (header == kNoLine)
        return;
    for (size_t i = header + 2; i < m_lines.size() && !IsMenuEnd(m_lines[i].raw); ++i) {
        CutPieces(m_lines[i].raw, m_pieces);
        const size_t n = m_pieces.size();
        // A quantity of 0, or a word where the quantity stands, marks no item line.
        if (n >= 3 && printtext::ReadLeadingInt(m_pieces[n - 2]) == 0)
            continue;
        m_start = i;
        if (n < 3)
            continue;
        m_name.assign(m_pieces[0]);
        for (size_t k = 1; k + 2 < n; ++k) {
            m_name += ' ';
            m_name += m_pieces[k];
        }
        AddItem(writer, m_name, m_pieces[n - 2], m_pieces[n - 1]);
    }
}

// Two lines an item from the line after the marker: the name, then "unit quantity price".
void ReceiptParser::ParseEspos(ResultWriter& writer) {
    std::string& pending = m_name;  // the name waiting for its detail line
    pending.clear();
    for (size_t i = m_start + 1; i < m_lines.size() && !IsMenuEnd(m_lines[i].raw); ++i) {
        if (pending.empty()) {
            pending.assign(m_lines[i].compact);  // the pieces joined without blanks
            continue;
        }
        m_start = i;
        CutPieces(m_lines[i].raw, m_pieces);
        if (m_pieces.size() != 3)
            continue;
        AddItem(writer, pending, m_pieces[1], m_pieces[2]);
        pending.clear();
    }
}

// Two lines an item after the first "----" line: "name code", then "unit price quantity total"
// (the quantity and total columns are taken).
void ReceiptParser::ParseOkpos(ResultWriter& writer) {
    const size_t rule = FindLine(m_start, [](const Line& line) { return Contains(line.raw, kSingleRule); });
    if (rule == kNoLine)
        return;
    std::string& pending = m_name;
    pending.clear();
    for (size_t i = rule + 1; i < m_lines.size() && !IsMenuEnd(m_lines[i].raw); ++i) {
        CutPieces(m_lines[i].raw, m_pieces);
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
    const size_t header = FindLine(headerFrom, [](const Line& line) {
        return Contains(line.compact, kMenuWord) || Contains(line.compact, kQuantityWord) ||
               Contains(line.compact, kAmountWord);
    });
    if (header == kNoLine)
        return;
    for (size_t i = header + 2; i < m_lines.size() && !Contains(m_lines[i].raw, kHeavyRule); ++i) {
        m_start = i;
        CutPieces(m_lines[i].raw, m_pieces);
        if (m_pieces.size() == 4)
            AddItem(writer, m_pieces[0], m_pieces[2], m_pieces[3]);
    }
}

// "1.name words ... unit quantity price " (every column ends with a blank) between two
// "----" lines.
void ReceiptParser::ParseArumnet(ResultWriter& writer) {
    const size_t rule =
        FindLine(m_start + 2, [](const Line& line) { return Contains(line.compact, kSingleRule); });
    if (rule == kNoLine)
        return;
    for (size_t i = rule + 1; i < m_lines.size() && !Contains(m_lines[i].raw, kSingleRule); ++i) {
        m_start = i;
        CutBlankTerminated(m_lines[i].raw, m_pieces);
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

void ReceiptParser::FindTotals(ResultWriter& writer) {
    std::optional<std::string> sum;
    std::optional<std::string> total;
    std::string value;
    for (size_t i = m_start; i < m_lines.size() && !(sum && total); ++i) {
        const std::string_view line = m_lines[i].compact;
        for (const TotalLabel& label : kTotalLabels) {
            std::optional<std::string>& key = label.key == TotalKey::kSum ? sum : total;
            if (key)
                continue;
            const size_t at = Find(line, label.label);
            if (at == std::string_view::npos)
                continue;
            ValueAfterLabel(line.substr(at + label.label.size()), value);
            if (value != "0")
                key = value;
        }
    }
    writer.Finish(sum ? &*sum : nullptr, total ? &*total : nullptr);
}
