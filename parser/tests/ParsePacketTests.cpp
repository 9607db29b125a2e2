// parsePacket on print texts written from the rules of each POS type, with the exact JSON
// text expected for each.

#include "parser/Trevolin.h"
#include "parser/tests/ParserTestSupport.h"
#include "parser/tests/ReferenceParser.h"

#include <gtest/gtest.h>

namespace {

using namespace parsertest;

// One row of a test table. RunCases asks for exact equality with expected, so a row must state the
// whole JSON text, which Receipt and NotReceipt build, and not just the fields of interest.
struct Case {
    const char* what;
    std::string posType;
    std::string text;  // code page 949
    std::string expected;
};

// Each case is also held to the reference parser, on its JSON text and on the split text.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::vector<char> fast(c.text.begin(), c.text.end());
        fast.push_back('\0');
        // Copied before the call, because afterwards fast holds the split text and the reference
        // parser would see at most its first line.
        std::vector<char> plain = fast;
        // Text left over from here would show up in the comparison if parsePacket appended to out
        // or did not touch it.
        std::string out = "previous content";
        parsePacket(c.posType, 0, fast.data(), out);
        EXPECT_EQ(out, c.expected) << c.posType << ": " << c.what;
        // This call also splits plain in place; the buffer comparison below depends on it having
        // run.
        EXPECT_EQ(out, ReferenceParse(c.posType, plain.data())) << c.posType << ": " << c.what;
        EXPECT_EQ(fast, plain) << c.posType << ": " << c.what << ": split differently";
    }
}

// The types that the all-type tests walk through, the same names that the reference parser maps to
// a type number.
const char* const kAllTypes[] = {"qapos", "espos", "okpos", "netpos", "posbank", "arumnet", "pops"};

// Item lines are cut at blanks and read from the right: price, quantity, then the name from what
// remains. "아메리카노 HOT 2 9,000" gives "아메리카노 HOT", 2 and 9000. "시럽 추가 무료" has "추가" as its quantity,
// which reads as 0, so the line is dropped like the coupon line.
TEST(ParsePacket, Qapos) {
    RunCases({
        {"items, skipped lines and totals", "qapos",
         PrintText({"카페 메르베인 강남점", "영수증", "메 뉴      수 량     금 액", "----------------------------",
                    "아메리카노 HOT 2 9,000", "카페라떼 1 4,500", "쿠폰할인 0 0", "시럽 추가 무료",
                    "----------------------------", "합 계 : 13,500", "받은금액 20,000", "총 액 13,500원"}),
         Receipt({{"아메리카노 HOT", "2", "9000"}, {"카페라떼", "1", "4500"}}, "13500", "13500원")},
        {"marker on the first line with blanks, mixed line ends, blank lines", "qapos",
         Cp("\n\n영 수 증\r메뉴  수량  금액\r\n\r\n====\nLatte 1 4,000\r\r\n합계 4,000\n\n"),
         // "합계 4,000" has two pieces: a menu line without an item, so the menu runs on to it.
         Receipt({{"Latte", "1", "4000"}}, "4000")},
        {"a header needs all three words", "qapos",
         PrintText({"영수증", "메뉴 금액", "----", "A 1 100", "수량 메뉴 금액", "----", "B 2 200"}),
         Receipt({{"B", "2", "200"}})},
        {"no header: no menu, totals from the marker line on", "qapos", PrintText({"영수증", "합계 5,000"}),
         Receipt({}, "5000")},
        {"a line ending in a blank has an empty price", "qapos",
         PrintText({"영수증", "메뉴 수량 금액", "----", "Americano HOT 2 9,000 ", "----"}),
         Receipt({{"Americano HOT 2", "9000", ""}})},
        {"a rule ends the menu", "qapos", PrintText({"영수증", "메뉴수량금액", "-----", "A 1 100", "====", "B 1 200"}),
         Receipt({{"A", "1", "100"}})},
        {"quantities beyond int saturate instead of wrapping to 0", "qapos",
         PrintText({"영수증", "메뉴 수량 금액", "--", "A 4294967296 1,000", "B -1 -500", "----", "합계 4294967296"}),
         Receipt({{"A", "4294967296", "1000"}, {"B", "-1", "-500"}}, "4294967296")},
        {"reprint is a receipt for qapos", "qapos", PrintText({"재발행", "영수증"}), Receipt({})},
        {"no marker", "qapos", PrintText({"주문 내역", "메뉴 수량 금액", "A 1 100"}), NotReceipt()},
        {"rule before the marker", "qapos", PrintText({"----------", "영수증"}), NotReceipt()},
        {"heavy rule before the marker", "qapos", PrintText({"━━━━━━", "영수증"}), NotReceipt()},
        {"cancelled order, with blanks", "qapos",
         PrintText({"영수증", "메뉴 수량 금액", "----", "A 1 100", "취 소 주 문"}), NotReceipt()},
        {"approval of the original sale", "qapos", PrintText({"영수증", "원거래승인 12345"}), NotReceipt()},
        {"cash payment cancelled", "qapos", PrintText({"현금결제취소", "영수증"}), NotReceipt()},
    });
}

