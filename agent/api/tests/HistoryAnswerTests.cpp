// A history answer read in place fills the history record as the reading of jsoncpp's tree of
// the same text does, for each kind of history answer; a text that is not plain JSON is left to
// the tree.

#include "agent/api/HistoryAnswer.h"

#include "agent/api/tests/JsoncppReference.h"
#include "agent/api/tests/SameHistory.h"
#include "platform/text/Text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using api::HistoryPage;
using apitest::ReadWithJsoncpp;
using apitest::SameHistory;

constexpr HistoryPage kKinds[] = {HistoryPage::Query, HistoryPage::Latest, HistoryPage::AfterCancel};

// The page before the answer: its query is what a cancellation keeps.
CHistoryParam Before() {
    CHistoryParam before;
    // These values differ from those in FullAnswer, so a field taken from the wrong side shows up.
    // Only phone, ymd and the two times may reappear after a cancel; next, page and the old entry
    // must not.
    before.next = "n0";
    before.page = 9;
    before.phone = "5678";
    before.ymd = "20160801";
    before.start_time = "0900";
    before.end_time = "1800";
    before.customer_list.emplace_back().visit_key = "old";
    return before;
}

struct Read {
    bool ok = false;  // the walk took the text
    std::string code;
    CHistoryParam history;
};

// Runs the walk over the raw text. ReadTree passes the same ReadHistoryData to the walk over
// jsoncpp's tree, so the two differ only in the source they read from.
Read ReadInPlace(const std::string& text, HistoryPage kind) {
    Read read;
    // ReadTree starts from an empty record, so a reader that left this stale value standing would
    // no longer match it.
    read.history.next = "left from before";
    read.ok = api::ReadTopText(text, read.code, [&](auto& source, auto data) {
        api::ReadHistoryData(source, data, kind, Before(), read.history);
    });
    return read;
}

// The reference: jsoncpp's own reader, as the client read every history answer before.
Read ReadTree(const std::string& text, HistoryPage kind) {
    Json::Value root;
    Read read;
    read.ok = ReadWithJsoncpp(text, root);
    // A text jsoncpp refuses leaves ok false and the record empty.
    if (read.ok) {
        api::ReadTopTree(root, read.code, [&](auto& source, auto data) {
            api::ReadHistoryData(source, data, kind, Before(), read.history);
        });
    }
    return read;
}

const char* Name(HistoryPage kind) {
    return kind == HistoryPage::Query ? "query" : kind == HistoryPage::Latest ? "latest" : "after cancel";
}

// Every member a page holds, each with a value of its own.
std::string FullAnswer() {
    // The raw string is broken off so that the type goes in as ANSI bytes; FullHistory expects the
    // same bytes back, so the walks must pass text through unconverted.
    return R"({"code":"G0000","data":{"next":"n","prev":"p","page":2,"phone":"1234","ymd":"20160824",
  "start_time":"1000","end_time":"2000","customer_list":[{"customer_key":1001,"phone":"01012345678",
    "customer_tel_3":"5678","payment_key":31,"visit_key":"V1","point_key":11,"occur_point":700,"use_point":100,
    "payment_amount":10000,"visit_datetime":"vd","type":")" +
           text::Ansi("적립") + R"(","cancel_reason":"cr",
    "cancel_datetime":"cd","occur_point_datetime":"od","use_point_datetime":"ud","payment_amount_datetime":"pd",
    "detail":"latte:1#","earn_system":"cd_point","offline_mode":"cd_n",
    "coupon_list":[{"coupon_name":"cn","discount_amount":1000,"discount_rate":10,"menu_amount":4500,"validity":30,
      "min_order_amount":10000,"customer_coupon_key":501,"customer_key":1001,"visit_key":"V1","coupon_key":77,
      "point_key":11}]}]}})";
}

