#include "agent/api/MaskedAnswer.h"

#include "agent/api/AnswerReader.h"
#include "shared/codec/LogPrivacy.h"
#include "shared/json/JsonWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace api {

namespace {

// As deep as the answer reader's direct path goes: deeper text goes to the tree.
constexpr int kMaxDepth = 64;
// Every integer of up to 18 digits fits in 64 bits, as on the reader's direct path.
constexpr std::ptrdiff_t kMaxDigits = 18;
// The styled layout puts an array of scalars on one line while "[ a, b ]" stays below this width.
constexpr std::size_t kRightMargin = 74;
constexpr std::size_t kIndentStep = 3;
// The deepest indent: a member of the innermost container stands kMaxDepth steps in.
constexpr std::size_t kMaxIndent = kIndentStep * kMaxDepth;
// The masks live in one bit each while the walk goes down.
using PathSet = std::uint64_t;
constexpr std::size_t kMaxPaths = 64;

constexpr std::string_view kQuotedMask = "\"********\"";
// The most an integer (a sign and kMaxDigits digits), a word or a mask takes when written.
constexpr std::size_t kScalarRoom = 24;
static_assert(kQuotedMask.substr(1, 8) == kLogMask && kQuotedMask.substr(1, 8) == kMask);

// The scans both readers share, from p on: each moves p past what it read and fails with p
// anywhere.

// word (true, false, null) as it stands.
bool ScanWord(const char*& p, const char* end, std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
    p += word.size();
    return true;
}

// -?(0|[1-9][0-9]*) of at most kMaxDigits digits; shown is the integer as the tree's value is
// written: "-0" is 0. What follows is checked by the caller.
bool ScanInteger(const char*& p, const char* end, std::string_view& shown) {
    const char* const sign = p;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    while (p != end && static_cast<unsigned char>(*p - '0') < 10) {
        if (p - digits == kMaxDigits) return false;
        ++p;
    }
    if (p == digits || (*digits == '0' && p - digits > 1)) return false;
    const char* const from = negative && *digits == '0' ? digits : sign;
    shown = std::string_view(from, static_cast<std::size_t>(p - from));
    return true;
}

enum class Kind : std::uint8_t { Null, True, False, Integer, String, Array, Object };

// How a String is written.
enum class Form : std::uint8_t {
    Verbatim,   // as it stands in the text, quotes included: no escape in it and none needed
    Raw,        // its bytes stand in the text, but some need an escape (control bytes)
    Unescaped,  // its bytes, escapes turned into bytes, stand in Values::m_unescaped
};

// One value of the answer, in the order of the text: a container is followed by its elements,
// an object's member by its key (a String) and then its value.
struct Node {
    Kind kind = Kind::Null;
    Form form = Form::Verbatim;  // a String
    bool ordered = false;        // an Object whose keys rise strictly in byte order (so none is named twice)
    std::uint32_t offset = 0;    // Integer, String: where its bytes start
    std::uint32_t size = 0;      // Integer, String: its bytes; a container: its elements or members
    std::uint32_t end = 0;       // a container: the index past its last node
};

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
constexpr std::uint64_t kHigh = 0x8080808080808080;
constexpr std::uint64_t Repeat(unsigned char c) { return 0x0101010101010101 * c; }
// The high bit of every byte of word that is zero, exactly (no carry crosses a byte).
constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }
// The high bit of every byte of word that ends a run of plain string bytes: a quote, a backslash
// or a control byte (below 0x20), exactly.
constexpr std::uint64_t StopBytes(std::uint64_t word) {
    const std::uint64_t control = ~((word & kLow7) + Repeat(0x60)) & ~word & kHigh;
    return control | ZeroBytes(word ^ Repeat('"')) | ZeroBytes(word ^ Repeat('\\'));
}
bool IsStop(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// The first quote, backslash or control byte in [p, end), or end; sixteen bytes at a step,
// then eight, then one.
[[gnu::always_inline]] inline const char* FindStop(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops)); mask != 0)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (const std::uint64_t stops = StopBytes(word); stops != 0)
                return p + (std::countr_zero(stops) >> 3);  // the bytes load lowest first
            p += 8;
        }
    }
    while (p != end && !IsStop(*p)) ++p;
    return p;
}

