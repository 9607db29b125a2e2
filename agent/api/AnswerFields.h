#pragma once

// Reading an answer object into a record by a table of its members: each row names a member and
// the record's field it fills, a number (read as Source::Int) or a text (Source::Text). For the
// readers of the answers, over either walk of AnswerSource.h.
//
//   constexpr std::array kTag = {fields::Text("tag", &MEMOTAG::tag), fields::Number("orderby", &MEMOTAG::orderby)};
//   fields::ReadList(source, value, kTag, member.memo_age);

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace api::fields {

// One member of an answer object and the record field it fills: a number or a text.
template <class Record>
struct Field {
    std::string_view key;
    int Record::*number = nullptr;
    std::string Record::*text = nullptr;
};

template <class Record>
constexpr Field<Record> Number(std::string_view key, int Record::*field) {
    return {key, field, nullptr};
}

template <class Record>
constexpr Field<Record> Text(std::string_view key, std::string Record::*field) {
    return {key, nullptr, field};
}

// Fills the field that key names, when the table has it. A row's key is compared byte by byte
// only when its length and first byte are those of key, so the other rows cost two compares and
// no call; a text is written into the field's own string.
template <class Source, class Record, std::size_t N>
bool ReadField(Source& source, std::string_view key, typename Source::Value value,
               const std::array<Field<Record>, N>& fields, Record& record) {
    const std::size_t size = key.size();
    for (const Field<Record>& field : fields) {
        if (field.key.size() != size) continue;
        if (size != 0 && (field.key[0] != key[0] || std::memcmp(field.key.data(), key.data(), size) != 0)) continue;
        if (field.number != nullptr) {
            record.*field.number = source.Int(value);
        } else {
            source.TextInto(value, record.*field.text);
        }
        return true;
    }
    return false;
}

// The list made again from the array's elements, one record of defaults for each, filled by the
// table from the element's members.
template <class Source, class Record, std::size_t N>
void ReadList(Source& source, typename Source::Value value, const std::array<Field<Record>, N>& fields,
              std::vector<Record>& list) {
    list.clear();
    source.Elements(value, [&](typename Source::Value element) {
        Record& record = list.emplace_back();
        source.Members(element, [&](std::string_view key, typename Source::Value member) {
            ReadField(source, key, member, fields, record);
        });
    });
}

}  // namespace api::fields
