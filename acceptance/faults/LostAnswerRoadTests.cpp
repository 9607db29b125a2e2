// The roads of one sale after a save whose answer was lost: the membership server books the
// save and then holds its answer past the agent's limit, or resets the connection after the
// booking. The agent switches offline not knowing whether the sale was booked. Whichever road
// the sale then takes (the customer's number again, the same receipt printed again, the
// member card's manual save, the reset's manual save after a use, a reprint refused offline
// and the number typed again), still offline or back online, the server books the sale once:
// one booking, the use charged at most once, the balance that of one booking.

#include "acceptance/faults/RunningShop.h"
#include "acceptance/suite/CashierMoves.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/UseDlg.h"
#include "agent/ui/MessageBoxDlg.h"

#include "peers/common/Wire.h"
#include "platform/ui/tests/Watchdog.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

namespace acceptance {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPaymentShown = "CBrellixDlg::ShowMessageDialog(9,";
constexpr const char* kOfflineShown = "CBrellixDlg::ShowMessageDialog(10,";
constexpr const char* kOnlineShown = "CBrellixDlg::ShowMessageDialog(11,";
constexpr const char* kUseShown = "CBrellixDlg::ShowMessageDialog(5,";
constexpr const char* kManualSaveShown = "CBrellixDlg::ShowManualSaveDialog";
constexpr const char* kReplayBooked = "오프라인 저장 완료";

// The seed's member with a grade: 5 % of the store and 2 % of the grade.
constexpr int kBalance = 12000;
constexpr int kAmount = 20000;     // the sale without a use: 1,400 points online
constexpr int kUseAmount = 14000;  // the sale with a use of 2,000: 980 points online
constexpr int kUse = 2000;
// The member of the earlier sales in the offline store.
const std::string kOtherPhone = "010-9876-5432";

enum class Road {
    NumberAgain,        // the customer types the number on the tablet again
    ReceiptAgain,       // the POS prints the same receipt again
    CardManualSave,     // the member card's manual save, the payment typed
    ResetManualSave,    // a use confirmed; the cashier's reset opens the manual save
    RefusedThenNumber,  // a use confirmed; the reprint is refused offline, the number typed again
};

enum class When {
    StillOffline,  // the road is taken while the agent is offline
    BackOnline,    // the agent is back online first
};

struct Lost {
    const char* name;
    const char* fault;
};

const Lost kHeld{"Held", R"({"path": "/api/json/point/save", "kind": "hold", "delay_ms": 20000})"};
const Lost kResetAfter{"ResetAfter", R"({"path": "/api/json/point/save", "kind": "reset_after"})"};

struct RoadCase {
    const char* name;
    Road road;
    When when;
    Lost lost;
};

void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name << "_" << c.lost.name; }

bool WithUse(Road road) { return road == Road::ResetManualSave || road == Road::RefusedThenNumber; }

// The save requests of a member (by the phone's digits) the server received, decoded, in order.
std::vector<Json::Value> Saves(const membership::Server& server, const std::string& phone = kPhone) {
    auto digits = [](const std::string& text) {
        std::string out;
        for (char ch : text)
            if (ch >= '0' && ch <= '9') out += ch;
        return out;
    };
    std::vector<Json::Value> saves;
    for (const membership::Received& r : server.Requests()) {
        Json::Value body;
        if (r.path == "/api/json/point/save" && Json::Reader().parse(r.body, body) &&
            digits(body["data"]["phone"].asString()) == digits(phone))
            saves.push_back(body["data"]);
    }
    return saves;
}

