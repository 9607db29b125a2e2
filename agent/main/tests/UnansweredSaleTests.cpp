// The sale whose save try went unanswered: which later save is that sale's and what it carries,
// when the try ends, and its file across a restart (kept, read back, a bad or old file ignored).

#include "agent/main/UnansweredSale.h"

#include "platform/system/Clock.h"
#include "platform/text/Text.h"
#include "shared/codec/UriCodec.h"
#include "shared/log/Log.h"
#include "testing/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Save = UnansweredSale::Save;
using Receipt = UnansweredSale::Receipt;

const std::string kVisit = "store01-1766170000";
const std::string kPhone = "010-1234-5678";

// The try of a sale of 10,000 won using 1,000 points and the coupon 501/77, whose answer was
// lost; the receipt it was made for.
Save Tried() {
    Save save;
    save.visitKey = kVisit;
    save.phone = kPhone;
    save.earned = 700;
    save.used = 1000;
    save.coupons = {{501, 77}};
    save.payment = save.total = 10000;
    save.paymentString = text::Ansi("아메리카노:1#");
    return save;
}
SaveTransaction Numbers() { return {"store01-1766170001", "store01-1766170001", "20261219201500"}; }
Receipt ItsReceipt() { return {10000, 10000, text::Ansi("아메리카노:1#")}; }

class UnansweredSaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MERVANE_ROOT", m_folder.Path().c_str(), 1);
        m_clock.Set({2026, 12, 19, 20, 15, 30});
        m_log = std::make_unique<CLog>(CLog::Layout::Agent, m_clock);
        ASSERT_TRUE(m_log->Open("Brellix"));
        g_pLog = m_log.get();
    }
    void TearDown() override {
        g_pLog = nullptr;
        m_log.reset();
    }
    std::string File() const { return m_folder / UnansweredSale::kFileName; }
    std::string LogText() const { return testsupport::ReadFile(m_log->FileName()); }
    // A record with the sale's try kept, as the save after the receipt leaves it.
    void Keep(UnansweredSale& sale) {
        sale.AfterTry(SaveSettlement::Open, Tried(), Numbers(), ItsReceipt(), sale.Generation());
        ASSERT_TRUE(sale.Open());
    }
    // The file's JSON, decoded.
    Json::Value FileJson() const {
        std::string line = testsupport::ReadFile(File());
        std::string decoded;
        UriDecode(line.c_str(), decoded, UriPercent::On, UriLog::Off);
        Json::Value root;
        EXPECT_TRUE(Json::Reader().parse(decoded, root)) << line;
        return root;
    }

    testsupport::TempFolder m_folder{"unanswered"};
    os::FakeClock m_clock;
    std::unique_ptr<CLog> m_log;
};

