/*
 * Runs the membership server in-process on a free local port and checks it over real HTTP: tokens,
 * saves, resends, cancels, history, one-time codes, look-ups, injected faults and broken seeds.
 * The fixture logs in first; Call then wire-encodes a request, sends it through Raw with the
 * login's token and parses the decoded answer, and Save builds a point save on top of Call. The
 * server object is also asked directly for balances and history sizes, which shows what was booked
 * beside what was answered. Fixture tests start from a fresh seed, but requests within one test
 * build on each other's bookings.
 */
#include "peers/membership/MembershipServer.h"

#include "peers/common/Wire.h"
#include "platform/inet/Http.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

namespace {

using membership::Fault;
using membership::FaultKind;

const std::string kPhone = "01012345678";  // 12,000 points, coupon 501/77 in the seed
// The request texts below spell this key out as 11, so the two have to change together.
const int kPointKey = 11;

// Talks to the server as the agent does, with the JSON kept in UTF-8.
class MembershipServerTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs without a bound port
    // and a token.
    void SetUp() override {
        m_server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED));
        m_port = m_server->Start();
        ASSERT_GT(m_port, 0);
        // m_token is still empty at this point, so the login goes out without a token header.
        m_token = Call("POST", "/api/pos/login", R"({"pos_id":"store01","passwd":"pass01"})")["token"].asString();
        ASSERT_FALSE(m_token.empty());
    }

    // Sends the body exactly as given and returns the response unjudged, for tests that need a
    // malformed body, a broken transfer or a status other than 200. Any method but "POST" goes out
    // as GET.
    inet::Response Raw(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& token) {
        inet::Request request;
        request.method = method == "POST" ? inet::Method::Post : inet::Method::Get;
        request.host = "127.0.0.1";
        request.port = static_cast<std::uint16_t>(m_port);
        request.path = path;
        request.body = body;
        // An empty token means no header at all, which is a different request from one with an
        // unknown token.
        if (!token.empty()) request.headers.push_back("token:" + token);
        return inet::Send(request, inet::Context{});
    }

    // Expects HTTP 200 even for refusals, since the E codes travel inside a normal answer. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value; when decoding or
    // parsing fails the caller gets a null or partial value and its own checks go on.
    Json::Value Call(const std::string& method, const std::string& path, const std::string& json = "",
                     std::string token = "-") {
        // "-" stands for the current login's token. It cannot be "", because that already asks for
        // a request without a token.
        if (token == "-") token = m_token;
        const inet::Response response = Raw(method, path, json.empty() ? "" : peers::WireEncode(json), token);
        EXPECT_EQ(response.status, 200) << path << " " << response.error;
        const auto decoded = peers::WireDecode(response.body);
        Json::Value answer;
        EXPECT_TRUE(decoded && Json::Reader().parse(*decoded, answer)) << path << ": " << response.body;
        return answer;
    }

    // Puts extra after the default members, so a key repeated there, such as tran_id or visit_key,
    // replaces the default: JsonCpp keeps the last of two equal keys. A save meant as a new sale
    // must bring its own tran_id, or it counts as a resend of "store01-1". Extra must hold at
    // least one member and no trailing comma, as the text before it already ends in one.
    Json::Value Save(const std::string& extra) {
        return Call("POST", "/api/json/point/save",
                    R"({"data":{"point_key":11,"visit_key":"V1","phone":")" + kPhone +
                        R"(","payment_number":"p","tran_id":"store01-1","payment_amount":10000,"total_amount":10000,)" +
                        extra + "}}");
    }

    std::unique_ptr<membership::Server> m_server;
    int m_port = 0;
    // The token of the latest login the test wants to use; a test that logs in again has to store
    // the new one here, because Call reads it for each default request.
    std::string m_token;
};

