// Payments, point saves, offline saves and their replay.

#include "agent/api/tests/ApiTestFixture.h"

#include "agent/core/UriCodec.h"
#include "peers/common/Wire.h"

#include <climits>
#include <regex>

#include <json/reader.h>

namespace apitest {
namespace {

const std::string kSave = "/api/json/point/save";

class SaveTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        Login();
        LookUp(kPlainPhone);  // base rate 5 %, no added rate
    }
    void LookUp(const std::string& phone) {
        m_member.visit_key = "VK-" + phone;
        ASSERT_EQ(m_client->CmdMemberInfo(phone.c_str()), 1);
    }
    Json::Value Sent() const { return LastBody(kSave)["data"]; }

    const VCOUPONLIST m_none;
};

TEST_F(SaveTest, EarnedPointsAreComputedOnlyWhenAskedForInAPointStore) {
    struct Case {
        const char* what;
        int earned;
        int amount;
        int expected;
    } cases[] = {
        {"computed at 5 %", 0, 10000, 500},
        {"given by the caller", 3, 10000, 3},
        {"nothing to compute on", 0, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_client->CmdPointUseSave(c.amount, &m_none, c.earned, c.amount, 0, 0, "a:1#"), 1) << c.what;
        EXPECT_EQ(Sent()["occur_point"], c.expected) << c.what;
        EXPECT_EQ(m_member.occur_point, c.expected) << c.what;
    }
    Login("stamp01", "pass02");
    LookUp(kPhone);
    ASSERT_EQ(m_client->CmdPointUseSave(10000, &m_none, 0, 10000, 0, 0, ""), 1);
    EXPECT_EQ(Sent()["occur_point"], 0) << "a stamp store computed points";
}

TEST_F(SaveTest, OnlineSaveSendsEveryKeyAndTakesTheAnswer) {
    VCOUPONLIST coupons(1);
    coupons[0].customer_coupon_key = 501;
    coupons[0].coupon_key = 77;
    LookUp(kPhone);
    m_member.save_tag_2 = "2";
    ASSERT_EQ(m_client->CmdPointUseSave(10000, &coupons, 0, 12000, 1000, 0, "latte:2#"), 1);
    const Json::Value sent = Sent();
    EXPECT_EQ(sent["point_key"], 11);
    EXPECT_EQ(sent["visit_key"], "VK-" + kPhone);
    EXPECT_EQ(sent["phone"], kPhone);
    EXPECT_EQ(sent["occur_point"], 700) << "base 5 % plus the rating's 2 %";
    EXPECT_EQ(sent["use_point"], 1000);
    EXPECT_EQ(sent["payment_amount"], 10000);
    EXPECT_EQ(sent["total_amount"], 12000);
    EXPECT_EQ(sent["payment_string"], "latte:2#");
    EXPECT_EQ(sent["tag_2"], "2");
    EXPECT_EQ(sent["pos_payment_datetime"], "20160824130509");
    EXPECT_EQ(sent["offline_mode"], "N");
    EXPECT_EQ(sent["manual_earn_yn"], "cd_n");
    EXPECT_TRUE(std::regex_match(sent["payment_number"].asString(), std::regex("store01-[0-9]{10,}")));
    ASSERT_EQ(sent["coupon_list"].size(), 1u);
    EXPECT_EQ(sent["coupon_list"][0]["customer_coupon_key"], 501);

    EXPECT_EQ(m_member.remain_point_list[0].remain_point, 12000 + 700 - 1000);
    EXPECT_EQ(m_member.remain_point_list.size(), 2u) << "only the first balance changes";
    EXPECT_EQ(m_member.use_point, 1000);
    EXPECT_EQ(m_member.tran_id, sent["tran_id"].asString());
    EXPECT_EQ(m_member.save_tag_2, "2");
}

TEST_F(SaveTest, ManualSaveSendsNoAmountsAndNoCouponListWhenEmpty) {
    ASSERT_EQ(m_client->CmdPointUseSave(10000, &m_none, 40, 10000, 0, 1, ""), 1);
    const Json::Value sent = Sent();
    EXPECT_EQ(sent["payment_amount"], 0);
    EXPECT_EQ(sent["total_amount"], 0);
    EXPECT_EQ(sent["manual_earn_yn"], "cd_y");
    EXPECT_EQ(sent["occur_point"], 40);
    EXPECT_FALSE(sent.isMember("coupon_list"));
}

TEST_F(SaveTest, SaveAnswerAddsABalanceForAMemberWithoutOne) {
    AnswerNext(kSave, R"({"code":"G0000","data":{"remain_point":800,"occur_point":500,"tran_id":"t"}})");
    m_member.remain_point_list.clear();
    ASSERT_EQ(m_client->CmdPointUseSave(10000, &m_none, 0, 10000, 0, 0, ""), 1);
    ASSERT_EQ(m_member.remain_point_list.size(), 1u);
    const REMAINPOINT& balance = m_member.remain_point_list[0];
    EXPECT_EQ(balance.remain_point, 800);
    EXPECT_EQ(balance.point_key, 11);
    EXPECT_EQ(balance.customer_key, 1002);
    EXPECT_EQ(balance.earn_system, "cd_point");
}