// What FullAnswer must become, written out by hand. The paging fields and the entry come from the
// answer for each kind; the query and some entry fields depend on the kind.
CHistoryParam FullHistory(HistoryPage kind) {
    CHistoryParam h;
    h.next = "n";
    h.prev = "p";
    h.page = 2;
    // Query takes the query from the answer, AfterCancel keeps that of the page before, and Latest
    // takes neither, so its query texts stay empty.
    if (kind == HistoryPage::Query) {
        h.phone = "1234";
        h.ymd = "20160824";
        h.start_time = "1000";
        h.end_time = "2000";
    } else if (kind == HistoryPage::AfterCancel) {
        const CHistoryParam before = Before();
        h.phone = before.phone;
        h.ymd = before.ymd;
        h.start_time = before.start_time;
        h.end_time = before.end_time;
    }
    HISTORYITEM& e = h.customer_list.emplace_back();
    e.customer_key = 1001;
    e.customer_tel_3 = "5678";
    e.payment_key = 31;
    e.visit_key = "V1";
    e.point_key = 11;
    e.occur_point = 700;
    e.use_point = 100;
    e.payment_amount = 10000;
    e.visit_datetime = "vd";
    e.type = text::Ansi("적립");
    e.cancel_reason = "cr";
    // The values stand in the same order as the coupon's members in FullAnswer.
    e.coupon_list = {{"cn", 1000, 10, 4500, 30, 10000, 501, 1001, "V1", 77, 11}};
    // After a cancel the entry is read in part: these eight fields keep their defaults although
    // the answer carries them. The visit time and the cancel reason are read for each kind.
    if (kind != HistoryPage::AfterCancel) {
        e.phone = "01012345678";
        e.cancel_datetime = "cd";
        e.occur_point_datetime = "od";
        e.use_point_datetime = "ud";
        e.payment_amount_datetime = "pd";
        e.detail = "latte:1#";
        e.earn_system = "cd_point";
        e.offline_mode = "cd_n";
    }
    return h;
}

// Both walks are checked against the handwritten record and not just against each other, because
// they share ReadHistoryData and a mistake in it would make them agree.
TEST(HistoryAnswer, BothWalksFillEveryFieldOfEachKindOfAnswer) {
    for (const HistoryPage kind : kKinds) {
        const Read direct = ReadInPlace(FullAnswer(), kind);
        const Read tree = ReadTree(FullAnswer(), kind);
        ASSERT_TRUE(direct.ok && tree.ok) << Name(kind);
        EXPECT_EQ(direct.code, "G0000");
        EXPECT_TRUE(SameHistory(direct.history, FullHistory(kind))) << Name(kind);
        EXPECT_TRUE(SameHistory(tree.history, FullHistory(kind))) << Name(kind);
    }
}

// The tree's reading is the expectation here, so no values are written down. The range case sits
// on the edges of a 32-bit int: 2147483648 and -2147483649 are one too far, -2147483648 still
// fits. For a key named twice jsoncpp keeps the later value, so the walk in place must drop what
// the first one filled: with data given twice, next "1" may not survive beside prev "2".
TEST(HistoryAnswer, OddAnswersReadAlikeInPlaceAndFromTheTree) {
    struct Case {
        const char* what;
        std::string text;
        bool plain;
    } cases[] = {
        {"no data", R"({"code":"E8004"})", true},
        {"data not an object", R"({"code":"G0000","data":[1,2]})", true},
        {"empty page", R"({"code":"G0000","data":{"page":1,"customer_list":[]}})", true},
        {"wrong kinds", R"({"data":{"page":"2","next":3,"phone":null,"customer_list":{"a":1}}})", true},
        {"entries of wrong kinds",
         R"({"data":{"customer_list":[1,"x",null,[],{"occur_point":"7","type":8,"coupon_list":[{},5,{"coupon_key":true}]}]}})",
         true},
        {"numbers out of range",
         R"({"data":{"page":2147483648,"customer_list":[{"use_point":-2147483649,"point_key":-2147483648}]}})", true},
        {"keys named twice",
         R"({"data":{"page":1,"customer_list":[{"visit_key":"a"}],"page":2,"customer_list":[{"visit_key":"b","coupon_list":[{"coupon_key":1}],
             "coupon_list":[],"visit_key":"c"}]},"code":"E1","code":"G0000"})",
         true},
        {"data twice", R"({"data":{"next":"1","customer_list":[{}]},"data":{"prev":"2"}})", true},
        {"escapes", "{\"data\":{\"next\":\"a\\\"b\\\\c\\n\",\"customer_list\":[{\"detail\":\"x\\/y\"}]}}", true},
        {"a fraction goes to the tree", R"({"data":{"page":2.0,"customer_list":[{"use_point":1.5}]}})", false},
        {"a \\u escape goes to the tree", R"({"data":{"next":"\u0041"}})", false},
    };
    for (const Case& c : cases) {
        for (const HistoryPage kind : kKinds) {
            const Read tree = ReadTree(c.text, kind);
            // The tree has to read each text, the refused ones included, since it is what they
            // fall back on.
            ASSERT_TRUE(tree.ok) << c.what;
            const Read direct = ReadInPlace(c.text, kind);
            EXPECT_EQ(direct.ok, c.plain) << c.what;
            // After a refusal there is no reading in place to compare.
            if (!direct.ok) continue;
            EXPECT_EQ(direct.code, tree.code) << c.what;
            EXPECT_TRUE(SameHistory(direct.history, tree.history)) << c.what << ", " << Name(kind);
        }
    }
}

}  // namespace