TEST_F(MembershipServerTest, TokensOfNoLoginOrAnEarlierLoginAreRefused) {
    // An absent token and an invented one get the same code; E8002 is kept for tokens that were
    // once good.
    EXPECT_EQ(Call("GET", "/api/json/point/info", "", "")["code"], "E8001");
    EXPECT_EQ(Call("GET", "/api/json/point/info", "", "forged")["code"], "E8001");
    const Json::Value info = Call("GET", "/api/json/point/info");
    EXPECT_EQ(info["code"], "G0000");
    EXPECT_EQ(info["data"]["point_key"], kPointKey);

    // Keeps the first login's token aside, since the second login for the same store is what makes
    // it stale.
    const std::string old = m_token;
    m_token = Call("POST", "/api/pos/login", R"({"pos_id":"store01","passwd":"pass01"})")["token"].asString();
    EXPECT_EQ(Call("GET", "/api/json/point/info", "", old)["code"], "E8002");
    EXPECT_EQ(Call("POST", "/api/pos/login", R"({"pos_id":"store01","passwd":"wrong"})")["code"], "E8998");
}

TEST_F(MembershipServerTest, SavesMoveTheBalanceAndEnforceItsRules) {
    // The cases run in order against one server, so balanceAfter is a running figure: 12000 + 500
    // - 2000 = 10500, and the later cases must leave it there, whether refused or booked with zero
    // points.
    struct Case {
        const char* what;
        std::string extra;
        const char* code;
        int balanceAfter;
    } cases[] = {
        {"earn 500, use 2,000", R"("occur_point":500,"use_point":2000)", "G0000", 10500},
        {"use more than is held", R"("tran_id":"t2","occur_point":0,"use_point":10501)", "E8005", 10500},
        {"negative points", R"("tran_id":"t3","occur_point":-1,"use_point":0)", "E1001", 10500},
        {"a coupon held",
         R"("tran_id":"t4","occur_point":0,"use_point":0,"coupon_list":[{"customer_coupon_key":501,"coupon_key":77}])",
         "G0000", 10500},
        {"the same coupon again",
         R"("tran_id":"t5","occur_point":0,"use_point":0,"coupon_list":[{"customer_coupon_key":501,"coupon_key":77}])",
         "E8007", 10500},
    };
    // All cases share payment number and phone, so the distinct tran_ids are what keep them from
    // being answered as resends of the first. The use of 10501 is one point more than the 10500
    // held.
    for (const Case& c : cases) {
        const Json::Value answer = Save(c.extra);
        EXPECT_EQ(answer["code"], c.code) << c.what;
        EXPECT_EQ(m_server->Balance(kPhone, kPointKey), c.balanceAfter) << c.what;
    }
    // This repeats the transaction of the first case, yet E8003 is expected: the missing visit has
    // to be refused before the resend rule could answer with the earlier booking.
    EXPECT_EQ(Save(R"("visit_key":"","occur_point":1,"use_point":0)")["code"], "E8003");
}

TEST_F(MembershipServerTest, ResentSaveIsAnsweredAgainButBookedOnce) {
    const Json::Value first = Save(R"("occur_point":500,"use_point":0,"offline_mode":"Y")");
    const Json::Value again = Save(R"("occur_point":500,"use_point":0,"offline_mode":"Y")");
    EXPECT_EQ(first["code"], "G0000");
    // Compares the whole answer, not just the code, so a resend has to return the first booking's
    // figures unchanged.
    EXPECT_EQ(again, first);
    EXPECT_EQ(m_server->Balance(kPhone, kPointKey), 12500);
    EXPECT_EQ(m_server->HistorySize(), 1);

    // A server without the resend rule books what comes.
    m_server->SetResendRule(membership::ResendRule::BookEvery);
    // The same text a third time: under BookEvery it adds another 500, 12500 to 13000, and a
    // second history entry.
    EXPECT_EQ(Save(R"("occur_point":500,"use_point":0,"offline_mode":"Y")")["code"], "G0000");
    EXPECT_EQ(m_server->Balance(kPhone, kPointKey), 13000);
    EXPECT_EQ(m_server->HistorySize(), 2);
}

