// Payments, point saves, offline saves and their replay.

#include "agent/api/tests/ApiTestFixture.h"

#include "peers/common/Wire.h"
#include "platform/text/Text.h"
#include "shared/codec/UriCodec.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include <json/reader.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    EXPECT_EQ(sent["phone"], kAnsweredPhone) << "the phone of the look-up's answer";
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

// A clock that, once armed, stops its process (SIGSTOP) each time it is read. A log line reads
// the time once, before it is formed: each stop comes as the process begins its next line.
class StoppingClock final : public os::Clock {
public:
    explicit StoppingClock(const os::Clock& time) : m_time(time) {}
    os::LocalTime Now() const override {
        if (m_armed) raise(SIGSTOP);
        return m_time.Now();
    }
    uint32_t TickMs() const override { return m_time.TickMs(); }
    void Arm() { m_armed = true; }

private:
    const os::Clock& m_time;
    std::atomic<bool> m_armed{false};
};

// A save whose process is stopped right after the server's answer, as a debugger or a crash
// would leave it: the file already holds every line the save made before that moment, the
// answer's among them. The save runs in a child process whose log stops it at each line from
// the answer on; this process reads the file at every stop.
TEST_F(SaveTest, AStoppedSavesLogHoldsEveryLineItMadeTheAnswersAmongThem) {
    const int booked = RequestsTo(kSave);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StoppingClock clock(m_clock);
        CLog log(CLog::Layout::Agent, clock);
        if (!log.Open("Brellix")) _exit(2);
        g_pLog = &log;
        m_client->SetIdleHook([&clock] { clock.Arm(); });  // the request is out: stop from its answer on
        const int result = m_client->CmdPointUseSave(10000, &m_none, 0, 10000, 0, 0, "a:1#");
        LogWrite("saved: %d", result);
        _exit(result == 1 ? 0 : 1);
    }
    struct Reaped {
        pid_t pid;
        bool done = false;
        ~Reaped() {
            if (done) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaped{child};
    std::vector<std::vector<std::string>> atStops;  // the file's lines at each stop
    for (int status = 0;;) {
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        if (WIFSTOPPED(status)) {
            atStops.push_back(LogLines());
            ASSERT_LT(atStops.size(), 100u) << "the save never ends";
            kill(child, SIGCONT);
            continue;
        }
        reaped.done = true;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed: " << status;
        break;
    }
    EXPECT_EQ(RequestsTo(kSave), booked + 1);
    const std::vector<std::string> all = LogLines();
    ASSERT_GE(atStops.size(), 3u);
    EXPECT_EQ(atStops.front().back(), "JsonPost(TCHAR*, char*, char*)") << "the first stop is not at the answer";
    EXPECT_EQ(all.back(), "saved: 1");
    const std::size_t before = atStops.front().size();
    for (std::size_t stop = 0; stop < atStops.size(); ++stop) {
        // Every stop begins one line: the lines made before it are all in the file.
        ASSERT_LE(before + stop, all.size());
        const std::vector<std::string> made(all.begin(), all.begin() + before + stop);
        EXPECT_TRUE(atStops[stop] == made)
            << "at stop " << stop << " the file holds " << atStops[stop].size() << " lines of the " << made.size()
            << " made, the last of them " << atStops[stop].back().substr(0, 60);
    }
    // The last stop begins the line after the save: the answer is in the file, booked or not.
    const std::vector<std::string>& last = atStops.back();
    EXPECT_EQ(last.back().rfind(text::Ansi("Json 응답: "), 0), 0u) << last.back();
    EXPECT_NE(std::find_if(last.begin() + before, last.end(),
                           [](const std::string& line) { return line.rfind("Query: 1, Response size: ", 0) == 0; }),
              last.end());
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

// The answer read in place, or, where it is JSON only jsoncpp reads, from its tree: alike.
TEST_F(SaveTest, SaveAnswerFillsTheMemberAlikeHoweverItIsSpelt) {
    const std::string fields = R"("customer_type":3,"use_point":100,"remain_point":800,"payment_amount":9000,
        "payment_number":"pn","tran_id":"t","tag_1":"a","tag_2":"b","tag_3":"c")";
    const std::string answers[] = {
        R"({"code":"G0000","data":{"occur_point":500,)" + fields + "}}",
        R"({"data":{"occur_point":5e2,)" + fields + R"(},"code":"G0000",})",
        R"({"code":"G0000","data":{"occur_point":"1","tran_id":"first","occur_point":500,)" + fields + "}}",
    };
    for (const std::string& answer : answers) {
        AnswerNext(kSave, answer);
        ASSERT_EQ(m_client->CmdPointUseSave(10000, &m_none, 0, 10000, 0, 0, ""), 1) << answer;
        EXPECT_EQ(m_member.customer_type, 3) << answer;
        EXPECT_EQ(m_member.occur_point, 500) << answer;
        EXPECT_EQ(m_member.use_point, 100) << answer;
        EXPECT_EQ(m_member.remain_point_list[0].remain_point, 800) << answer;
        EXPECT_EQ(m_member.payment_amount, 9000) << answer;
        EXPECT_EQ(m_member.payment_number, "pn") << answer;
        EXPECT_EQ(m_member.tran_id, "t") << answer;
        EXPECT_EQ(m_member.save_tag_1 + m_member.save_tag_2 + m_member.save_tag_3, "abc") << answer;
    }
    AnswerNext(kSave, R"({"code":"G0000","data":{"occur_point":500,"occur_point":"500","tran_id":7}})");
    ASSERT_EQ(m_client->CmdPointUseSave(10000, &m_none, 0, 10000, 0, 0, ""), 1);
    EXPECT_EQ(m_member.occur_point, 0) << "the later member counts, and a text is no number";
    EXPECT_EQ(m_member.tran_id, "");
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
    const std::vector<std::string> order{"manual_earn_yn",       "occur_point",    "offline_mode", "payment_amount",
                                         "payment_number",       "payment_string", "phone",        "point_key",
                                         "pos_payment_datetime", "tag_1",          "tag_2",        "tag_3",
                                         "total_amount",         "tran_id",        "use_point",    "visit_key"};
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

// Without a store login there is no session to book a stored save with: it is not sent.
TEST_F(ApiTest, StoredSaveIsSentOnlyAfterAStoreLogin) {
    m_member.phone = kPlainPhone;
    m_member.visit_key = "VK-stored";
    const std::string stored = m_client->CmdPointSave(0, 10000, 10000, "a:1#", 0);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(m_client->CmdOffLineModeSave(stored), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(RequestsTo(kSave), 0);
    Login();
    EXPECT_EQ(m_client->CmdOffLineModeSave(stored), 1) << m_client->GetLastError();
    EXPECT_EQ(RequestsTo(kSave), 1);
}

// A server may take a save whose tran_id it has seen for a resend: sales of one second each
// get numbers of their own, in the form "<login id>-<seconds>", and each is booked.
TEST_F(SaveTest, SalesWithinOneSecondNeverShareTheirNumbers) {
    m_server->SetResendRule(membership::ResendRule::BookEvery);
    const int booked = m_server->HistorySize();
    const std::regex form("store01-[0-9]+");
    std::set<std::string> tranIds, paymentNumbers;
    for (int i = 0; i < 10; ++i) {
        m_member.visit_key = "VK-" + std::to_string(i);
        ASSERT_EQ(m_client->CmdPointUseSave(1000, &m_none, 0, 1000, 0, 0, "a:1#"), 1) << m_client->GetLastError();
        const Json::Value sent = Sent();
        const std::string tranId = sent["tran_id"].asString();
        EXPECT_TRUE(std::regex_match(tranId, form)) << tranId;
        EXPECT_EQ(sent["payment_number"], sent["tran_id"]) << "one save's numbers differ";
        tranIds.insert(tranId);
        paymentNumbers.insert(sent["payment_number"].asString());
    }
    EXPECT_EQ(tranIds.size(), 10u);
    EXPECT_EQ(paymentNumbers.size(), 10u);
    EXPECT_EQ(m_server->HistorySize(), booked + 10);
    // The offline save takes the next second as well.
    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(*peers::WireDecode(m_client->CmdPointSave(0, 1000, 1000, "a:1#", 0)), body));
    EXPECT_EQ(tranIds.count(body["data"]["tran_id"].asString()), 0u);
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
        {5, 0, 10000, 500}, {11, 2, 900, 116}, {5, 2, 0, -1},
        {5, 2, -100, -1},   {0, 0, 5000, 0},   {100, 100, INT_MAX, INT_MAX},  // beyond the int range: the largest int
    };
    for (const Case& c : cases) {
        m_store.base_earn_rate = c.base;
        m_member.add_earn_rate = c.added;
        EXPECT_EQ(m_client->CalcEarnPoint(c.amount), c.expected) << c.base << "+" << c.added << " of " << c.amount;
    }
}

// ---- a save whose answer never settled whether it was booked ----
//
// What a save belongs to is the sale's to decide; the client sends a save under the
// transaction it is handed and reports what went and how the answer left the booking.

using namespace std::chrono_literals;

class UnsettledSaveTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        LookUp(kPhone);  // 12,000 points, coupon 501/77, base 5 % plus 2 %
        inet::Limits limits;
        limits.connect = 2000ms;
        limits.transfer = 400ms;
        m_client->SetLimits(limits);
        m_balance = m_server->Balance(kPhone, 11);
        m_booked = m_server->HistorySize();
    }
    // The server books the next save only after the client has given up waiting for it.
    void SlowPastTheLimit() {
        membership::Fault fault;
        fault.kind = membership::FaultKind::Slow;
        fault.delay = 1200ms;
        m_server->InjectFault(kSave, fault);
    }
    bool WaitForBookings(int count) const {
        for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
            if (m_server->HistorySize() == m_booked + count) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Waits until the wall clock has left the second written at the end of a sent number, and
    // moves the local time on, so that numbers and times made now differ from the sent ones.
    void LeaveTheSecondOf(const std::string& number) {
        const std::string second = number.substr(number.rfind('-') + 1);
        while (std::to_string(static_cast<long long>(std::time(nullptr))) == second) std::this_thread::sleep_for(20ms);
        m_clock.Advance(5000);
    }
    int Save(int amount, const SaveTransaction* transaction = nullptr, SaveReport* report = nullptr, int used = 0,
             const VCOUPONLIST* coupons = nullptr) {
        return m_client->CmdPointUseSave(amount, coupons != nullptr ? coupons : &m_none, 0, amount, used, 0, "a:1#",
                                         transaction, report);
    }
    static void ExpectSameNumbers(const Json::Value& first, const Json::Value& again, const char* what) {
        for (const char* key : {"tran_id", "payment_number", "pos_payment_datetime"})
            EXPECT_EQ(again[key], first[key]) << what << ": " << key;
    }
    static void ExpectReports(const SaveReport& report, const Json::Value& sent, const char* what) {
        EXPECT_EQ(report.sent.tranId, sent["tran_id"].asString()) << what;
        EXPECT_EQ(report.sent.paymentNumber, sent["payment_number"].asString()) << what;
        EXPECT_EQ(report.sent.dateTime, sent["pos_payment_datetime"].asString()) << what;
        EXPECT_EQ(report.earned, sent["occur_point"].asInt()) << what;
    }

    int m_balance = 0;
    int m_booked = 0;
};