// The running shop of one case, and what its cases do at the till.
template <class Case>
class ShopSale : public ::testing::TestWithParam<Case> {
protected:
    // Earlier sales of another member wait in the offline store when the agent starts. Once a
    // minute one is sent; the first booked while the agent is offline brings it back online
    // (two, so that one is left when the first went out before the lost answer).
    void EarlierSalesStored() {
        std::string lines;
        for (int i = 1; i <= 2; ++i) {
            const std::string numbers = "earlier-" + std::to_string(i);
            lines += peers::WireEncode(
                         R"({"data":{"manual_earn_yn":"cd_n","occur_point":15,"offline_mode":"Y",)"
                         R"("payment_amount":300,"payment_number":")" +
                         numbers + R"(","payment_string":"a:1#","phone":")" + kOtherPhone +
                         R"(","point_key":11,"pos_payment_datetime":"20261219000000","tag_1":"","tag_2":"","tag_3":"",)"
                         R"("total_amount":300,"tran_id":")" +
                         numbers + R"(","use_point":0,"visit_key":")" + numbers + R"("}})") +
                     "\r\n";
        }
        shop.root.Write("OffLineMode.dat", lines);
    }
    // The agent is back online: an earlier sale's replay was booked.
    void BackOnline() { ASSERT_TRUE(shop.WaitForCount(kOnlineShown, 1, 150s)) << shop.Log(); }
    // The saves of the offline store that are this sale's, not the earlier sales'.
    std::vector<std::string> LinesOfTheSale() const {
        std::vector<std::string> lines;
        for (const std::string& line : shop.OfflineLines())
            if (peers::WireDecode(line).value_or("").find(kOtherPhone) == std::string::npos) lines.push_back(line);
        return lines;
    }

    // A box of the agent is shown and the cashier presses its 확인; its texts, once it is gone.
    // (The offline panel shows the failure's texts as well: the box is known by its button.)
    std::optional<agenttest::ProbeWindow> ShownBox() {
        for (const agenttest::ProbeWindow& w : shop.probe.List())
            if (w.id == static_cast<int>(CMessageBoxDlg::kOkId) && w.visible) return w;
        return std::nullopt;
    }
    std::string AnswerTheBox() {
        std::string texts;
        const bool shown = agenttest::WaitUntil(
            [&] {
                const auto button = ShownBox();
                if (button) texts = shop.probe.Texts(button->parent);
                return button.has_value();
            },
            30s);
        EXPECT_TRUE(shown) << shop.Log();
        if (!shown) return "";
        EXPECT_TRUE(shop.ClickNoWait(CMessageBoxDlg::kOkId)) << texts;
        EXPECT_TRUE(agenttest::WaitUntil([&] { return !ShownBox(); }, 10s)) << "the box stays: " << texts;
        return texts;
    }

    void Receipt(int amount) {
        // The intake drops a copy within its repeat window of the last receipt it took (from
        // when it took it, a little after it was sent).
        const auto since = std::chrono::steady_clock::now() - m_lastReceipt;
        if (since < 2 * kRepeatWindow) std::this_thread::sleep_for(2 * kRepeatWindow - since);
        ASSERT_TRUE(shop.SendReceipt(amount));
        m_lastReceipt = std::chrono::steady_clock::now();
    }

    ui::test::Watchdog m_watchdog{"sale road test", std::chrono::seconds(280)};
    RunningShop shop;
    std::chrono::steady_clock::time_point m_lastReceipt{};
};

class SaleRoad : public ShopSale<RoadCase> {};