// The sale's transaction (tran_id and payment_number) and its member name a save; what it asks
// for does not: the offline save of a sale whose online try went unanswered reckons its points
// without the member's grade, carries no tags and says offline_mode "Y"; a manual save of the
// sale sends its amounts as 0 and may carry the sale's use.
TEST_F(MembershipServerTest, AResendIsKnownByItsTransactionAndMemberNotByWhatItAsksFor) {
    // Builds a save without the defaults of Save, so that visit key, transaction and phone can
    // vary one at a time. The numbers part must end in a comma, since "phone" follows it directly.
    auto save = [&](const std::string& numbers, const std::string& phone, const std::string& rest) {
        return Call("POST", "/api/json/point/save",
                    R"({"data":{"point_key":11,)" + numbers + R"("phone":")" + phone + R"(",)" + rest + "}}");
    };
    const std::string sale = R"("visit_key":"V7","payment_number":"p7","tran_id":"t7",)";
    // The booking that the cases below repeat or differ from; its 700 points are the first to
    // count in the final balance.
    const Json::Value tried = save(sale, kPhone,
                                   R"("payment_amount":10000,"total_amount":10000,"occur_point":700,)"
                                   R"("use_point":0,"tag_1":"a","offline_mode":"N")");
    ASSERT_EQ(tried["code"], "G0000");
    const struct {
        const char* what;
        std::string numbers, phone, rest;
        bool booked;
    } cases[] = {
        {"the offline save of the try", sale, kPhone,
         R"("payment_amount":10000,"total_amount":10000,"occur_point":500,"use_point":0,"tag_1":"","offline_mode":"Y")",
         false},
        {"the phone dashed", sale, "010-1234-5678",
         R"("payment_amount":10000,"total_amount":10000,"occur_point":700,"use_point":0)", false},
        {"a manual save of the sale with a use", sale, kPhone,
         R"("payment_amount":0,"total_amount":0,"occur_point":700,"use_point":2000,"manual_earn_yn":"cd_y")", false},
        {"another visit key", R"("visit_key":"V8","payment_number":"p7","tran_id":"t7",)", kPhone,
         R"("payment_amount":10000,"total_amount":10000,"occur_point":700,"use_point":0)", false},
        {"another tran_id", R"("visit_key":"V7","payment_number":"p7","tran_id":"t8",)", kPhone,
         R"("payment_amount":10000,"total_amount":10000,"occur_point":450,"use_point":0)", true},
        {"another payment number", R"("visit_key":"V7","payment_number":"p8","tran_id":"t7",)", kPhone,
         R"("payment_amount":10000,"total_amount":10000,"occur_point":300,"use_point":0)", true},
        {"another member", sale, "01098765432",
         R"("payment_amount":10000,"total_amount":10000,"occur_point":700,"use_point":0)", true},
    };
    // The history size is read afresh for each case, so a case is judged by whether it adds an
    // entry itself, whatever the earlier ones booked.
    for (const auto& c : cases) {
        const int booked = m_server->HistorySize();
        const Json::Value answer = save(c.numbers, c.phone, c.rest);
        EXPECT_EQ(answer["code"], "G0000") << c.what;
        EXPECT_EQ(m_server->HistorySize(), booked + (c.booked ? 1 : 0)) << c.what;
        if (!c.booked) {
            EXPECT_EQ(answer, tried) << c.what << ": not the booking's answer";
        }
    }
    // Resends add nothing, so neither their 500 or 700 points nor the manual save's use of 2000
    // shows here. The last case's 700 went to the other member, which leaves 13450.
    EXPECT_EQ(m_server->Balance(kPhone, kPointKey), 12000 + 700 + 450 + 300);
}

TEST_F(MembershipServerTest, CancelIsRefusedOnceTheEarnedPointsAreSpent) {
    ASSERT_EQ(Save(R"("occur_point":500,"use_point":0)")["code"], "G0000");
    // Leaves 12000 + 500 - 12300 = 200 points, fewer than the 500 that cancelling the first save
    // would take back. Its own visit_key lets the cancels below address the two saves separately.
    ASSERT_EQ(Save(R"("visit_key":"V2","tran_id":"t2","occur_point":0,"use_point":12300)")["code"], "G0000");
    const std::string cancel =
        R"({"data":{"visit_key":"V1","customer_key":1001,"point_key":11,"cancel_reason":"x","page":1}})";
    EXPECT_EQ(Call("POST", "/api/json/point/cancel", cancel)["code"], "E8010");

    const std::string cancelUse =
        R"({"data":{"visit_key":"V2","customer_key":1001,"point_key":11,"cancel_reason":"잘못 사용","page":1}})";
    const Json::Value answer = Call("POST", "/api/json/point/cancel", cancelUse);
    EXPECT_EQ(answer["code"], "G0000");
    // The cancel answers with a history page, newest entry first, so the use just cancelled is row
    // 0.
    EXPECT_EQ(answer["data"]["customer_list"][0]["cancel_reason"], "잘못 사용");
    // Cancelling a use gives the points back: 200 + 12300 = 12500.
    EXPECT_EQ(m_server->Balance(kPhone, kPointKey), 12500);
    EXPECT_EQ(Call("POST", "/api/json/point/cancel", cancelUse)["code"], "E8004") << "cancelled twice";
    // The cancel refused above now goes through, as 12500 covers the 500 to take back. So a
    // refusal must leave the entry open to a later cancel.
    EXPECT_EQ(Call("POST", "/api/json/point/cancel", cancel)["code"], "G0000");
}

