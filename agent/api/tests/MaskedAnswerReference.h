#pragma once

// The masked answer line as the client built it before its one-pass builder: the answer read
// into a flat list of its values, then laid out in the styled layout with the secrets and the
// member data masked on the way. The reference that the tests, the fuzz target and the
// benchmark of WriteMaskedAnswer compare with, beside the line written from jsoncpp's tree.

#include "agent/api/AnswerReader.h"
#include "agent/api/JsonRead.h"
#include "shared/codec/LogPrivacy.h"
#include "shared/json/JsonWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace apitest {

namespace maskedreference {

// As deep as the answer reader's direct path goes: deeper text goes to the tree.
constexpr int kMaxDepth = 64;
// Every integer of up to 18 digits fits in 64 bits, as on the reader's direct path.
constexpr std::ptrdiff_t kMaxDigits = 18;
// The styled layout puts an array of scalars on one line while "[ a, b ]" stays below this width.
constexpr std::size_t kRightMargin = 74;
constexpr std::string_view kIndentStep = "   ";
// The masks live in one bit each while the walk goes down.
using PathSet = std::uint64_t;
constexpr std::size_t kMaxPaths = 64;

enum class Kind : std::uint8_t { Null, True, False, Integer, String, Array, Object };

// One value of the answer, in the order of the text: a container is followed by its elements,
// an object's member by its key (a String) and then its value.
struct Node {
    Kind kind = Kind::Null;
    bool unescaped = false;    // a String whose bytes stand in Values::m_unescaped
    std::uint32_t offset = 0;  // Integer, String: where its bytes start
    std::uint32_t size = 0;    // Integer, String: its bytes; a container: its elements or members
    std::uint32_t end = 0;     // a container: the index past its last node
};

// The values of a plain JSON text, read in one pass as the reader's direct path reads them:
// the same blanks, short escapes, integers and depth, so that it takes exactly the texts that
// path takes.
class Values {
public:
    bool Read(std::string_view text) {
        m_text = text;
        m_p = text.data();
        m_end = text.data() + text.size();
        m_nodes.reserve(text.size() / 8 + 4);
        SkipBlanks();
        if (!Value(0)) return false;
        SkipBlanks();
        return m_p == m_end;
    }

    const Node& operator[](std::uint32_t index) const { return m_nodes[index]; }
    // The index past the value at index, with everything it holds.
    std::uint32_t Next(std::uint32_t index) const {
        const Node& node = m_nodes[index];
        return node.kind == Kind::Array || node.kind == Kind::Object ? node.end : index + 1;
    }
    // The bytes of an Integer or a String (unescaped).
    std::string_view Bytes(const Node& node) const {
        const char* base = node.unescaped ? m_unescaped.data() : m_text.data();
        return {base + node.offset, node.size};
    }

private:
    void SkipBlanks() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }
    bool At(char c) const { return m_p != m_end && *m_p == c; }
    std::uint32_t Offset(const char* p) const { return static_cast<std::uint32_t>(p - m_text.data()); }

    bool Value(int depth) {
        if (m_p == m_end) return false;
        switch (*m_p) {
        case '{': return depth < kMaxDepth && Container(Kind::Object, '}', depth + 1);
        case '[': return depth < kMaxDepth && Container(Kind::Array, ']', depth + 1);
        case '"': return String();
        case 't': return Word("true", Kind::True);
        case 'f': return Word("false", Kind::False);
        case 'n': return Word("null", Kind::Null);
        default: return Integer();
        }
    }

    bool Container(Kind kind, char close, int depth) {
        const std::size_t self = m_nodes.size();
        m_nodes.push_back({kind});
        ++m_p;
        SkipBlanks();
        std::uint32_t count = 0;
        if (At(close)) {
            ++m_p;
        } else {
            for (bool more = true; more; ++count) {
                if (kind == Kind::Object) {
                    if (!At('"') || !String()) return false;
                    SkipBlanks();
                    if (!At(':')) return false;
                    ++m_p;
                    SkipBlanks();
                }
                if (!Value(depth)) return false;
                SkipBlanks();
                more = !At(close);
                if (more && !At(',')) return false;
                ++m_p;
                if (more) SkipBlanks();
            }
        }
        m_nodes[self].size = count;
        m_nodes[self].end = static_cast<std::uint32_t>(m_nodes.size());
        return true;
    }