TEST_P(SaleRoad, TheSaleIsBookedOnceAndItsUseChargedOnce) {
    const RoadCase& c = GetParam();
    const bool online = c.when == When::BackOnline;
    if (online) EarlierSalesStored();
    // The use below the code's threshold is confirmed at once, without the password route.
    ASSERT_TRUE(shop.server->SetUsePassword(kPhone, ""));
    ASSERT_TRUE(shop.StartAgent()) << shop.Log();
    ASSERT_TRUE(shop.Login()) << shop.Log();
    ASSERT_EQ(shop.server->Balance(kPhone, kPointKey), kBalance);
    const bool withUse = WithUse(c.road);
    const int amount = withUse ? kUseAmount : kAmount;
    const int used = withUse ? kUse : 0;
    const int booked = kBalance - used + (withUse ? 980 : 1400);

    // ---- the sale and its first try, whose answer is lost after the booking ----
    if (withUse) {
        CashierTypesThePhone(shop, kPhone);
        ASSERT_TRUE(shop.ClickControl(CMemberInfoDlg::kUseButton)) << shop.Log();
        ASSERT_TRUE(shop.WaitForLog("CBrellixDlg::ShowUseDialog")) << shop.Log();
        ASSERT_TRUE(shop.WaitForDrawn("12,000"));
        TypeDigits(shop, std::to_string(kUse));
        ASSERT_TRUE(shop.WaitForDrawn("2,000"));
        ASSERT_TRUE(shop.probe.Ok("answer 1"));
        ASSERT_TRUE(shop.ClickControl(CUseDlg::kRequestButton));
        ASSERT_TRUE(shop.WaitForCount(kUseShown, 1)) << shop.Log();
        ASSERT_TRUE(shop.Fault(c.lost.fault));
        Receipt(amount);
    } else {
        Receipt(amount);
        ASSERT_TRUE(shop.WaitForCount(kPaymentShown, 1)) << shop.Log();
        ASSERT_TRUE(shop.Fault(c.lost.fault));
        ASSERT_TRUE(shop.tablet.SendQuery(kPhone));
    }
    const std::string failure = AnswerTheBox();
    EXPECT_NE(failure.find("오프라인"), std::string::npos) << failure;
    ASSERT_TRUE(shop.WaitForCount(kOfflineShown, 1)) << shop.Log();
    ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.server->HistoryOf(kPhone) == 1; }, 10s)) << shop.Log();
    ASSERT_EQ(shop.server->Balance(kPhone, kPointKey), booked);
    const std::vector<Json::Value> tries = Saves(*shop.server);
    ASSERT_EQ(tries.size(), 1u);
    const std::string tranId = tries[0]["tran_id"].asString();
    const std::string paymentNumber = tries[0]["payment_number"].asString();
    EXPECT_EQ(tries[0]["use_point"].asInt(), used);

    // ---- the road ----
    // The road whose save is refused offline: the stored saves carry no use.
    bool refusedOffline = false;
    switch (c.road) {
    case Road::NumberAgain:
        if (online) BackOnline();
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(shop.tablet.SendQuery(kPhone));
        break;
    case Road::ReceiptAgain:
        if (online) BackOnline();
        Receipt(amount);
        break;
    case Road::CardManualSave:
        // The card shows since the customer's number.
        if (online) BackOnline();
        ASSERT_TRUE(shop.ClickControl(CMemberInfoDlg::kManualSaveButton)) << shop.Log();
        ASSERT_TRUE(shop.WaitForLog(kManualSaveShown)) << shop.Log();
        TypeDigits(shop, std::to_string(amount));
        ASSERT_TRUE(shop.ClickControl(CManualSaveDlg::kSaveButton)) << shop.Log();
        break;
    case Road::ResetManualSave:
        if (online) BackOnline();
        ASSERT_TRUE(shop.ClickReset()) << shop.Log();
        ASSERT_TRUE(shop.WaitForLog(kManualSaveShown)) << shop.Log();
        ASSERT_TRUE(shop.ClickNoWait(CManualSaveDlg::kSaveButton)) << shop.Log();
        refusedOffline = !online;
        break;
    case Road::RefusedThenNumber: {
        Receipt(amount);
        const std::string refused = AnswerTheBox();
        EXPECT_NE(refused.find("사용 내역"), std::string::npos) << refused;
        if (online) BackOnline();
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(shop.tablet.SendQuery(kPhone));
        refusedOffline = !online;
        break;
    }
    }

    if (refusedOffline) {
        // Offline a save with a use waits for the cashier: nothing goes into the store.
        const std::string refused = AnswerTheBox();
        EXPECT_NE(refused.find("사용 내역"), std::string::npos) << refused;
        EXPECT_TRUE(LinesOfTheSale().empty()) << "a save of the sale was stored without its use";
    } else if (!online) {
        // Stored offline under the try's transaction, then replayed once a minute.
        ASSERT_TRUE(agenttest::WaitUntil([&] { return LinesOfTheSale().size() == 1; }, 20s)) << shop.Log();
        Json::Value line;
        const std::vector<std::string> stored = LinesOfTheSale();
        ASSERT_FALSE(stored.empty());
        ASSERT_TRUE(Json::Reader().parse(peers::WireDecode(stored[0]).value_or(""), line)) << stored[0];
        EXPECT_EQ(line["data"]["tran_id"].asString(), tranId) << "the stored save has a transaction of its own";
        EXPECT_EQ(line["data"]["payment_number"].asString(), paymentNumber);
        EXPECT_EQ(line["data"]["use_point"].asInt(), 0);
        ASSERT_TRUE(agenttest::WaitUntil([&] { return LinesOfTheSale().empty(); }, 80s)) << shop.Log();
        ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.Count(kReplayBooked) == 1; }, 5s)) << shop.Log();
    } else {
        // Sent again online, and the sale ends as saved.
        ASSERT_TRUE(agenttest::WaitUntil([&] { return Saves(*shop.server).size() == 2; }, 20s)) << shop.Log();
        ASSERT_TRUE(agenttest::WaitUntil(
            [&] {
                return shop.Count("CBrellixDlg::ShowMessageDialog(4,") +
                           shop.Count("CBrellixDlg::ShowMessageDialog(7,") >
                       0;
            },
            20s))
            << shop.Log();
    }
    std::this_thread::sleep_for(1s);

    // Every later save of the sale carried the first try's transaction.
    const std::vector<Json::Value> saves = Saves(*shop.server);
    for (std::size_t i = 1; i < saves.size(); ++i) {
        EXPECT_EQ(saves[i]["tran_id"].asString(), tranId) << "save " << i << " has a transaction of its own";
        EXPECT_EQ(saves[i]["payment_number"].asString(), paymentNumber) << "save " << i;
    }
    EXPECT_EQ(shop.server->HistoryOf(kPhone), 1) << "the sale was booked more than once";
    EXPECT_EQ(shop.server->Balance(kPhone, kPointKey), booked) << "before " << kBalance << ", use " << used;
    EXPECT_TRUE(LinesOfTheSale().empty());
}