// Three saves, one for each kind of row; the first is then cancelled and must keep its place and
// its offline mode while its type changes.
TEST_F(MembershipServerTest, HistoryRowsTellSavesUsesOfflineSavesAndCancelsApart) {
    ASSERT_EQ(Save(R"("occur_point":500,"use_point":0,"offline_mode":"N")")["code"], "G0000");
    ASSERT_EQ(Save(R"("visit_key":"V2","tran_id":"t2","occur_point":0,"use_point":300)")["code"], "G0000");
    ASSERT_EQ(Save(R"("visit_key":"V3","tran_id":"t3","occur_point":40,"use_point":0,"offline_mode":"Y")")["code"],
              "G0000");
    ASSERT_EQ(
        Call(
            "POST", "/api/json/point/cancel",
            R"({"data":{"visit_key":"V1","customer_key":1001,"point_key":11,"cancel_reason":"번호 잘못 입력","page":1}})")
            ["code"],
        "G0000");
    // Empty filters leave the search open, so the page holds the three entries booked above.
    const Json::Value page = Call("POST", "/api/json/member/pos",
                                  R"({"data":{"page":1,"phone":"","ymd":"","start_time":"","end_time":""}})");
    ASSERT_EQ(page["data"]["customer_list"].size(), 3u);
    struct Row {
        const char* visitKey;
        const char* type;
        const char* offlineMode;
        const char* cancelReason;
    } rows[] = {{"V3", "적립", "cd_y", ""}, {"V2", "사용", "cd_n", ""}, {"V1", "취소", "cd_n", "번호 잘못 입력"}};
    // Rows come newest first: V3, V2, V1. V2 was sent without an offline_mode and has to read
    // "cd_n", the same as the explicit "N" of V1.
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        const Json::Value& entry = page["data"]["customer_list"][i];
        EXPECT_EQ(entry["visit_key"], rows[i].visitKey) << i;
        EXPECT_EQ(entry["type"], rows[i].type) << i;
        EXPECT_EQ(entry["offline_mode"], rows[i].offlineMode) << i;
        EXPECT_EQ(entry["cancel_reason"], rows[i].cancelReason) << i;
    }
}

TEST_F(MembershipServerTest, OneTimeCodeIsGoodOnceAndPasswordIsTheMembers) {
    // The phone is part of the path here and is wire-encoded there too, as in the member look-ups.
    const Json::Value generated = Call("GET", "/api/json/point/otp/" + peers::WireEncode(kPhone));
    ASSERT_EQ(generated["code"], "G0000");
    const std::string code = generated["data"]["otp"].asString();
    EXPECT_EQ(code, m_server->LastOtp(kPhone));
    auto check = [&](const std::string& type, const std::string& otp) {
        return Call("POST", "/api/json/point/otp",
                    R"({"data":{"phone":")" + kPhone + R"(","type":")" + type + R"(","otp":")" + otp + R"("}})");
    };
    // Picks a code that is sure to be wrong, even if the random one happens to be "000000". The
    // next check shows that a wrong try does not use up the real code.
    EXPECT_EQ(check("sms", "000000" == code ? "111111" : "000000")["data"]["otp"], false);
    EXPECT_EQ(check("sms", code)["data"]["otp"], true);
    // The first success spent the code, so the same digits are now refused. The refusal is a false
    // in the data; the request itself still succeeds.
    EXPECT_EQ(check("sms", code)["data"]["otp"], false);
    EXPECT_EQ(check("passwd", "4321")["data"]["otp"], true);
    EXPECT_EQ(check("passwd", "1234")["data"]["otp"], false);
    // A type that is neither "sms" nor "passwd" is a bad request and gets an error code instead of
    // a false.
    EXPECT_EQ(check("fax", "4321")["code"], "E1001");
}

