#include "agent/controller/ReceiptResult.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// jsoncpp's Json::Reader throws for a value this deep (counted from the root at 0).
constexpr int kDepthLimit = 1000;

// The blanks between tokens: space, tab, CR and LF.
constexpr auto kBlank = [] {
    std::array<bool, 256> blank{};
    blank[' '] = blank['\t'] = blank['\r'] = blank['\n'] = true;
    return blank;
}();

// The bytes that end a run of a string's plain bytes.
constexpr auto kStringStop = [] {
    std::array<bool, 256> stop{};
    stop['"'] = stop['\\'] = true;
    return stop;
}();

// The first quote or backslash in [p, end), or end. Sixteen bytes are looked at a step while
// sixteen remain.
const char* FindStringStop(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))));
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    while (p != end && !kStringStop[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

#if !defined(__SSE2__)
// The number of leading bytes of the 16 at p that are spaces (0 to 16), without a branch.
unsigned LeadingSpaces(const char* p) {
    constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, p, sizeof first);
    std::memcpy(&second, p + 8, sizeof second);
    // Little-endian: the first byte of a word is its lowest; countr_zero of 0 is 64.
    const unsigned head = static_cast<unsigned>(std::countr_zero(first ^ kSpaces)) / 8;
    const unsigned tail = static_cast<unsigned>(std::countr_zero(second ^ kSpaces)) / 8;
    return head + (head == 8 ? tail : 0);
}
#endif

// The blanks from p, which is one, up to end: the first byte past them. Runs are mostly spaces
// (the styled layout's indentation): sixteen blanks are looked at a step with SSE2, else up to
// sixteen spaces are counted at once.
const char* SkipBlankRun(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, lf)),
                                           _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, cr)));
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
        if (other != 0) return p + std::countr_zero(other);
        p += 16;
    }
    while (p != end && kBlank[static_cast<unsigned char>(*p)]) ++p;
#else
    while (p != end && kBlank[static_cast<unsigned char>(*p)]) {
        if constexpr (std::endian::native == std::endian::little) {
            if (end - p >= 16) {
                const unsigned spaces = LeadingSpaces(p);
                p += spaces;
                if (spaces != 0) continue;
            }
        }
        ++p;  // a blank other than a space, or one of the last fifteen bytes
    }
#endif
    return p;
}

enum class Token {
    End,
    ObjectBegin,
    ObjectEnd,
    ArrayBegin,
    ArrayEnd,
    String,
    Number,
    True,
    False,
    Null,
    Comma,
    Colon,
    Comment,
    Error
};

// What a value is read into.
enum class Into {
    Nothing,  // checked only
    Root,     // the result object: its members of interest
    Text,     // a member read as text
    Menu,     // "menu": its elements
    Item,     // an element of "menu": its "name" and "amount"
};

// The reading follows Json::Reader's own steps (its tokens, where it skips blanks and comments,
// what it accepts between members and elements), so both take the same texts for JSON; where a
// step looks odd, it is because that reader does it so.
class ResultReader {
public:
    ResultReader(std::string_view text, ReceiptResult& out)
        : m_p(text.data()), m_end(text.data() + text.size()), m_out(out) {}

    // Whatever follows the first value is never read: that reader ignores it.
    bool Read() { return Value(0, Into::Root, nullptr); }

private:
    // Into::Text reads the value into text; with view too, a string without escapes is not
    // copied: view shows it in the text, and shows text for any other value read as text.
    bool Value(int depth, Into into, std::string* text, std::string_view* view = nullptr);
    bool Object(int depth, Into into);
    bool Array(int depth, Into into);