TEST_F(SaveTest, RefusedOrInvalidSavesTakeNothing) {
    const int before = m_member.remain_point_list[0].remain_point;
    EXPECT_EQ(m_client->CmdPointUseSave(0, &m_none, 0, 0, 301, 0, ""), HTTP_ERROR_RETURNCODE);
    EXPECT_EQ(m_client->GetLastError(), "E8005");
    EXPECT_EQ(m_member.remain_point_list[0].remain_point, before);

    const size_t sent = m_server->Requests().size();
    struct Case {
        const char* what;
        int amount, earned, used;
        const VCOUPONLIST* coupons;
    } cases[] = {
        {"negative amount", -1, 0, 0, &m_none},
        {"negative points", 100, -1, 0, &m_none},
        {"negative use", 100, 0, -5, &m_none},
        {"no coupon list", 100, 0, 0, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_client->CmdPointUseSave(c.amount, c.coupons, c.earned, c.amount, c.used, 0, ""), 0) << c.what;
    m_member.visit_key.clear();
    EXPECT_EQ(m_client->CmdPointUseSave(100, &m_none, 0, 100, 0, 0, ""), 0);
    EXPECT_EQ(m_server->Requests().size(), sent);
}

TEST_F(SaveTest, OfflineBodyHoldsTheOfflineKeysInWriterOrder) {
    m_member.save_tag_1 = "kept out";
    const std::string wire = m_client->CmdPointSave(3, 10000, 11000, "a:1#", 0);
    ASSERT_FALSE(wire.empty());
    std::string text;
    ASSERT_EQ(UriDecode(wire.c_str(), text, UriPercent::On, UriLog::Off), 1);
    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(text, body));
    const Json::Value& data = body["data"];
    const std::vector<std::string> order{"manual_earn_yn", "occur_point", "offline_mode", "payment_amount",
                                         "payment_number", "payment_string", "phone", "point_key",
                                         "pos_payment_datetime", "tag_1", "tag_2", "tag_3", "total_amount",
                                         "tran_id", "use_point", "visit_key"};
    EXPECT_EQ(data.getMemberNames(), order);
    size_t at = 0;
    for (const std::string& key : order) {
        const size_t found = text.find("\"" + key + "\"");
        EXPECT_GT(found, at) << key << " out of order in the text";
        at = found;
    }
    EXPECT_EQ(data["occur_point"], 500) << "an offline save computes the points of the amount";
    EXPECT_EQ(data["offline_mode"], "Y");
    EXPECT_EQ(data["use_point"], 0);
    EXPECT_EQ(data["tag_1"], "");
    EXPECT_EQ(m_member.occur_point, 500);
    EXPECT_EQ(m_member.payment_amount, 10000);
    EXPECT_EQ(m_server->Requests().back().path, "/api/json/member/pos/" + peers::WireEncode(kPlainPhone))
        << "an offline save sent something";
    EXPECT_EQ(m_client->CmdPointSave(-1, 0, 0, "", 0), "");
}

TEST_F(SaveTest, ReplayIsSentAsStoredAndNeverBecomesTheCurrentMember) {
    const std::string stored = m_client->CmdPointSave(0, 10000, 10000, "a:1#", 0);
    LookUp(kPhone);  // another customer is at the counter now
    const CMemberParam current = m_member;

    ASSERT_EQ(m_client->CmdOffLineModeSave(stored), 1);
    EXPECT_EQ(m_server->Requests().back().body, *peers::WireDecode(stored));
    EXPECT_EQ(m_server->Balance(kPlainPhone, 11), 300 + 500);
    EXPECT_EQ(m_member.remain_point_list[0].remain_point, current.remain_point_list[0].remain_point);
    EXPECT_EQ(m_member.occur_point, current.occur_point);
    EXPECT_EQ(m_member.customer_type, current.customer_type);
    EXPECT_EQ(m_member.tran_id, current.tran_id);
    EXPECT_EQ(m_member.memo_tag_1, current.memo_tag_1);

    // Sent again after a lost answer, it is not booked twice.
    ASSERT_EQ(m_client->CmdOffLineModeSave(stored), 1);
    EXPECT_EQ(m_server->Balance(kPlainPhone, 11), 800);

    const size_t sent = m_server->Requests().size();
    EXPECT_EQ(m_client->CmdOffLineModeSave(""), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_server->Requests().size(), sent);
}

TEST_F(SaveTest, PaymentReportsTheCurrentReceipt) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_receipts->Lock());
        m_receipts->payment_amount = 4500;
        m_receipts->payment_string = "americano:1#";
    }
    ASSERT_EQ(m_client->CmdPayment(), 1);
    const Json::Value sent = LastBody("/api/json/payment/save")["data"];
    EXPECT_EQ(sent["payment_amount"], 4500);
    EXPECT_EQ(sent["payment_string"], "americano:1#");
    m_receipts->payment_amount = -1;
    EXPECT_EQ(m_client->CmdPayment(), HTTP_ERROR_RETURNCODE);
}

TEST_F(SaveTest, EarnPointsFollowSinglePrecision) {
    struct Case {
        int base, added, amount, expected;
    } cases[] = {
        {5, 0, 10000, 500}, {11, 2, 900, 116}, {5, 2, 0, -1}, {5, 2, -100, -1},
        {0, 0, 5000, 0},    {100, 100, INT_MAX, INT_MAX},  // beyond the int range: the largest int
    };
    for (const Case& c : cases) {
        m_store.base_earn_rate = c.base;
        m_member.add_earn_rate = c.added;
        EXPECT_EQ(m_client->CalcEarnPoint(c.amount), c.expected) << c.base << "+" << c.added << " of " << c.amount;
    }
}

}  // namespace
}  // namespace apitest
