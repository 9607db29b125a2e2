#include "parser/CompactText.h"

#include <cassert>
#include <cstring>

namespace compact {

Scanner::Scanner(std::string_view text, std::span<const Word> words) : m_text(text), m_words(words) {
    for (const Word& word : words) {
        const auto byte = static_cast<unsigned char>(word.text[word.anchor]);
        bool seen = false;
        for (size_t i = 0; i < m_anchorCount; ++i) seen = seen || m_anchors[i].byte == byte;
        if (seen)
            continue;
        assert(m_anchorCount < kMaxAnchors);
        m_anchors[m_anchorCount++] = {byte, npos, false};
    }
}

size_t Scanner::Next(size_t from) {
    const auto find = [this](unsigned char byte, size_t at) -> size_t {
        if (at >= m_text.size())
            return npos;
        const void* hit = std::memchr(m_text.data() + at, byte, m_text.size() - at);
        return hit ? static_cast<const char*>(hit) - m_text.data() : npos;
    };
    for (;;) {
        Anchor* first = nullptr;
        for (size_t i = 0; i < m_anchorCount; ++i) {
            Anchor& anchor = m_anchors[i];
            if (!anchor.known || (anchor.next != npos && anchor.next < from)) {
                anchor.next = find(anchor.byte, from);
                anchor.known = true;
            }
            if (first == nullptr || anchor.next < first->next)
                first = &anchor;
        }
        if (first == nullptr || first->next == npos)
            return npos;
        const size_t at = first->next;
        for (const Word& word : m_words)
            if (static_cast<unsigned char>(word.text[word.anchor]) == first->byte && MatchesAt(word, at))
                return at;
        first->next = find(first->byte, at + 1);
    }
}

bool Scanner::MatchesAt(const Word& word, size_t at) const {
    size_t back = at;
    for (size_t j = word.anchor; j-- > 0;) {
        do {
            if (back == 0)
                return false;
            --back;
        } while (m_text[back] == ' ');
        if (m_text[back] != word.text[j])
            return false;
    }
    size_t ahead = at;
    for (size_t j = word.anchor + 1; j < word.text.size(); ++j) {
        do {
            if (++ahead == m_text.size())
                return false;
        } while (m_text[ahead] == ' ');
        if (m_text[ahead] != word.text[j])
            return false;
    }
    return true;
}

bool Contains(std::string_view text, const Word& word) {
    return Scanner(text, std::span(&word, 1)).Next(0) != Scanner::npos;
}

void AssignCompact(std::string& out, std::string_view text) {
    out.resize(text.size());
    char* kept = out.data();
    for (const char c : text) {
        *kept = c;
        kept += c != ' ';
    }
    out.resize(kept - out.data());
}

}  // namespace compact
