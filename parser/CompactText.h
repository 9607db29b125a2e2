#pragma once

// Searching the compact form of print text, the text with every blank (0x20) removed,
// without making it. A word occurs in the compact form where its bytes follow one another
// in the text with nothing but blanks between them, so a search looks for one byte of the
// word, its anchor, and checks the rest of the word outwards from there, stepping over
// blanks. Other white space, NUL and line ends break a word, so a search over several
// NUL-separated lines never finds a word across a line end.
//
// All functions are safe from any thread; a Scanner belongs to one thread.

#include <array>
#include <cassert>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace compact {

// A word to look for (it holds no blank) and the index of its anchor byte: the last byte
// from 0xC9 up, which in code page 949 only ends a Korean character and so is rarer than
// the first bytes of common syllables; the last byte when the word has none.
struct Word {
    constexpr Word(std::string_view word) : text(word), anchor(AnchorOf(word)) {}
    template <size_t N>
    constexpr Word(const char (&word)[N]) : Word(std::string_view(word, N - 1)) {}

    static constexpr size_t AnchorOf(std::string_view word) {
        for (size_t i = word.size(); i-- > 0;)
            if (static_cast<unsigned char>(word[i]) >= 0xC9) return i;
        return word.size() - 1;
    }

    std::string_view text;
    size_t anchor;
};

// A list of words and the distinct anchor bytes among them, worked out once: at compile time
// for a list of constants. Borrows the words, which must outlive it.
class WordList {
public:
    static constexpr size_t kMaxAnchors = 8;

    // At most kMaxAnchors distinct anchor bytes among words.
    constexpr WordList(std::span<const Word> words) : m_words(words) {
        for (const Word& word : words) {
            const auto byte = static_cast<unsigned char>(word.text[word.anchor]);
            bool seen = false;
            for (size_t i = 0; i < m_anchorCount; ++i) seen = seen || m_anchors[i] == byte;
            if (seen) continue;
            assert(m_anchorCount < kMaxAnchors);
            m_anchors[m_anchorCount++] = byte;
        }
    }
    template <size_t N>
    constexpr WordList(const Word (&words)[N]) : WordList(std::span<const Word>(words)) {}

    constexpr std::span<const Word> Words() const { return m_words; }
    constexpr std::span<const unsigned char> Anchors() const { return {m_anchors.data(), m_anchorCount}; }

private:
    std::span<const Word> m_words;
    std::array<unsigned char, kMaxAnchors> m_anchors{};
    size_t m_anchorCount = 0;
};

// Finds the occurrences of a list of words in the compact form of one text, from left to
// right. The text is read sixteen bytes a step, each step compared with every distinct
// anchor byte of the words at once, and only where an anchor byte stands is a word checked
// outwards from it. Borrows text and the words, which must outlive it.
class Scanner {
public:
    static constexpr size_t kMaxAnchors = WordList::kMaxAnchors;
    static constexpr size_t npos = std::string_view::npos;

    Scanner(std::string_view text, const WordList& words) : m_text(text), m_list(words) {}

    // The position in text of the anchor byte of the first occurrence of any word whose
    // anchor lies at or after from; npos when there is none.
    size_t Next(size_t from) const;

    // Whether one of the words occurs with its anchor byte at position at of text.
    bool MatchesAt(size_t at) const;
    // Whether word occurs with its anchor byte at position at of text.
    bool Matches(const Word& word, size_t at) const { return WordAt(word, at); }

    const WordList& Words() const { return m_list; }

private:
    template <size_t N>
    size_t NextOf(size_t from) const;
    bool WordAt(const Word& word, size_t at) const;

    std::string_view m_text;
    WordList m_list;
};

// Where an occurrence of word whose anchor byte stands at position at of text ends: the
// position after its last byte.
size_t EndOfWord(std::string_view text, const Word& word, size_t at);

// Whether the compact form of text contains word.
bool Contains(std::string_view text, const Word& word);

// Replaces out with the compact form of text.
void AssignCompact(std::string& out, std::string_view text);

}  // namespace compact
