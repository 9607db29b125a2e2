#include "parser/ResultWriter.h"

#include "shared/json/JsonWriter.h"

#include <algorithm>
#include <cstring>

namespace {

// An item opens the array or follows the one before: only the first byte differs.
constexpr std::string_view kItemStart = ",\n      {\n         \"amount\" : ";
constexpr std::string_view kName = ",\n         \"name\" : ";
constexpr std::string_view kPrice = ",\n         \"price\" : ";
constexpr std::string_view kItemEnd = "\n      }";

char* Copy(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

ResultWriter::ResultWriter(std::string& out, size_t textSize) : m_out(out) {
    constexpr size_t kMaxReserve = 64 * 1024;  // beyond this, growth costs little
    m_out.clear();
    m_out.reserve(std::min(256 + 3 * textSize, kMaxReserve));
    m_out += "{\n   \"menu\" : ";
}

namespace {

// Writes text quoted without its commas, as json::WriteQuoted writes the text without them,
// to out, which has room for QuotedSizeBound(text.size()) bytes. Amounts and prices are
// short and plain, so they are copied byte by byte, and only a text that needs an escape
// takes the second pass through json::WriteQuoted.
char* WriteQuotedWithoutCommas(char* out, std::string_view text, std::string& scratch) {
    char* kept = out + 1;
    bool plain = true;
    for (const char c : text) {
        *kept = c;
        kept += c != ',';
        plain &= !json::NeedsEscape(static_cast<unsigned char>(c));
    }
    if (plain) {
        *out = '"';
        *kept++ = '"';
        return kept;
    }
    scratch.assign(out + 1, kept);
    return json::WriteQuoted(out, scratch);
}

}  // namespace

void ResultWriter::AddItem(std::string_view name, std::string_view amount, std::string_view price) {
    const size_t bound = kItemStart.size() + kName.size() + kPrice.size() + kItemEnd.size() +
                         json::QuotedSizeBound(amount.size()) + json::QuotedSizeBound(name.size()) +
                         json::QuotedSizeBound(price.size());
    // An item is written into a buffer of its own size bound and then appended, which spares
    // out the filling that sizing it would take; a usual item fits the one on the stack.
    char stackItem[512];
    char* const begin = bound <= sizeof stackItem ? stackItem : (m_bigItem.resize(bound), m_bigItem.data());
    char* out = Copy(begin, kItemStart);
    *begin = m_count++ == 0 ? '[' : ',';
    out = WriteQuotedWithoutCommas(out, amount, m_scratch);
    out = Copy(out, kName);
    out = json::WriteQuoted(out, name);
    out = Copy(out, kPrice);
    out = WriteQuotedWithoutCommas(out, price, m_scratch);
    out = Copy(out, kItemEnd);
    m_out.append(begin, out);
}

void ResultWriter::Finish(const std::string* sumPrice, const std::string* totalPrice) {
    m_out += m_count == 0 ? "null" : "\n   ]";
    m_out += ",\n   \"menucount\" : ";
    m_out += std::to_string(m_count);
    m_out += ",\n   \"result\" : \"success\"";
    if (sumPrice) {
        m_out += ",\n   \"sumPrice\" : ";
        json::AppendQuoted(m_out, *sumPrice);
    }
    if (totalPrice) {
        m_out += ",\n   \"totalPrice\" : ";
        json::AppendQuoted(m_out, *totalPrice);
    }
    m_out += "\n}\n";
}

void ResultWriter::WriteNotReceipt(std::string& out) {
    out = "{\n   \"result\" : \"isnotreceipt\"\n}\n";
}
