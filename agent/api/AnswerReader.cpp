#include "agent/api/AnswerReader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <json/reader.h>

namespace api {

namespace {

// Far above any answer's nesting, far below jsoncpp's own limit, so that whatever jsoncpp
// refuses for its depth never passes here.
constexpr int kMaxDepth = 64;
// Every integer of up to 18 digits fits in 64 bits, so its value needs no overflow check.
constexpr std::ptrdiff_t kMaxDigits = 18;

// One pass over plain JSON, building the value as it goes. Every method returns false as soon
// as the text leaves what the direct path takes; the caller then hands the text to jsoncpp.
class PlainReader {
public:
    explicit PlainReader(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool Document(Json::Value& root) {
        SkipBlanks();
        if (!Value(root, 0)) return false;
        SkipBlanks();
        return m_p == m_end;
    }

private:
    // The blanks jsoncpp skips between tokens.
    void SkipBlanks() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }

    bool At(char c) const { return m_p != m_end && *m_p == c; }

    bool Value(Json::Value& out, int depth) {
        if (m_p == m_end) return false;
        switch (*m_p) {
        case '{': return depth < kMaxDepth && Object(out, depth + 1);
        case '[': return depth < kMaxDepth && Array(out, depth + 1);
        case '"': {
            std::string_view text;
            if (!String(text)) return false;
            out = Json::Value(text.data(), text.data() + text.size());
            return true;
        }
        case 't': return Word("true", Json::Value(true), out);
        case 'f': return Word("false", Json::Value(false), out);
        case 'n': return Word("null", Json::Value(), out);
        default: return Integer(out);
        }
    }

    // Replaces out even when a key came twice: the later value wins, as in jsoncpp.
    bool Object(Json::Value& out, int depth) {
        out = Json::Value(Json::objectValue);
        if (OpensEmpty('}')) return true;
        for (bool more = true; more;) {
            std::string_view key;
            if (!At('"') || !String(key)) return false;
            SkipBlanks();
            if (!At(':')) return false;
            ++m_p;
            SkipBlanks();
            // demand copies the key before the value's strings may reuse the scratch buffer.
            if (!Value(*out.demand(key.data(), key.data() + key.size()), depth)) return false;
            if (!AfterMember('}', more)) return false;
        }
        return true;
    }

    bool Array(Json::Value& out, int depth) {
        out = Json::Value(Json::arrayValue);
        if (OpensEmpty(']')) return true;
        for (bool more = true; more;) {
            if (!Value(out.append(Json::Value()), depth)) return false;
            if (!AfterMember(']', more)) return false;
        }
        return true;
    }

    // Steps over a container's opening bracket; true when the container closes at once.
    bool OpensEmpty(char close) {
        ++m_p;
        SkipBlanks();
        if (!At(close)) return false;
        ++m_p;
        return true;
    }

    // After a member of a container: its close (more = false) or a comma before the next one
    // (more = true). False for anything else.
    bool AfterMember(char close, bool& more) {
        SkipBlanks();
        more = !At(close);
        if (more && !At(',')) return false;
        ++m_p;
        if (more) SkipBlanks();
        return true;
    }

    // A string literal at m_p. Its text points into the answer, or into m_scratch when it
    // holds escapes; valid until the next string.
    bool String(std::string_view& text) {
        const char* const begin = ++m_p;
        while (m_p != m_end && *m_p != '"' && *m_p != '\\') ++m_p;
        if (m_p == m_end) return false;
        if (*m_p == '"') {
            text = std::string_view(begin, static_cast<std::size_t>(m_p - begin));
            ++m_p;
            return true;
        }
        m_scratch.assign(begin, m_p);
        if (!ReadEscapedRest(m_p, m_end, m_scratch)) return false;
        text = m_scratch;
        return true;
    }

    bool Word(std::string_view word, Json::Value value, Json::Value& out) {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        out = std::move(value);
        return true;
    }

    // -?(0|[1-9][0-9]*) of at most kMaxDigits digits. What follows is checked by the caller,
    // so a fraction or an exponent ends the direct path there.
    bool Integer(Json::Value& out) {
        const bool negative = At('-');
        if (negative) ++m_p;
        const char* const digits = m_p;
        std::int64_t value = 0;
        while (m_p != m_end && static_cast<unsigned char>(*m_p - '0') < 10) {
            if (m_p - digits == kMaxDigits) return false;
            value = value * 10 + (*m_p - '0');
            ++m_p;
        }
        if (m_p == digits || (*digits == '0' && m_p - digits > 1)) return false;
        out = Json::Value(static_cast<Json::Int64>(negative ? -value : value));
        return true;
    }

    const char* m_p;
    const char* const m_end;
    std::string m_scratch;
};

// One reader per thread: building one costs more than reading a short answer.
Json::CharReader& JsoncppReader() {
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return *reader;
}

}  // namespace

bool ReadEscapedRest(const char*& p, const char* end, std::string& out) {
    while (p != end && *p != '"') {
        char c = *p++;
        if (c == '\\') {
            if (p == end) return false;
            switch (*p++) {
            case '"': c = '"'; break;
            case '\\': c = '\\'; break;
            case '/': c = '/'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            default: return false;  // \u and broken escapes
            }
        }
        out.push_back(c);
    }
    if (p == end) return false;
    ++p;
    return true;
}

bool ReadPlainJson(std::string_view text, Json::Value& root) { return PlainReader(text).Document(root); }

bool ReadAnswer(std::string_view text, Json::Value& root) {
    if (ReadPlainJson(text, root)) return true;
    root = Json::Value();
    std::string errors;
    try {
        return JsoncppReader().parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception&) {
        // jsoncpp throws where an answer nests deeper than its limit: not an answer either.
        return false;
    }
}

}  // namespace api
