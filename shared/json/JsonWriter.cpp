#include "shared/json/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace json {

namespace {

// StyledWriter puts an array of scalars on one line while "[ a, b ]" stays below this width.
constexpr size_t kRightMargin = 74;
constexpr std::string_view kIndentStep = "   ";

template <typename Number>
std::string NumberText(Number n) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    return std::string(buffer, end);
}

// StyledWriter's form of a double: 17 significant digits as printf's %.17g (always with a
// '.', whatever the process locale), ".0" appended to an integral text, and the texts it
// uses for values JSON cannot hold.
std::string RealText(double d) {
    if (std::isnan(d)) return "null";
    if (std::isinf(d)) return d < 0 ? "-1e+9999" : "1e+9999";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17);
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// One write of one value. The member names and the flow follow StyledWriter, whose layout
// depends on two quirks reproduced here: an indent is skipped when the text already ends
// with a blank (so "{" and "[" follow " : " on the same line), and an array is measured by
// writing its scalar elements into m_children first.
class StyledLayout {
public:
    std::string Write(const Json::Value& root) {
        WriteValue(root);
        m_document += '\n';
        return std::move(m_document);
    }

private:
    void Push(std::string text) {
        if (m_collecting)
            m_children.push_back(std::move(text));
        else
            m_document += text;
    }

    void WriteIndent() {
        if (!m_document.empty()) {
            const char last = m_document.back();
            if (last == ' ') return;
            if (last != '\n') m_document += '\n';
        }
        m_document += m_indent;
    }

    void WriteWithIndent(std::string_view text) {
        WriteIndent();
        m_document += text;
    }

    void Indent() { m_indent += kIndentStep; }
    void Unindent() { m_indent.resize(m_indent.size() - kIndentStep.size()); }

    void WriteValue(const Json::Value& value) {
        switch (value.type()) {
        case Json::nullValue: Push("null"); break;
        case Json::intValue: Push(NumberText(value.asLargestInt())); break;
        case Json::uintValue: Push(NumberText(value.asLargestUInt())); break;
        case Json::realValue: Push(RealText(value.asDouble())); break;
        case Json::booleanValue: Push(value.asBool() ? "true" : "false"); break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            std::string quoted;
            if (value.getString(&begin, &end)) AppendQuoted(quoted, std::string_view(begin, end - begin));
            Push(std::move(quoted));
            break;
        }
        case Json::arrayValue: WriteArray(value); break;
        case Json::objectValue: WriteObject(value); break;
        }
    }

    void WriteObject(const Json::Value& value) {
        if (value.empty()) {
            Push("{}");
            return;
        }
        WriteWithIndent("{");
        Indent();
        // The iterator walks the members in key order, as getMemberNames() lists them.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it != value.begin()) m_document += ',';
            WriteIndent();
            AppendQuoted(m_document, it.name());
            m_document += " : ";
            WriteValue(*it);
        }
        Unindent();
        WriteWithIndent("}");
    }

    void WriteArray(const Json::Value& value) {
        const Json::ArrayIndex size = value.size();
        if (size == 0) {
            Push("[]");
            return;
        }
        if (!IsMultiline(value)) {
            m_document += "[ ";
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0) m_document += ", ";
                m_document += m_children[i];
            }
            m_document += " ]";
            return;
        }
        WriteWithIndent("[");
        Indent();
        const bool measured = !m_children.empty();
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            if (i > 0) m_document += ',';
            if (measured) {
                WriteWithIndent(m_children[i]);
            } else {
                WriteIndent();
                WriteValue(value[i]);
            }
        }
        Unindent();
        WriteWithIndent("]");
    }

    // An array goes on several lines when it is long, holds a non-empty array or object, or
    // its one-line form would reach the right margin. Leaves the written elements in
    // m_children when it measured them.
    bool IsMultiline(const Json::Value& value) {
        const Json::ArrayIndex size = value.size();
        m_children.clear();
        if (size * 3 >= kRightMargin) return true;
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            const Json::Value& child = value[i];
            if ((child.isArray() || child.isObject()) && !child.empty()) return true;
        }
        m_children.reserve(size);
        m_collecting = true;
        size_t lineLength = 4 + (size - 1) * 2;  // "[ " + ", " between elements + " ]"
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            WriteValue(value[i]);
            lineLength += m_children[i].size();
        }
        m_collecting = false;
        return lineLength >= kRightMargin;
    }

    std::string m_document;
    std::string m_indent;
    std::vector<std::string> m_children;
    bool m_collecting = false;
};

}  // namespace

