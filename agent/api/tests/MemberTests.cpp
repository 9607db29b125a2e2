// Member look-up and memo.

#include "agent/api/tests/ApiTestFixture.h"

#include "peers/common/Wire.h"
#include "platform/text/Text.h"

namespace apitest {
namespace {

// Drives the client's member look-ups and memo against the fixture's server and checks both ends
// of the call: the body the server received, read back with LastBody, and the record m_member that
// the client fills. Every test logs in first; a return of 1 means the command succeeded. Where a
// test needs a special answer, it sets it with AnswerNext or FailNext just before the call it is
// meant for. Two tests also switch the global g_pLog, because the client reads answers differently
// with the log closed, and put it back afterwards.
std::string LookUpPath(const std::string& phone) { return "/api/json/member/pos/" + peers::WireEncode(phone); }

// The look-up's time as "%04d%02d%02d%02d%02d%02d" writes it, at the ends of each field and
// for fields no clock gives.
TEST_F(ApiTest, LookUpSendsTheTimeAsPrintfWritesIt) {
    Login();
    // The first six numbers are year to second; the last two take no part in the format. A printf
    // width is a minimum, so 999 becomes "0999" and -5 becomes "-005", while 12345, 100 and -1 are
    // written whole: the fifth row gives "12345100-1246061".
    const os::LocalTime times[] = {{2016, 8, 24, 13, 5, 9, 0, 3},      {1, 1, 1, 0, 0, 0, 0, 0},
                                   {9999, 12, 31, 23, 59, 59, 999, 6}, {999, 9, 9, 9, 9, 9, 0, 0},
                                   {12345, 100, -1, 24, 60, 61, 0, 0}, {-5, 0, 0, 0, 0, 0, 0, 0}};
    for (const os::LocalTime& t : times) {
        m_clock.Set(t);
        ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
        // The longest row writes 16 characters, so nothing is cut at 64.
        char expected[64];
        std::snprintf(expected, sizeof expected, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
        EXPECT_EQ(LastBody(LookUpPath(kPhone))["data"]["pos_payment_datetime"], expected);
    }
}

TEST_F(ApiTest, LookUpSendsTheVisitAndFillsTheWholeMember) {
    Login();
    // Set before the call because the look-up takes the visit key it sends from the record.
    m_member.visit_key = "store01-1471993509";
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);

    const Json::Value sent = LastBody(LookUpPath(kPhone))["data"];
    EXPECT_EQ(sent["point_key"], 11);
    EXPECT_EQ(sent["visit_key"], "store01-1471993509");
    // No clock is set in this test, so this is the time the fixture's clock starts with.
    EXPECT_EQ(sent["pos_payment_datetime"], "20160824130509");

    EXPECT_EQ(m_member.visit_key, "store01-1471993509");
    EXPECT_EQ(m_member.phone, kAnsweredPhone) << "the record holds the phone as the server gives it";
    // The record holds text in the form text::Ansi gives, unlike the UTF-8 of the JSON bodies, so
    // Hangul must be converted before it is compared.
    EXPECT_EQ(m_member.user_name, text::Ansi("김민지"));
    EXPECT_EQ(m_member.customer_key, 1001);
    EXPECT_EQ(m_member.sex, text::Ansi("여"));
    // An ASSERT, since the lines below index the list and must not run on a shorter one.
    ASSERT_EQ(m_member.remain_point_list.size(), 2u);
    EXPECT_EQ(m_member.remain_point_list[0].point_key, 11);
    EXPECT_EQ(m_member.remain_point_list[0].remain_point, 12000);
    ASSERT_EQ(m_member.point_list.size(), 1u);
    EXPECT_EQ(m_member.point_list[0].rate_base, 100);
    EXPECT_EQ(m_member.point_list[0].base_earn_rate, 5);
    ASSERT_EQ(m_member.coupon_list.size(), 1u);
    EXPECT_EQ(m_member.coupon_list[0].customer_coupon_key, 501);
    EXPECT_EQ(m_member.coupon_list[0].expirae_yn, "N");
    EXPECT_EQ(m_member.store_user_memo.tag_1, text::Ansi("단골"));
    EXPECT_EQ(m_member.memo_age.size(), 2u);
    EXPECT_EQ(m_member.meme_gender.size(), 2u);
    EXPECT_EQ(m_member.memo_visit_count[1].orderby, 2);
    EXPECT_EQ(m_member.benefits_rating_name, text::Ansi("골드"));
    // This rate is added to the store's base rate when points are reckoned: 5 % plus 2 % of 10000
    // makes 700.
    EXPECT_EQ(m_member.add_earn_rate, 2);
}

// The order of the two phones matters: the first member has a coupon, a second balance, an added
// rate and a tag that the second lacks, so anything left over shows.
TEST_F(ApiTest, SecondLookUpLeavesNothingOfTheFirstMember) {
    Login();
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    ASSERT_EQ(m_client->CmdMemberInfo(kPlainPhone.c_str()), 1);
    EXPECT_EQ(m_member.user_name, text::Ansi("이준호"));
    EXPECT_TRUE(m_member.coupon_list.empty());
    EXPECT_EQ(m_member.remain_point_list.size(), 1u);
    EXPECT_EQ(m_member.add_earn_rate, 0);
    EXPECT_EQ(m_member.store_user_memo.tag_1, "");
}

TEST_F(ApiTest, LightLookUpSendsNoVisitAndLeavesSexAndAgeEmpty) {
    Login();
    // A key in the record proves that the light look-up leaves it out of the request, not that
    // there was none to send.
    m_member.visit_key = "V";
    ASSERT_EQ(m_client->CmdMemberInfoLight(kPhone.c_str()), 1);
    const Json::Value sent = LastBody(LookUpPath(kPhone))["data"];
    EXPECT_EQ(sent["visit_key"], "");
    EXPECT_EQ(sent["pos_payment_datetime"], "");
    EXPECT_EQ(m_member.sex, "");
    EXPECT_EQ(m_member.age, "");
    // The memo's age is a field apart from the member's own, and the light look-up still fills it.
    EXPECT_EQ(m_member.store_user_memo.age, text::Ansi("30대"));
    EXPECT_EQ(m_member.user_name, text::Ansi("김민지"));
}

TEST_F(ApiTest, FailedLookUpKeepsThePreviousMember) {
    Login();
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    // The return value tells only that the server refused; its code has to be fetched with
    // GetLastError.
    EXPECT_EQ(m_client->CmdMemberInfo("12"), HTTP_ERROR_RETURNCODE);
    EXPECT_EQ(m_client->GetLastError(), "E1001");
    EXPECT_EQ(m_member.phone, kAnsweredPhone);
}

TEST_F(ApiTest, WronglyTypedAnswerMembersReadAsMissing) {
    Login();
    // Rightly typed members such as user_name and earn_system stand among the wrong ones, to show
    // that a bad member does not spoil its neighbours.
    AnswerNext(LookUpPath(kPhone), R"({"code":"G0000","data":{"phone":1234,"user_name":"a","customer_key":"1001",
        "month_count":3.5,"remain_point_list":{"x":1},"point_list":[7,"x",{"point_key":true,"earn_system":"cd_point"}],
        "coupon_list":"none","store_user_memo":[],"memo_age":[{"tag":["x"],"orderby":"1"}],"rating":"gold"}})");
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    EXPECT_EQ(m_member.phone, "");
    EXPECT_EQ(m_member.user_name, "a");
    EXPECT_EQ(m_member.customer_key, 0);
    // A fraction is not cut down to 3 but counts as no integer at all, whereas 1001.0 in a later
    // test reads as 1001.
    EXPECT_EQ(m_member.month_count, 0);
    EXPECT_TRUE(m_member.remain_point_list.empty());
    // Entries that are not objects still take their place in the list, so 7 and "x" become blank
    // records and the object lands at index 2.
    ASSERT_EQ(m_member.point_list.size(), 3u);
    EXPECT_EQ(m_member.point_list[2].point_key, 0);
    EXPECT_EQ(m_member.point_list[2].earn_system, "cd_point");
    EXPECT_TRUE(m_member.coupon_list.empty());
    ASSERT_EQ(m_member.memo_age.size(), 1u);
    EXPECT_EQ(m_member.memo_age[0].tag, "");
    EXPECT_EQ(m_member.add_earn_rate, 0);

