// The answer reader gives jsoncpp's value for every text: plain JSON on its direct path, the
// rest through jsoncpp itself.

#include "agent/api/AnswerReader.h"

#include "agent/api/tests/ApiTestFixture.h"
#include "agent/api/tests/JsoncppReference.h"
#include "peers/common/Wire.h"
#include "platform/text/Text.h"
#include "shared/json/JsonWriter.h"

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using apitest::ApiTest;
using namespace std::string_literals;

// What the client's reader made of a text before the direct path existed.
struct Reference {
    // Stays false for a refused text, and root is compared only when ok is true.
    bool ok = false;
    Json::Value root;
};

// Pairs the verdict of the shared helper of the same name with its tree, so that a refusal can be
// compared as well as a value.
Reference ReadWithJsoncpp(const std::string& text) {
    Reference reference;
    reference.ok = apitest::ReadWithJsoncpp(text, reference.root);
    return reference;
}

// Json::Value's == compares kinds too (an int 1 is not a uint 1), member by member.
void ExpectSameAsJsoncpp(const std::string& text) {
    // The verdicts are compared first, and the trees only when both readers accept. A failed
    // ASSERT_EQ leaves this helper but not the test that called it, so a loop over many texts goes
    // on and reports each mismatch.
    const Reference expected = ReadWithJsoncpp(text);
    Json::Value root;
    const bool ok = api::ReadAnswer(text, root);
    ASSERT_EQ(ok, expected.ok) << text;
    if (ok) {
        EXPECT_TRUE(root == expected.root)
            << text << "\nread: " << json::WriteStyled(root) << "jsoncpp: " << json::WriteStyled(expected.root);
    }
}

