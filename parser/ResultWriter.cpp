#include "parser/ResultWriter.h"

#include "shared/json/JsonWriter.h"

ResultWriter::ResultWriter(std::string& out) : m_out(out) {
    m_out.clear();
    m_out += "{\n   \"menu\" : ";
}

void ResultWriter::AddItem(std::string_view name, std::string_view amount, std::string_view price) {
    m_out += m_count++ == 0 ? "[\n      {\n         \"amount\" : " : ",\n      {\n         \"amount\" : ";
    json::AppendQuoted(m_out, amount);
    m_out += ",\n         \"name\" : ";
    json::AppendQuoted(m_out, name);
    m_out += ",\n         \"price\" : ";
    json::AppendQuoted(m_out, price);
    m_out += "\n      }";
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

void ResultWriter::WriteNotReceipt(std::string& out) { out = "{\n   \"result\" : \"isnotreceipt\"\n}\n"; }