std::vector<RoadCase> AllRoads() {
    const struct {
        const char* name;
        Road road;
    } roads[] = {
        {"NumberAgain", Road::NumberAgain},
        {"ReceiptAgain", Road::ReceiptAgain},
        {"CardManualSave", Road::CardManualSave},
        {"ResetManualSaveAfterAUse", Road::ResetManualSave},
        {"ReprintRefusedThenNumberAgain", Road::RefusedThenNumber},
    };
    std::vector<RoadCase> cases;
    for (const auto& r : roads)
        for (When when : {When::StillOffline, When::BackOnline})
            for (const Lost& lost : {kHeld, kResetAfter}) cases.push_back({r.name, r.road, when, lost});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AfterALostAnswer, SaleRoad, ::testing::ValuesIn(AllRoads()), [](const auto& info) {
    const RoadCase& c = info.param;
    return std::string(c.name) + (c.when == When::StillOffline ? "_StillOffline_" : "_BackOnline_") + c.lost.name;
});

// ---- the sale across a restart of the agent ----
//
// The save's answer is lost after the server booked it, the cashier closes the box, and the
// agent is ended (the cashier's restart after the network trouble, the watchdog's, an
// update's) and started again. The POS prints the same receipt again and the member is named
// again, by the customer on the tablet or by the cashier: the server books the sale once. After
// the restart another member's number, or another receipt, is a new sale, booked once for its
// own member; a try file that cannot be read is logged and ignored, and the next sale is its
// own.

enum class After {
    TabletNumber,    // the customer types the number on the tablet
    CashierPhone,    // the cashier types the number in the phone input
    AnotherMember,   // control: another member's number for the same receipt
    AnotherReceipt,  // control: another receipt, the same member
};

enum class TryFile {
    AsKept,    // the file the agent left
    CutShort,  // cut in half before the start
    Garbage,   // filled with garbage before the start
};

struct RestartCase {
    std::string name;
    Lost lost;
    int signal;
    After after;
    TryFile file;
};

void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

class SaleRestart : public ShopSale<RestartCase> {
protected:
    std::string TryFilePath() const { return shop.root.Path() + "/UnansweredSave.dat"; }
};