std::string SeedText() {
    // Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string,
    // not an error.
    std::ifstream file(MERVANE_MEMBERSHIP_SEED, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The shape of a member look-up answer, with CP949 bytes as the decoded answer holds them.
std::string LookUpAnswer() {
    // Line ends are mixed on purpose of coverage: \r\n outside the data, \n inside. The text has
    // no escapes or fractions, so it stays on the direct path.
    return "{\r\n   \"code\" : \"G0000\",\r\n   \"data\" : {\n      \"user_name\" : \"" + text::Ansi("김민지") +
           "\",\n      \"customer_key\" : 1001,\n      \"passwd\" : \"1234\",\n"
           "      \"remain_point_list\" : [ { \"point_key\" : 11, \"remain_point\" : -12000 }, {} ],\n"
           "      \"coupon_list\" : [],\n      \"rating\" : { \"benefits_rating_name\" : \"" +
           text::Ansi("골드") +
           "\", \"add_earn_rate\" : 2 },\n      \"otp_verified\" : true,\n"
           "      \"memo\" : null, \"flag\" : false\n   }\n}\n";
}

TEST(AnswerReader, PlainJsonTakesTheDirectPathWithJsoncppsValue) {
    // The longest integers here have 18 digits, and 2147483648 and -2147483649 lie one step
    // outside the 32-bit signed range. The s suffix keeps the text after an embedded NUL; without
    // it the string would end at {"nul":"a.
    const std::vector<std::string> texts = {
        LookUpAnswer(),
        "{}",
        "[]",
        " \t\r\n{ } \n",
        "{\"a\":[1,[2,[3,[]]],{\"b\":{}}]}",
        "[0, -0, 7, -7, 123456789012345678, -123456789012345678, 2147483648, -2147483649]",
        "{\"text\":\"a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti\"}",
        "{\"a\\nb\":\"key with an escape\",\"\":\"empty key\"}",
        "{\"nul\":\"a\0b\",\"k\0ey\":1}"s,
        "{\"dup\":1,\"dup\":\"second\"}",
        "{\"dup\":{\"x\":1,\"y\":[1]},\"dup\":{\"z\":2}}",
        "{\"dup\":[1,2,3],\"dup\":[4]}",
        "{\"raw\":\"\x01\x1f\x7f\x80\xff\"}",
        "[true,false,null,\"true\"]",
        "\"a string alone\"",
        "42",
        "null",
    };
    // ReadPlainJson returning true shows that the direct path took the text; the value is then
    // checked through ReadAnswer.
    for (const std::string& text : texts) {
        Json::Value direct;
        EXPECT_TRUE(api::ReadPlainJson(text, direct)) << text;
        ExpectSameAsJsoncpp(text);
    }
}

TEST(AnswerReader, EverythingElseIsLeftToJsoncpp) {
    const std::vector<std::string> texts = {
        "",
        "   ",
        "{\"rate\":1.5}",
        "{\"rate\":1e3}",
        "{\"rate\":-2E-2}",
        "[1234567890123456789]",      // 19 digits
        "[18446744073709551615]",     // a uint64 only
        "[99999999999999999999999]",  // larger than any integer
        "[007]",
        "[-]",
        "[+1]",
        "{\"name\":\"\\uD55C\\uAE00\"}",
        "{\"bad\":\"\\x\"}",
        "// a comment\n{\"a\":1}",
        "{\"a\":1 /* inside */}",
        "{\"a\":1,}",
        "[1,2,]",
        "[,]",
        "{\"a\":1} trailing text",
        "{\"a\":1}}",
        "\xEF\xBB\xBF{\"bom\":1}",
        "{\"a\" 1}",
        "{a:1}",
        "{'a':1}",
        "{\"a\":tru}",
        "{\"a\":truex}",
        "{\"a\":nul}",
        "{\"a\":\"open",
        "{\"a\":\"open\\",
        "[1 2]",
        "{\"a\":1",
        "[",
        "<html>Bad gateway</html>",
        std::string(100, '[') + std::string(100, ']'),
    };
    for (const std::string& text : texts) {
        Json::Value direct;
        EXPECT_FALSE(api::ReadPlainJson(text, direct)) << text;
        ExpectSameAsJsoncpp(text);
    }
}

TEST(AnswerReader, NestingBeyondJsoncppsLimitIsRefusedInsteadOfThrown) {
    // jsoncpp throws once nesting passes its stack limit, 1000 by default. Both texts go beyond
    // it, and an exception escaping ReadAnswer would fail the test.
    for (const std::string& text : {std::string(5000, '['), "{\"a\":" + std::string(2000, '[')}) {
        Json::Value root;
        EXPECT_FALSE(api::ReadAnswer(text, root));
    }
}

// The agent sees such an answer as one that is not JSON, and lives on.
TEST_F(ApiTest, AnAnswerNestedTooDeeplyIsNotJson) {
    Login();
    // The prepared answer is matched by path, so the phone must be encoded as the command sends
    // it.
    AnswerNext("/api/json/member/pos/" + peers::WireEncode(apitest::kPhone), std::string(5000, '['));
    EXPECT_EQ(m_client->CmdMemberInfo(apitest::kPhone.c_str()), HTTP_ERROR_JASON);
    EXPECT_FALSE(IsBusy());
    // The second look-up succeeds, so the refused answer served one request only and left the
    // client usable.
    EXPECT_EQ(m_client->CmdMemberInfo(apitest::kPhone.c_str()), 1);
}

TEST(AnswerReader, TheSeedFileReadsAsJsoncppReadsIt) {
    const std::string seed = SeedText();
    // Without this check a missing seed file would pass unnoticed, as both readers refuse an empty
    // text.
    ASSERT_FALSE(seed.empty());
    ExpectSameAsJsoncpp(seed);
    // CP949 trail bytes are never a quote or a backslash, so the converted text keeps its JSON
    // structure.
    ExpectSameAsJsoncpp(text::Utf8ToCp949(seed));
}

// Broken answers of every kind: each cut and each changed byte of real texts reads as jsoncpp
// reads it, refusal included.
TEST(AnswerReader, DamagedTextsReadAsJsoncppReadsThem) {
    const std::string answer = LookUpAnswer();
    // The bound is inclusive: cut 0 is the empty text and the last cut is the whole answer.
    for (size_t cut = 0; cut <= answer.size(); ++cut) ExpectSameAsJsoncpp(answer.substr(0, cut));

    // Brackets, number parts, the letters of true, false and null, comment marks and one non-ASCII
    // byte: characters likely to change how a text is read.
    const std::string alphabet = "{}[]\",:\\ -0123456789.eEtrufalsn/*\n\x80";
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced. Adding
    // or reordering draws changes all the texts after them.
    std::mt19937 random(20160824);
    const std::vector<std::string> bases = {answer, text::Utf8ToCp949(SeedText())};
    for (const std::string& base : bases) {
        for (int round = 0; round < 1500; ++round) {
            // Each round damages a fresh copy with one to three changes, so damage does not pile
            // up over the rounds.
            std::string text = base;
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < changes; ++i) {
                const size_t at = random() % text.size();
                const char c = alphabet[random() % alphabet.size()];
                // Overwrite, insert before the position, or delete. The position is drawn again
                // for each change because the length may have moved.
                switch (random() % 3) {
                case 0: text[at] = c; break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: text.erase(at, 1); break;
                }
            }
            // A damaged text may still be valid JSON, so the check is agreement with jsoncpp, not
            // refusal.
            ExpectSameAsJsoncpp(text);
        }
    }
}

}  // namespace