    // An array is valid JSON, so this ends as a missing code and not as HTTP_ERROR_JASON, which
    // text that is no JSON gets.
    AnswerNext(LookUpPath(kPhone), R"([1,2,3])");
    EXPECT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), HTTP_ERROR_RETURNCODE) << "an array root has no code";
}

// Without the log nothing needs the answer's tree, and the client reads the text in place.
TEST_F(ApiTest, WithTheLogClosedLookUpsFillTheMemberAsWithTheLogOpen) {
    Login();
    for (const bool light : {false, true}) {
        const auto lookUp = [&] {
            return light ? m_client->CmdMemberInfoLight(kPhone.c_str()) : m_client->CmdMemberInfo(kPhone.c_str());
        };
        // Both passes start from the same blank record; otherwise a value left by the logged pass
        // could hide one that the other pass fails to fill.
        m_member.Reset();
        m_member.visit_key = "V1";
        ASSERT_EQ(lookUp(), 1);
        CMemberParam logged = m_member;
        g_pLog = nullptr;
        m_member.Reset();
        m_member.visit_key = "V1";
        ASSERT_EQ(lookUp(), 1);
        g_pLog = m_log.get();
        // A look-up without a visit key is given a new one by the server each time.
        EXPECT_FALSE(m_member.visit_key.empty());
        // The keys may differ between the passes, so the copy lets the comparison judge all the
        // other fields.
        logged.visit_key = m_member.visit_key;
        EXPECT_TRUE(m_member == logged) << (light ? "light" : "full");
        // Two equally empty records would also compare equal, so these lines check that the member
        // was really filled.
        EXPECT_EQ(m_member.user_name, text::Ansi("김민지"));
        EXPECT_EQ(m_member.coupon_list.size(), 1u);
    }
}

