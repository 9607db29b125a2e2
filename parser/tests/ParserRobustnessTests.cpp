// parsePacket on hostile and oversized print data, and from many threads at once.

#include "parser/Trevolin.h"
#include "parser/tests/ParserTestSupport.h"
#include "shared/json/JsonWriter.h"

#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace parsertest;

const char* const kAllTypes[] = {"qapos", "espos", "okpos", "netpos", "posbank", "arumnet", "pops"};

// A qapos-style receipt that every POS type sees as a receipt: the marker leads, a header
// holds all three words, and "====" marks the espos menu.
std::string ReceiptWith(const std::string& menuLines) {
    // menuLines goes in as raw bytes, outside Cp, so bytes that are not code page 949 reach the
    // parser unchanged. Its place matters: the menu of qapos, posbank and pops starts two lines
    // below the header, right after the ==== line.
    return Cp("영수증\r\n메뉴 수량 금액\r\n====\r\n") + menuLines + Cp("\r\n━━━━\r\n----\r\n합계 1,000\r\n");
}

// The result must be JSON that the agent can read, in the writer's own layout.
void ExpectWellFormed(const std::string& out, const std::string& what) {
    const Json::Value value = ReadJson(out);
    // Writing the parsed value again must give the same bytes, which checks escaping, key order
    // and layout at once.
    EXPECT_EQ(json::WriteStyled(value), out) << what;
    const std::string result = value.get("result", "").asString();
    EXPECT_TRUE(result == "success" || result == "isnotreceipt") << what;
}

TEST(ParserRobustness, HostileBytesGiveWellFormedJson) {
    std::string allBytes;
    // NUL is left out since it would end the text. The counter is an int because a char could
    // never reach 256.
    for (int c = 1; c < 256; ++c) allBytes += static_cast<char>(c);
    const std::string inputs[] = {
        ReceiptWith("A\x01\x02\x1f\x7f \"quoted\\\" 1 \t2\x0b"),
        ReceiptWith("\xFF\xFE\x80 \xA6 1 \xBF"),  // not code page 949
        ReceiptWith("\xC7 \xD5\xB0\xE8 1 1 1"),   // a character cut by a blank
        ReceiptWith(allBytes),
        ReceiptWith(std::string(40000, 'x') + " 1 " + std::string(40000, '9')),
        ReceiptWith(std::string(50000, ' ')),
        ReceiptWith("1." + std::string(30000, ' ') + "1 "),
        Cp("영수증") + std::string(60000, ' ') + Cp("합계") + std::string(60000, ' ') + "1",
        std::string(100000, '\n'),
        std::string(100000, '\r') + Cp("영수증"),
        allBytes,
    };
    for (const char* type : kAllTypes)
        for (const std::string& input : inputs) ExpectWellFormed(Parse(type, input), type);
}

TEST(ParserRobustness, TextEndsAtItsFirstNul) {
    const std::string receipt = ReceiptWith("A 1 100");
    for (const char* type : kAllTypes) {
        // The explicit length keeps the NUL in the string; without it the literal would be cut to
        // "x" and the receipt joined straight on to it.
        EXPECT_EQ(Parse(type, std::string("x\0", 2) + receipt), Parse(type, "x")) << type;
        // 취소주문 would make the whole print no receipt if it were read past the NUL.
        EXPECT_EQ(Parse(type, receipt + std::string("\0", 1) + Cp("취소주문")), Parse(type, receipt)) << type;
    }
}

TEST(ParserRobustness, HalfMegabyteReceipt) {
    std::string menu;
    size_t items = 0;
    while (menu.size() < 512 * 1024) {
        // Quantities run from 1 to 9 and never reach 0, because qapos drops a line with quantity 0
        // and menucount would fall behind items.
        menu += Cp("아메리카노 HOT ") + std::to_string(items % 9 + 1) + " 4,500\r\n";
        ++items;
    }
    const std::string text = ReceiptWith(menu);
    ASSERT_GE(text.size(), 512u * 1024);
    const Json::Value result = ReadJson(Parse("qapos", text));
    EXPECT_EQ(result["result"].asString(), "success");
    EXPECT_EQ(result["menucount"].asUInt(), items);
    EXPECT_EQ(result["menu"][Json::ArrayIndex(items - 1)]["price"].asString(), "4500");
    EXPECT_EQ(result["sumPrice"].asString(), "1000");
}

TEST(ParserRobustness, RandomTextsGiveWellFormedJson) {
    // Texts made of the words the parser looks for, blanks, digits and line ends, so that
    // the random walk reaches the menu and totals code.
    const std::vector<std::string> tokens = {
        Cp("영수증"), Cp("메뉴"), Cp("수량"), Cp("금액"), Cp("합계"), Cp("총액"), Cp("과세"), "====", "----",
        Cp("━━━━"),   " ",        "  ",       "\r\n",     "\n",       "\r",       "1",        "-5",   "12,000",
        ":",          ",",        ".",        "1.",       "\xBF",     "\x01",     "\"",
    };
    // The fixed seed gives the same 3000 texts on each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = random() % 60;
        for (int i = 0; i < length; ++i) text += tokens[random() % tokens.size()];
        for (const char* type : kAllTypes) ExpectWellFormed(Parse(type, text), text);
    }
}

TEST(ParserRobustness, ConcurrentCallsGiveTheSameResultsAsCallsMadeAlone) {
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"qapos", ReceiptWith("Americano HOT 2 9,000\r\nLatte 1 4,500")},
        {"espos", Cp("====\r\nIce Latte\r\n4,500 1 4,500\r\n----\r\n합계 4,500")},
        {"okpos", Cp("영수증\r\n----\r\nA 1\r\n1 1 3 300\r\n----\r\n합계금액 300")},
        {"netpos", Cp("영수증\r\n----\r\nB 2\r\n1 1 1 100\r\n----\r\n소계 100")},
        {"posbank", ReceiptWith("Tea 1 2 3,000")},
        {"arumnet", Cp("영수증\r\nx\r\n----\r\n1.A B 1 1 1 \r\n----\r\n판매총액 1")},
        {"pops", ReceiptWith("Cake 1 1 500")},
        {"qapos", Cp("취소주문 영수증")},
    };
    std::vector<std::string> alone;
    // Done before any thread starts, so these results come from calls that nothing overlaps.
    for (const auto& [type, text] : calls) alone.push_back(Parse(type, text));

    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied since the loop changes it; the other names are references and stay valid
        // because the threads are joined in this function.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread starts at a different call and walks through all 8: thread 3 in
                // round 6 takes 9 % 8 = 1, the espos text. Different types can thus run side by
                // side.
                const size_t i = (t + round) % calls.size();
                if (Parse(calls[i].first, calls[i].second) != alone[i]) ++mismatches;
            }
        });
    }
    // Joining comes before the count is read, and a thread object destroyed while still joinable
    // would end the program.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