std::string WriteStyled(const Json::Value& root) { return StyledLayout().Write(root); }

// The layout StyledLayout gives this shape, one member a line at the second level:
//   {\n   "data" : {\n      "key" : value,\n      "key" : value\n   }\n}\n
std::string WriteStyledData(std::initializer_list<DataMember> members) {
    std::string text;
    size_t room = 32;
    for (const DataMember& member : members)
        room += 16 + QuotedSizeBound(member.key.size()) + (member.isText ? QuotedSizeBound(member.text.size()) : 24);
    text.reserve(room);
    text += "{\n   \"data\" : ";
    if (members.size() == 0) {
        text += "{}";
    } else {
        text += '{';
        for (const DataMember& member : members) {
            text += &member == members.begin() ? "\n      " : ",\n      ";
            AppendQuoted(text, member.key);
            text += " : ";
            if (member.isText) {
                AppendQuoted(text, member.text);
            } else {
                char digits[24];
                text.append(digits, std::to_chars(digits, digits + sizeof digits, member.number).ptr);
            }
        }
        text += "\n   }";
    }
    text += "\n}\n";
    return text;
}

namespace {

// Writes the escape of c, a byte that NeedsEscape, to out; returns the end of what it wrote.
char* WriteEscape(char* out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    *out++ = '\\';
    switch (c) {
    case '"': *out++ = '"'; break;
    case '\\': *out++ = '\\'; break;
    case '\b': *out++ = 'b'; break;
    case '\f': *out++ = 'f'; break;
    case '\n': *out++ = 'n'; break;
    case '\r': *out++ = 'r'; break;
    case '\t': *out++ = 't'; break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = kHex[c >> 4];
        *out++ = kHex[c & 0xF];
        break;
    }
    return out;
}

}  // namespace

namespace {

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
constexpr uint64_t kHigh = 0x8080808080808080;
constexpr uint64_t Repeat(unsigned char c) { return 0x0101010101010101 * c; }

// The high bit of every byte of word that is zero; exact per byte (no carry crosses bytes).
constexpr uint64_t ZeroBytes(uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }

// Whether any of the eight bytes of word needs an escape: a control byte (below 0x20, high
// bit clear), a quote or a backslash.
constexpr bool AnyNeedsEscape(uint64_t word) {
    const uint64_t control = ~((word & kLow7) + Repeat(0x60)) & ~word & kHigh;
    return (control | ZeroBytes(word ^ Repeat('"')) | ZeroBytes(word ^ Repeat('\\'))) != 0;
}

}  // namespace

char* WriteQuoted(char* out, std::string_view text) {
    *out++ = '"';
    // Texts are mostly plain: eight bytes at a time are copied as they are when none of them
    // needs an escape (out has room: the bound allows six bytes for each byte of text).
    while (text.size() >= 8) {
        uint64_t word;
        std::memcpy(&word, text.data(), sizeof word);
        if (AnyNeedsEscape(word)) break;
        std::memcpy(out, &word, sizeof word);
        out += sizeof word;
        text.remove_prefix(sizeof word);
    }
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (NeedsEscape(c))
            out = WriteEscape(out, c);
        else
            *out++ = byte;
    }
    *out++ = '"';
    return out;
}

void AppendQuoted(std::string& out, std::string_view text) {
    const size_t used = out.size();
    out.resize(used + QuotedSizeBound(text.size()));
    out.resize(WriteQuoted(out.data() + used, text) - out.data());
}

}  // namespace json