    bool String() {
        const char* const begin = ++m_p;
        const auto quote = static_cast<const char*>(std::memchr(begin, '"', static_cast<std::size_t>(m_end - begin)));
        if (quote == nullptr) return false;
        const auto escape = static_cast<const char*>(std::memchr(begin, '\\', static_cast<std::size_t>(quote - begin)));
        Node node{Kind::String};
        if (escape == nullptr) {
            node.offset = Offset(begin);
            node.size = static_cast<std::uint32_t>(quote - begin);
            m_p = quote + 1;
        } else {
            node.unescaped = true;
            node.offset = static_cast<std::uint32_t>(m_unescaped.size());
            m_unescaped.append(begin, escape);
            m_p = escape;
            if (!api::ReadEscapedRest(m_p, m_end, m_unescaped)) return false;
            node.size = static_cast<std::uint32_t>(m_unescaped.size() - node.offset);
        }
        m_nodes.push_back(node);
        return true;
    }

    bool Word(std::string_view word, Kind kind) {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        m_nodes.push_back({kind});
        return true;
    }

    // -?(0|[1-9][0-9]*) of at most kMaxDigits digits, kept as the digits the tree's value is
    // written with: "-0" is the integer 0. What follows is checked by the caller.
    bool Integer() {
        const bool negative = At('-');
        const char* const sign = m_p;
        if (negative) ++m_p;
        const char* const digits = m_p;
        while (m_p != m_end && static_cast<unsigned char>(*m_p - '0') < 10) {
            if (m_p - digits == kMaxDigits) return false;
            ++m_p;
        }
        if (m_p == digits || (*digits == '0' && m_p - digits > 1)) return false;
        const char* const shown = negative && *digits == '0' ? digits : sign;
        m_nodes.push_back({Kind::Integer, false, Offset(shown), static_cast<std::uint32_t>(m_p - shown)});
        return true;
    }

    std::string_view m_text;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    std::vector<Node> m_nodes;
    std::string m_unescaped;  // the strings that held escapes, one after the other
};

// The styled layout over Values, step for step as json::WriteStyled lays out the tree (an
// indent is skipped when the text ends with a blank, so "{" and "[" follow " : "; an array
// goes on several lines when it has 25 elements or more, holds a non-empty container, or its
// one-line form reaches the margin), with the paths' values and the member data masked on the
// way.
class MaskedLayout {
public:
    MaskedLayout(const Values& values, const std::vector<api::KeyPath>& paths, std::string& out)
        : m_values(values), m_paths(paths), m_out(out) {}

    void Write() {
        PathSet all = 0;
        for (std::size_t i = 0; i < m_paths.size(); ++i)
            if (!m_paths[i].empty()) all |= PathSet{1} << i;
        WriteValue(0, all, 0);
        m_out += '\n';
    }

private:
    struct Member {
        std::string_view key;
        std::uint32_t value;  // the index of its value
        std::uint32_t order;  // its place in the text
    };

    void WriteIndent() {
        if (!m_out.empty()) {
            const char last = m_out.back();
            if (last == ' ') return;
            if (last != '\n') m_out += '\n';
        }
        m_out += m_indent;
    }

    void WriteWithIndent(std::string_view text) {
        WriteIndent();
        m_out += text;
    }

    // paths: the paths whose first depth keys led here.
    void WriteValue(std::uint32_t index, PathSet paths, std::size_t depth) {
        const Node& node = m_values[index];
        switch (node.kind) {
        case Kind::Null: m_out += "null"; break;
        case Kind::True: m_out += "true"; break;
        case Kind::False: m_out += "false"; break;
        case Kind::Integer: m_out += m_values.Bytes(node); break;
        case Kind::String: json::AppendQuoted(m_out, m_values.Bytes(node)); break;
        case Kind::Array: WriteArray(index); break;
        case Kind::Object: WriteObject(index, paths, depth); break;
        }
    }

