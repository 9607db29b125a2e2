#include "platform/text/Text.h"
#include "platform/text/TextIconv.h"

#include <random>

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

// The table-driven conversions must give exactly what iconv gives, "?" and all.
TEST(Text, TablesAgreeWithIconvOnEveryCharacter) {
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = -1; trail <= 0xFF; ++trail) {
            std::string bytes(1, static_cast<char>(lead));
            if (trail >= 0) {
                bytes.push_back(static_cast<char>(trail));
            }
            ASSERT_EQ(text::Cp949ToWide(bytes), text::detail::IconvCp949ToWide(bytes))
                << std::hex << lead << " " << trail;
            ASSERT_EQ(text::Cp949ToUtf8(bytes), text::detail::IconvCp949ToUtf8(bytes))
                << std::hex << lead << " " << trail;
        }
    }
    for (wchar_t c = 1; c < 0x11000; ++c) {
        const std::wstring one(1, c);
        ASSERT_EQ(text::WideToCp949(one), text::detail::IconvWideToCp949(one)) << std::hex << static_cast<int>(c);
        const std::string utf8 = text::detail::IconvCp949ToUtf8(text::detail::IconvWideToCp949(one));
        ASSERT_EQ(text::Utf8ToCp949(utf8), text::detail::IconvUtf8ToCp949(utf8)) << std::hex << static_cast<int>(c);
    }
}

// The short way for characters from U+0800 up writes what iconv writes, "?" for a character the
// code page lacks.
TEST(Text, TheWideEncoderStepWritesWhatIconvWrites) {
    const text::Cp949Encoder encoder;
    for (char32_t c = 0x800; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // no character
        char out[2];
        const std::string written(out, encoder.PutWide(out, c));
        ASSERT_EQ(written, text::detail::IconvWideToCp949(std::wstring(1, static_cast<wchar_t>(c))))
            << std::hex << static_cast<unsigned>(c);
    }
}

// 20,000 random texts of up to 40 bytes: every other one drawn from `alphabet` (where the
// interesting byte sequences meet), the rest from all byte values.
template <typename Check>
void ForRandomTexts(unsigned seed, const std::string& alphabet, Check check) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        for (int i = length(random); i > 0; --i) {
            bytes.push_back(round % 2 ? alphabet[pick(random)] : static_cast<char>(anyByte(random)));
        }
        check(bytes);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

TEST(Text, TablesAgreeWithIconvOnRandomUtf8) {
    // Pieces of UTF-8 characters, whole and broken, between separators.
    ForRandomTexts(
        949, "\xEB\xA9\x94\xEC\x9D\xB8\xF0\x9F\x98\x80\xC3\xA9\xED\xA0\x80\xFF|\r\n a",
        [](const std::string& bytes) { ASSERT_EQ(text::Utf8ToCp949(bytes), text::detail::IconvUtf8ToCp949(bytes)); });
}

TEST(Text, TablesAgreeWithIconvOnRandomCp949) {
    // Leads, trails, bytes that are neither, and separators, where broken characters meet.
    ForRandomTexts(949949, "\x81\xA1\xA2\xB0\xB8\xC6\xC7\xE8\xFE\xFF\x80\x41\x52\x5A\x61\x7A|\r\n ?",
                   [](const std::string& bytes) {
                       ASSERT_EQ(text::Cp949ToWide(bytes), text::detail::IconvCp949ToWide(bytes));
                       ASSERT_EQ(text::Cp949ToUtf8(bytes), text::detail::IconvCp949ToUtf8(bytes));
                   });
}

// glibc's decoder consumes some invalid pairs before it reports them (A2 E8 is one); nothing
// after such a pair may be lost, and one at the very end must not run past the text.
TEST(Text, PairsTheDecoderSwallowsCostOneQuestionMarkAndNothingElse) {
    EXPECT_EQ(text::Cp949ToWide("x\xA2\xE8"
                                "AB"),
              L"x?AB");
    EXPECT_EQ(text::Cp949ToWide("x\xA2\xE8"), L"x?");
    EXPECT_EQ(text::Cp949ToUtf8("\xA2\xE8|0x19|"), "?|0x19|");
    EXPECT_EQ(text::detail::IconvCp949ToWide("x\xA2\xE8"
                                             "AB"),
              L"x?AB");
    EXPECT_EQ(text::detail::IconvCp949ToWide("x\xA2\xE8"), L"x?");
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