// The look-up has a side effect: a valid number nobody holds becomes a member with zero points,
// and the visit key sent comes back in the answer.
TEST_F(MembershipServerTest, LookUpOfAnUnknownNumberJoinsANewMember) {
    const Json::Value answer = Call("POST", "/api/json/member/pos/" + peers::WireEncode("01055550000"),
                                    R"({"data":{"point_key":11,"visit_key":"VK-9","pos_payment_datetime":""}})");
    EXPECT_EQ(answer["code"], "G0000");
    EXPECT_EQ(answer["data"]["visit_key"], "VK-9");
    EXPECT_EQ(answer["data"]["customer_type"], 1);
    EXPECT_EQ(answer["data"]["remain_point_list"][0]["remain_point"], 0);
    // Two digits are no phone number, so the look-up must refuse instead of joining a member.
    EXPECT_EQ(Call("POST", "/api/json/member/pos/" + peers::WireEncode("12"), R"({"data":{}})")["code"], "E1001");
}

// A look-up tells whether the member has a use password ("Y" or "N"); the password itself stays
// on the server, which checks what the customer types against it.
TEST_F(MembershipServerTest, LookUpTellsWhetherTheMemberHasAUsePasswordAndKeepsItToItself) {
    // Goes through Raw because the caller needs the decoded text beside the parsed answer:
    // searching the text finds a leaked password under any key.
    auto lookUp = [&](const std::string& phone) {
        const inet::Response response =
            Raw("POST", "/api/json/member/pos/" + peers::WireEncode(phone),
                peers::WireEncode(R"({"data":{"point_key":11,"visit_key":"","pos_payment_datetime":""}})"), m_token);
        const auto decoded = peers::WireDecode(response.body);
        Json::Value answer;
        EXPECT_TRUE(decoded && Json::Reader().parse(*decoded, answer)) << response.body;
        return std::make_pair(answer, decoded.value_or(""));
    };
    auto check = [&](const std::string& password) {
        return Call(
            "POST", "/api/json/point/otp",
            R"({"data":{"phone":")" + kPhone + R"(","type":"passwd","otp":")" + password + R"("}})")["data"]["otp"];
    };
    const auto [seeded, body] = lookUp(kPhone);  // the seed gives the member the password 4321
    EXPECT_EQ(seeded["data"]["passwd"], "Y");
    EXPECT_EQ(body.find("4321"), std::string::npos) << body;
    EXPECT_EQ(check("4321"), true);
    EXPECT_EQ(lookUp("01055550000").first["data"]["passwd"], "N") << "a member who just joined has none";

    // Taken away, the member has none and the old one is no longer right; a new one is.
    const struct {
        std::string password, answered, typed;
        bool right;
    } changes[] = {{"", "N", "4321", false}, {"8642", "Y", "8642", true}};
    // After the password is emptied, typing the old 4321 must fail; after 8642 is set, it must
    // pass. In both rounds the look-up text must not contain what is typed.
    for (const auto& c : changes) {
        ASSERT_TRUE(m_server->SetUsePassword(kPhone, c.password));
        const auto [answer, text] = lookUp(kPhone);
        EXPECT_EQ(answer["data"]["passwd"], c.answered) << c.password;
        EXPECT_EQ(text.find(c.typed), std::string::npos) << text;
        EXPECT_EQ(check(c.typed), c.right) << c.typed;
    }
    // Setting a password does not join a member the way a look-up does: an unknown phone yields
    // false.
    EXPECT_FALSE(m_server->SetUsePassword("01000000000", "1"));
}

