#include "parser/ResultWriter.h"

#include "shared/json/JsonWriter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kFirstItem = "[\n      {\n         \"amount\" : ";
constexpr std::string_view kNextItem = ",\n      {\n         \"amount\" : ";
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
    m_out.resize(std::min(256 + 3 * textSize, kMaxReserve));
    Put("{\n   \"menu\" : ");
}

char* ResultWriter::Room(size_t size) {
    if (m_out.size() - m_used < size)
        m_out.resize(std::max(2 * m_out.size(), m_used + size));
    return m_out.data() + m_used;
}

void ResultWriter::Put(std::string_view text) {
    Copy(Room(text.size()), text);
    m_used += text.size();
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
    const std::string_view open = m_count++ == 0 ? kFirstItem : kNextItem;
    const size_t bound = open.size() + kName.size() + kPrice.size() + kItemEnd.size() +
                         json::QuotedSizeBound(amount.size()) + json::QuotedSizeBound(name.size()) +
                         json::QuotedSizeBound(price.size());
    char* out = Copy(Room(bound), open);
    out = WriteQuotedWithoutCommas(out, amount, m_scratch);
    out = Copy(out, kName);
    out = json::WriteQuoted(out, name);
    out = Copy(out, kPrice);
    out = WriteQuotedWithoutCommas(out, price, m_scratch);
    out = Copy(out, kItemEnd);
    m_used = out - m_out.data();
}

void ResultWriter::Finish(const std::string* sumPrice, const std::string* totalPrice) {
    Put(m_count == 0 ? "null" : "\n   ]");
    Put(",\n   \"menucount\" : ");
    Put(std::to_string(m_count));
    Put(",\n   \"result\" : \"success\"");
    m_out.resize(m_used);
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