TEST_F(UnansweredSaleTest, OnlyTheSameSaleOfTheLastHourGoesUnderTheTrysTransaction) {
    UnansweredSale sale(m_clock);
    Keep(sale);
    auto asked = [](auto change) {
        Save save;
        save.visitKey = kVisit;
        save.phone = "01012345678";
        save.payment = save.total = 10000;
        change(save);
        return save;
    };
    const struct {
        const char* what;
        Save asked;
        bool same;
        int earned, used;
        std::size_t coupons;
    } cases[] = {
        {"the customer's retry: sent as it was, use included", asked([](Save&) {}), true, 700, 1000, 1},
        {"a manual save of its own amounts: the try's use", asked([](Save& s) {
             s.earned = 1400;
             s.payment = s.total = 0;
             s.manual = true;
         }),
         true, 1400, 1000, 1},
        {"a save with a use of its own", asked([](Save& s) { s.used = 300; }), true, 0, 300, 0},
        {"another member", asked([](Save& s) { s.phone = "010-9876-5432"; }), false, 0, 0, 0},
        {"another visit", asked([](Save& s) { s.visitKey = "store01-1766170500"; }), false, 0, 0, 0},
        {"no visit key", asked([](Save& s) { s.visitKey.clear(); }), false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const UnansweredSale::Plan plan = sale.PlanOnline(c.asked);
        EXPECT_EQ(plan.transaction, c.same ? Numbers() : SaveTransaction()) << c.what;
        EXPECT_EQ(plan.earned, c.earned) << c.what;
        EXPECT_EQ(plan.used, c.used) << c.what;
        EXPECT_EQ(plan.coupons.size(), c.coupons) << c.what;
        EXPECT_EQ(sale.TransactionFor(c.asked.visitKey, c.asked.phone).tranId, c.same ? Numbers().tranId : "")
            << c.what;
        EXPECT_EQ(sale.WithUse(c.asked.visitKey, c.asked.phone), c.same) << c.what;
    }
    EXPECT_EQ(sale.VisitKeyFor("01012345678"), kVisit);
    EXPECT_EQ(sale.VisitKeyFor("010-9876-5432"), "");

    // An hour after the try it is no longer used: the retry is made at the till.
    m_clock.Set({2026, 12, 19, 21, 15, 30});
    EXPECT_TRUE(sale.Open()) << "an hour to the second";
    m_clock.Set({2026, 12, 19, 21, 15, 31});
    EXPECT_FALSE(sale.Open());
    EXPECT_TRUE(sale.PlanOnline(asked([](Save&) {})).transaction.Empty());
    EXPECT_EQ(sale.VisitKeyFor(kPhone), "");
    EXPECT_FALSE(sale.TakeReceipt(ItsReceipt())) << "a reprint of an hour-old try";
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(UnansweredSaleTest, ATryIsKeptOnlyWhileItsAnswerLeavesTheBookingOpen) {
    UnansweredSale sale(m_clock);
    // Nothing went: nothing is kept.
    sale.AfterTry(SaveSettlement::NotSent, Tried(), {}, ItsReceipt(), sale.Generation());
    EXPECT_FALSE(sale.Open());
    EXPECT_FALSE(fs::exists(File()));

    Keep(sale);
    struct stat info {};
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds a member's phone";
    EXPECT_NE(LogText().find(text::Ansi("tran_id[store01-1766170001]로 보냅니다")), std::string::npos);

    // A save that did not go leaves it as it is; the answer that settles a save ends it.
    sale.AfterTry(SaveSettlement::NotSent, Save(), {}, std::nullopt, sale.Generation());
    EXPECT_TRUE(sale.Open());
    sale.AfterTry(SaveSettlement::Settled, Tried(), Numbers(), ItsReceipt(), sale.Generation());
    EXPECT_FALSE(sale.Open());
    EXPECT_FALSE(fs::exists(File()));

    // A sale that ended while its try waited (a reset, another receipt) is not kept.
    const std::uint64_t before = sale.Generation();
    sale.End();
    sale.AfterTry(SaveSettlement::Open, Tried(), Numbers(), ItsReceipt(), before);
    EXPECT_FALSE(sale.Open());
    EXPECT_FALSE(fs::exists(File()));

    // A reprint keeps the sale; another receipt ends it, and so does the end of the sale.
    Keep(sale);
    EXPECT_TRUE(sale.TakeReceipt(ItsReceipt()));
    EXPECT_TRUE(sale.Open());
    EXPECT_FALSE(sale.TakeReceipt({10000, 10000, text::Ansi("라떼:1#")})) << "another menu";
    EXPECT_FALSE(sale.Open());
    EXPECT_FALSE(fs::exists(File()));
    Keep(sale);
    sale.End();
    EXPECT_FALSE(sale.Open());
    EXPECT_FALSE(fs::exists(File()));

    // A try made for no waiting receipt (a manual save) has no reprint.
    sale.AfterTry(SaveSettlement::Open, Tried(), Numbers(), std::nullopt, sale.Generation());
    EXPECT_TRUE(sale.Open());
    EXPECT_FALSE(sale.TakeReceipt(ItsReceipt()));
}

// The file holds what a stored save holds and nothing more, and a restarted agent takes the sale
// up where it was: the same reprint, the same member's key, the same transaction and use.
TEST_F(UnansweredSaleTest, TheTryOutlivesARestartOfTheAgent) {
    {
        UnansweredSale sale(m_clock);
        Keep(sale);
    }
    const Json::Value root = FileJson();
    EXPECT_EQ(root["version"], 1);
    const Json::Value& data = root["data"];
    for (const char* key : {"tran_id", "payment_number", "pos_payment_datetime", "visit_key", "phone", "payment_string",
                            "manual_earn_yn"})
        EXPECT_TRUE(data[key].isString()) << key;
    for (const char* key : {"occur_point", "use_point", "payment_amount", "total_amount"})
        EXPECT_TRUE(data[key].isInt()) << key;
    EXPECT_EQ(data["payment_string"].asString(), text::Ansi("아메리카노:1#"));
    EXPECT_EQ(data["coupon_list"][0]["coupon_key"], 77);
    EXPECT_EQ(data.size(), 12u) << data.toStyledString();
    EXPECT_EQ(root["receipt"]["payment_amount"], 10000);
    EXPECT_EQ(root.size(), 3u) << root.toStyledString();

    m_clock.Set({2026, 12, 19, 20, 20, 0});
    UnansweredSale restarted(m_clock);
    restarted.Load();
    ASSERT_TRUE(restarted.Open()) << LogText();
    EXPECT_NE(LogText().find(text::Ansi("이어받습니다: tran_id[store01-1766170001]")), std::string::npos);
    EXPECT_EQ(restarted.VisitKeyFor("01012345678"), kVisit);
    Save retry;
    retry.visitKey = kVisit;
    retry.phone = kPhone;
    retry.payment = retry.total = 10000;
    const UnansweredSale::Plan plan = restarted.PlanOnline(retry);
    EXPECT_EQ(plan.transaction, Numbers());
    EXPECT_EQ(plan.used, 1000);
    ASSERT_EQ(plan.coupons.size(), 1u);
    EXPECT_EQ(plan.coupons[0], (std::pair<int, int>{501, 77}));
    EXPECT_TRUE(restarted.TakeReceipt(ItsReceipt())) << "the same receipt printed again";
}

TEST_F(UnansweredSaleTest, AFileThatCannotBeReadOrIsAnHourOldIsIgnoredAndRemoved) {
    {
        UnansweredSale sale(m_clock);
        Keep(sale);
    }
    const std::string good = testsupport::ReadFile(File());
    auto wire = [](const std::string& json) {
        std::string out;
        UriEncode(json.c_str(), out, UriPercent::On, UriLog::Off);
        return out + "\r\n";
    };
    const struct {
        const char* what;
        std::string text;
        const char* logged;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2), "읽을 수 없어 무시합니다"},
        {"garbage", "\x01\xff garbage %% not a wire text\r\n", "읽을 수 없어 무시합니다"},
        {"empty", "", "읽을 수 없어 무시합니다"},
        {"two lines", good + good, "읽을 수 없어 무시합니다"},
        {"another version", wire(R"({"data": {}, "version": 2})"), "읽을 수 없어 무시합니다"},
        {"a number as a text", wire(R"({"version": 1, "data": {"tran_id": 5}})"), "읽을 수 없어 무시합니다"},
        {"JSON, not an object", wire("[1, 2]"), "읽을 수 없어 무시합니다"},
        {"an hour old", good, "한 시간이 지난"},
    };
    for (const auto& c : cases) {
        testsupport::WriteFile(File(), c.text);
        m_clock.Set(std::string(c.what) == "an hour old" ? os::LocalTime{2026, 12, 19, 22, 0, 0}
                                                         : os::LocalTime{2026, 12, 19, 20, 16, 0});
        UnansweredSale sale(m_clock);
        sale.Load();
        EXPECT_FALSE(sale.Open()) << c.what;
        EXPECT_NE(LogText().find(text::Ansi(c.logged)), std::string::npos) << c.what;
        EXPECT_FALSE(fs::exists(File())) << c.what;
        // The next sale is its own.
        EXPECT_EQ(sale.VisitKeyFor(kPhone), "") << c.what;
        EXPECT_FALSE(sale.TakeReceipt(ItsReceipt())) << c.what;
    }
}

}  // namespace
