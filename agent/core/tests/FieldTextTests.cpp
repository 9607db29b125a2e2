#include "agent/core/FieldText.h"
#include "agent/core/Messages.h"
#include "platform/text/Text.h"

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

TEST(FieldSafe, BlanksWhatWouldEndAFieldOrTheTextAndKeepsLineBreaks) {
    using namespace std::string_literals;
    EXPECT_EQ(FieldSafe("a|b\r\nc\0d"s), "a b\r\nc d"s);
    EXPECT_EQ(FieldSafe("\n\r"), "\n\r");
    EXPECT_EQ(FieldSafe("||"), "  ");
    // Korean text is left alone, also the second bytes that look like ASCII letters.
    const std::string korean = text::Ansi("김민지") + "\x81\x41";
    EXPECT_EQ(FieldSafe(korean), korean);
    EXPECT_EQ(FieldSafe(""), "");
}

TEST(Cp949Cut, CutsAtCharacterBoundariesByTheUtf8Length) {
    const std::string ga = text::Ansi("가");  // two bytes here, three in UTF-8
    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t bytes;
        std::size_t utf8;
    };
    const Case cases[] = {
        {"", 5, 0, 0},
        {"abcdef", 3, 3, 3},
        {"abc", 10, 3, 3},
        {ga + ga + ga, 6, 4, 6},
        {ga + ga + ga, 8, 4, 6},  // the third character does not fit whole
        {ga + ga + ga, 2, 0, 0},
        {"a" + ga, 3, 1, 1},
        // 0x81 0x41 is one character (U+AC02) whose second byte is an "A": never cut between them.
        {"\x81\x41"
         "A",
         1, 0, 0},
        {"\x81\x41"
         "A",
         3, 2, 3},
        {"a\x81\x41", 2, 1, 1},
        // A lead byte at the end is no character: it travels as "?".
        {"a\xB0", 2, 2, 2},
        {"a\xB0", 1, 1, 1},
    };
    for (const Case& c : cases) {
        std::size_t utf8 = 99;
        EXPECT_EQ(Cp949Cut(c.text, c.limit, &utf8), c.bytes) << c.text << " / " << c.limit;
        EXPECT_EQ(utf8, c.utf8) << c.text << " / " << c.limit;
    }
}

TEST(Cp949Cut, EveryCutIsTheLongestStartWithinTheLimitAsTheConversionCountsIt) {
    // Hangul, a symbol that takes two UTF-8 bytes (0xA1A4, the middle dot), an extended
    // character with an ASCII second byte, ASCII and a lead byte with nothing after it.
    const std::string mixed = text::Ansi("홍길동") + "\xA1\xA4" + "x|y" + "\x81\x41" + text::Ansi("님") + "z" + "\xB0";
    const std::wstring whole = text::Cp949ToWide(mixed);
    for (std::size_t limit = 0; limit <= mixed.size() * 3; ++limit) {
        std::size_t utf8 = 0;
        const std::size_t bytes = Cp949Cut(mixed, limit, &utf8);
        const std::string start = mixed.substr(0, bytes);
        ASSERT_EQ(text::Cp949ToUtf8(start).size(), utf8) << limit;
        ASSERT_LE(utf8, limit);
        // The start holds whole characters only: its characters begin the whole text's.
        const std::wstring shown = text::Cp949ToWide(start);
        ASSERT_EQ(whole.substr(0, shown.size()), shown) << limit;
        // One more character would pass the limit.
        if (bytes < mixed.size()) {
            ASSERT_GT(text::Cp949ToUtf8(text::WideToCp949(whole.substr(0, shown.size() + 1))).size(), limit) << limit;
        }
    }
    EXPECT_EQ(Cp949Cut(mixed, std::string::npos), mixed.size());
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
