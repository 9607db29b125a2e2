// The intake's in-place reading of parsePacket's result held to jsoncpp's reading of the same
// text: whether it is JSON, and each member as text, on every receipt the parser's seeds hold,
// on receipts whose names need escapes, on random prints, on texts cut and spliced from the
// parser's results, and on JSON texts the parser never writes.

#include "agent/controller/ReceiptResult.h"

#include "agent/controller/tests/ReceiptResultReference.h"
#include "parser/Trevolin.h"
#include "platform/text/Text.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kTypes[] = {"qapos", "espos", "okpos", "netpos", "posbank", "arumnet", "pops", "QAPOS"};

std::string Parse(const std::string& type, const std::string& print) {
    std::vector<char> text(print.begin(), print.end());
    text.push_back('\0');
    std::string out;
    parsePacket(type, 0, text.data(), out);
    return out;
}

// Both readings of json; a test failure names the first field that differs.
bool ReadsAlike(const std::string& json) {
    ReceiptResult expected;
    ReceiptResult got;
    const bool expectedJson = receipttest::ReadWithJsoncpp(json, expected);
    const bool gotJson = ReadReceiptResult(json, got);
    EXPECT_EQ(gotJson, expectedJson) << "is it JSON: " << json;
    if (gotJson != expectedJson) return false;
    if (!gotJson) return true;
    EXPECT_EQ(got.result, expected.result) << json;
    EXPECT_EQ(got.sumPrice, expected.sumPrice) << json;
    EXPECT_EQ(got.totalPrice, expected.totalPrice) << json;
    EXPECT_EQ(got.menu, expected.menu) << json;
    return got.result == expected.result && got.sumPrice == expected.sumPrice &&
           got.totalPrice == expected.totalPrice && got.menu == expected.menu;
}

std::vector<std::string> SeedFiles() {
    std::vector<std::string> seeds;
    for (const char* folder : {RECEIPT_SEEDS, RECEIPT_DIFF_SEEDS}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            seeds.push_back(bytes.str());
        }
    }
    return seeds;
}

// A qapos print of the given item names (code page 949 bytes), amounts 1 to 3.
std::string QaposPrint(const std::vector<std::string>& names) {
    std::string print = text::Utf8ToCp949("영수증\r\n메 뉴  수 량  금 액\r\n------\r\n");
    int sum = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int amount = static_cast<int>(i % 3) + 1;
        sum += 1500 * amount;
        print += names[i] + "   " + std::to_string(amount) + "   " + testsupport::WithCommas(1500 * amount) + "\r\n";
    }
    return print + text::Utf8ToCp949("------\r\n합 계 : ") + testsupport::WithCommas(sum) + "\r\n";
}

TEST(ReceiptResult, EveryParsedSeedReadsAsJsoncppReadsIt) {
    const std::vector<std::string> seeds = SeedFiles();
    ASSERT_GE(seeds.size(), 20u);
    int receipts = 0;
    for (const std::string& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        // As the fuzz targets take it (the first byte picks the type), and as a print of every type.
        ASSERT_TRUE(ReadsAlike(Parse(kTypes[static_cast<unsigned char>(seed[0]) % 8], seed.substr(1))));
        for (const char* type : kTypes) {
            const std::string json = Parse(type, seed);
            ASSERT_TRUE(ReadsAlike(json)) << type;
            ReceiptResult read;
            ASSERT_TRUE(ReadReceiptResult(json, read));
            if (read.result == "success") ++receipts;
        }
    }
    EXPECT_GT(receipts, 10);  // the seeds are receipts for their own types
}

TEST(ReceiptResult, NamesThatNeedEscapesReadAsJsoncppReadsThem) {
    std::vector<std::string> names = {
        "\"Quoted\"", "back\\slash", "a/b", "tab\tin", text::Utf8ToCp949("아메리카노 HOT"), "\x7f\x80\xff\xa1\xa2"};
    for (int c = 1; c < 0x20; ++c) {
        if (c == '\n' || c == '\r') continue;
        names.push_back("x" + std::string(1, static_cast<char>(c)) + "y");
    }
    const std::string json = Parse("qapos", QaposPrint(names));
    ReceiptResult read;
    ASSERT_TRUE(ReadReceiptResult(json, read));
    ASSERT_EQ(read.result, "success");
    EXPECT_NE(json.find("\\u0001"), std::string::npos);  // the writer escapes control bytes
    EXPECT_NE(read.menu.find("\"Quoted\":1#back\\slash:2#"), std::string::npos);
    EXPECT_NE(read.menu.find("x\x01y:"), std::string::npos);
    EXPECT_TRUE(ReadsAlike(json));

    // A shop's receipt: 120 items of every kind of name above.
    std::vector<std::string> many;
    for (int i = 0; i < 120; ++i) many.push_back(names[static_cast<std::size_t>(i) % names.size()]);
    const std::string big = Parse("qapos", QaposPrint(many));
    ASSERT_TRUE(ReadReceiptResult(big, read));
    EXPECT_EQ(std::count(read.menu.begin(), read.menu.end(), '#'), 120);
    EXPECT_TRUE(ReadsAlike(big));
}

