// parsePacket held byte for byte to the plain reading of the rules in ReferenceParser, on
// random and hostile print texts: its JSON text and the print text it leaves behind.

#include "parser/Trevolin.h"
#include "parser/tests/ParserTestSupport.h"
#include "parser/tests/ReferenceParser.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace parsertest;

const char* const kTypes[] = {"qapos", "espos", "okpos", "netpos", "posbank", "arumnet", "pops", "other"};

// Compares both parsers on text for every type; false after the first difference.
bool SameAsReference(const std::string& text) {
    for (const char* type : kTypes) {
        std::vector<char> fast(text.begin(), text.end());
        fast.push_back('\0');
        std::vector<char> plain = fast;
        std::string out = "previous";
        parsePacket(type, 0, fast.data(), out);
        const std::string expected = ReferenceParse(type, plain.data());
        EXPECT_EQ(out, expected) << type << " on a text of " << text.size() << " bytes";
        EXPECT_EQ(fast, plain) << type << ": the text is split differently";
        if (out != expected || fast != plain) return false;
    }
    return true;
}

// Every word the parser looks for, whole and with blanks between its bytes (also inside a
// Korean character), beside the bytes that end lines, pieces and numbers.
std::vector<std::string> Tokens() {
    std::vector<std::string> words = {
        Cp("영수증"),       "====",         "----",     Cp("━━━━"),     Cp("메뉴"),     Cp("수량"),
        Cp("금액"),         Cp("재발행"),   Cp("취소"), Cp("반품"),     Cp("주문서"),   Cp("원거래승인"),
        Cp("현금결제취소"), Cp("취소주문"), Cp("과세"), Cp("세액"),     Cp("합계"),     Cp("받은금액"),
        Cp("판매총액"),     Cp("총액"),     Cp("소계"), Cp("합계금액"), Cp("주문총액"), Cp("주문금액"),
    };
    std::vector<std::string> tokens = words;
    for (const std::string& word : words) {
        std::string spread;
        for (char c : word) spread += std::string(1, c) + " ";
        tokens.push_back(spread);
        tokens.push_back(word.substr(0, word.size() / 2) + "  " + word.substr(word.size() / 2));
    }
    for (const char* other : {" ",     " ",    "  ",       "         ", "\r\n",
                              "\n",    "\r",   "\r\r\n\n", "0",         "1",
                              "2",     "-3",   "+4",       "12,000",    "9,999,999,999",
                              ":",     ",",    ".",        "1.",        "A",
                              "Latte", "\t",   "\x0b",     "\x01",      "\"",
                              "\\",    "\xBF", "\xFF",     "\xAC",      "\xA6"})
        tokens.push_back(other);
    return tokens;
}

TEST(Differential, RandomTextsOfTheParsersWords) {
    const std::vector<std::string> tokens = Tokens();
    std::mt19937 random(20241218);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = random() % 80;
        for (int i = 0; i < length; ++i) text += tokens[random() % tokens.size()];
        ASSERT_TRUE(SameAsReference(text)) << "round " << round;
    }
}

// Receipts of every layout with random edits, so that menus and totals are reached and
// then broken in many ways.
TEST(Differential, EditedReceipts) {
    const std::vector<std::string> receipts = {
        PrintText({"카페", "[영수증]", "메 뉴   수 량   금 액", "------", "아메리카노 ICE   2   9,000",
                   "라떼 HOT  1  0", "치즈 케이크    1    5,500 ", "------", "합    계 :   14,500",
                   "과세물품가액  13,182", "받 은 금 액   14,500"}),
        PrintText({"카페", "==========", "아이스 라떼", "   4,500   1   4,500", "머핀", "  3,000 2 6,000", "-----",
                   "합계금액      10,500", "받은금액  10,500"}),
        PrintText({"[영 수 증]", "상품명 단가 수량 금액", "------", "라떼     A01", "  4,500  4,500  1  4,500",
                   "머핀 A02", "x y z", "  3,000  3,000  2  6,000", "------", "소계 10,500"}),
        PrintText({"영수증", "메뉴    단가  수량   금액", "------", "라떼  4,500  1  4,500",
                   "====", "머핀  3,000  2  6,000", "━━━━━━━━", "합계  10,500", "판매총액 : 10,500원(과세)"}),
        PrintText({"영수증", "주문번호: 0042", "------", "1.카페 모카 5,000 1 5,000 ", "2.라떼 4,500 2 9,000",
                   "3.A B C D E ", "------", "합계 :  14,000", "주문금액 14,000"}),
    };
    const std::vector<std::string> tokens = Tokens();
    std::mt19937 random(1218);
    for (const std::string& receipt : receipts) {
        ASSERT_TRUE(SameAsReference(receipt));
        for (int round = 0; round < 400; ++round) {
            std::string text = receipt;
            for (int edit = random() % 4; edit >= 0; --edit) {
                const size_t at = random() % (text.size() + 1);
                if (random() % 2)
                    text.insert(at, tokens[random() % tokens.size()]);
                else
                    text.erase(at, random() % 12);
            }
            ASSERT_TRUE(SameAsReference(text)) << "round " << round;
        }
    }
}