    void WriteObject(std::uint32_t index, PathSet paths, std::size_t depth) {
        const Node& object = m_values[index];
        if (object.size == 0) {
            m_out += "{}";
            return;
        }
        // The members in key order, each key once with its later value, as the tree holds them.
        const std::size_t base = m_members.size();
        for (std::uint32_t at = index + 1, order = 0; at < object.end; at = m_values.Next(at + 1), ++order)
            m_members.push_back({m_values.Bytes(m_values[at]), at + 1, order});
        std::sort(
            m_members.begin() + static_cast<std::ptrdiff_t>(base), m_members.end(),
            [](const Member& a, const Member& b) { return a.key < b.key || (a.key == b.key && a.order < b.order); });
        const std::size_t top = m_members.size();

        WriteWithIndent("{");
        m_indent += kIndentStep;
        bool first = true;
        for (std::size_t i = base; i < top; ++i) {
            const Member member = m_members[i];  // a copy: the nested objects grow m_members
            if (i + 1 < top && m_members[i + 1].key == member.key) continue;
            if (!first) m_out += ',';
            first = false;
            WriteIndent();
            json::AppendQuoted(m_out, member.key);
            m_out += " : ";
            PathSet masked = 0;
            PathSet deeper = 0;
            for (PathSet rest = paths; rest != 0; rest &= rest - 1) {
                const auto path = static_cast<std::size_t>(__builtin_ctzll(rest));
                if (member.key != m_paths[path][depth]) continue;
                (m_paths[path].size() == depth + 1 ? masked : deeper) |= PathSet{1} << path;
            }
            if (masked != 0) {
                // Whatever MaskMemberData does to it afterwards, the mask stays the mask.
                m_out += '"';
                m_out += api::kMask;
                m_out += '"';
            } else {
                WriteMember(member, deeper, depth + 1);
            }
        }
        m_members.resize(base);
        m_indent.resize(m_indent.size() - kIndentStep.size());
        WriteWithIndent("}");
    }

    // A member's value, a text or a number of member data masked as MaskMemberData masks it.
    void WriteMember(const Member& member, PathSet paths, std::size_t depth) {
        const Node& value = m_values[member.value];
        const MemberPrivacy privacy =
            value.kind == Kind::String || value.kind == Kind::Integer ? PrivacyOf(member.key) : MemberPrivacy::Shown;
        if (privacy == MemberPrivacy::Personal) {
            if (value.kind == Kind::String) m_out += '"';
            m_out += kLogMask;
            if (value.kind == Kind::String) m_out += '"';
            return;
        }
        const std::size_t start = m_out.size();
        WriteValue(member.value, paths, depth);
        if (privacy == MemberPrivacy::Phone) {
            // The quoted text's inside, escapes as written, or the number's digits.
            const std::size_t quotes = value.kind == Kind::String ? 1 : 0;
            MaskPhoneInPlace(m_out.data() + start + quotes, m_out.size() - start - 2 * quotes);
        }
    }

    void WriteArray(std::uint32_t index) {
        const Node& array = m_values[index];
        if (array.size == 0) {
            m_out += "[]";
            return;
        }
        bool multiline = array.size * 3 >= kRightMargin;
        for (std::uint32_t at = index + 1; !multiline && at < array.end; at = m_values.Next(at)) {
            const Node& element = m_values[at];
            multiline = (element.kind == Kind::Array || element.kind == Kind::Object) && element.size != 0;
        }
        if (!multiline) {
            // Its elements are scalars and empty containers: the one-line form, measured as written.
            const std::size_t start = m_out.size();
            m_out += "[ ";
            for (std::uint32_t at = index + 1; at < array.end; at = m_values.Next(at)) {
                if (at != index + 1) m_out += ", ";
                WriteValue(at, 0, 0);
            }
            m_out += " ]";
            if (m_out.size() - start < kRightMargin) return;
            m_out.resize(start);
        }
        WriteWithIndent("[");
        m_indent += kIndentStep;
        for (std::uint32_t at = index + 1; at < array.end; at = m_values.Next(at)) {
            if (at != index + 1) m_out += ',';
            WriteIndent();
            WriteValue(at, 0, 0);
        }
        m_indent.resize(m_indent.size() - kIndentStep.size());
        WriteWithIndent("]");
    }

    const Values& m_values;
    const std::vector<api::KeyPath>& m_paths;
    std::string& m_out;
    std::string m_indent;
    std::vector<Member> m_members;  // a stack: the members of the objects being written
};

}  // namespace maskedreference

// Writes into out what WriteMaskedAnswer writes, the way it was written before; false for a
// text that is not plain JSON.
inline bool WriteMaskedAnswerReference(std::string_view text, const std::vector<api::KeyPath>& paths,
                                       std::string& out) {
    using namespace maskedreference;
    if (paths.size() > kMaxPaths) return false;
    Values values;
    if (!values.Read(text)) return false;
    out.clear();
    out.reserve(text.size() + text.size() / 2 + 16);
    MaskedLayout(values, paths, out).Write();
    return true;
}

}  // namespace apitest