TEST(ReceiptResult, RandomPrintsOfEveryTypeReadAsJsoncppReadsThem) {
    const std::vector<std::string> pieces = {text::Utf8ToCp949("영수증"),
                                             text::Utf8ToCp949("메뉴"),
                                             text::Utf8ToCp949("수량"),
                                             text::Utf8ToCp949("금액"),
                                             text::Utf8ToCp949("합계"),
                                             text::Utf8ToCp949("받은금액"),
                                             text::Utf8ToCp949("총액"),
                                             "----",
                                             "====",
                                             " ",
                                             "   ",
                                             "\r\n",
                                             "\n",
                                             "1",
                                             "2",
                                             "12,000",
                                             "-3",
                                             "\"",
                                             "\\",
                                             "/",
                                             "\x01",
                                             "\x1f",
                                             "\t",
                                             "\xBF",
                                             "\xFF",
                                             "u0041",
                                             "Latte",
                                             ":",
                                             ".",
                                             "1e5"};
    std::mt19937 random(20261219);
    for (int round = 0; round < 1500; ++round) {
        std::string print;
        const int count = static_cast<int>(random() % 80);
        for (int i = 0; i < count; ++i) print += pieces[random() % pieces.size()];
        for (const char* type : kTypes) ASSERT_TRUE(ReadsAlike(Parse(type, print))) << type;
    }
}

TEST(ReceiptResult, ResultsCutAndSplicedReadAsJsoncppReadsThem) {
    // The parser's results with bytes taken out, put in or changed, most of them no longer
    // JSON, some JSON of another shape: the two readings must still judge and read alike.
    std::vector<std::string> results;
    for (const std::string& seed : SeedFiles()) results.push_back(Parse("qapos", seed));
    results.push_back(Parse("qapos", QaposPrint({"A", "\"B\"", "C\x01"})));
    const std::string inserts[] = {"\"",
                                   "\\",
                                   "{",
                                   "}",
                                   "[",
                                   "]",
                                   ",",
                                   ":",
                                   "/*",
                                   "*/",
                                   "//",
                                   "\n",
                                   "\r",
                                   "0",
                                   "-",
                                   ".",
                                   "e",
                                   "1e9",
                                   std::string(1, '\0'),
                                   "true",
                                   "null",
                                   "tru",
                                   "\\u",
                                   "\\uD800",
                                   "\\uDC00",
                                   "\"\"",
                                   "\"menu\"",
                                   "1.5",
                                   "-0",
                                   "/"};
    std::mt19937 random(33);
    int json = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = results[random() % results.size()];
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text.erase(at, 1 + random() % 4); break;
            case 1: text.insert(at, inserts[random() % std::size(inserts)]); break;
            default: text[at] = inserts[random() % std::size(inserts)][0]; break;
            }
        }
        ASSERT_TRUE(ReadsAlike(text)) << "round " << round;
        ReceiptResult read;
        if (ReadReceiptResult(text, read)) ++json;
    }
    EXPECT_GT(json, 1000);  // the edits left many texts JSON, so their reading was compared too
}

// The blanks between tokens are skipped many at a time: runs of every length up to well past
// sixteen bytes, with tabs, CRs and LFs at any place in them, and runs that reach the end of the
// text or stand in its last sixteen bytes.
TEST(ReceiptResult, BlankRunsOfEveryLengthAndMixReadAsJsoncppReadsThem) {
    const std::string json = Parse("qapos", QaposPrint({"A", "B B", "C  C", "D"}));
    ReceiptResult original;
    ASSERT_TRUE(ReadReceiptResult(json, original));
    ASSERT_EQ(original.result, "success");
    const char blanks[] = {' ', ' ', ' ', ' ', '\t', '\r', '\n'};
    std::mt19937 random(39);
    for (int round = 0; round < 2000; ++round) {
        // Every run of blanks outside a string (the names hold no quote) replaced by another.
        std::string text;
        bool inString = false;
        for (std::size_t at = 0; at < json.size();) {
            const char c = json[at];
            if (inString || (c != ' ' && c != '\n')) {
                if (c == '"') inString = !inString;
                text += c;
                ++at;
                continue;
            }
            while (at < json.size() && (json[at] == ' ' || json[at] == '\n')) ++at;
            const std::size_t length = random() % 41;
            for (std::size_t i = 0; i < length; ++i) text += blanks[random() % std::size(blanks)];
        }
        ASSERT_TRUE(ReadsAlike(text)) << "round " << round;
        ReceiptResult read;
        ASSERT_TRUE(ReadReceiptResult(text, read));
        EXPECT_EQ(read.menu, original.menu);
        EXPECT_EQ(read.sumPrice, original.sumPrice);
    }
    for (std::size_t cut = json.size() - 40; cut <= json.size(); ++cut) {
        for (std::size_t trailing = 0; trailing <= 20; ++trailing) {
            ASSERT_TRUE(ReadsAlike(json.substr(0, cut) + std::string(trailing, ' '))) << cut << " " << trailing;
            ASSERT_TRUE(ReadsAlike(json.substr(0, cut) + std::string(trailing, ' ') + "}")) << cut << " " << trailing;
        }
    }
}