    Token Next();
    Token NextSkippingComments() {
        Token token;
        do token = Next();
        while (token == Token::Comment);
        return token;
    }
    // NextSkippingComments, with a string (most tokens are) read without the token switch.
    Token NextStringFirst() {
        SkipBlanks();
        if (m_p == m_end || *m_p != '"') return NextSkippingComments();
        m_token = m_p++;
        return ScanString() ? Token::String : Token::Error;
    }
    void SkipBlanks() {
        // Between the styled layout's tokens stand no blank, one (" : "), or a line end and
        // the next line's indentation, which is skipped in bulk.
        const char* p = m_p;
        if (p == m_end || !kBlank[static_cast<unsigned char>(*p)]) return;
        if (++p != m_end && kBlank[static_cast<unsigned char>(*p)]) p = SkipBlankRun(p, m_end);
        m_p = p;
    }
    char NextChar() { return m_p == m_end ? '\0' : *m_p++; }
    // The one-byte token c when it stands at m_p, past the blanks. Where it does not, Next
    // reads whatever does.
    bool Take(char c) {
        if (m_p == m_end || *m_p != c) return false;
        ++m_p;
        return true;
    }
    bool Match(const char* rest, std::ptrdiff_t length) {
        if (m_end - m_p < length || std::memcmp(m_p, rest, static_cast<std::size_t>(length)) != 0) return false;
        m_p += length;
        return true;
    }
    bool ScanString();
    bool ScanComment();
    void ScanNumber();

    // The token just read, [m_token, m_p).
    bool DecodeString(std::string* out) const;
    bool DecodeNumber(std::string* out) const;
    bool DecodeDouble(std::string* out) const;
    // The member name just read; in m_key when it needs decoding.
    bool Key(std::string_view& key);
    // The string just read, without its quotes, when it has no escapes.
    std::string_view Plain() const { return {m_token + 1, static_cast<std::size_t>(m_p - 1 - (m_token + 1))}; }

    const char* m_p;
    const char* const m_end;
    const char* m_token = nullptr;
    bool m_escaped = false;  // whether the string just read holds a backslash
    ReceiptResult& m_out;
    std::string m_key;
    // The "name" and "amount" of the menu element being read: in the text itself when it is a
    // string without escapes, else in the buffer it was decoded into.
    std::string_view m_name;
    std::string_view m_amount;
    std::string m_nameBuffer;
    std::string m_amountBuffer;
};

Token ResultReader::Next() {
    SkipBlanks();
    m_token = m_p;
    bool ok = true;
    Token token = Token::Error;
    switch (NextChar()) {
    case '{': token = Token::ObjectBegin; break;
    case '}': token = Token::ObjectEnd; break;
    case '[': token = Token::ArrayBegin; break;
    case ']': token = Token::ArrayEnd; break;
    case '"':
        token = Token::String;
        ok = ScanString();
        break;
    case '/':
        token = Token::Comment;
        ok = ScanComment();
        break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '-':
        token = Token::Number;
        ScanNumber();
        break;
    case 't':
        token = Token::True;
        ok = Match("rue", 3);
        break;
    case 'f':
        token = Token::False;
        ok = Match("alse", 4);
        break;
    case 'n':
        token = Token::Null;
        ok = Match("ull", 3);
        break;
    case ',': token = Token::Comma; break;
    case ':': token = Token::Colon; break;
    case '\0': token = Token::End; break;  // the end, or a NUL byte in the text
    default: ok = false; break;
    }
    return ok ? token : Token::Error;
}

bool ResultReader::ScanString() {
    // Up to the first quote that no backslash escapes; a backslash takes the byte after it.
    // m_escaped tells the decoding whether it has escapes to undo.
    m_escaped = false;
    while (m_p != m_end) {
        const char* stop = FindStringStop(m_p, m_end);
        if (stop == m_end) break;
        m_p = stop + 1;
        if (*stop == '"') return true;
        m_escaped = true;
        if (m_p == m_end) break;
        ++m_p;  // the escaped byte
    }
    m_p = m_end;
    return false;
}

bool ResultReader::ScanComment() {
    const char c = NextChar();
    if (c == '*') {
        while (m_p + 1 < m_end) {
            const char d = *m_p++;
            if (d == '*' && *m_p == '/') break;
        }
        return NextChar() == '/';
    }
    if (c == '/') {
        while (m_p != m_end) {
            const char d = *m_p++;
            if (d == '\n') break;
            if (d == '\r') {
                if (m_p != m_end && *m_p == '\n') ++m_p;
                break;
            }
        }
        return true;
    }
    return false;
}

void ResultReader::ScanNumber() {
    // Digits, then a fraction, then an exponent, each as far as it goes; what they make is
    // judged when the number is decoded.
    const char* p = m_p;
    char c = '0';
    const auto next = [&] { return (m_p = p) < m_end ? *p++ : '\0'; };
    while (c >= '0' && c <= '9') c = next();
    if (c == '.') {
        c = next();
        while (c >= '0' && c <= '9') c = next();
    }
    if (c == 'e' || c == 'E') {
        c = next();
        if (c == '+' || c == '-') c = next();
        while (c >= '0' && c <= '9') c = next();
    }
}