// The code may follow the data it refuses, and the answer may be JSON that only jsoncpp's tree
// reads; with the log open or closed, the look-up judges it alike.
TEST_F(ApiTest, RefusedAndUnusualLookUpAnswersAreJudgedAlikeWithTheLogOpenOrClosed) {
    Login();
    for (const bool logOpen : {true, false}) {
        g_pLog = logOpen ? m_log.get() : nullptr;
        const char* const log = logOpen ? "log open" : "log closed";
        ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
        m_member.otp_verified = true;

        // The data comes before the code here, so a reader working through the text in order meets
        // the new phone before it knows of the refusal.
        AnswerNext(LookUpPath(kPhone), R"({"data":{"phone":"01000000000","user_name":"x"},"code":"E1001"})");
        EXPECT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), HTTP_ERROR_RETURNCODE) << log;
        EXPECT_EQ(m_client->GetLastError(), "E1001") << log;
        EXPECT_EQ(m_member.phone, kAnsweredPhone) << log << ": a refused look-up changed the member";
        EXPECT_EQ(m_member.coupon_list.size(), 1u) << log;

        // The trailing comma, 1001.0 and 2e0 are the unusual parts. The answer names no coupons,
        // so a successful look-up must also empty the list filled above.
        AnswerNext(LookUpPath(kPhone), R"({"code":"G0000","data":{"phone":"01000000000","customer_key":1001.0,
            "rating":{"add_earn_rate":2e0}},})");
        EXPECT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1) << log;
        EXPECT_EQ(m_member.phone, "01000000000") << log;
        EXPECT_EQ(m_member.customer_key, 1001) << log;
        EXPECT_EQ(m_member.add_earn_rate, 2) << log;
        EXPECT_TRUE(m_member.coupon_list.empty()) << log;
        EXPECT_TRUE(m_member.otp_verified) << log << ": the look-up cleared the code check's outcome";

        // The phone expected afterwards is that of the last look-up that succeeded, not
        // kAnsweredPhone.
        AnswerNext(LookUpPath(kPhone), "<html>Bad gateway</html>");
        EXPECT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), HTTP_ERROR_JASON) << log;
        EXPECT_EQ(m_member.phone, "01000000000") << log;
    }
    // The last turn leaves the global null, and it would stay so for whatever runs next.
    g_pLog = m_log.get();
}

TEST_F(ApiTest, MemoSendsTheTagsAndKeepsThemWhateverTheAnswer) {
    Login();
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    // The arguments are age, sex, three save tags and four memo tags. They come in as wide text,
    // go out as UTF-8 and are kept in the record in the Ansi form.
    ASSERT_EQ(m_client->CmdMemo(L"20대", L"남", L"직장인", L"2명", L"포장", L"단골", L"t2", L"t3", L"t4"), 1);
    const Json::Value sent = LastBody("/api/json/memo/pos/add")["data"];
    EXPECT_EQ(sent["customer_key"], 1001);
    EXPECT_EQ(sent["age"], "20대");
    EXPECT_EQ(sent["tag_4"], "t4");
    // The save tags stay in the record and out of the memo's body; a later point save sends them
    // as tag_1 to tag_3.
    EXPECT_FALSE(sent.isMember("save_tag_1"));
    EXPECT_EQ(m_member.store_user_memo.sex, text::Ansi("남"));
    EXPECT_EQ(m_member.store_user_memo.age, text::Ansi("20대"));

    FailNext("/api/json/memo/pos/add", membership::FaultKind::Code, "E8001");
    EXPECT_EQ(m_client->CmdMemo(L"40대", L"여", L"s1", L"s2", L"s3", L"m1", L"m2", L"m3", L"m4"),
              HTTP_ERROR_RETURNCODE);
    EXPECT_EQ(m_member.store_user_memo.age, text::Ansi("20대")) << "a refused memo changed the store memo";
    // Unlike the store memo, the memo tags and save tags take the new values even when the server
    // refuses.
    EXPECT_EQ(m_member.memo_tag_1, "m1");
    EXPECT_EQ(m_member.save_tag_3, "s3");
}

}  // namespace
}  // namespace apitest