// Strings are scanned sixteen bytes a step: a quote or an escape at every place in and across
// the steps, in member names, in the totals and in the menu's names and amounts, with the text
// ending on every byte of the last string and in the blanks after it.
TEST(ReceiptResult, StringsWithEscapesAtEveryPlaceReadAsJsoncppReadsThem) {
    const std::vector<std::string> escapes = {"", "\\\"", "\\\\", "\\u0041", "\\u00e9\\uD83D\\uDE00", "\\n", "\\q"};
    for (std::size_t length = 0; length <= 40; ++length) {
        for (const std::string& escape : escapes) {
            for (std::size_t at = 0; at <= length; at += (length > 20 ? 3 : 1)) {
                std::string text(length, 'x');
                for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
                text.insert(at, escape);
                const std::vector<std::string> jsons = {
                    "{ \"result\" : \"success\", \"sumPrice\" : \"" + text + "\", \"totalPrice\" : \"1\" }",
                    "{ \"" + text + "\" : \"1\", \"result\" : \"" + text + "\" }",
                    "{ \"menu\" : [ { \"amount\" : \"" + text + "\", \"name\" : \"" + text + "\" }, { \"name\" : \"" +
                        text + "\", \"amount\" : 1 } ] }",
                };
                for (const std::string& json : jsons) {
                    ASSERT_TRUE(ReadsAlike(json)) << length << " " << at;
                    for (std::size_t cut = json.size() - std::min<std::size_t>(json.size(), text.size() + 24);
                         cut < json.size(); ++cut) {
                        ASSERT_TRUE(ReadsAlike(json.substr(0, cut))) << length << " " << at << " " << cut;
                    }
                }
            }
        }
    }
}

// A menu element's name and amount are read in place when they are strings without escapes and
// decoded otherwise; later members of the same name replace earlier ones, whichever way each
// was read, and nothing of one element carries into the next.
TEST(ReceiptResult, MenuNamesAndAmountsReadInPlaceOrDecodedReadAsJsoncppReadsThem) {
    const std::vector<std::string> values = {"\"A\"", "\"B\\u0043\"", "\"\"",      "7",  "-0.5",
                                             "true",  "null",         "[ \"D\" ]", "{ }"};
    for (const std::string& first : values) {
        for (const std::string& second : values) {
            const std::string json = "{ \"menu\" : [ { \"name\" : " + first + ", \"amount\" : " + second +
                                     ", \"name\" : " + second + " }, { \"amount\" : " + first +
                                     " }, { \"name\" : " + second + ", \"amount\" : " + first +
                                     ", \"amount\" : " + second + " } ], \"result\" : \"success\" }";
            ASSERT_TRUE(ReadsAlike(json)) << json;
        }
    }
    ReceiptResult read;
    ASSERT_TRUE(ReadReceiptResult(
        "{ \"menu\" : [ { \"name\" : \"A\\u0042\", \"amount\" : 2, \"name\" : \"C\" }, { \"amount\" : \"3\" },"
        " { \"name\" : \"D\", \"name\" : \"E\\\"F\", \"amount\" : true } ] }",
        read));
    EXPECT_EQ(read.menu, "C:2#:3#E\"F:true#");
}

