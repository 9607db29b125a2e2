// One-time code and password checks, and the masking of every secret in the log.

#include "agent/api/tests/ApiTestFixture.h"

#include "agent/api/JsonRead.h"

#include "platform/text/Text.h"

namespace apitest {
namespace {

const std::string kCheck = "/api/json/point/otp";

TEST_F(ApiTest, GeneratedCodeIsKeptAndChecksSetTheVerifiedFlag) {
    Login();
    ASSERT_EQ(m_client->CmdMemberInfo(kPhone.c_str()), 1);
    ASSERT_EQ(m_client->CmdGenerateOTP(kPhone.c_str()), 1);
    const std::string code = m_server->LastOtp(kPhone);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(m_member.otp, code);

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
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(m_member.otp_verified, c.verified) << c.what;
        const Json::Value sent = LastBody(kCheck)["data"];
        EXPECT_EQ(sent["type"], c.sms ? "sms" : "passwd") << c.what;
        EXPECT_EQ(sent["otp"], c.typed) << c.what;
    }
}

TEST_F(ApiTest, CheckAnswersAreReadByTheTruthRule) {
    Login();
    struct Case {
        const char* answer;
        bool verified;
    } cases[] = {
        {R"({"code":"G0000","data":{"otp":true}})", true},   {R"({"code":"G0000","data":{"otp":1}})", true},
        {R"({"code":"G0000","data":{"otp":"Y"}})", true},    {R"({"code":"G0000","data":{"otp":[0]}})", true},
        {R"({"code":"G0000","data":{"otp":false}})", false}, {R"({"code":"G0000","data":{"otp":0}})", false},
        {R"({"code":"G0000","data":{"otp":""}})", false},    {R"({"code":"G0000","data":{"otp":null}})", false},
        {R"({"code":"G0000"})", false},                      {R"({"code":"G0000","data":"otp"})", false},
    };
    for (const Case& c : cases) {
        m_member.otp_verified = !c.verified;
        AnswerNext(kCheck, c.answer);
        EXPECT_EQ(m_client->CmdCheckOTP(kPhone.c_str(), "123456"), 1) << c.answer;
        EXPECT_EQ(m_member.otp_verified, c.verified) << c.answer;
    }
    m_member.otp_verified = true;
    FailNext(kCheck, membership::FaultKind::Code, "E8004");
    EXPECT_EQ(m_client->CmdCheckOTP(kPhone.c_str(), "123456"), HTTP_ERROR_RETURNCODE);
    EXPECT_TRUE(m_member.otp_verified) << "a failed check changed the flag";
}

TEST_F(ApiTest, MissingCodeArgumentsAreRefusedBeforeSending) {
    Login();
    const size_t before = m_server->Requests().size();
    EXPECT_EQ(m_client->CmdCheckPassword(kPhone.c_str(), nullptr), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_client->CmdCheckOTP(nullptr, "1"), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_client->CmdGenerateOTP(nullptr), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_server->Requests().size(), before);
    const std::string log = LogText();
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
    ASSERT_EQ(m_client->CmdCheckOTP(kPhone.c_str(), "my-code-7731"), 1);
    ASSERT_EQ(m_client->CmdCheckOTP(kPhone.c_str(), code.c_str()), 1);
    ASSERT_EQ(m_client->CmdCheckPassword(kPhone.c_str(), "4321"), 1);

    const std::string token = m_server->Requests().back().token;
    ASSERT_FALSE(token.empty());
    const std::string log = LogText();
    ASSERT_NE(log.find("Json"), std::string::npos) << "nothing was logged at all";
    struct Secret {
        const char* what;
        std::string value;
    } secrets[] = {
        {"login password", "pass01"},  {"token", token},         {"data key", "DK-store01"},
        {"one-time code", code},       {"typed code", "my-code-7731"}, {"member password", "\"4321\""},  // quoted: bare digits may be a size
    };
    for (const Secret& s : secrets) EXPECT_EQ(log.find(s.value), std::string::npos) << s.what << " is in the log";
    EXPECT_NE(log.find(api::kMask), std::string::npos);
}

}  // namespace
}  // namespace apitest