void AppendUtf8(unsigned cp, std::string& out) {
    if (cp <= 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (0x1F & (cp >> 6)));
        out += static_cast<char>(0x80 | (0x3F & cp));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (0x0F & (cp >> 12)));
        out += static_cast<char>(0x80 | (0x3F & (cp >> 6)));
        out += static_cast<char>(0x80 | (0x3F & cp));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (0x07 & (cp >> 18)));
        out += static_cast<char>(0x80 | (0x3F & (cp >> 12)));
        out += static_cast<char>(0x80 | (0x3F & (cp >> 6)));
        out += static_cast<char>(0x80 | (0x3F & cp));
    }
}

bool Hex4(const char*& p, const char* end, unsigned& value) {
    if (end - p < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *p++;
        value *= 16;
        if (c >= '0' && c <= '9') {
            value += static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value += static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value += static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    return true;
}

bool ResultReader::DecodeString(std::string* out) const {
    const char* p = m_token + 1;  // past the quote
    const char* const end = m_p - 1;
    if (!m_escaped) {
        if (out) out->append(p, static_cast<std::size_t>(end - p));
        return true;
    }
    while (p != end) {
        const void* found = std::memchr(p, '\\', static_cast<std::size_t>(end - p));
        const char* run = found ? static_cast<const char*>(found) : end;
        if (out) out->append(p, static_cast<std::size_t>(run - p));
        p = run;
        if (p == end) break;
        ++p;  // the backslash
        if (p == end) return false;
        const char escape = *p++;
        char byte;
        switch (escape) {
        case '"': byte = '"'; break;
        case '/': byte = '/'; break;
        case '\\': byte = '\\'; break;
        case 'b': byte = '\b'; break;
        case 'f': byte = '\f'; break;
        case 'n': byte = '\n'; break;
        case 'r': byte = '\r'; break;
        case 't': byte = '\t'; break;
        case 'u': {
            unsigned cp;
            if (!Hex4(p, end, cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // The second half is taken as it comes, whatever it is.
                if (end - p < 6) return false;
                if (*p++ != '\\' || *p++ != 'u') return false;
                unsigned low;
                if (!Hex4(p, end, low)) return false;
                cp = 0x10000 + ((cp & 0x3FF) << 10) + (low & 0x3FF);
            }
            if (out) AppendUtf8(cp, *out);
            continue;
        }
        default: return false;
        }
        if (out) *out += byte;
    }
    return true;
}

bool ResultReader::DecodeNumber(std::string* out) const {
    // An integer when it fits 64 bits (signed when negative); anything else is a double.
    const char* p = m_token;
    const bool negative = *p == '-';
    if (negative) ++p;
    const std::uint64_t max = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                       : std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t threshold = max / 10;
    std::uint64_t value = 0;
    while (p < m_p) {
        const char c = *p++;
        if (c < '0' || c > '9') return DecodeDouble(out);
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value >= threshold && (value > threshold || p != m_p || digit > max % 10)) return DecodeDouble(out);
        value = value * 10 + digit;
    }
    if (out == nullptr) return true;
    if (!negative) {
        *out = std::to_string(value);
    } else if (value == max) {
        *out = std::to_string(std::numeric_limits<std::int64_t>::min());
    } else {
        *out = std::to_string(-static_cast<std::int64_t>(value));
    }
    return true;
}

bool ResultReader::DecodeDouble(std::string* out) const {
    // Read and written as jsoncpp does: a stream's reading, 17 significant digits, and ".0"
    // where the digits alone would look like an integer.
    double value = 0;
    std::istringstream in(std::string(m_token, m_p));
    if (!(in >> value)) return false;
    if (out == nullptr) return true;
    char digits[40];
    const int length = std::snprintf(digits, sizeof digits, "%.17g", value);
    out->assign(digits, static_cast<std::size_t>(length > 0 ? length : 0));
    for (char& c : *out)
        if (c == ',') c = '.';
    if (out->find('.') == std::string::npos && out->find('e') == std::string::npos) *out += ".0";
    return true;
}

bool ResultReader::Key(std::string_view& key) {
    if (!m_escaped) {
        key = Plain();
        return true;
    }
    m_key.clear();
    if (!DecodeString(&m_key)) return false;
    key = m_key;
    return true;
}

bool ResultReader::Value(int depth, Into into, std::string* text, std::string_view* view) {
    if (depth >= kDepthLimit) return false;
    if (into != Into::Text) {
        text = nullptr;
        view = nullptr;
    }
    bool ok = true;
    switch (NextStringFirst()) {
    case Token::ObjectBegin: return Object(depth, into == Into::Root || into == Into::Item ? into : Into::Nothing);
    case Token::ArrayBegin: return Array(depth, into == Into::Menu ? Into::Menu : Into::Nothing);
    case Token::String:
        if (view != nullptr && !m_escaped) {
            *view = Plain();
            return true;
        }
        ok = DecodeString(text);
        break;
    case Token::Number: ok = DecodeNumber(text); break;
    case Token::True:
        if (text) text->assign("true");
        break;
    case Token::False:
        if (text) text->assign("false");
        break;
    case Token::Null: return true;
    default: return false;
    }
    if (view != nullptr) *view = *text;
    return ok;
}

bool ResultReader::Object(int depth, Into into) {
    // That reader ends an object at "}" where a name is due only while the last name it read is
    // empty (none yet, or ""), and after a comment it takes any one token for the comma.
    bool lastNameEmpty = true;
    for (;;) {
        const Token name = NextStringFirst();
        if (name == Token::ObjectEnd && lastNameEmpty) return true;
        if (name != Token::String) return false;
        std::string_view key;
        if (!Key(key)) return false;
        lastNameEmpty = key.empty();
        SkipBlanks();
        if (!Take(':') && Next() != Token::Colon) return false;

        Into member = Into::Nothing;
        std::string* text = nullptr;
        std::string_view* view = nullptr;
        if (into == Into::Root) {
            if (key == "result") {
                text = &m_out.result;
            } else if (key == "sumPrice") {
                text = &m_out.sumPrice;
            } else if (key == "totalPrice") {
                text = &m_out.totalPrice;
            } else if (key == "menu") {
                member = Into::Menu;
                m_out.menu.clear();
            }
        } else if (into == Into::Item) {
            if (key == "name") {
                text = &m_nameBuffer;
                view = &m_name;
            } else if (key == "amount") {
                text = &m_amountBuffer;
                view = &m_amount;
            }
        }
        if (text != nullptr) {
            member = Into::Text;
            text->clear();  // a later member of the same name replaces the earlier one whole
            if (view != nullptr) *view = std::string_view();
        }
        if (!Value(depth + 1, member, text, view)) return false;

        SkipBlanks();
        if (Take(',')) continue;
        if (Take('}')) return true;
        Token comma = Next();
        if (comma != Token::ObjectEnd && comma != Token::Comma && comma != Token::Comment) return false;
        while (comma == Token::Comment) comma = Next();
        if (comma == Token::ObjectEnd) return true;
    }
}

bool ResultReader::Array(int depth, Into into) {
    SkipBlanks();
    if (m_p != m_end && *m_p == ']') {
        ++m_p;
        return true;
    }
    for (;;) {
        if (into == Into::Menu) {
            m_name = std::string_view();
            m_amount = std::string_view();
            if (!Value(depth + 1, Into::Item, nullptr)) return false;
            std::string& menu = m_out.menu;
            menu.reserve(menu.size() + m_name.size() + m_amount.size() + 2);
            menu.append(m_name).append(1, ':').append(m_amount).append(1, '#');
        } else if (!Value(depth + 1, Into::Nothing, nullptr)) {
            return false;
        }
        SkipBlanks();
        if (Take(',')) continue;
        if (Take(']')) return true;
        const Token token = NextSkippingComments();
        if (token == Token::ArrayEnd) return true;
        if (token != Token::Comma) return false;
    }
}

}  // namespace

bool ReadReceiptResult(std::string_view text, ReceiptResult& result) {
    result.result.clear();
    result.sumPrice.clear();
    result.totalPrice.clear();
    result.menu.clear();
    ResultReader reader(text, result);
    return reader.Read();
}