TEST(ReceiptResult, TextsTheParserNeverWritesAreJudgedAsJsoncppJudgesThem) {
    const std::string deep999 = std::string(999, '[') + std::string(999, ']');
    const std::string deep1000 = std::string(1000, '[') + "1" + std::string(1000, ']');
    const std::string deep1001 = std::string(1001, '[') + std::string(1001, ']');
    const std::vector<std::string> texts = {
        "",
        " ",
        "garbage",
        "{}",
        "[]",
        "[ ]",
        "[ /* c */ ]",
        "{ /* c */ }",
        "{ \"result\" : \"success\" } trailing garbage",
        "{ \"result\" : \"success\" ",
        "{ \"result\" : \"success\", }",
        "{ \"\" : 1, }",
        "{ \"result\" : \"success\" /* c */ x \"sumPrice\" : \"1\" }",
        "{ \"result\" : \"success\" // c\n , \"sumPrice\" : \"2\" }",
        "{ \"result\" /* c */ : \"success\" }",
        "/* c */ { \"result\" : /* c */ \"success\" /*/ }",
        "/*/ { \"result\" : \"success\" }",
        "// only a comment",
        std::string("{ \"result\" : \"succ\0ess\" }", 26),
        std::string("{ \"result\" : \"success\", \0 }", 28),
        "{ \"result\" : \"success\", \"sumPrice\" : 700, \"totalPrice\" : -9 }",
        "{ \"result\" : \"success\", \"sumPrice\" : -, \"totalPrice\" : -0 }",
        "{ \"result\" : \"success\", \"sumPrice\" : 1., \"totalPrice\" : 1e }",
        "{ \"result\" : \"success\", \"sumPrice\" : 0.1, \"totalPrice\" : 1E2 }",
        "{ \"result\" : \"success\", \"sumPrice\" : 1e400 }",
        "{ \"result\" : \"success\", \"sumPrice\" : 1e-400, \"totalPrice\" : -0.0 }",
        "{ \"sumPrice\" : 18446744073709551615, \"totalPrice\" : 18446744073709551616 }",
        "{ \"sumPrice\" : -9223372036854775808, \"totalPrice\" : -9223372036854775809 }",
        "{ \"sumPrice\" : 007, \"totalPrice\" : 2147483648 }",
        "{ \"sumPrice\" : true, \"totalPrice\" : false, \"result\" : null }",
        "{ \"sumPrice\" : tru }",
        "{ \"sumPrice\" : [ \"1\" ], \"totalPrice\" : { \"a\" : \"1\" } }",
        "{ \"result\" : \"\\u0073uccess\", \"sumPrice\" : \"\\u00e9\\uD83D\\uDE00\\uDC00\\u0000\" }",
        "{ \"sumPrice\" : \"\\uD800\\u0041\" }",
        "{ \"sumPrice\" : \"\\uD800x\" }",
        "{ \"sumPrice\" : \"\\uD800\\x0041\" }",
        "{ \"sumPrice\" : \"\\u12\" }",
        "{ \"sumPrice\" : \"\\q\" }",
        "{ \"sumPrice\" : \"\\\" }",
        "{ \"sumPrice\" : \"open",
        "{ \"res\\u0075lt\" : \"success\", \"sumPrice\" : \"\\\"\\\\\\/\\b\\f\\n\\r\\t\" }",
        "{ \"result\" : \"odd\", \"result\" : \"success\" }",
        "{ \"menu\" : [ { \"name\" : \"A\" } ], \"menu\" : [ { \"amount\" : \"1\" } ] }",
        "{ \"menu\" : [ { \"name\" : \"A\" } ], \"menu\" : \"no list\" }",
        "{ \"menu\" : [ { \"name\" : \"A\", \"name\" : [ \"B\" ], \"amount\" : 2 }, \"x\", null, [ ] ] }",
        "{ \"menu\" : [ { \"name\" : \"A\", \"menu\" : [ { \"name\" : \"B\" } ] } ] }",
        "{ \"menu\" : [ 1, ] }",
        "{ \"menu\" : [ 1 /* c */, 2 // c\n ] }",
        "{ \"menu\" : { \"name\" : \"A\" } }",
        "[ { \"result\" : \"success\" } ]",
        "\"success\"",
        "12abc",
        deep999,
        deep1000,
        deep1001,
        "{ \"a\" : " + deep999 + " }",
        "{ \"a\" : " + deep999 + "[] ] }",
    };
    for (const std::string& text : texts) EXPECT_TRUE(ReadsAlike(text));
}

TEST(ReceiptResult, MembersAreReadAsTextAndTheMenuAsNameColonAmountHash) {
    ReceiptResult read;
    ASSERT_TRUE(ReadReceiptResult(
        "{ \"menu\" : [ { \"amount\" : \"2\", \"name\" : \"A\", \"price\" : \"1\" }, { \"name\" : \"B\" }, 7 ],"
        " \"menucount\" : 3, \"result\" : \"success\", \"sumPrice\" : 700, \"totalPrice\" : true }",
        read));
    EXPECT_EQ(read.result, "success");
    EXPECT_EQ(read.sumPrice, "700");
    EXPECT_EQ(read.totalPrice, "true");
    EXPECT_EQ(read.menu, "A:2#B:#:#");
    EXPECT_FALSE(ReadReceiptResult("print garbage", read));
    // Nested past jsoncpp's limit, which threw out of the intake's thread: not JSON.
    EXPECT_FALSE(ReadReceiptResult(std::string(1001, '[') + std::string(1001, ']'), read));
    EXPECT_TRUE(ReadReceiptResult(std::string(1000, '[') + std::string(1000, ']'), read));
}

}  // namespace
