#include "agent/core/FieldText.h"
#include "agent/core/Messages.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs SplitField over `text` until it returns 0 and collects the fields and the rest.
struct SplitResult {
    std::vector<std::string> fields;
    std::string rest;
};

SplitResult SplitAll(const std::string& input) {
    std::vector<char> text(input.begin(), input.end());
    text.push_back('\0');
    std::array<char, kFieldBufferSize> field{};
    SplitResult result;
    while (SplitField(field.data(), text.data()) == 1) {
        result.fields.emplace_back(field.data());
        field.fill('\0');
    }
    EXPECT_EQ(field[0], '\0') << "a refused split leaves the field empty";
    result.rest = text.data();
    return result;
}

TEST(SplitField, CutsFieldsInOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
        const char* rest;
    };
    const Case cases[] = {
        {"0x19|", {"0x19"}, ""},
        {"no separator", {}, "no separator"},
        {"", {}, ""},
        {"A||B|", {"A", "", "B"}, ""},
        {"|", {""}, ""},
        {"0x12|\xB8\xDE\xB8\xA3|tail", {"0x12", "\xB8\xDE\xB8\xA3"}, "tail"},
    };
    for (const Case& c : cases) {
        const SplitResult got = SplitAll(c.text);
        EXPECT_EQ(got.fields, c.fields) << c.text;
        EXPECT_EQ(got.rest, c.rest) << c.text;
    }
}

TEST(SplitField, RefusesTextsOfBufferSizeAndLeavesBothAlone) {
    for (std::size_t length : {kFieldBufferSize, kFieldBufferSize + 10}) {
        std::string input(length, 'x');
        input[3] = '|';
        std::vector<char> text(input.begin(), input.end());
        text.push_back('\0');
        std::array<char, kFieldBufferSize> field;
        field.fill('#');
        EXPECT_EQ(SplitField(field.data(), text.data()), 0);
        EXPECT_EQ(std::string(text.data()), input);
        EXPECT_EQ(field[0], '#');
    }
    // One below the limit is still split; the longest possible field fits its buffer.
    std::string longest(kFieldBufferSize - 2, 'y');
    longest += '|';
    const SplitResult got = SplitAll(longest);
    ASSERT_EQ(got.fields.size(), 1u);
    EXPECT_EQ(got.fields[0].size(), kFieldBufferSize - 2);
}

TEST(SplitField, NullBuffersGiveZero) {
    char text[] = "a|";
    char field[kFieldBufferSize] = {};
    EXPECT_EQ(SplitField(nullptr, text), 0);
    EXPECT_EQ(SplitField(field, nullptr), 0);
    EXPECT_STREQ(text, "a|");
}

TEST(AppendField, BuildsBarTerminatedFieldsAndRoundTrips) {
    std::array<char, kFieldBufferSize> buffer{};
    char* pos = buffer.data();
    char* const end = buffer.data() + buffer.size();
    for (const char* f : {"0x12", "A", "", "B"}) {
        EXPECT_TRUE(AppendField(f, pos, end));
    }
    EXPECT_STREQ(buffer.data(), "0x12|A||B|");
    EXPECT_EQ(pos, buffer.data() + std::strlen("0x12|A||B|"));
    EXPECT_EQ(SplitAll(buffer.data()).fields, (std::vector<std::string>{"0x12", "A", "", "B"}));
}

TEST(AppendField, NeverWritesPastTheEndAndKeepsTheTerminator) {
    // A guard byte after the end shows any write beyond it.
    std::array<char, 9> storage{};
    storage.back() = '#';
    char* const begin = storage.data();
    char* const end = begin + 8;
    char* pos = begin;
    EXPECT_TRUE(AppendField("abc", pos, end));  // 4 bytes used
    EXPECT_TRUE(AppendField("de", pos, end));   // 7 bytes used, 1 left for the terminator
    char* const before = pos;
    EXPECT_FALSE(AppendField("", pos, end));  // "|" would take the terminator's byte
    EXPECT_FALSE(AppendField("toolong", pos, end));
    EXPECT_EQ(pos, before);
    EXPECT_EQ(std::string(begin, 8), std::string("abc|de|\0", 8));
    EXPECT_EQ(storage.back(), '#');

    char* bad = nullptr;
    EXPECT_FALSE(AppendField("x", bad, end));
}

TEST(AddComma, GroupsDigitsByThree) {
    struct Case {
        const wchar_t* digits;
        const wchar_t* grouped;
    };
    const Case cases[] = {
        {L"", L""},
        {L"1", L"1"},
        {L"100", L"100"},
        {L"1000", L"1,000"},
        {L"123456", L"123,456"},
        {L"1234567", L"1,234,567"},
        {L"2147483647", L"2,147,483,647"},
        {L"-1", L"-1"},
        {L"-123", L"-123"},
        {L"-1234", L"-1,234"},
        {L"-1234567", L"-1,234,567"},
        {L"-2147483648", L"-2,147,483,648"},
        {L"+1000", L"+1,000"},
        {L"-", L"-"},
    };
    std::wstring out = L"stale";
    for (const Case& c : cases) {
        AddComma(c.digits, out);
        EXPECT_EQ(out, c.grouped) << c.digits;
    }
}

}  // namespace