// Every label fills sumPrice or totalPrice, and the first value above 0 for a key stands. Values
// stay text once commas and colons are gone, so "12,000(과세 11,000)" is cut before the tax word and
// leaves "12000(", bracket included.
TEST(ParsePacket, Totals) {
    // None of these texts has a header, so there is no menu and the search for totals starts on
    // the marker line. Line order decides before label order: 소계 1,000 comes first and keeps
    // totalPrice at 1000 although 주문총액 2,000 follows.
    RunCases({
        {"합계금액 is no sum: after 합계 comes no number", "qapos", PrintText({"영수증", "합계금액:12,000"}),
         Receipt({}, std::nullopt, "12000")},
        {"판매총액 holds 총액 and sets both keys", "qapos", PrintText({"영수증", "판매총액15,000원"}),
         Receipt({}, "15000원", "15000원")},
        {"a negative sum is skipped, a later one taken", "qapos",
         PrintText({"영수증", "합계 -3,000", "합계 0", "합계 4,000", "합계 5,000"}), Receipt({}, "4000")},
        {"the tax part is cut off", "qapos", PrintText({"영수증", "합계 12,000(과세 11,000)", "총액 9,000세액 900"}),
         Receipt({}, "12000(", "9000")},
        {"the remaining labels in their order", "qapos",
         PrintText({"영수증", "소계 1,000", "주문총액 2,000", "받은금액 3,000"}), Receipt({}, "3000", "1000")},
        {"주문금액 as total", "qapos", PrintText({"영수증", "주문금액: 7,700 원"}),
         Receipt({}, std::nullopt, "7700원")},
        {"no label", "qapos", PrintText({"영수증", "감사합니다"}), Receipt({})},
    });
}

// Items take two lines. "아이스 라떼" is kept without its blank as the name until a line of three
// pieces brings quantity and price as its second and third. "ICE" is one piece, so it neither
// completes nor replaces the pending 카페모카, and "5,000 2 10,000" still goes to that name.
TEST(ParsePacket, Espos) {
    RunCases({
        {"name line then detail line", "espos",
         PrintText({"카페 메르베인", "[영수증]", "==============", "아이스 라떼", "4,500 1 4,500", "카페 모카", "ICE",
                    "5,000 2 10,000", "--------------", "합계 14,500", "받은금액 15,000"}),
         Receipt({{"아이스라떼", "1", "4500"}, {"카페모카", "2", "10000"}}, "14500")},
        {"marker with blanks; a blank line gives an empty name", "espos",
         PrintText({"= = = =", "   ", "Ice Latte", "4,500 1 4,500", "===="}), Receipt({{"IceLatte", "1", "4500"}})},
        {"the first rule must be ====", "espos", PrintText({"------", "====", "A", "1 1 1"}), NotReceipt()},
        {"reprint anywhere, even after the marker", "espos", PrintText({"====", "A", "1 1 1", "재발행"}), NotReceipt()},
        {"return", "espos", PrintText({"반품", "===="}), NotReceipt()},
        {"order sheet, with blanks", "espos", PrintText({"====", "주 문 서"}), NotReceipt()},
        {"cancel", "espos", PrintText({"====", "카드 취소"}), NotReceipt()},
        {"the receipt word is no marker for espos", "espos", PrintText({"영수증"}), NotReceipt()},
    });
}

TEST(ParsePacket, OkposAndNetpos) {
    // "아메리카노 A01" leaves its first piece as the name, and "4,500 4,500 2 9,000" gives quantity and
    // price as its third and fourth. "사이즈 업 추가" has three pieces and clears 카페라떼, so the detail
    // line after it makes no item.
    const std::string receipt =
        PrintText({"영수증", "POS 01 2025-01-01 10:00", "------------------------", "아메리카노 A01",
                   "4,500 4,500 2 9,000", "카페라떼 B02", "사이즈 업 추가", "4,500 4,500 1 4,500", "녹차 C03",
                   "3,000 3,000 1 3,000", "------------------------", "합계금액 12,000", "받은금액 20,000"});
    const std::string expected = Receipt({{"아메리카노", "2", "9000"}, {"녹차", "1", "3000"}}, "20000", "12000");
    for (const char* type : {"okpos", "netpos"}) {
        RunCases({
            {"name line of 2 pieces, detail line of 4; other lines clear the name", type, receipt, expected},
            {"reprint is a receipt for okpos", type,
             PrintText({"재발행", "영수증", "----", "A 1", "1 1 1 100", "----"}), Receipt({{"A", "1", "100"}})},
            {"no rule after the marker: no menu", type, PrintText({"영수증", "A 1", "1 1 1 100", "합계 100"}),
             Receipt({}, "100")},
            {"rule before the marker", type, PrintText({"----", "영수증"}), NotReceipt()},
        });
    }
}

