#include "agent/api/AnswerSource.h"

#include "agent/api/AnswerReader.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

namespace api {

namespace {

// As deep as the answer reader's direct path goes, so that this walk takes no text it leaves
// to jsoncpp.
constexpr int kMaxDepth = 64;
// Every integer of up to 18 digits fits in 64 bits, so its value needs no overflow check.
constexpr std::ptrdiff_t kMaxDigits = 18;

// The first '"' or '\\' in [p, end), or end. The keys and texts of an answer are short, so
// one scan of eight bytes a step for both beats a call of memchr for each.
const char* QuoteOrBackslash(const char* p, const char* const end) {
    static_assert(std::endian::native == std::endian::little);  // the lowest byte comes first
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // The high bit of each byte of x that is zero, exactly (no carry crosses a byte).
    const auto zeroes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t found = zeroes(word ^ (kOnes * '"')) | zeroes(word ^ (kOnes * '\\'));
        if (found != 0) return p + std::countr_zero(found) / 8;
    }
    while (p != end && *p != '"' && *p != '\\') ++p;
    return p;
}

}  // namespace

TextSource::Value TextSource::Root() {
    SkipBlanks();
    m_root = Value{m_p};
    if (m_p == m_end) Fail();
    return m_root;
}

bool TextSource::Done() {
    if (m_root.at == nullptr) return false;
    if (!m_failed && m_root.at == m_p) Skip();
    SkipBlanks();
    return !m_failed && m_p == m_end;
}

int TextSource::Int(Value value) {
    if (!ReadsAt(value)) return 0;
    if (!At('-') && static_cast<unsigned char>(*m_p - '0') >= 10) {
        Skip();
        return 0;
    }
    long long number = 0;
    if (!Integer(number) || number < INT_MIN || number > INT_MAX) return 0;
    return static_cast<int>(number);
}

std::string TextSource::Text(Value value) {
    if (!ReadsAt(value)) return {};
    if (!At('"')) {
        Skip();
        return {};
    }
    std::string_view text;
    if (!String(text, m_textScratch)) return {};
    return std::string(text);
}

void TextSource::TextInto(Value value, std::string& out) {
    std::string_view text;
    if (ReadsAt(value)) {
        if (!At('"')) {
            Skip();
        } else if (!String(text, m_textScratch)) {
            text = {};
        }
    }
    out.assign(text);
}

bool TextSource::ReadsAt(Value value) {
    if (value.at == nullptr || m_failed) return false;
    if (value.at != m_p || m_p == m_end) return Fail();
    return true;
}

bool TextSource::Enter(Value value, char open) {
    if (!ReadsAt(value)) return false;
    if (!At(open)) {
        Skip();
        return false;
    }
    if (m_depth >= kMaxDepth) return Fail();
    ++m_depth;
    ++m_p;
    return true;
}

bool TextSource::OpensEmpty(char close) {
    SkipBlanks();
    if (!At(close)) return false;
    ++m_p;
    return true;
}

bool TextSource::Key(std::string_view& key) {
    if (!At('"') || !String(key, m_keyScratch)) return Fail();
    SkipBlanks();
    if (!At(':')) return Fail();
    ++m_p;
    SkipBlanks();
    return true;
}

bool TextSource::AfterValue(Value value, char close, bool& more) {
    if (!m_failed && value.at == m_p) Skip();
    if (m_failed) return false;
    SkipBlanks();
    more = !At(close);
    if (more && !At(',')) return Fail();
    ++m_p;
    if (more) SkipBlanks();
    return true;
}

void TextSource::Skip() {
    if (m_p == m_end) {
        Fail();
        return;
    }
    const Value value{m_p};
    switch (*m_p) {
    case '{': Members(value, [](std::string_view, Value) {}); return;
    case '[': Elements(value, [](Value) {}); return;
    case '"': {
        std::string_view text;
        String(text, m_textScratch);
        return;
    }
    case 't': Word("true"); return;
    case 'f': Word("false"); return;
    case 'n': Word("null"); return;
    default: {
        long long number = 0;
        Integer(number);
    }
    }
}

// -?(0|[1-9][0-9]*) of at most kMaxDigits digits. What follows is checked by the container, so
// a fraction or an exponent fails the walk there.
bool TextSource::Integer(long long& number) {
    const bool negative = At('-');
    if (negative) ++m_p;
    const char* const digits = m_p;
    long long value = 0;
    while (m_p != m_end && static_cast<unsigned char>(*m_p - '0') < 10) {
        if (m_p - digits == kMaxDigits) return Fail();
        value = value * 10 + (*m_p - '0');
        ++m_p;
    }
    if (m_p == digits || (*digits == '0' && m_p - digits > 1)) return Fail();
    number = negative ? -value : value;
    return true;
}

// A string literal at m_p with the short escapes. Its text points into the answer, or into
// scratch when it holds escapes.
bool TextSource::String(std::string_view& text, std::string& scratch) {
    const char* const begin = ++m_p;
    const char* const stop = QuoteOrBackslash(begin, m_end);
    if (stop == m_end) return Fail();
    if (*stop == '"') {
        text = std::string_view(begin, static_cast<std::size_t>(stop - begin));
        m_p = stop + 1;
        return true;
    }
    m_p = stop;
    scratch.assign(begin, m_p);
    if (!ReadEscapedRest(m_p, m_end, scratch)) return Fail();
    text = scratch;
    return true;
}

bool TextSource::Word(std::string_view word) {
    if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
        return Fail();
    m_p += word.size();
    return true;
}

}  // namespace api