TEST_F(UnsettledSaveTest, ASaveSentAgainUnderItsTransactionIsBookedOnce) {
    SlowPastTheLimit();
    SaveReport first;
    ASSERT_EQ(Save(10000, nullptr, &first), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(m_client->GetLastError(), "E0000");
    EXPECT_EQ(first.settlement, SaveSettlement::Open);
    const Json::Value sent = Sent();
    ExpectReports(first, sent, "the try");
    EXPECT_EQ(first.earned, 700) << "the points reckoned from the payment";
    ASSERT_TRUE(WaitForBookings(1)) << "the server did not book the slow save";

    LeaveTheSecondOf(first.sent.tranId);
    SaveReport again;
    ASSERT_EQ(Save(10000, &first.sent, &again), 1) << m_client->GetLastError();
    ExpectSameNumbers(sent, Sent(), "the save sent again");
    EXPECT_EQ(again.settlement, SaveSettlement::Settled);
    EXPECT_EQ(again.sent, first.sent);
    EXPECT_EQ(m_server->HistorySize(), m_booked + 1) << "the save sent again was booked a second time";
    EXPECT_EQ(m_server->Balance(kPhone, 11), m_balance + 700);
    EXPECT_EQ(m_member.remain_point_list[0].remain_point, m_balance + 700);
    EXPECT_NE(LogText().find(first.sent.tranId), std::string::npos);

    // Without a transaction handed, or with an empty one, a save has numbers of its own.
    const SaveTransaction none;
    for (const SaveTransaction* transaction : {static_cast<const SaveTransaction*>(nullptr), &none}) {
        SaveReport own;
        ASSERT_EQ(Save(10000, transaction, &own), 1);
        EXPECT_NE(own.sent.tranId, first.sent.tranId);
        ExpectReports(own, Sent(), "a save of its own");
    }
    EXPECT_EQ(m_server->HistorySize(), m_booked + 3);
}

TEST_F(UnsettledSaveTest, OnlyAnAnswerThatSaysWhetherItWasBookedSettlesTheSave) {
    struct Case {
        const char* what;
        membership::FaultKind kind;
        const char* code;
        int status;
        bool settled;
    } cases[] = {
        {"answer broken off", membership::FaultKind::Drop, "", 500, false},
        {"not the wire form", membership::FaultKind::Garbage, "", 500, false},
        {"not JSON", membership::FaultKind::NotJson, "", 500, false},
        {"empty answer", membership::FaultKind::Empty, "", 500, false},
        {"server error 503", membership::FaultKind::Status, "", 503, false},
        {"server error code", membership::FaultKind::Code, "E9999", 500, false},
        {"not enough points", membership::FaultKind::Code, "E8005", 500, true},
        {"refused with a status", membership::FaultKind::Status, "E8003", 401, true},
    };
    for (const Case& c : cases) {
        m_member.visit_key = std::string("VK-") + c.what;
        FailNext(kSave, c.kind, c.code, c.status);
        SaveReport report;
        ASSERT_NE(Save(10000, nullptr, &report), 1) << c.what;
        EXPECT_EQ(report.settlement, c.settled ? SaveSettlement::Settled : SaveSettlement::Open) << c.what;
        ExpectReports(report, Sent(), c.what);
        EXPECT_EQ(m_server->HistorySize(), m_booked) << c.what << ": the failed answer booked";
    }

    // A save refused before it went reports nothing sent.
    m_member.visit_key.clear();
    SaveReport refused;
    refused.settlement = SaveSettlement::Open;
    EXPECT_EQ(Save(10000, nullptr, &refused), HTTP_ERROR_FUNCTION);
    EXPECT_EQ(refused.settlement, SaveSettlement::NotSent);
    EXPECT_TRUE(refused.sent.Empty());
}

// A save handed a transaction sends what it is asked, under those numbers: the manual save of a
// sale with the try's use, say, whose server answers with the try's booking.
TEST_F(UnsettledSaveTest, ASaveUnderAnEarlierTransactionSendsItsOwnAmountsAndUse) {
    VCOUPONLIST coupons(1);
    coupons[0].customer_coupon_key = 501;
    coupons[0].coupon_key = 77;
    SlowPastTheLimit();
    SaveReport first;
    ASSERT_EQ(Save(10000, nullptr, &first, 1000, &coupons), HTTP_ERROR_FUNCTION);
    ASSERT_TRUE(WaitForBookings(1));
    const Json::Value tried = Sent();

    LeaveTheSecondOf(first.sent.tranId);
    ASSERT_EQ(m_client->CmdPointUseSave(20000, &coupons, 0, 20000, 1000, 1, "", &first.sent), 1)
        << m_client->GetLastError();
    const Json::Value again = Sent();
    ExpectSameNumbers(tried, again, "the manual save");
    EXPECT_EQ(again["payment_amount"], 0);
    EXPECT_EQ(again["manual_earn_yn"], "cd_y");
    EXPECT_EQ(again["occur_point"], 1400) << "its own points";
    EXPECT_EQ(again["use_point"], 1000);
    ASSERT_EQ(again["coupon_list"].size(), 1u);
    EXPECT_EQ(m_server->HistorySize(), m_booked + 1) << "the manual save was booked a second time";
    EXPECT_EQ(m_server->Balance(kPhone, 11), m_balance + 700 - 1000);
}

// The offline save of a sale whose online try went unanswered carries that try's payment number
// and transaction id, the rest as any offline save: no use, no coupons, the points of the member
// record now (no look-up offline, so no grade rate), no tags, the time now, offline_mode "Y". A
// server that knows a sale by its numbers books it once, whether the try reached it or not; a
// server that books every save books it no more often than a save of its own would be.
TEST_F(UnsettledSaveTest, TheOfflineSaveUnderATrysTransactionKeepsItsNumbers) {
    struct Case {
        const char* what;
        membership::FaultKind fault;
        membership::ResendRule rule;
        int bookings;
        int points;
    } cases[] = {
        {"answer held past the limit", membership::FaultKind::Hold, membership::ResendRule::SameSave, 1, 700},
        {"reset after the booking", membership::FaultKind::ResetAfter, membership::ResendRule::SameSave, 1, 700},
        {"reset before it reached the books", membership::FaultKind::Reset, membership::ResendRule::SameSave, 1, 500},
        {"a server that books every save", membership::FaultKind::Hold, membership::ResendRule::BookEvery, 2, 1200},
    };
    for (const Case& c : cases) {
        m_server->SetResendRule(c.rule);
        LookUp(kPhone);
        m_member.visit_key = std::string("VK-") + c.what;
        const int balance = m_server->Balance(kPhone, 11), booked = m_server->HistorySize();
        membership::Fault fault;
        fault.kind = c.fault;
        fault.delay = 1200ms;
        m_server->InjectFault(kSave, fault);
        SaveReport first;
        ASSERT_EQ(Save(10000, nullptr, &first), HTTP_ERROR_FUNCTION) << c.what;
        EXPECT_EQ(m_client->GetLastError(), "E0000") << c.what;
        EXPECT_EQ(first.settlement, SaveSettlement::Open) << c.what;

        // Offline now, the customer types the number again: a new member record, no look-up.
        const std::string visitKey = m_member.visit_key;
        m_member.Reset();
        m_member.phone = kPhone;
        m_member.visit_key = visitKey;
        LeaveTheSecondOf(first.sent.tranId);
        const std::string stored = m_client->CmdPointSave(0, 10000, 10000, "a:1#", 0, &first.sent);
        ASSERT_FALSE(stored.empty()) << c.what;
        Json::Value body;
        ASSERT_TRUE(Json::Reader().parse(*peers::WireDecode(stored), body)) << c.what;
        const Json::Value& data = body["data"];
        EXPECT_EQ(data["tran_id"].asString(), first.sent.tranId) << c.what;
        EXPECT_EQ(data["payment_number"].asString(), first.sent.paymentNumber) << c.what;
        EXPECT_NE(data["pos_payment_datetime"].asString(), first.sent.dateTime) << c.what;
        EXPECT_EQ(data["visit_key"], visitKey) << c.what;
        EXPECT_EQ(data["occur_point"], 500) << c.what << ": the points of the member record now";
        EXPECT_EQ(data["use_point"], 0) << c.what;
        EXPECT_FALSE(data.isMember("coupon_list")) << c.what;
        EXPECT_EQ(data["tag_1"], "") << c.what;
        EXPECT_EQ(data["offline_mode"], "Y") << c.what;

        ASSERT_EQ(m_client->CmdOffLineModeSave(stored), 1) << c.what << ": " << m_client->GetLastError();
        EXPECT_EQ(m_server->HistorySize(), booked + c.bookings) << c.what;
        EXPECT_EQ(m_server->Balance(kPhone, 11), balance + c.points) << c.what;
    }

    // Without a transaction the offline save has numbers of its own.
    const std::string own = m_client->CmdPointSave(0, 10000, 10000, "a:1#", 0);
    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(*peers::WireDecode(own), body));
    EXPECT_EQ(body["data"]["tran_id"].asString().rfind("store01-", 0), 0u) << body["data"]["tran_id"].asString();
}

}  // namespace
}  // namespace apitest