TEST(ParsePacket, PosbankAndPops) {
    // The ---- and ==== lines inside the menu are single pieces and thus no items; only the heavy
    // ━━━━ rule ends the menu here. "샷 추가 500" has three pieces where four are needed. The second
    // piece of an item line, the unit price, is dropped.
    const std::string receipt = PrintText(
        {"영수증", "메뉴      단가   수량   금액", "--------------------------------", "아메리카노 4,500 2 9,000",
         "----------------", "====", "카페라떼 4,500 1 4,500", "샷 추가 500", "━━━━━━━━━━━━━━━━", "합계 13,500"});
    const std::string expected = Receipt({{"아메리카노", "2", "9000"}, {"카페라떼", "1", "4500"}}, "13500");
    // The marker line holds a header word: pops reads it as the header, posbank does not.
    const std::string headerOnMarker = PrintText({"영수증 금액", "메뉴", "X 1 1 500", "Y 1 2 600", "━━━━"});
    // Without the heavy rule every later 4-piece line is an item, and the totals search
    // begins at the last line.
    const std::string noHeavyRule = PrintText({"영수증", "메뉴", "----", "A 1 1 100", "합계 1,000 원 끝"});
    for (const char* type : {"posbank", "pops"}) {
        RunCases({
            {"4-piece lines up to the heavy rule", type, receipt, expected},
            {"no heavy rule", type, noHeavyRule, Receipt({{"A", "1", "100"}, {"합계", "원", "끝"}}, "1000원끝")},
            {"no header", type, PrintText({"영수증", "A 1 1 100"}), Receipt({})},
            {"cancelled", type, PrintText({"영수증", "취소주문"}), NotReceipt()},
        });
    }
    // The menu starts two lines below the header. With the header at 메뉴 that is Y; with the header
    // on the marker line it is X, so pops finds one item more.
    RunCases({
        {"header searched after the marker line", "posbank", headerOnMarker, Receipt({{"Y", "2", "600"}})},
        {"header searched from the marker line", "pops", headerOnMarker,
         Receipt({{"X", "1", "500"}, {"Y", "2", "600"}})},
    });
}

// A piece counts only when a blank follows it. "2.아메리카노 4,500 2 9,000" ends without one, loses its
// price and falls below the five pieces an item needs. "1.카페 모카 5,000 1 5,000 " has five: the text
// up to the dot goes, and the name pieces are joined without blanks.
TEST(ParsePacket, Arumnet) {
    RunCases({
        {"blank-terminated pieces between two rules", "arumnet",
         PrintText({"영수증", "-------------------", "주문번호 0001", "- - - - - - - - - -",
                    "1.카페 모카 5,000 1 5,000 ", "2.아메리카노 4,500 2 9,000", "3.Ice Tea Large 3,000 3 9,000 ",
                    "생수 큰병 500 1 500 ", "--------------------", "합계 : 14,500"}),
         Receipt({{"카페모카", "1", "5000"}, {"IceTeaLarge", "3", "9000"}, {"생수큰병", "1", "500"}}, "14500")},
        {"the rule is searched from the second line after the marker", "arumnet",
         PrintText({"영수증", "----", "1.A 1 1 1 1 "}), Receipt({})},
        {"cancelled", "arumnet", PrintText({"영수증", "원거래승인"}), NotReceipt()},
    });
}

// The totals search drops blanks first, so the item line "소계 1 9,000" becomes "소계19,000" and
// yields 19000. With memo after it, the search starts at memo and totalPrice stays unset.
TEST(ParsePacket, TotalsSearchBeginsAtTheLastExaminedMenuLine) {
    // Each receipt's last item line holds the label 소계; the totals search sees it only
    // when the lines after it that a parser does not examine leave the start line alone.
    RunCases({
        {"a line skipped for its quantity is not examined", "qapos",
         PrintText({"영수증", "메뉴 수량 금액", "----", "소계 1 9,000", "쿠폰 0 0", "----"}),
         Receipt({{"소계", "1", "9000"}}, std::nullopt, "19000")},
        {"a line of fewer than 3 pieces is examined", "qapos",
         PrintText({"영수증", "메뉴 수량 금액", "----", "소계 1 9,000", "memo", "----"}),
         Receipt({{"소계", "1", "9000"}})},
        {"a name line is not examined", "espos", PrintText({"====", "A", "소계 5 500", "X", "----"}),
         Receipt({{"A", "5", "500"}}, std::nullopt, "5500")},
        {"a name line is not examined", "okpos", PrintText({"영수증", "----", "A 1", "소계 1 2 300", "B 2", "----"}),
         Receipt({{"A", "2", "300"}}, std::nullopt, "12300")},
    });
}