// The agent sends the number as typed (with dashes) or as digits; the answers give the phone in
// its dash-separated groups, which the member card and the panels cut to the last group.
TEST_F(MembershipServerTest, LookUpAnswersThePhoneInItsDashedGroups) {
    const struct {
        std::string sent, answered;
    } cases[] = {
        {kPhone, "010-1234-5678"},           // the seed's member, seeded in the dashed form
        {"010-1234-5678", "010-1234-5678"},  // the same member, as the phone input sends it
        {"01055550000", "010-5555-0000"},    // a new member of eleven digits
        {"016-123-4567", "016-123-4567"},    // and of ten
    };
    // Digits and dashed forms of one number have to reach the same member. Eleven digits are
    // grouped 3-4-4 and ten digits 3-3-4.
    for (const auto& c : cases) {
        const Json::Value answer = Call("POST", "/api/json/member/pos/" + peers::WireEncode(c.sent),
                                        R"({"data":{"point_key":11,"visit_key":"","pos_payment_datetime":""}})");
        EXPECT_EQ(answer["code"], "G0000") << c.sent;
        EXPECT_EQ(answer["data"]["phone"], c.answered) << c.sent;
    }
    // Balance takes the digits and gives -1 for an unknown member, so 12000 also shows that the
    // look-ups made no second member for this number.
    EXPECT_EQ(m_server->Balance(kPhone, kPointKey), 12000) << "the dashed seed is kept under its digits";
    // A save of zero points still makes a history entry, which the searches below need.
    EXPECT_EQ(Save("\"occur_point\":0,\"use_point\":0")["code"], "G0000");
    const Json::Value page = Call("POST", "/api/json/member/pos", R"({"data":{"page":1}})");
    ASSERT_GE(page["data"]["customer_list"].size(), 1u) << page;
    EXPECT_EQ(page["data"]["customer_list"][0]["phone"], "010-1234-5678");
    // A history search finds the member by the last four digits or by the number as typed.
    for (const char* query : {"5678", "010-1234-5678", "01012345678"}) {
        const Json::Value found =
            Call("POST", "/api/json/member/pos", std::string(R"({"data":{"page":1,"phone":")") + query + R"("}})");
        EXPECT_EQ(found["data"]["customer_list"].size(), 1u) << query;
    }
    // A full number has to match as a whole; this one belongs to a member without saves here, so
    // the page is empty and not an error.
    const Json::Value other = Call("POST", "/api/json/member/pos", R"({"data":{"page":1,"phone":"010-9876-5432"}})");
    EXPECT_EQ(other["data"]["customer_list"].size(), 0u);
}

TEST_F(MembershipServerTest, BodyThatIsNotWireJsonIsRefused) {
    // One body for each way to fail: not in the wire form, wire-encoded JSON that is an array
    // instead of an object, and wire-encoded text that is cut-off JSON.
    for (const std::string& body : {std::string("plain text"), peers::WireEncode("[1,2]"), peers::WireEncode("{")}) {
        const inet::Response response = Raw("POST", "/api/json/point/save", body, m_token);
        const auto decoded = peers::WireDecode(response.body);
        ASSERT_TRUE(decoded);
        EXPECT_NE(decoded->find("E9999"), std::string::npos) << body;
    }
}

TEST_F(MembershipServerTest, InjectedFaultsHitTheNextRequestsOnly) {
    Fault drop;
    drop.kind = FaultKind::Drop;
    Fault status;
    status.kind = FaultKind::Status;
    status.status = 401;
    status.code = "E8001";
    Fault slow;
    slow.kind = FaultKind::Slow;
    slow.delay = std::chrono::milliseconds(3000);
    // Faults under one path queue up: each has the default count of 1, so the next three requests
    // meet drop, status and slow in the order injected.
    m_server->InjectFault("/api/json/point/info", drop);
    m_server->InjectFault("/api/json/point/info", status);
    m_server->InjectFault("/api/json/point/info", slow);

    const inet::Response cut = Raw("GET", "/api/json/point/info", "", m_token);
    // The status line arrives before the break, so a client that looks at the status alone would
    // take this for success; the error text is what tells.
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.bodyBytes, 32u) << "half of the announced 64 bytes";
    EXPECT_FALSE(cut.error.empty());
    const inet::Response refused = Raw("GET", "/api/json/point/info", "", m_token);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(*peers::WireDecode(refused.body), R"({"code":"E8001"})");
    inet::Context quick;
    // 200 ms is far below the fault's 3000 ms, so the client gives up first and reports status 0.
    quick.limits.transfer = std::chrono::milliseconds(200);
    inet::Request request;
    request.host = "127.0.0.1";
    request.port = static_cast<std::uint16_t>(m_port);
    request.path = "/api/json/point/info";
    EXPECT_EQ(inet::Send(request, quick).status, 0) << "the slow answer came in time";
    // All three counts are used up, so the fourth request gets the normal answer.
    EXPECT_EQ(Call("GET", "/api/json/point/info")["code"], "G0000");
}

