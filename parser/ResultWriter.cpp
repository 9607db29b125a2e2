#include "parser/ResultWriter.h"

#include "shared/json/JsonWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// An item opens the array or follows the one before: only the first byte differs.
constexpr std::string_view kItemStart = ",\n      {\n         \"amount\" : ";
constexpr std::string_view kName = ",\n         \"name\" : ";
constexpr std::string_view kPrice = ",\n         \"price\" : ";
constexpr std::string_view kItemEnd = "\n      }";
constexpr size_t kItemFrame = kItemStart.size() + kName.size() + kPrice.size() + kItemEnd.size();

// Quoting may store sixteen bytes where fewer are kept: room for that beyond a text's bound.
constexpr size_t kStoreSlack = 16;

char* Copy(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

#if defined(__SSE2__)
// Bit i is set where byte i of bytes needs an escape: ", \ and the control bytes below 0x20.
unsigned EscapeMask(__m128i bytes) {
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

// The bits of the first count of sixteen bytes.
unsigned FirstBytes(size_t count) { return count >= 16 ? 0xFFFFu : (1u << count) - 1; }
#endif

// Writes text quoted, as json::WriteQuoted does, to out, which has room for
// QuotedSizeBound(text.size()) + kStoreSlack bytes. A text without escapes, the usual one, is
// copied sixteen bytes a step while whole steps lie before limit; a text with one goes to
// json::WriteQuoted.
[[gnu::always_inline]] inline char* Quote(char* out, std::string_view text, const char* limit) {
    const char* p = text.data();
    const char* const end = p + text.size();
    char* o = out + 1;
#if defined(__SSE2__)
    for (; limit - p >= 16; p += 16, o += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const size_t left = static_cast<size_t>(end - p);
        if ((EscapeMask(bytes) & FirstBytes(left)) != 0) return json::WriteQuoted(out, text);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
        if (left <= 16) {
            o += left;
            p = end;
            break;
        }
    }
#endif
    for (; p < end; ++p) {
        if (json::NeedsEscape(static_cast<unsigned char>(*p))) return json::WriteQuoted(out, text);
        *o++ = *p;
    }
    *out = '"';
    *o++ = '"';
    return o;
}

// Writes text quoted without its commas, as json::WriteQuoted writes the text without them,
// to out, which has room for QuotedSizeBound(text.size()) + kStoreSlack bytes. Amounts and
// prices are short and plain: one step tells whether the text has commas or escapes at all,
// and a text of up to eight bytes loses its commas as one 64-bit word.
// Inlined, so that the amount's branches and the price's are told apart: an amount seldom
// has a comma, a price mostly one.
[[gnu::always_inline]] inline char* QuoteWithoutCommas(char* out, std::string_view text, const char* limit,
                                                       std::string& scratch) {
    char* o = out + 1;
    bool plain = true;
#if defined(__SSE2__)
    if (text.size() <= 16 && limit - text.data() >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
        const unsigned inText = FirstBytes(text.size());
        plain = (EscapeMask(bytes) & inText) == 0;
        if (plain) {
            unsigned commas =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')))) & inText;
            if (commas == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
                o += text.size();
            } else if (text.size() <= 8 && std::endian::native == std::endian::little) {
                uint64_t word;
                std::memcpy(&word, text.data(), sizeof word);
                size_t kept = text.size();
                // The highest comma first, so that the lower ones stay where they are.
                for (; commas != 0; --kept) {
                    const int at = 31 - std::countl_zero(commas);
                    const uint64_t below = (uint64_t{1} << (8 * at)) - 1;
                    word = (word & below) | ((word >> 8) & ~below);
                    commas &= ~(1u << at);
                }
                std::memcpy(o, &word, sizeof word);
                o += kept;
            } else {
                for (const char c : text) {
                    *o = c;
                    o += c != ',';
                }
            }
            *out = '"';
            *o++ = '"';
            return o;
        }
    }
#endif
    for (const char c : text) {
        *o = c;
        o += c != ',';
        plain &= !json::NeedsEscape(static_cast<unsigned char>(c));
    }
    if (plain) {
        *out = '"';
        *o++ = '"';
        return o;
    }
    scratch.assign(out + 1, o);
    return json::WriteQuoted(out, scratch);
}

size_t QuotedRoom(size_t size) { return json::QuotedSizeBound(size) + kStoreSlack; }

}  // namespace

ResultWriter::ResultWriter(std::string& out, std::string_view text)
    : m_out(out), m_textBegin(text.data()), m_textEnd(text.data() + text.size()) {
    constexpr size_t kMaxFirstSize = 64 * 1024;  // beyond this, growth costs little
    m_out.resize(std::min(256 + text.size() / 2 * 5, kMaxFirstSize));
    m_at = m_out.data();
    m_end = m_at + m_out.size();
    m_at = Copy(m_at, "{\n   \"menu\" : ");
}

void ResultWriter::Grow(size_t bytes) {
    const size_t used = static_cast<size_t>(m_at - m_out.data());
    m_out.resize(std::max(2 * m_out.size(), used + bytes));
    m_at = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
}

void ResultWriter::AddItemWithin(std::string_view name, const char* nameLimit, std::string_view amount,
                                 std::string_view price) {
    Room(kItemFrame + QuotedRoom(amount.size()) + QuotedRoom(name.size()) + QuotedRoom(price.size()));
    char* const begin = m_at;
    char* out = Copy(begin, kItemStart);
    *begin = m_count++ == 0 ? '[' : ',';
    out = QuoteWithoutCommas(out, amount, m_textEnd, m_scratch);
    out = Copy(out, kName);
    out = Quote(out, name, nameLimit);
    out = Copy(out, kPrice);
    out = QuoteWithoutCommas(out, price, m_textEnd, m_scratch);
    m_at = Copy(out, kItemEnd);
}

void ResultWriter::AddItem(std::string_view name, std::string_view amount, std::string_view price) {
    // A name from elsewhere (a joined or compact copy) is read up to its own end only.
    const std::less_equal<const char*> atOrBefore;
    const bool nameInText = atOrBefore(m_textBegin, name.data()) && atOrBefore(name.data(), m_textEnd);
    AddItemWithin(name, nameInText ? m_textEnd : name.data() + name.size(), amount, price);
}

void ResultWriter::AddItem(std::string_view name, const char* bound, std::string_view amount, std::string_view price) {
    AddItemWithin(name, bound, amount, price);
}

void ResultWriter::Finish(const std::string* sumPrice, const std::string* totalPrice) {
    constexpr size_t kFrame = 128;  // every fixed text below, and the count
    Room(kFrame + (sumPrice ? json::QuotedSizeBound(sumPrice->size()) : 0) +
         (totalPrice ? json::QuotedSizeBound(totalPrice->size()) : 0));
    char* out = Copy(m_at, m_count == 0 ? std::string_view("null") : std::string_view("\n   ]"));
    out = Copy(out, ",\n   \"menucount\" : ");
    out = std::to_chars(out, out + 16, m_count).ptr;
    out = Copy(out, ",\n   \"result\" : \"success\"");
    if (sumPrice) {
        out = Copy(out, ",\n   \"sumPrice\" : ");
        out = json::WriteQuoted(out, *sumPrice);
    }
    if (totalPrice) {
        out = Copy(out, ",\n   \"totalPrice\" : ");
        out = json::WriteQuoted(out, *totalPrice);
    }
    out = Copy(out, "\n}\n");
    m_out.resize(static_cast<size_t>(out - m_out.data()));
}

void ResultWriter::WriteNotReceipt(std::string& out) { out = "{\n   \"result\" : \"isnotreceipt\"\n}\n"; }
