/*
 * Finds words in text as though its blanks were gone, and makes the blank-free copy where one is
 * wanted. Next picks a NextOf by the number of distinct anchor bytes, NextOf narrows the text to
 * positions that hold one of them, and MatchesAt confirms each through WordAt. Positions are
 * offsets into the raw text, blanks counted.
 */
#include "parser/CompactText.h"

#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace compact {

size_t Scanner::Next(size_t from) const {
    switch (m_list.Anchors().size()) {
    case 0: return npos;
    case 1: return NextOf<1>(from);
    case 2: return NextOf<2>(from);
    case 3: return NextOf<3>(from);
    case 4: return NextOf<4>(from);
    case 5: return NextOf<5>(from);
    default: return NextOf<kMaxAnchors>(from);  // the unused anchors repeat the first
    }
}

// Sixteen bytes a step, compared with the N anchor bytes; the bytes after the text's end
// are read from a copy, so that no step reads past it.
template <size_t N>
size_t Scanner::NextOf(size_t from) const {
    const char* const text = m_text.data();
    const size_t size = m_text.size();
    const std::span<const unsigned char> anchorBytes = m_list.Anchors();
#if defined(__SSE2__)
    __m128i anchors[N];
    for (size_t k = 0; k < N; ++k)
        anchors[k] = _mm_set1_epi8(static_cast<char>(anchorBytes[k < anchorBytes.size() ? k : 0]));
    for (size_t i = from; i < size; i += 16) {
        __m128i bytes;
        unsigned inText = 0xFFFF;
        if (size - i >= 16) {
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        } else {
            char block[16] = {};
            std::memcpy(block, text + i, size - i);
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
            // With 5 bytes left the mask is 0x1F, so the zero padding of block cannot count as a
            // hit.
            inText = (1u << (size - i)) - 1;
        }
        __m128i hits = _mm_cmpeq_epi8(bytes, anchors[0]);
        for (size_t k = 1; k < N; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, anchors[k]));
        // Clearing the lowest set bit walks the candidates from left to right, so the first that
        // matches is the leftmost.
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)) & inText; mask != 0; mask &= mask - 1)
            if (const size_t at = i + std::countr_zero(mask); MatchesAt(at)) return at;
    }
#else
    for (size_t at = from; at < size; ++at)
        for (const unsigned char anchor : anchorBytes)
            if (static_cast<unsigned char>(text[at]) == anchor && MatchesAt(at)) return at;
#endif
    return npos;
}

bool Scanner::MatchesAt(size_t at) const {
    const auto byte = static_cast<unsigned char>(m_text[at]);
    for (const Word& word : m_list.Words())
        if (static_cast<unsigned char>(word.text[word.anchor]) == byte && WordAt(word, at)) return true;
    return false;
}

// The byte at this position must already equal the anchor: it is not compared again here.
bool Scanner::WordAt(const Word& word, size_t at) const {
    size_t back = at;
    for (size_t j = word.anchor; j-- > 0;) {
        do {
            if (back == 0) return false;
            --back;
        } while (m_text[back] == ' ');
        if (m_text[back] != word.text[j]) return false;
    }
    size_t ahead = at;
    for (size_t j = word.anchor + 1; j < word.text.size(); ++j) {
        do {
            if (++ahead == m_text.size()) return false;
        } while (m_text[ahead] == ' ');
        if (m_text[ahead] != word.text[j]) return false;
    }
    return true;
}

// Checks no bounds, so a match at this position must be established first. For a two-byte word
// with anchor 0, one blank between its bytes and at 0, the loop stops at 2 and 3 is returned.
size_t EndOfWord(std::string_view text, const Word& word, size_t at) {
    for (size_t j = word.anchor + 1; j < word.text.size(); ++j) do
            ++at;
        while (text[at] == ' ');
    return at + 1;
}

bool Contains(std::string_view text, const Word& word) {
    return Scanner(text, WordList(std::span(&word, 1))).Next(0) != Scanner::npos;
}

void AssignCompact(std::string& out, std::string_view text) {
    out.resize(text.size());
    char* kept = out.data();
    for (const char c : text) {
        *kept = c;
        // A blank does not advance kept, so the next byte overwrites it: "a b" becomes "ab" with
        // length 2.
        kept += c != ' ';
    }
    out.resize(kept - out.data());
}

}  // namespace compact