// A save's answer lost around its booking: held past the client's limit or the connection
// reset after the booking (the save is booked all the same), or reset before it was handled.
TEST_F(MembershipServerTest, FaultsAroundTheBookingLoseTheAnswer) {
    const struct {
        const char* what;
        FaultKind kind;
        bool booked;
        bool reset;  // the client sees a reset rather than its own time-out
    } cases[] = {
        {"answer held", FaultKind::Hold, true, false},
        {"reset before the booking", FaultKind::Reset, false, true},
        {"reset after the booking", FaultKind::ResetAfter, true, true},
    };
    int tran = 0;
    // Each round injects one fault, sends one save and compares the history size before and after.
    // Status 0 looks the same to the client in all three, so only the server can tell whether the
    // sale was booked.
    for (const auto& c : cases) {
        Fault fault;
        fault.kind = c.kind;
        fault.delay = std::chrono::milliseconds(3000);
        m_server->InjectFault("/api/json/point/save", fault);
        const int booked = m_server->HistorySize();
        inet::Request request;
        request.method = inet::Method::Post;
        request.host = "127.0.0.1";
        request.port = static_cast<std::uint16_t>(m_port);
        request.path = "/api/json/point/save";
        request.headers.push_back("token:" + m_token);
        // A tran_id of its own per round (r1, r2, r3) keeps the resend rule out: with a shared
        // one, the third save would count as a repeat of the first and add no entry.
        request.body =
            peers::WireEncode(R"({"data":{"point_key":11,"visit_key":"V1","phone":")" + kPhone +
                              R"(","payment_number":"p","tran_id":"r)" + std::to_string(++tran) +
                              R"(","payment_amount":1000,"total_amount":1000,"occur_point":50,"use_point":0}})");
        inet::Context context;
        // Shorter than the 3000 ms delay, so the held answer ends in the client's time-out, yet
        // long enough for a reset to arrive first.
        context.limits.transfer = std::chrono::milliseconds(1000);
        const auto begin = std::chrono::steady_clock::now();
        const inet::Response response = inet::Send(request, context);
        EXPECT_EQ(response.status, 0) << c.what;
        EXPECT_EQ(response.bodyBytes, 0u) << c.what;
        if (c.reset) {
            EXPECT_NE(response.error.find("reset"), std::string::npos) << c.what << ": " << response.error;
            // Staying under 900 ms, below the 1000 ms limit, shows that the reset ended the
            // request and not the time-out.
            EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900)) << c.what;
        }
        // A held save is booked before its delay starts, so its entry is already there when the
        // client gives up after a second.
        EXPECT_EQ(m_server->HistorySize(), booked + (c.booked ? 1 : 0)) << c.what;
    }
    EXPECT_EQ(Call("GET", "/api/json/point/info")["code"], "G0000") << "the server serves on";
}

TEST(MembershipServerSeed, BrokenSeedsAreRefusedWithAReason) {
    // The texts get further each time: not an object, no store in the list, a store with nothing
    // but its id, and a member with a two-digit phone.
    for (const char* text : {R"([])", R"({"stores":[]})", R"({"stores":[{"pos_id":"a"}]})",
                             R"({"stores":[{"pos_id":"a","point_info":{}}],"members":[{"phone":"12"}]})"}) {
        Json::Value seed;
        // All of them are valid JSON, so a throw below comes from the constructor's check of the
        // content and not from parsing.
        ASSERT_TRUE(Json::Reader().parse(text, seed));
        EXPECT_THROW(membership::Server{seed}, std::runtime_error) << text;
    }
}

}  // namespace