// Lines and pieces around the eight- and 64-byte steps of the fast path, long blank runs,
// and words that reach the first and the last byte of the text.
TEST(Differential, LongLinesAndTextEdges) {
    std::vector<std::string> texts = {
        Cp("취소주문"),
        Cp("영수증"),
        Cp("영수증\n메뉴 수량 금액\n-\n") + std::string(63, 'x') + " 1 " + std::string(70, '9'),
        Cp("영수증\n메뉴\n-\n") + std::string(200, ' ') + "A" + std::string(64, ' ') + "1 2 3" + std::string(64, ' '),
        Cp("영수증\n합계") + std::string(5000, ' ') + "1" + std::string(5000, ' ') + Cp("과세"),
        Cp("영 수 증\n\n\n소 계 : 1,000\n합  계 : -5\n합계 0\n합 계 2,000 원"),
    };
    for (int length = 1; length <= 80; ++length) {
        std::string menu = Cp("영수증\r\n메뉴 수량 금액\r\n====\r\n");
        for (int shift = 0; shift < 9; ++shift)
            menu += std::string(shift, ' ') + std::string(length, 'n') + " " + std::to_string(shift) + " 1,0" +
                    std::string(length % 3, ' ') + "\r\n";
        texts.push_back(menu + Cp("━━━━\r\n----\r\n합계 1,000"));
    }
    for (const std::string& text : texts) ASSERT_TRUE(SameAsReference(text)) << text.size() << " bytes";
}

// The reader takes sixteen bytes a step, and the writer up to eight or sixteen bytes of a
// text at once: lines, pieces, numbers and words that end at every offset from a step's
// edge and from the text's end, names copied or not, commas beside escapes.
TEST(Differential, StepEdgesOfTheReaderAndWriter) {
    std::vector<std::string> texts;
    const std::string head = Cp("영수증\r\n메뉴 수량 금액\r\n====\r\n");
    for (int pad = 0; pad <= 17; ++pad) {
        texts.push_back(head + std::string(pad, 'n') + " 1 1,000");  // the item line ends the text
        texts.push_back(head + std::string(pad, 'n') + "  x 2 9,9" + std::string(pad % 5, ','));
        texts.push_back(head + std::string(pad, ' ') + Cp("취소주문"));  // a word in the last step
        texts.push_back(Cp("영수증") + std::string(pad, 'x') + Cp("원거래승인") + std::string(pad, ' '));
    }
    for (int length = 1; length <= 20; ++length) {
        for (int comma = 0; comma < length; ++comma) {
            std::string number(length, '7');
            number[comma] = ',';
            texts.push_back(head + "A B " + number + " " + number + "\r\n" + Cp("합계 ") + number);
            number[length - 1] = '"';  // an escape beside a comma
            texts.push_back(head + "A " + number + " " + number);
        }
    }
    for (int length = 1; length <= 34; ++length) {
        const std::string word(length, 'w');
        texts.push_back(head + word + "  " + word + " 1 2");  // a name joined again, so copied
        texts.push_back(Cp("영수증\r\nx\r\n----\r\n") + "1." + word + " " + word + " 3 1 4 \r\n----");
        texts.push_back("====\r\n" + word + " " + word + "\r\n1 2 3");  // a compact name
    }
    for (const std::string& text : texts) ASSERT_TRUE(SameAsReference(text)) << text.size() << " bytes";
}

// Copied names (joined or compact) are made in storage kept from item to item, which only
// grows and which the writer reads sixteen bytes a step: names in one receipt that grow and
// shrink around those sixteen bytes and past the storage's first size, beside escapes that
// send a copied name the slow way.
TEST(Differential, CopiedNamesOfChangingLengthsInOneReceipt) {
    struct Layout {
        std::string head;
        std::string (*item)(const std::string& left, const std::string& right);
        std::string tail;
    };
    const Layout layouts[] = {
        {Cp("영수증\r\n메뉴 수량 금액\r\n====\r\n"),
         [](const std::string& left, const std::string& right) { return left + "  " + right + " 1 2\r\n"; },
         Cp("----\r\n합계 3")},
        {Cp("영수증\r\nx\r\n----\r\n"),
         [](const std::string& left, const std::string& right) { return "7." + left + " " + right + " 3 1 4 \r\n"; },
         Cp("----\r\n합계 3")},
        {"====\r\n",
         [](const std::string& left, const std::string& right) { return left + " " + right + "\r\n1 2 3\r\n"; },
         Cp("----\r\n합계 3")},
    };
    // The lengths of the two halves of each name, in the order of the items.
    const std::vector<std::pair<int, int>> lengths = {
        {40, 30}, {1, 1}, {7, 8}, {8, 8}, {8, 9}, {15, 1}, {60, 60}, {2, 3}, {31, 33}, {1, 15}, {100, 90}, {4, 4},
    };
    for (const std::string& escape :
         {std::string(), std::string("\""), std::string("\\"), std::string("\x01"), Cp("메")}) {
        for (const Layout& layout : layouts) {
            std::string text = layout.head;
            for (const auto& [left, right] : lengths)
                text += layout.item(std::string(left, 'L'), std::string(right - 1, 'R') + escape);
            ASSERT_TRUE(SameAsReference(text + layout.tail)) << text.size() << " bytes";
        }
    }
}

}  // namespace
