// One-time code and password checks, and the masking of every secret in the log.

#include "agent/api/tests/ApiTestFixture.h"

#include "agent/api/JsonRead.h"

#include "platform/text/Text.h"

namespace apitest {
namespace {

// Exercises the one-time code and password commands and looks at three places: the bodies the
// server received, the fields otp and otp_verified of m_member, and the text of the log. Both
// kinds of check post to the path below and differ in the "type" they send, so one AnswerNext or
// LastBody on it serves either. The log tests first run their commands and then search the
// finished log, directly for secrets or through LoggedValues for what is shown under a JSON key.
const std::string kCheck = "/api/json/point/otp";

// Every text value that the log shows for a member named key, in any layout.
std::vector<std::string> LoggedValues(const std::string& log, const std::string& key) {
    std::vector<std::string> values;
    // With its quotes the key "age" does not match inside a longer name such as "page".
    const std::string quoted = "\"" + key + "\"";
    // Searching on from at + 1 moves past the match just handled, also when the loop body leaves
    // early by continue.
    for (std::size_t at = log.find(quoted); at != std::string::npos; at = log.find(quoted, at + 1)) {
        std::size_t i = at + quoted.size();
        while (i < log.size() && log[i] == ' ') ++i;
        if (i >= log.size() || log[i] != ':') continue;  // a value such as "tag_division" : "sex"
        ++i;
        while (i < log.size() && log[i] == ' ') ++i;
        // Numbers, null, objects and arrays are passed over, so a key that appears only with such
        // values gives an empty result.
        if (i >= log.size() || log[i] != '"') continue;
        const std::size_t end = log.find('"', i + 1);
        // For the text "age":"40" found at 0, i is 6 and end is 9, so two characters are taken
        // from position 7.
        values.push_back(log.substr(i + 1, end - i - 1));
    }
    return values;
}

TEST_F(ApiTest, GeneratedCodeIsKeptAndChecksSetTheVerifiedFlag) {
    Login();
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    ASSERT_EQ(m_client->CmdGenerateOTP(kPhone.c_str()), 1);
    // Read from the server, so the record is compared with what was really issued and not with the
    // client's own idea of it.
    const std::string code = m_server->LastOtp(kPhone);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(m_member.otp, code);

    // The wrong code is picked to differ from the generated one whatever that is. Wrong and right
    // entries alternate, so the flag has to be cleared by a failed check as well as set by a good
    // one.
    struct Case {
        const char* what;
        bool sms;
        std::string typed;
        bool verified;
    } cases[] = {
        {"wrong code", true, code == "999999" ? "999998" : "999999", false},
        {"right code", true, code, true},
        {"wrong password", false, "0000", false},
        {"right password", false, "4321", true},
    };
    for (const Case& c : cases) {
        const int result = c.sms ? m_client->CmdCheckOTP(kPhone.c_str(), c.typed.c_str())
                                 : m_client->CmdCheckPassword(kPhone.c_str(), c.typed.c_str());
        // A wrong code still returns 1, because the server did answer. Whether the customer is
        // verified stands in otp_verified alone, and a caller must look there.
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(m_member.otp_verified, c.verified) << c.what;
        const Json::Value sent = LastBody(kCheck)["data"];
        EXPECT_EQ(sent["type"], c.sms ? "sms" : "passwd") << c.what;
        EXPECT_EQ(sent["otp"], c.typed) << c.what;
    }
}

TEST_F(ApiTest, CheckAnswersAreReadByTheTruthRule) {
    Login();
    // A non-empty text or array counts as true, even [0], while 0, empty text, null and a missing
    // member count as false. Data that is itself a text has no "otp" member and so is false too.
    struct Case {
        const char* answer;
        bool verified;
    } cases[] = {
        {R"({"code":"G0000","data":{"otp":true}})", true},
        {R"({"code":"G0000","data":{"otp":1}})", true},
        {R"({"code":"G0000","data":{"otp":"Y"}})", true},
        {R"({"code":"G0000","data":{"otp":[0]}})", true},
        {R"({"code":"G0000","data":{"otp":false}})", false},
        {R"({"code":"G0000","data":{"otp":0}})", false},
        {R"({"code":"G0000","data":{"otp":""}})", false},
        {R"({"code":"G0000","data":{"otp":null}})", false},
        {R"({"code":"G0000"})", false},
        {R"({"code":"G0000","data":"otp"})", false},
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected value, so a check that never writes it
        // fails the case.
        m_member.otp_verified = !c.verified;
        AnswerNext(kCheck, c.answer);
        EXPECT_EQ(m_client->CmdCheckOTP(kPhone.c_str(), "123456"), 1) << c.answer;
        EXPECT_EQ(m_member.otp_verified, c.verified) << c.answer;
    }
    m_member.otp_verified = true;
    // An answer without "otp" clears the flag, as the cases above show, but a refusal by code must
    // leave it as it was.
    FailNext(kCheck, membership::FaultKind::Code, "E8004");
    EXPECT_EQ(m_client->CmdCheckOTP(kPhone.c_str(), "123456"), HTTP_ERROR_RETURNCODE);
    EXPECT_TRUE(m_member.otp_verified) << "a failed check changed the flag";
}

TEST_F(ApiTest, MissingCodeArgumentsAreRefusedBeforeSending) {
    Login();
    // Counted after the login, whose own requests would otherwise upset the comparison below.
    const size_t before = m_server->Requests().size();
    EXPECT_EQ(m_client->CmdCheckPassword(kPhone.c_str(), nullptr), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_client->CmdCheckOTP(nullptr, "1"), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_client->CmdGenerateOTP(nullptr), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_server->Requests().size(), before);
    const std::string log = LogText();
    // The first call lacks the typed code and the other two lack the phone, which is why two
    // different messages are looked for.
    EXPECT_NE(log.find(text::Ansi("[Error] OTP Buffer가 NULL입니다.")), std::string::npos);
    EXPECT_NE(log.find(text::Ansi("[Error] 핸드폰번호 Buffer가 NULL입니다.")), std::string::npos);
}

TEST_F(ApiTest, NoLogLineCarriesASecret) {
    Login();
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    ASSERT_EQ(m_client->CmdMemberInfoLight(kPhone.c_str()), 1);
    m_server->SetNextOtp("918273");  // digits that no date, time or phone of the log holds
    ASSERT_EQ(m_client->CmdGenerateOTP(kPhone.c_str()), 1);
    const std::string code = m_server->LastOtp(kPhone);
    ASSERT_EQ(code, "918273");
    // The server echoes the typed code in its answer here, as a server may.
    AnswerNext(kCheck, R"({"code":"G0000","data":{"otp":"my-code-7731"}})");
    // The typed code is now in both the request and the answer, so the masking of both texts is
    // put to the test.
    ASSERT_EQ(m_client->CmdCheckOTP(kPhone.c_str(), "my-code-7731"), 1);
    ASSERT_EQ(m_client->CmdCheckOTP(kPhone.c_str(), code.c_str()), 1);
    ASSERT_EQ(m_client->CmdCheckPassword(kPhone.c_str(), "4321"), 1);

    // The token is taken from a request the server received, so the search uses the value really
    // in use.
    const std::string token = m_server->Requests().back().token;
    // An empty token would be found at position 0 of any log, and the search below would report a
    // leak that is none.
    ASSERT_FALSE(token.empty());
    const std::string log = LogText();
    ASSERT_NE(log.find("Json"), std::string::npos) << "nothing was logged at all";
    struct Secret {
        const char* what;
        std::string value;
    } secrets[] = {
        {"login password", "pass01"},   {"token", token},
        {"data key", "DK-store01"},     {"one-time code", code},
        {"typed code", "my-code-7731"}, {"member password", "\"4321\""},  // quoted: bare digits may be a size
    };
    for (const Secret& s : secrets) EXPECT_EQ(log.find(s.value), std::string::npos) << s.what << " is in the log";
    // The mask itself must appear: the secrets are missing because they were covered, not because
    // their lines were never written.
    EXPECT_NE(log.find(api::kMask), std::string::npos);
}

// Every command that carries a member's data, with the log on: the phone shows only its last
// four digits and the name, age and sex not at all, in every kind of line (entry lines, the
// codec's source and result lines, request and answer texts, the offline replay's lines).
TEST_F(ApiTest, NoLogLineCarriesAPhoneNumberOrAMembersPersonalData) {
    Login();
    m_member.visit_key = "VK-1";
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    ASSERT_EQ(m_member.user_name, text::Ansi("김민지")) << "the record must still get the member's data";
    ASSERT_EQ(m_client->CmdMemberInfoLight(kPhone.c_str()), 1);
    ASSERT_EQ(m_client->CmdMemo(L"40대", L"남", L"s1", L"s2", L"s3", L"단골", L"t2", L"t3", L"t4"), 1);
    ASSERT_EQ(m_client->CmdGenerateOTP(kPhone.c_str()), 1);
    ASSERT_EQ(m_client->CmdCheckOTP(kPhone.c_str(), "123456"), 1);
    ASSERT_EQ(m_client->CmdHistory(1, kPhone, "", "", ""), 1);
    ASSERT_EQ(m_client->CmdEveHistory(), 1);
    // The save needs a list even when no coupon is used; a null pointer is refused before anything
    // is sent.
    const VCOUPONLIST none;
    ASSERT_EQ(m_client->CmdPointUseSave(10000, &none, 0, 10000, 0, 0, "a:1#"), 1);
    // This save is not sent but returned as wire text. The replay below sends it, and the same
    // text is searched for in the log at the end.
    const std::string stored = m_client->CmdPointSave(0, 10000, 10000, "a:1#", 0);
    ASSERT_FALSE(stored.empty());
    ASSERT_EQ(m_client->CmdOffLineModeSave(stored), 1);
    // The answer carries a phone and a name, so a command that sends neither still has personal
    // data to mask.
    AnswerNext("/api/json/payment/save", R"({"code":"G0000","data":{"phone":"01012345678","user_name":"김민지"}})");
    ASSERT_EQ(m_client->CmdPayment(), 1);

    const std::string log = LogText();
    ASSERT_NE(log.find("Src: "), std::string::npos) << "the codec wrote no source line at all";
    // The phone keeps its length: 11 digits become 7 stars and the last 4 digits. The typed code
    // in the next line is starred whole.
    EXPECT_NE(log.find("CHTTPClient::CmdGenerateOTP(*******5678)"), std::string::npos);
    EXPECT_NE(log.find("CHTTPClient::CmdCheckOTP(*******5678, ********)"), std::string::npos);
    // The phone shows its last four digits only, sent as digits or answered in dashed groups.
    struct Key {
        // The dashed form has 13 characters, so its mask has 9 stars before the last four digits,
        // two more than the plain form.
        const char* name;
        std::vector<std::string> shown;
    } keys[] = {{"phone", {"*******5678", "*********5678"}},
                {"user_name", {api::kMask}},
                {"age", {api::kMask}},
                {"sex", {api::kMask}}};
    for (const Key& key : keys) {
        const std::vector<std::string> values = LoggedValues(log, key.name);
        // Without this check the loop below would pass on an empty list and prove nothing.
        EXPECT_FALSE(values.empty()) << "no line shows " << key.name;
        for (const std::string& value : values)
            EXPECT_NE(std::find(key.shown.begin(), key.shown.end(), value), key.shown.end())
                << key.name << ": " << value;
    }
    // The phone is searched without its leading 010, the name in both encodings, and the stored
    // save also by its first 40 characters, which finds it in a line that cuts it short.
    const std::pair<const char*, std::string> clear[] = {{"phone", "12345678"},
                                                         {"name", text::Ansi("김민지")},
                                                         {"name in UTF-8", "김민지"},
                                                         {"stored save", stored},
                                                         {"stored save's start", stored.substr(0, 40)}};
    for (const auto& [what, value] : clear) EXPECT_EQ(log.find(value), std::string::npos) << what << " is in the log";
}

}  // namespace
}  // namespace apitest
