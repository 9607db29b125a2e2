// History pages and cancellation.

#include "agent/api/tests/ApiTestFixture.h"

#include "platform/text/Text.h"

namespace apitest {
namespace {

const std::string kHistory = "/api/json/member/pos";
const std::string kCancel = "/api/json/point/cancel";

// Each test starts with two transactions of kPhone: V1, a payment of 10,000 with a coupon, and
// then V2, a use of 12,000 points. As pages list the newest first, V2 is entry 0 and V1 entry 1.
class HistoryTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        Login();
        ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
        // Set by hand before each save, so that the tests can tell the two entries apart.
        m_member.visit_key = "V1";
        VCOUPONLIST coupons = m_member.coupon_list;  // coupon 501/77
        ASSERT_EQ(m_client->CmdPointUseSave(10000, &coupons, 0, 10000, 0, 0, "latte:1#"), 1);
        m_member.visit_key = "V2";
        const VCOUPONLIST none;
        ASSERT_EQ(m_client->CmdPointUseSave(0, &none, 0, 0, 12000, 0, ""), 1);
    }
};

TEST_F(HistoryTest, QueryTextsAreSentAsGivenOrTakenFromTheCurrentPage) {
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    Json::Value sent = LastBody(kHistory)["data"];
    EXPECT_EQ(sent["page"], 1);
    for (const char* key : {"phone", "ymd", "start_time", "end_time"}) EXPECT_EQ(sent[key], "") << key;
    ASSERT_EQ(m_history.customer_list.size(), 2u);
    EXPECT_EQ(m_history.customer_list[0].visit_key, "V2") << "newest first";
    EXPECT_EQ(m_history.customer_list[1].coupon_list.size(), 1u);
    // 10,000 paid at the 5 % base rate plus the 2 % rating of kPhone gives 700.
    EXPECT_EQ(m_history.customer_list[1].occur_point, 700);
    EXPECT_EQ(m_history.customer_list[1].detail, "latte:1#");

    ASSERT_EQ(m_client->CmdHistory(1, "5678", "2016/8/4", "0900", "1800"), 1);
    sent = LastBody(kHistory)["data"];
    // The slashes are dropped and nothing is padded, so 2016/8/4 goes out as 201684.
    EXPECT_EQ(sent["ymd"], "201684");
    EXPECT_EQ(sent["phone"], "5678");

    // The answer's query becomes the current one; -1 and empty texts repeat it.
    AnswerNext(kHistory, R"({"code":"G0000","data":{"page":2,"next":"3","prev":"1","phone":"5678",
        "ymd":"20160824","start_time":"0900","end_time":"1800","customer_list":[]}})");
    // The planted answer serves this one call. The next call's request then shows what the record
    // held: page 2 from the answer, not the 1 asked for here.
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    ASSERT_EQ(m_client->CmdHistory(-1, "", "", "", ""), 1);
    sent = LastBody(kHistory)["data"];
    EXPECT_EQ(sent["page"], 2);
    EXPECT_EQ(sent["phone"], "5678");
    EXPECT_EQ(sent["ymd"], "20160824");
    EXPECT_EQ(sent["start_time"], "0900");
    EXPECT_EQ(sent["end_time"], "1800");
}

TEST_F(HistoryTest, LatestTransactionReplacesThePageAndDropsTheQuery) {
    ASSERT_EQ(m_client->CmdHistory(1, kPhone, "", "", ""), 1);
    ASSERT_EQ(m_client->CmdEveHistory(), 1);
    EXPECT_FALSE(IsBusy());
    ASSERT_EQ(m_history.customer_list.size(), 1u);
    EXPECT_EQ(m_history.customer_list[0].visit_key, "V2");
    // The query before had set a phone; were it kept, a later repeat of the query would still
    // filter by it.
    EXPECT_EQ(m_history.phone, "");
}

TEST_F(HistoryTest, CancelSendsTheEntryAndKeepsTheQueryForTheRefresh) {
    ASSERT_EQ(m_client->CmdHistory(1, kPhone, "", "", ""), 1);
    ASSERT_EQ(m_client->CmdCancel(0, L"잘못 사용"), 1);  // the use of 12,000 points, no coupons
    Json::Value sent = LastBody(kCancel)["data"];
    EXPECT_EQ(sent["visit_key"], "V2");
    EXPECT_EQ(sent["customer_key"], 1001);
    // The request carries the reason as UTF-8 while the record below holds it in the ANSI code
    // page, hence the two spellings of the same text.
    EXPECT_EQ(sent["cancel_reason"], "잘못 사용");
    // Without coupons the member is left out altogether, not sent as an empty list.
    EXPECT_FALSE(sent.isMember("coupon_list"));
    EXPECT_EQ(m_history.phone, kPhone) << "the refresh after a cancel would lose its filter";
    ASSERT_EQ(m_history.customer_list.size(), 2u);
    EXPECT_EQ(m_history.customer_list[0].cancel_reason, text::Ansi("잘못 사용"));
    EXPECT_EQ(m_history.customer_list[0].cancel_datetime, "") << "the cancel answer's entries are read in part";

    // Page -1 with empty texts repeats the current query, so this request shows that the phone
    // kept through the cancel is really used.
    ASSERT_EQ(m_client->CmdHistory(-1, "", "", "", ""), 1);
    EXPECT_EQ(LastBody(kHistory)["data"]["phone"], kPhone);
    // The 700 points this save earned have not been spent, so it can be cancelled, unlike V1 in
    // the test of refusals below.
    ASSERT_EQ(m_client->CmdCancel(1, L"x"), 1);  // the save with a coupon
    sent = LastBody(kCancel)["data"];
    ASSERT_EQ(sent["coupon_list"].size(), 1u);
    EXPECT_EQ(sent["coupon_list"][0]["customer_coupon_key"], 501);
    EXPECT_EQ(sent["coupon_list"][0]["coupon_key"], 77);
}

TEST_F(HistoryTest, CancelRefusalsLeaveThePageAlone) {
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    const int sentBefore = RequestsTo(kCancel);
    // The page holds two entries, so 2 is the first index past its end and -1 lies before its
    // start. Both are turned away before a request is sent, which the unchanged count shows.
    for (int index : {2, -1}) {
        EXPECT_EQ(m_client->CmdCancel(index, L"x"), HTTP_ERROR_FUNCTION) << index;
    }
    EXPECT_EQ(RequestsTo(kCancel), sentBefore);
    EXPECT_NE(LogText().find(text::Ansi("[Error] 내용이 선택한 인덱스를 초과합니다")), std::string::npos);

    // The save earned 700 points; after the use of 12,000 only 700 are left, so spending them
    // first makes that save impossible to cancel.
    m_member.visit_key = "V3";
    const VCOUPONLIST none;
    ASSERT_EQ(m_client->CmdPointUseSave(0, &none, 0, 0, 700, 0, ""), 1);
    // The new use has to be fetched before V1 can be addressed: the order is now V3, V2, V1, which
    // puts V1 at 2.
    ASSERT_EQ(m_client->CmdHistory(1, "", "", "", ""), 1);
    ASSERT_EQ(m_history.customer_list[2].visit_key, "V1");
    // This refusal comes from the server, so it has a return code of its own, and the three
    // entries must stay as they were.
    EXPECT_EQ(m_client->CmdCancel(2, L"x"), HTTP_ERROR_RETURNCODE);
    EXPECT_EQ(m_client->GetLastError(), "E8010");
    EXPECT_EQ(m_history.customer_list.size(), 3u);
}

}  // namespace
}  // namespace apitest