// Past the blanks from p: the ones the reader's direct path skips. Every blank is a byte up to
// " ", and most bytes that follow a token are above it.
const char* PastBlanks(const char* p, const char* end) {
    while (p != end && static_cast<unsigned char>(*p) <= ' ' && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    return p;
}

// Whether a comes before b in byte order (unsigned bytes, as std::string_view compares), byte
// for byte: neighbouring keys differ within a few bytes.
bool Before(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    // Eight bytes at a step, read as big-endian numbers so that they compare as the bytes do.
    for (; i + 8 <= common; i += 8) {
        std::uint64_t left;
        std::uint64_t right;
        std::memcpy(&left, a.data() + i, 8);
        std::memcpy(&right, b.data() + i, 8);
        if (left == right) continue;
        if constexpr (std::endian::native == std::endian::little) {
            left = __builtin_bswap64(left);
            right = __builtin_bswap64(right);
        }
        return left < right;
    }
    for (; i < common; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

// Whether key is the text path, a key of a KeyPath.
bool IsKey(std::string_view key, const char* path) {
    for (std::size_t i = 0; i < key.size(); ++i)
        if (path[i] == '\0' || path[i] != key[i]) return false;
    return path[key.size()] == '\0';
}

// The values of a plain JSON text, read in one pass as the reader's direct path reads them:
// the same blanks, short escapes, integers and depth, so that it takes exactly the texts that
// path takes. Each string is told how it will be written and each object whether its keys
// already stand in the written order, so that the layout copies what it can.
class Values {
public:
    // The one value that starts at value, nested depth deep in text; where it ends goes to
    // *next. False when it is not plain JSON.
    // Whatever was read before is dropped (its room is kept).
    bool Read(std::string_view text, const char* value, int depth, const char** next) {
        m_text = text;
        m_p = value;
        m_end = text.data() + text.size();
        m_nodes.clear();
        m_unescaped.clear();
        if (!Value(depth)) return false;
        *next = m_p;
        return true;
    }

    const Node& operator[](std::uint32_t index) const { return m_nodes[index]; }
    // The index past the value at index, with everything it holds.
    std::uint32_t Next(std::uint32_t index) const {
        const Node& node = m_nodes[index];
        return node.kind == Kind::Array || node.kind == Kind::Object ? node.end : index + 1;
    }
    // The bytes of an Integer or a String (unescaped).
    std::string_view Bytes(const Node& node) const {
        const char* base = node.form == Form::Unescaped ? m_unescaped.data() : m_text.data();
        return {base + node.offset, node.size};
    }
    // A Verbatim String as written, quotes included.
    const char* Quoted(const Node& node) const { return m_text.data() + node.offset - 1; }

private:
    void SkipBlanks() { m_p = PastBlanks(m_p, m_end); }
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
        bool ordered = true;
        Node previous;  // the last key (its bytes may move while the later ones are read)
        if (At(close)) {
            ++m_p;
        } else {
            for (bool more = true; more; ++count) {
                if (kind == Kind::Object) {
                    if (!At('"') || !String()) return false;
                    if (count != 0 && ordered) ordered = Bytes(previous) < Bytes(m_nodes.back());
                    previous = m_nodes.back();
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
        Node& node = m_nodes[self];
        node.size = count;
        node.end = static_cast<std::uint32_t>(m_nodes.size());
        node.ordered = ordered;
        return true;
    }

    bool String() {
        const char* const begin = ++m_p;
        const char* stop = FindStop(begin, m_end);
        Node node{Kind::String};
        if (stop != m_end && static_cast<unsigned char>(*stop) < 0x20) {
            // Control bytes stand as they are in the text and are escaped when written.
            node.form = Form::Raw;
            do stop = FindStop(stop + 1, m_end);
            while (stop != m_end && static_cast<unsigned char>(*stop) < 0x20);
        }
        if (stop == m_end) return false;
        if (*stop == '"') {
            node.offset = Offset(begin);
            node.size = static_cast<std::uint32_t>(stop - begin);
            m_p = stop + 1;
        } else {
            // A backslash: the bytes so far and the rest with its escapes turned into bytes.
            node.form = Form::Unescaped;
            node.offset = static_cast<std::uint32_t>(m_unescaped.size());
            m_unescaped.append(begin, stop);
            m_p = stop;
            if (!ReadEscapedRest(m_p, m_end, m_unescaped)) return false;
            node.size = static_cast<std::uint32_t>(m_unescaped.size() - node.offset);
        }
        m_nodes.push_back(node);
        return true;
    }

    bool Word(std::string_view word, Kind kind) {
        if (!ScanWord(m_p, m_end, word)) return false;
        m_nodes.push_back({kind});
        return true;
    }

    // Kept as the digits the tree's value is written with.
    bool Integer() {
        std::string_view shown;
        if (!ScanInteger(m_p, m_end, shown)) return false;
        Node node{Kind::Integer};
        node.offset = Offset(shown.data());
        node.size = static_cast<std::uint32_t>(shown.size());
        m_nodes.push_back(node);
        return true;
    }

    std::string_view m_text;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    std::vector<Node> m_nodes;
    std::string m_unescaped;  // the strings that held escapes, one after the other
};

// A line break and the blanks of the deepest indent.
constexpr std::array<char, 1 + kMaxIndent> kBreak = [] {
    std::array<char, 1 + kMaxIndent> text{};
    text.fill(' ');
    text[0] = '\n';
    return text;
}();

// The line's bytes, written through a pointer into out: each write first makes room for what
// it may write (Room), then puts it without further checks.
class Output {
public:
    explicit Output(std::string& out, std::size_t guess) : m_out(out) {
        m_out.resize(guess);
        m_p = m_out.data();
        m_end = m_p + m_out.size();
    }

    void Room(std::size_t size) {
        if (static_cast<std::size_t>(m_end - m_p) < size) Grow(size);
    }
    void Put(char c) { *m_p++ = c; }
    // size bytes of text; short runs (keys, indents, numbers) without a call.
    void Put(const char* text, std::size_t size) {
        if (size >= 8 && size <= 16) {
            std::uint64_t head;
            std::uint64_t tail;
            std::memcpy(&head, text, 8);
            std::memcpy(&tail, text + size - 8, 8);
            std::memcpy(m_p, &head, 8);
            std::memcpy(m_p + size - 8, &tail, 8);
        } else if (size >= 4 && size < 8) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, text, 4);
            std::memcpy(&tail, text + size - 4, 4);
            std::memcpy(m_p, &head, 4);
            std::memcpy(m_p + size - 4, &tail, 4);
        } else if (size < 4) {
            if (size != 0) {
                m_p[0] = text[0];
                m_p[size / 2] = text[size / 2];
                m_p[size - 1] = text[size - 1];
            }
        } else {
            std::memcpy(m_p, text, size);
        }
        m_p += size;
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }
    // A line break and indent blanks.
    void Break(std::size_t indent) { Put(kBreak.data(), indent + 1); }
    void Quote(std::string_view bytes) { m_p = json::WriteQuoted(m_p, bytes); }

    std::size_t Used() const { return static_cast<std::size_t>(m_p - m_out.data()); }
    char* At(std::size_t offset) { return m_out.data() + offset; }
    void Rewind(std::size_t used) { m_p = m_out.data() + used; }
    void Finish() { m_out.resize(Used()); }

private:
    void Grow(std::size_t size) {
        const std::size_t used = Used();
        m_out.resize(std::max(2 * m_out.size(), used + size));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    std::string& m_out;
    char* m_p = nullptr;
    char* m_end = nullptr;
};

// The styled layout over Values, step for step as json::WriteStyled lays out the tree: "{" and
// "[" stand where the value starts (after " : ", or on an element's own line), every member
// and every element of an array on several lines on a line of its own, the closing bracket on
// a line of its own at the indent of the line that opened it; an array goes on several lines
// when it has 25 elements or more, holds a non-empty container, or its one-line form reaches
// the margin. The paths' values and the member data are masked on the way.
class MaskedLayout {
public:
    MaskedLayout(const Values& values, const std::vector<KeyPath>& paths, Output& out)
        : m_values(values), m_paths(paths), m_out(out) {}

    // The value read, as a value reached through depth keys by paths, on a line at indent.
    void Write(PathSet paths, std::size_t depth, std::size_t indent) { WriteValue(0, paths, depth, indent); }

private:
    struct Member {
        std::string_view key;
        std::uint32_t at;     // the index of its key
        std::uint32_t order;  // its place in the text
    };

    // The room a String takes when written: quotes, and every byte escaped at most.
    static std::size_t QuotedRoom(const Node& node) {
        return node.form == Form::Verbatim ? node.size + 2 : json::QuotedSizeBound(node.size);
    }

    void WriteString(const Node& node) {
        m_out.Room(QuotedRoom(node));
        if (node.form == Form::Verbatim)
            m_out.Put(m_values.Quoted(node), node.size + 2);
        else
            m_out.Quote(m_values.Bytes(node));
    }

    // paths: the paths whose first depth keys led here; indent: that of the line the value is on.
    void WriteValue(std::uint32_t index, PathSet paths, std::size_t depth, std::size_t indent) {
        const Node& node = m_values[index];
        switch (node.kind) {
        case Kind::Null: Put("null"); break;
        case Kind::True: Put("true"); break;
        case Kind::False: Put("false"); break;
        case Kind::Integer: Put(m_values.Bytes(node)); break;
        case Kind::String: WriteString(node); break;
        case Kind::Array: WriteArray(index, indent); break;
        case Kind::Object: WriteObject(index, paths, depth, indent); break;
        }
    }

    void Put(std::string_view text) {
        m_out.Room(text.size());
        m_out.Put(text);
    }

    void WriteObject(std::uint32_t index, PathSet paths, std::size_t depth, std::size_t indent) {
        const Node& object = m_values[index];
        if (object.size == 0) {
            Put("{}");
            return;
        }
        m_out.Room(1);
        m_out.Put('{');
        const std::size_t inner = indent + kIndentStep;
        if (object.ordered) {
            // The text's order is the written one, and no key is named twice.
            bool first = true;
            for (std::uint32_t at = index + 1; at < object.end; at = m_values.Next(at + 1)) {
                WriteMember(at, m_values.Bytes(m_values[at]), first, paths, depth, inner);
                first = false;
            }
        } else {
            // The members in key order, each key once with its later value, as the tree holds them.
            const std::size_t base = m_members.size();
            for (std::uint32_t at = index + 1, order = 0; at < object.end; at = m_values.Next(at + 1), ++order)
                m_members.push_back({m_values.Bytes(m_values[at]), at, order});
            std::sort(m_members.begin() + static_cast<std::ptrdiff_t>(base), m_members.end(),
                      [](const Member& a, const Member& b) {
                          return a.key < b.key || (a.key == b.key && a.order < b.order);
                      });
            const std::size_t top = m_members.size();
            bool first = true;
            for (std::size_t i = base; i < top; ++i) {
                const Member member = m_members[i];  // a copy: the nested objects grow m_members
                if (i + 1 < top && m_members[i + 1].key == member.key) continue;
                WriteMember(member.at, member.key, first, paths, depth, inner);
                first = false;
            }
            m_members.resize(base);
        }
        m_out.Room(indent + 2);
        m_out.Break(indent);
        m_out.Put('}');
    }

    // The member whose key stands at index at, on a line of its own at indent: its key, " : ",
    // and its value, masked as its path or its name asks.
    void WriteMember(std::uint32_t at, std::string_view key, bool first, PathSet paths, std::size_t depth,
                     std::size_t indent) {
        const Node& keyNode = m_values[at];
        m_out.Room(1 + 1 + indent + QuotedRoom(keyNode) + 3);
        if (!first) m_out.Put(',');
        m_out.Break(indent);
        if (keyNode.form == Form::Verbatim)
            m_out.Put(m_values.Quoted(keyNode), keyNode.size + 2);
        else
            m_out.Quote(key);
        m_out.Put(" : ", 3);

        PathSet masked = 0;
        PathSet deeper = 0;
        for (PathSet rest = paths; rest != 0; rest &= rest - 1) {
            const auto path = static_cast<std::size_t>(__builtin_ctzll(rest));
            if (!IsKey(key, m_paths[path][depth])) continue;
            (m_paths[path].size() == depth + 1 ? masked : deeper) |= PathSet{1} << path;
        }
        if (masked != 0) {
            // Whatever the member data's masking does to it, the mask stays the mask.
            Put(kQuotedMask);
            return;
        }

        const std::uint32_t valueAt = at + 1;
        const Node& value = m_values[valueAt];
        const MemberPrivacy privacy =
            value.kind == Kind::String || value.kind == Kind::Integer ? PrivacyOf(key) : MemberPrivacy::Shown;
        if (privacy == MemberPrivacy::Personal) {
            Put(value.kind == Kind::String ? kQuotedMask : kQuotedMask.substr(1, 8));
            return;
        }
        const std::size_t start = m_out.Used();
        WriteValue(valueAt, deeper, depth + 1, indent);
        if (privacy == MemberPrivacy::Phone) {
            // The quoted text's inside, escapes as written, or the number's digits.
            const std::size_t quotes = value.kind == Kind::String ? 1 : 0;
            MaskPhoneInPlace(m_out.At(start + quotes), m_out.Used() - start - 2 * quotes);
        }
    }

    void WriteArray(std::uint32_t index, std::size_t indent) {
        const Node& array = m_values[index];
        if (array.size == 0) {
            Put("[]");
            return;
        }
        bool multiline = array.size * 3 >= kRightMargin;
        for (std::uint32_t at = index + 1; !multiline && at < array.end; at = m_values.Next(at)) {
            const Node& element = m_values[at];
            multiline = (element.kind == Kind::Array || element.kind == Kind::Object) && element.size != 0;
        }
        if (!multiline) {
            // Its elements are scalars and empty containers: the one-line form, measured as written.
            const std::size_t start = m_out.Used();
            Put("[ ");
            for (std::uint32_t at = index + 1; at < array.end; at = m_values.Next(at)) {
                if (at != index + 1) Put(", ");
                WriteValue(at, 0, 0, indent);
            }
            Put(" ]");
            if (m_out.Used() - start < kRightMargin) return;
            m_out.Rewind(start);
        }
        m_out.Room(1);
        m_out.Put('[');
        const std::size_t inner = indent + kIndentStep;
        for (std::uint32_t at = index + 1; at < array.end; at = m_values.Next(at)) {
            m_out.Room(inner + 2);
            if (at != index + 1) m_out.Put(',');
            m_out.Break(inner);
            WriteValue(at, 0, 0, inner);
        }
        m_out.Room(indent + 2);
        m_out.Break(indent);
        m_out.Put(']');
    }

    const Values& m_values;
    const std::vector<KeyPath>& m_paths;
    Output& m_out;
    std::vector<Member> m_members;  // a stack: the members of the objects being written
};

// The paths whose key at depth is key, split into those that end there (masked) and those that
// go deeper.
void MatchPaths(const std::vector<KeyPath>& all, PathSet paths, std::string_view key, std::size_t depth,
                PathSet& masked, PathSet& deeper) {
    masked = 0;
    deeper = 0;
    for (PathSet rest = paths; rest != 0; rest &= rest - 1) {
        const auto path = static_cast<std::size_t>(__builtin_ctzll(rest));
        if (!IsKey(key, all[path][depth])) continue;
        (all[path].size() == depth + 1 ? masked : deeper) |= PathSet{1} << path;
    }
}

// The styled layout written straight from the text in one pass. Each value is read as the
// reader's direct path reads it and written as MaskedLayout writes it. An object's member lines
// are written in the text's order; when its keys turn out not to rise (or one is named twice),
// the lines are put in key order in place once the object is read. An object with a key that
// holds an escape or a control byte, and an array that may go on one line, are read again into
// Values from their start and written by MaskedLayout in their place.
class DirectLayout {
public:
    DirectLayout(std::string_view text, const std::vector<KeyPath>& paths, Output& out)
        : m_text(text), m_p(text.data()), m_end(text.data() + text.size()), m_paths(paths), m_out(out) {}

    bool Write() {
        PathSet all = 0;
        for (std::size_t i = 0; i < m_paths.size(); ++i)
            if (!m_paths[i].empty()) all |= PathSet{1} << i;
        m_out.Room(kScalarRoom);
        if (!Value(0, all, 0, 0)) return false;
        SkipBlanks();
        if (m_p != m_end) return false;
        m_out.Room(1);
        m_out.Put('\n');
        return true;
    }

private:
    void SkipBlanks() { m_p = PastBlanks(m_p, m_end); }
    bool At(char c) const { return m_p != m_end && *m_p == c; }
    // The next byte, or a NUL at the end (where no token may stand either).
    char Peek() const { return m_p != m_end ? *m_p : '\0'; }

    // The next byte past any blanks, or a NUL at the end.
    char PeekPastBlanks() {
        char next = Peek();
        if (static_cast<unsigned char>(next - 1) < ' ') {  // a byte from 1 to " "
            SkipBlanks();
            next = Peek();
        }
        return next;
    }

    // depth: containers around the value; keys: the keys that led here, through which paths.
    // Blanks before it are skipped. The caller has made room for kScalarRoom bytes: what an
    // integer, a word or a mask takes.
    bool Value(int depth, PathSet paths, std::size_t keys, std::size_t indent) {
        for (;;) {
            if (m_p == m_end) return false;
            switch (*m_p) {
            case '{': return depth < kMaxDepth && Object(depth, paths, keys, indent);
            case '[': return depth < kMaxDepth && Array(depth, indent);
            case '"': return String();
            case 't': return Word("true");
            case 'f': return Word("false");
            case 'n': return Word("null");
            case ' ':
            case '\t':
            case '\n':
            case '\r': SkipBlanks(); continue;
            default: return Integer();
            }
        }
    }

    // The value at m_p read into Values and written by MaskedLayout. One Values serves every
    // such value of the text, so that an answer of many objects out of order is not paid for
    // in allocations.
    bool Again(int depth, PathSet paths, std::size_t keys, std::size_t indent) {
        if (!m_again.Read(m_text, m_p, depth, &m_p)) return false;
        MaskedLayout(m_again, m_paths, m_out).Write(paths, keys, indent);
        return true;
    }

    bool Object(int depth, PathSet paths, std::size_t keys, std::size_t indent) {
        const char* const start = m_p;
        const std::size_t written = m_out.Used();
        ++m_p;
        if (PeekPastBlanks() == '}') {
            ++m_p;
            m_out.Put("{}", 2);
            return true;
        }
        m_out.Put('{');
        const std::size_t members = written + 1;  // where the first member's line starts
        const std::size_t base = m_spans.size();
        const std::size_t inner = indent + kIndentStep;
        bool ordered = true;
        std::string_view previous;
        if (Peek() != '"') return false;
        for (bool first = true;; first = false) {
            const char* const keyBegin = m_p + 1;
            const char* const keyEnd = FindStop(keyBegin, m_end);
            if (keyEnd == m_end) return false;
            const std::string_view key(keyBegin, static_cast<std::size_t>(keyEnd - keyBegin));
            if (*keyEnd != '"') {
                m_spans.resize(base);
                m_p = start;
                m_out.Rewind(written);
                return Again(depth, paths, keys, indent);
            }
            if (!first && ordered && !Before(previous, key)) {
                ordered = false;
                FindLines(members, inner);
            }
            previous = key;
            m_p = keyEnd + 1;
            if (PeekPastBlanks() != ':') return false;
            ++m_p;

            m_out.Room(2 + inner + key.size() + 2 + 3 + kScalarRoom);
            if (!first) m_out.Put(',');
            const std::size_t line = m_out.Used();
            m_out.Break(inner);
            m_out.Put(keyBegin - 1, key.size() + 2);
            m_out.Put(" : ", 3);
            if (!Member(key, depth, paths, keys, inner)) return false;
            if (!ordered) m_spans.push_back({line, m_out.Used(), line + 1 + inner + 1, key.size()});

            const char next = PeekPastBlanks();
            if (next != ',') {
                if (next != '}') return false;
                break;
            }
            ++m_p;
            if (PeekPastBlanks() != '"') return false;
        }
        ++m_p;
        if (!ordered) Reorder(base, members);
        m_spans.resize(base);
        m_out.Room(indent + 2 + kScalarRoom);
        m_out.Break(indent);
        m_out.Put('}');
        return true;
    }

    // The member lines written so far from members on, found in the output: each starts with a
    // line break, the object's indent and a key's quote, and no other line does (a text never
    // holds a raw line break, and the lines of a member's value stand deeper or close it).
    void FindLines(std::size_t members, std::size_t indent) {
        const std::size_t end = m_out.Used();
        std::size_t previous = members;  // the first line starts there
        for (std::size_t at = members + 1; at < end; ++at) {
            const auto found = static_cast<const char*>(std::memchr(m_out.At(at), '\n', end - at));
            if (found == nullptr) break;
            at = static_cast<std::size_t>(found - m_out.At(0));
            if (end - at < indent + 2 || m_out.At(at)[indent + 1] != '"' ||
                std::memcmp(m_out.At(at + 1), kBreak.data() + 1, indent) != 0)
                continue;
            AddLine(previous, at - 1, indent);  // the comma before this line ends the one before
            previous = at;
        }
        AddLine(previous, end, indent);
    }

    void AddLine(std::size_t begin, std::size_t end, std::size_t indent) {
        const std::size_t key = begin + 1 + indent + 1;
        const auto quote = static_cast<const char*>(std::memchr(m_out.At(key), '"', end - key));
        m_spans.push_back({begin, end, key, static_cast<std::size_t>(quote - m_out.At(key))});
    }

    // The member lines of an object from m_spans[base] on, written in the text's order from
    // members, put in key order with each key once, its later value kept, as the tree holds
    // them: each line is moved whole (what it holds does not depend on where it stands).
    void Reorder(std::size_t base, std::size_t members) {
        m_moved.assign(m_out.At(members), m_out.Used() - members);
        const auto keyOf = [this, members](const Span& span) {
            return std::string_view(m_moved.data() + (span.key - members), span.keySize);
        };
        const auto first = m_spans.begin() + static_cast<std::ptrdiff_t>(base);
        std::stable_sort(first, m_spans.end(), [&](const Span& a, const Span& b) { return keyOf(a) < keyOf(b); });
        std::size_t at = members;
        for (auto span = first; span != m_spans.end(); ++span) {
            if (span + 1 != m_spans.end() && keyOf(span[1]) == keyOf(*span)) continue;
            if (at != members) *m_out.At(at++) = ',';
            const std::size_t size = span->end - span->begin;
            std::memcpy(m_out.At(at), m_moved.data() + (span->begin - members), size);
            at += size;
        }
        m_out.Rewind(at);
    }

    // The value of the member named key of an object depth deep, masked as its path or its name asks.
    bool Member(std::string_view key, int depth, PathSet paths, std::size_t keys, std::size_t indent) {
        PathSet masked = 0;
        PathSet deeper = 0;
        if (paths != 0) MatchPaths(m_paths, paths, key, keys, masked, deeper);
        const std::size_t start = m_out.Used();
        if (masked != 0) {
            // Read as any value is, then shown as the mask (in the room made for the value).
            if (!Value(depth + 1, 0, keys + 1, indent)) return false;
            m_out.Rewind(start);
            m_out.Put(kQuotedMask);
            return true;
        }
        const char next = PeekPastBlanks();
        const bool isString = next == '"';
        const bool isInteger = next == '-' || static_cast<unsigned char>(next - '0') < 10;
        const MemberPrivacy privacy = isString || isInteger ? PrivacyOf(key) : MemberPrivacy::Shown;
        // Texts and numbers, most values, without the general dispatch.
        if (!(isString ? String() : isInteger ? Integer() : Value(depth + 1, deeper, keys + 1, indent))) return false;
        if (privacy == MemberPrivacy::Personal) {
            m_out.Rewind(start);
            m_out.Put(isString ? kQuotedMask : kQuotedMask.substr(1, 8));
        } else if (privacy == MemberPrivacy::Phone) {
            // The quoted text's inside, escapes as written, or the number's digits.
            const std::size_t quotes = isString ? 1 : 0;
            MaskPhoneInPlace(m_out.At(start + quotes), m_out.Used() - start - 2 * quotes);
        }
        return true;
    }

    bool Array(int depth, std::size_t indent) {
        // Written here only when its first element is a container that is not empty, so that it
        // goes on several lines whatever follows.
        const char* first = PastBlanks(m_p + 1, m_end);
        if (first == m_end || (*first != '{' && *first != '[')) return Again(depth, 0, 0, indent);
        const char* const inside = PastBlanks(first + 1, m_end);
        if (inside == m_end || *inside == (*first == '{' ? '}' : ']')) return Again(depth, 0, 0, indent);
        m_p = first;
        m_out.Put('[');
        const std::size_t inner = indent + kIndentStep;
        for (bool firstElement = true;; firstElement = false) {
            m_out.Room(inner + 2 + kScalarRoom);
            if (!firstElement) m_out.Put(',');
            m_out.Break(inner);
            if (!Value(depth + 1, 0, 0, inner)) return false;
            const char next = PeekPastBlanks();
            if (next != ',') {
                if (next != ']') return false;
                break;
            }
            ++m_p;
        }
        ++m_p;
        m_out.Room(indent + 2 + kScalarRoom);
        m_out.Break(indent);
        m_out.Put(']');
        return true;
    }

    bool String() {
        const char* const begin = m_p + 1;
        const char* stop = FindStop(begin, m_end);
        if (stop == m_end) return false;
        if (*stop == '"') {
            const auto size = static_cast<std::size_t>(stop - begin);
            m_out.Room(size + 2);
            m_out.Put(m_p, size + 2);
            m_p = stop + 1;
            return true;
        }
        // Control bytes stand as they are and are escaped when written; escapes become bytes.
        while (static_cast<unsigned char>(*stop) < 0x20) {
            stop = FindStop(stop + 1, m_end);
            if (stop == m_end) return false;
        }
        m_scratch.assign(begin, stop);
        if (*stop == '"') {
            m_p = stop + 1;
        } else {
            m_p = stop;
            if (!ReadEscapedRest(m_p, m_end, m_scratch)) return false;
        }
        m_out.Room(json::QuotedSizeBound(m_scratch.size()));
        m_out.Quote(m_scratch);
        return true;
    }

    bool Word(std::string_view word) {
        if (!ScanWord(m_p, m_end, word)) return false;
        m_out.Put(word);
        return true;
    }

    // Written as the tree's value is.
    bool Integer() {
        std::string_view shown;
        if (!ScanInteger(m_p, m_end, shown)) return false;
        m_out.Put(shown);
        return true;
    }

    std::string_view m_text;
    const char* m_p;
    const char* const m_end;
    const std::vector<KeyPath>& m_paths;
    Output& m_out;
    // A member's line in the output, from its line break to the end of its value, and where
    // its key's bytes stand in it.
    struct Span {
        std::size_t begin;
        std::size_t end;
        std::size_t key;
        std::size_t keySize;
    };

    std::string m_scratch;      // a string with escapes or control bytes, as its bytes
    Values m_again;             // what is written by MaskedLayout
    std::vector<Span> m_spans;  // a stack: the member lines of the objects being written
    std::string m_moved;        // the member lines of an object being put in order
};

}  // namespace

bool WriteMaskedAnswer(std::string_view text, const std::vector<KeyPath>& paths, std::string& out) {
    if (paths.size() > kMaxPaths) return false;
    Output output(out, 2 * text.size() + 64);
    if (!DirectLayout(text, paths, output).Write()) return false;
    output.Finish();
    return true;
}

}  // namespace api
