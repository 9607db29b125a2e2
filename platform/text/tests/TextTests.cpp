#include "platform/text/Text.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// "메르베인" in code page 949.
const std::string kMervaneCp949 = "\xB8\xDE\xB8\xA3\xBA\xA3\xC0\xCE";

TEST(Text, KoreanRoundTripsThroughAllForms) {
    EXPECT_EQ(text::Ansi("메르베인"), kMervaneCp949);
    EXPECT_EQ(text::Cp949ToUtf8(kMervaneCp949), "메르베인");
    EXPECT_EQ(text::Cp949ToWide(kMervaneCp949), L"메르베인");
    EXPECT_EQ(text::WideToCp949(L"메르베인"), kMervaneCp949);
    EXPECT_EQ(text::Utf8ToWide("원 P 개"), L"원 P 개");
    EXPECT_EQ(text::WideToUtf8(L"결제가 감지되었습니다."), "결제가 감지되었습니다.");
}

TEST(Text, AsciiAndEmptyPassUnchanged) {
    EXPECT_EQ(text::Cp949ToUtf8(""), "");
    EXPECT_EQ(text::WideToCp949(L""), "");
    EXPECT_EQ(text::Cp949ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(text::Cp949ToWide("Log_Brellix"), L"Log_Brellix");
}

struct BadCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(Text, CharactersThatDoNotFitBecomeQuestionMarks) {
    // Each is something code page 949 cannot hold, or a byte sequence that is not text.
    const BadCase cases[] = {
        {"emoji has no CP949 form", "a\xF0\x9F\x98\x80z", "a?z"},
        {"invalid UTF-8 byte", "a\xFFz", "a?z"},
        {"UTF-8 cut short at the end", "a\xEB\xA9", "a?"},
        {"stray continuation bytes", "a\x80\x80z", "a??z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::Utf8ToCp949(c.input), c.expected) << c.name;
    }
    EXPECT_EQ(text::WideToCp949(L"x\U0001F600y"), "x?y");
    EXPECT_EQ(text::Cp949ToUtf8("a\xFFz"), "a?z");
    EXPECT_EQ(text::Cp949ToUtf8("ab\xB8"), "ab?");  // lead byte without its trail byte
    EXPECT_EQ(text::Cp949ToWide("a\x80z"), L"a?z");
}

TEST(Text, ABrokenCp949CharacterNeverTakesTheAsciiByteBehindIt) {
    // A "?" stands for two bytes only where they have the shape of one character; a separator
    // or a letter that cannot follow the lead byte stays as it is.
    const BadCase cases[] = {
        {"separator after a lone lead byte", "\xB8|next|", "?|next|"},
        {"line end after a lone lead byte", "ab\xB8\r\n", "ab?\r\n"},
        {"letter after a lead that takes no letters",
         "\xC7"
         "A",
         "?A"},
        {"letter past the last extended Hangul", "\xC6\x53", "?S"},
        {"undefined pair of two high bytes", "\xC9\xA1z", "?z"},
        {"last extended Hangul still one character", "\xC6\x52", "힣"},
        {"extended Hangul with a letter trail", "\x81\x41", "갂"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::Cp949ToUtf8(c.input), c.expected) << c.name;
    }
    EXPECT_EQ(text::Cp949ToWide("\xB8|"), L"?|");
}

TEST(Text, LongTextsConvertWhole) {
    std::string big;
    for (int i = 0; i < 100000; ++i) {
        big += kMervaneCp949;
    }
    std::string utf8 = text::Cp949ToUtf8(big);
    EXPECT_EQ(utf8.size(), big.size() / 2 * 3);
    EXPECT_EQ(text::Utf8ToCp949(utf8), big);
}

TEST(Text, ThreadsConvertIndependently) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                if (text::Cp949ToWide(kMervaneCp949) != L"메르베인" ||
                    text::WideToCp949(L"메르베인") != kMervaneCp949) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int f : failures) {
        EXPECT_EQ(f, 0);
    }
}

}  // namespace