TEST(ParsePacket, TypeNamesAreComparedExactly) {
    const std::string receipt = PrintText({"영수증", "메뉴 수량 금액", "----", "A 1 100"});
    EXPECT_EQ(Parse("qapos", receipt), Receipt({{"A", "1", "100"}}));
    for (const char* name : {"QAPOS", " qapos", "qapos ", "", "unknown", "qapos\n"})
        EXPECT_EQ(Parse(name, receipt), NotReceipt()) << "'" << name << "'";
}

TEST(ParsePacket, EmptyAndLineEndOnlyTextsAreNoReceipt) {
    for (const char* type : kAllTypes) {
        EXPECT_EQ(Parse(type, ""), NotReceipt()) << type;
        EXPECT_EQ(Parse(type, "\r\n\r\n\n\r\r"), NotReceipt()) << type;
        // Called directly, because Parse hands over a buffer of its own and cannot pass a null
        // pointer.
        std::string out = "previous";
        parsePacket(type, 0, nullptr, out);
        EXPECT_EQ(out, NotReceipt()) << type;
    }
}

TEST(ParsePacket, ReservedArgumentHasNoEffect) {
    const std::string receipt = PrintText({"영수증", "메뉴 수량 금액", "----", "A 1 100", "----", "합계 100"});
    for (const char* type : kAllTypes) {
        // The result for 0 is the yardstick instead of a fixed text, as the types read this print
        // differently: for espos, ---- comes before any ==== and it is no receipt.
        const std::string expected = Parse(type, receipt, 0);
        for (int reserved : {1, -1, 0x7fffffff})
            EXPECT_EQ(Parse(type, receipt, reserved), expected) << type << " " << reserved;
    }
}

TEST(ParsePacket, SplitsTheTextInPlaceAndReplacesTheOutput) {
    // The marker word in code page 949, then a CR LF, a lone CR and a lone LF. Both bytes of the
    // CR LF must turn into NUL, not just the first.
    char text[] = "\xBF\xB5\xBC\xF6\xC1\xF5\r\nA\rB\n";
    std::string out(1000, 'x');
    parsePacket("qapos", 0, text, out);
    // The lengths are given because the NULs would otherwise end the strings early: 6 marker
    // bytes, 2 NULs, A, NUL, B, the LF's NUL and the closing NUL make 13.
    EXPECT_EQ(std::string(text, sizeof text), std::string("\xBF\xB5\xBC\xF6\xC1\xF5\0\0A\0B\0\0", 13));
    EXPECT_EQ(out, Receipt({}));
}

TEST(ParsePacket, ResultLayoutIsStyledWritersLayout) {
    // Written out by hand, since Receipt takes its layout from json::WriteStyled and a change
    // there would shift the expected side too. Keys come in alphabetical order, whatever order
    // they were set in.
    EXPECT_EQ(Parse("pops", PrintText({"영수증", "메뉴", "-", "Tea 1 2 3,000", "Cake 1 1 500", "━━━━", "합계 3,500"})),
              "{\n"
              "   \"menu\" : [\n"
              "      {\n"
              "         \"amount\" : \"2\",\n"
              "         \"name\" : \"Tea\",\n"
              "         \"price\" : \"3000\"\n"
              "      },\n"
              "      {\n"
              "         \"amount\" : \"1\",\n"
              "         \"name\" : \"Cake\",\n"
              "         \"price\" : \"500\"\n"
              "      }\n"
              "   ],\n"
              "   \"menucount\" : 2,\n"
              "   \"result\" : \"success\",\n"
              "   \"sumPrice\" : \"3500\"\n"
              "}\n");
    // Without items, menu is null and not an empty array, and sumPrice is left out because no sum
    // was found.
    EXPECT_EQ(Parse("qapos", Cp("영수증\n총액 1,000")),
              "{\n   \"menu\" : null,\n   \"menucount\" : 0,\n   \"result\" : \"success\",\n"
              "   \"totalPrice\" : \"1000\"\n}\n");
}

}  // namespace