TEST_P(SaleRestart, TheSameSaleAfterARestartIsBookedOnce) {
    const RestartCase& c = GetParam();
    ASSERT_TRUE(shop.StartAgent()) << shop.Log();
    ASSERT_TRUE(shop.Login()) << shop.Log();
    const int booked = kBalance + 1400;
    std::string tranId;

    if (c.file == TryFile::AsKept) {
        // ---- the sale and its first try, whose answer is lost after the booking ----
        Receipt(kAmount);
        ASSERT_TRUE(shop.WaitForCount(kPaymentShown, 1)) << shop.Log();
        ASSERT_TRUE(shop.Fault(c.lost.fault));
        ASSERT_TRUE(shop.tablet.SendQuery(kPhone));
        const std::string failure = AnswerTheBox();
        EXPECT_NE(failure.find("오프라인"), std::string::npos) << failure;
        ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.server->HistoryOf(kPhone) == 1; }, 10s)) << shop.Log();
        ASSERT_EQ(shop.server->Balance(kPhone, kPointKey), booked);
        const std::vector<Json::Value> tries = Saves(*shop.server);
        ASSERT_EQ(tries.size(), 1u);
        tranId = tries[0]["tran_id"].asString();
        ASSERT_TRUE(std::filesystem::exists(TryFilePath())) << "the try is not kept on disk";
    }

    // ---- the agent ended and started again ----
    ASSERT_TRUE(shop.EndAgent(c.signal)) << shop.Log();
    if (c.file != TryFile::AsKept) {
        const std::string good = peers::WireEncode(
            R"({"data":{"tran_id":"store01-1","payment_number":"store01-1","visit_key":"store01-1"}, "version":1})");
        shop.root.Write("UnansweredSave.dat", c.file == TryFile::CutShort ? good.substr(0, good.size() / 2)
                                                                          : std::string("\x01\xff%%garbage\r\n"));
    }
    ASSERT_TRUE(shop.StartAgent()) << shop.Log();
    ASSERT_TRUE(shop.Login()) << shop.Log();
    if (c.file != TryFile::AsKept) {
        EXPECT_GT(shop.Count("결과를 확인하지 못한 적립 파일을 읽을 수 없어 무시합니다"), 0) << shop.Log();
        EXPECT_FALSE(std::filesystem::exists(TryFilePath()));
    }

    // ---- the road after the restart ----
    const bool another = c.after == After::AnotherReceipt;
    const int amount = another ? kAmount + 10000 : kAmount;
    const std::string phone = c.after == After::AnotherMember ? kOtherPhone : kPhone;
    const int savedBefore = shop.Count("CBrellixDlg::ShowMessageDialog(4,");
    const int paymentsBefore = shop.Count(kPaymentShown);
    Receipt(amount);
    ASSERT_TRUE(shop.WaitForCount(kPaymentShown, paymentsBefore + 1)) << shop.Log();
    std::this_thread::sleep_for(500ms);
    if (c.after == After::CashierPhone)
        CashierEntersThePhone(shop, phone);  // the receipt waits: the save goes
    else
        ASSERT_TRUE(shop.tablet.SendQuery(phone));
    ASSERT_TRUE(
        agenttest::WaitUntil([&] { return shop.Count("CBrellixDlg::ShowMessageDialog(4,") > savedBefore; }, 30s))
        << shop.Log();
    std::this_thread::sleep_for(1s);

    const std::vector<Json::Value> saves = Saves(*shop.server, phone);
    ASSERT_FALSE(saves.empty());
    const bool sameSale = c.file == TryFile::AsKept && c.after != After::AnotherMember && !another;
    if (sameSale) {
        EXPECT_EQ(saves.back()["tran_id"].asString(), tranId)
            << "the retry after the restart has a transaction of its own";
        EXPECT_EQ(shop.server->HistoryOf(kPhone), 1) << "the sale was booked twice";
        EXPECT_EQ(shop.server->Balance(kPhone, kPointKey), booked) << "before " << kBalance;
    } else if (c.after == After::AnotherMember) {
        EXPECT_NE(saves.back()["tran_id"].asString(), tranId) << "another member's save carried the try";
        EXPECT_EQ(shop.server->HistoryOf(kOtherPhone), 1) << "the other member's sale is booked once";
        EXPECT_EQ(shop.server->HistoryOf(kPhone), 1) << "the first member's sale stays booked once";
        EXPECT_EQ(shop.server->Balance(kPhone, kPointKey), booked);
    } else {
        // A sale of its own: another receipt after the kept one, or the first after a bad file.
        EXPECT_NE(saves.back()["tran_id"].asString(), tranId);
        const int sales = c.file == TryFile::AsKept ? 2 : 1;
        EXPECT_EQ(shop.server->HistoryOf(kPhone), sales);
        EXPECT_EQ(shop.server->Balance(kPhone, kPointKey),
                  kBalance + (c.file == TryFile::AsKept ? 1400 : 0) + (another ? 2100 : 1400));
    }
    EXPECT_FALSE(std::filesystem::exists(TryFilePath())) << "the try outlived its settled sale";
}

std::vector<RestartCase> RestartCases() {
    std::vector<RestartCase> cases;
    const struct {
        const char* name;
        int signal;
    } ends[] = {{"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
    const struct {
        const char* name;
        After after;
    } roads[] = {{"NumberOnTheTablet", After::TabletNumber}, {"CashiersPhoneInput", After::CashierPhone}};
    for (const Lost& lost : {kResetAfter, kHeld})
        for (const auto& end : ends)
            for (const auto& road : roads)
                cases.push_back({std::string(lost.name) + "_" + end.name + "_" + road.name, lost, end.signal,
                                 road.after, TryFile::AsKept});
    cases.push_back({"Control_AnotherMembersNumber", kResetAfter, SIGKILL, After::AnotherMember, TryFile::AsKept});
    cases.push_back({"Control_AnotherReceipt", kResetAfter, SIGTERM, After::AnotherReceipt, TryFile::AsKept});
    cases.push_back({"TryFileCutShort", kResetAfter, SIGTERM, After::TabletNumber, TryFile::CutShort});
    cases.push_back({"TryFileGarbage", kResetAfter, SIGKILL, After::TabletNumber, TryFile::Garbage});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AfterALostAnswer, SaleRestart, ::testing::ValuesIn(RestartCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace acceptance
