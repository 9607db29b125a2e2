#pragma once

// Two ways to walk a server answer with the same reading code: TreeSource walks the Json::Value
// that ReadAnswer built, TextSource walks the decoded text itself, in place, without building
// one. A command writes its reading once, as a template over the source, and both walks fill
// its records alike:
//
//   template <class Source>
//   void ReadTag(Source& source, typename Source::Value item, MEMOTAG& tag) {
//       source.Members(item, [&](std::string_view key, typename Source::Value value) {
//           if (key == "tag") tag.tag = source.Text(value);
//           else if (key == "orderby") tag.orderby = source.Int(value);
//       });
//   }
//
// Both sources read a value as the safe getters of JsonRead.h do: Int is 0 for anything but a
// signed 32-bit integer, Text is empty for anything but a text, Members and Elements visit
// nothing for anything but an object or an array. Members visits each member once in the text's
// order; an object may name a key twice (a tree keeps the later value only), so a reading
// stays alike in both walks as long as each visit of a key replaces what an earlier one wrote
// (a list starts empty again, an object's fields return to their defaults).
//
// TextSource reads plain JSON only, the text ReadPlainJson takes: for any other text it fails
// (Failed()), and the caller reads jsoncpp's tree of the same text instead, so jsoncpp alone
// decides what is not JSON. Nothing here throws but std::bad_alloc.

#include <cstddef>
#include <string>
#include <string_view>

#include <json/value.h>

namespace api {

class TreeSource {
public:
    using Value = const Json::Value&;

    static int Int(const Json::Value& value) { return value.isInt() ? value.asInt() : 0; }
    static std::string Text(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }
    // out = Text(value), without a string made first.
    static void TextInto(const Json::Value& value, std::string& out) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.isString() && value.getString(&begin, &end)) {
            out.assign(begin, end);
        } else {
            out.clear();
        }
    }

    template <class Visit>
    static void Members(const Json::Value& value, Visit&& visit) {
        if (!value.isObject()) return;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const char* end = nullptr;
            const char* begin = it.memberName(&end);
            visit(std::string_view(begin, static_cast<std::size_t>(end - begin)), *it);
        }
    }

    template <class Visit>
    static void Elements(const Json::Value& value, Visit&& visit) {
        if (!value.isArray()) return;
        for (const Json::Value& element : value) visit(element);
    }
};

class TextSource {
public:
    // A value of the text: where it starts. Each value is read at most once, by one of the
    // methods below, before the next value of its container; a value left unread is skipped.
    struct Value {
        const char* at = nullptr;  // null: a missing member, read as absent
    };

    explicit TextSource(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // The whole text as one value, blanks around it skipped. Read it, then check Done.
    Value Root();
    // A member that is not there: every read gives the default.
    static Value Missing() { return {}; }
    // True when the root was read, only blanks follow it and nothing failed.
    bool Done();
    // True once the text left plain JSON; every read after that gives its default.
    bool Failed() const { return m_failed; }

    int Int(Value value);
    std::string Text(Value value);
    // out = Text(value), without a string made first.
    void TextInto(Value value, std::string& out);

    template <class Visit>
    void Members(Value value, Visit&& visit) {
        if (!Enter(value, '{')) return;
        if (!OpensEmpty('}'))
            for (bool more = true; more && !m_failed;) {
                std::string_view key;
                if (!Key(key)) break;
                const Value member{m_p};
                visit(key, member);
                if (!AfterValue(member, '}', more)) break;
            }
        --m_depth;
    }

    template <class Visit>
    void Elements(Value value, Visit&& visit) {
        if (!Enter(value, '[')) return;
        if (!OpensEmpty(']'))
            for (bool more = true; more && !m_failed;) {
                const Value element{m_p};
                visit(element);
                if (!AfterValue(element, ']', more)) break;
            }
        --m_depth;
    }

private:
    // The value must be where the text stands (else the reading code misused the source, which
    // fails the walk). True, the bracket passed and the depth counted, when it opens a container
    // of the kind asked; otherwise the value is skipped and the result is false.
    bool Enter(Value value, char open);
    // Steps over blanks; true, past the close, when the container is empty.
    bool OpensEmpty(char close);
    // A member's key and its colon.
    bool Key(std::string_view& key);
    // After a member or element: skips it when it was left unread, then its close (more =
    // false) or a comma (more = true). False, with the walk failed, for anything else.
    bool AfterValue(Value value, char close, bool& more);
    // Where a read of the value starts: true when the value is there to be read; false for a
    // missing value, and, with the walk failed, when the text stands elsewhere (a value read
    // twice, or out of turn).
    bool ReadsAt(Value value);
    void Skip();
    bool Integer(long long& number);
    bool String(std::string_view& text, std::string& scratch);
    bool Word(std::string_view word);
    // The blanks jsoncpp skips between tokens; every blank is a byte up to ' ', and most bytes
    // where a token may start are above it, so those cost one compare and no call.
    void SkipBlanks() {
        while (m_p != m_end && static_cast<unsigned char>(*m_p) <= ' ' &&
               (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool At(char c) const { return m_p != m_end && *m_p == c; }
    bool Fail() {
        m_failed = true;
        return false;
    }

    const char* m_p;
    const char* const m_end;
    int m_depth = 0;
    bool m_failed = false;
    Value m_root;
    std::string m_keyScratch;
    std::string m_textScratch;
};

// The top of an answer as both walks read it: `code` as a text (empty when it is missing or not
// a text), and `data` handed to read(source, value), which replaces whatever an earlier call
// wrote: in the text once for each member so named, or once as missing when there is none; in
// the tree once. ReadTopText is false when the text is not plain JSON.
template <class Read>
bool ReadTopText(std::string_view text, std::string& code, Read&& read) {
    TextSource source(text);
    bool sawData = false;
    source.Members(source.Root(), [&](std::string_view key, TextSource::Value value) {
        if (key == "code") {
            code = source.Text(value);
        } else if (key == "data") {
            sawData = true;
            read(source, value);
        }
    });
    if (!sawData) read(source, TextSource::Missing());
    return source.Done();
}

template <class Read>
void ReadTopTree(const Json::Value& root, std::string& code, Read&& read) {
    static const Json::Value kMissing;
    const auto find = [&root](std::string_view key) {
        return root.isObject() ? root.find(key.data(), key.data() + key.size()) : nullptr;
    };
    const Json::Value* found = find("code");
    code = found != nullptr ? TreeSource::Text(*found) : std::string();
    const Json::Value* data = find("data");
    TreeSource source;
    read(source, data != nullptr ? *data : kMissing);
}

}  // namespace api
