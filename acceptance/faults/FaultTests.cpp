// Fault runs against the whole shop: the membership server failing in the middle of a sale, the
// tablet link dropped, and the agent killed at random points of a run of sales while the
// watchdog brings it back through the updater. After each run: no save lost, none booked
// twice on the server, OffLineMode.dat consistent, and the main log says why the agent started.

#include "acceptance/faults/RunningShop.h"

#include "agent/core/Messages.h"
#include "peers/common/Wire.h"
#include "platform/ui/tests/Watchdog.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>

namespace acceptance {
namespace {

using namespace std::chrono_literals;

constexpr int kPointKey = 11;
constexpr const char* kPaymentShown = "CBrellixDlg::ShowMessageDialog(9,";
constexpr const char* kSavedShown = "CBrellixDlg::ShowMessageDialog(4,";

// The save result (0x17) the tablet received for phone; 0 when none.
// The save results the tablet got for the phone: the agent sends the number as its member
// record holds it, dashed as the server answered a look-up or as typed without one.
int SaveResultsIn(const std::vector<peer::TabletMessage>& all, const std::string& phone) {
    auto digits = [](const std::string& s) {
        std::string out;
        for (char c : s)
            if (c >= '0' && c <= '9') out += c;
        return out;
    };
    int n = 0;
    for (const peer::TabletMessage& m : all)
        if (m.code == 0x17 && m.fields.size() > 1 && digits(m.fields[1]) == digits(phone)) ++n;
    return n;
}
int SaveResultsFor(const peer::TabletApp& tablet, const std::string& phone) {
    return SaveResultsIn(tablet.Received(), phone);
}

// How often the tablet was sent the screen code.
int DisplaysOf(const peer::TabletApp& tablet, const std::string& screen) {
    int n = 0;
    for (const peer::TabletMessage& m : tablet.Received())
        if (m.code == 0x13 && !m.fields.empty() && m.fields[0] == screen) ++n;
    return n;
}

// The tran_id of every save the server received, in order.
std::vector<std::string> TranIdsOfTheSaves(const membership::Server& server) {
    std::vector<std::string> ids;
    for (const membership::Received& r : server.Requests()) {
        Json::Value body;
        if (r.path == "/api/json/point/save" && Json::Reader().parse(r.body, body))
            ids.push_back(body["data"]["tran_id"].asString());
    }
    return ids;
}

// ---- the membership server failing at the save ----

struct ServerFault {
    const char* name;
    const char* fault;  // the /control/fault body for the save's path
    bool offline;       // the agent switches offline and keeps the save for the later send
};

// A transport failure (no answer at all) switches the agent offline; an answer that came but
// is wrong keeps it online with the sale as it was. An answer broken off after its status line
// arrives as a body that does not decode, so it counts as a wrong answer.
const ServerFault kServerFaults[] = {
    {"DroppedAnswer", R"({"path": "/api/json/point/save", "kind": "drop"})", false},
    {"Html", R"({"path": "/api/json/point/save", "kind": "garbage"})", false},
    {"NotJson", R"({"path": "/api/json/point/save", "kind": "notjson"})", false},
    {"Status503", R"({"path": "/api/json/point/save", "kind": "status", "status": 503})", false},
    {"SlowWithinTheLimit", R"({"path": "/api/json/point/save", "kind": "slow", "delay_ms": 3000})", false},
};

void PrintTo(const ServerFault& fault, std::ostream* out) { *out << fault.name; }

class ServerFaultAtTheSave : public ::testing::TestWithParam<ServerFault> {
protected:
    ui::test::Watchdog m_watchdog{"server fault test", std::chrono::seconds(170)};
};

TEST_P(ServerFaultAtTheSave, TheCashierIsToldAndTheSaveIsBookedOnceWhenTheServerIsBack) {
    const ServerFault& c = GetParam();
    RunningShop shop;
    ASSERT_TRUE(shop.StartAgent()) << shop.Log();
    ASSERT_TRUE(shop.Login()) << shop.Log();
    const std::string phone = PhoneOf(1);
    const int amount = 20000, points = EarnedPoints(amount);

    ASSERT_TRUE(shop.SendReceipt(amount));
    ASSERT_TRUE(shop.WaitForCount(kPaymentShown, 1)) << shop.Log();
    ASSERT_TRUE(shop.Fault(c.fault));
    const int historyBefore = shop.server->HistorySize();
    ASSERT_TRUE(shop.tablet.SendQuery(phone));

    if (std::string(c.name) == "SlowWithinTheLimit") {
        // A slow answer within the limit is only slow: saved once, no box.
        ASSERT_TRUE(shop.WaitForCount(kSavedShown, 1, 20s)) << shop.Log();
        EXPECT_EQ(shop.server->Balance(phone, kPointKey), points);
        EXPECT_EQ(shop.server->HistorySize(), historyBefore + 1);
        EXPECT_TRUE(shop.OfflineLines().empty());
        return;
    }

    // The cashier sees the failure box; meanwhile the sale is not reported as saved.
    const auto box = shop.WaitForBox(30s);
    ASSERT_TRUE(box) << shop.Log();
    EXPECT_FALSE(box->empty());
    EXPECT_EQ(shop.Count(kSavedShown), 0);
    EXPECT_EQ(SaveResultsFor(shop.tablet, phone), 0);
    EXPECT_EQ(shop.server->HistorySize(), historyBefore) << "a failed answer booked the save";
    ASSERT_TRUE(shop.AnswerBox());

    if (c.offline) {
        // "오프라인 모드로 전환합니다": the next try of the customer keeps the save in the store file.
        EXPECT_NE(box->find("오프라인"), std::string::npos) << *box;
        ASSERT_TRUE(agenttest::WaitUntil(
            [&] {
                return shop.Log().find("SwitchOffLineMode") != std::string::npos ||
                       shop.Log().find("ShowMessageDialog(10") != std::string::npos;
            },
            10s))
            << shop.Log();
    } else {
        // The sale stays as it was: no reset, the tablet is not sent back to its start screen.
        EXPECT_EQ(shop.Count("CBrellixDlg::OnReset"), 0);
        EXPECT_EQ(DisplaysOf(shop.tablet, "0xC2"), 0);
    }
    std::this_thread::sleep_for(500ms);
    // The customer types the number again.
    ASSERT_TRUE(shop.tablet.SendQuery(phone));
    ASSERT_TRUE(shop.WaitForCount(kSavedShown, 1, 30s)) << shop.Log();
    if (c.offline) {
        ASSERT_EQ(shop.OfflineLines().size(), 1u) << shop.Log();
        EXPECT_EQ(shop.server->HistorySize(), historyBefore);
        // The store file is replayed once a minute while the server answers again.
        ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.OfflineLines().empty(); }, 80s)) << shop.Log();
    }
    if (!c.offline) {
        // The server may have booked the failed try: the retry is sent as that same save.
        const std::vector<std::string> tries = TranIdsOfTheSaves(*shop.server);
        ASSERT_EQ(tries.size(), 2u);
        EXPECT_EQ(tries[1], tries[0]);
    }
    // Booked exactly once, whichever road it took.
    ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.server->Balance(phone, kPointKey) == points; }, 5s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(shop.server->Balance(phone, kPointKey), points);
    EXPECT_EQ(shop.server->HistorySize(), historyBefore + 1);
    EXPECT_TRUE(shop.OfflineLines().empty());
}

INSTANTIATE_TEST_SUITE_P(EachWay, ServerFaultAtTheSave, ::testing::ValuesIn(kServerFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a save whose answer is lost around its booking ----

// The online save's answer never comes back, while the server has booked it (held or broken off
// after the booking) or not (broken off before it reached the books). The agent switches
// offline; the customer types the number again, and the sale goes into the store file under
// the online try's transaction id (the rest of it an offline save's: no look-up offline, so the
// member's grade rate is unknown and fewer points are asked for). The store file's replay is
// then known to the server as the try sent again: the sale is booked once either way.
struct LostAnswer {
    const char* name;
    const char* fault;  // the /control/fault body for the save's path
    bool bookedByTheTry;
};

const LostAnswer kLostAnswers[] = {
    // The server books the save only after the agent has given up on it.
    {"SlowPastTheLimit", R"({"path": "/api/json/point/save", "kind": "slow", "delay_ms": 17000})", true},
    {"HeldPastTheLimit", R"({"path": "/api/json/point/save", "kind": "hold", "delay_ms": 20000})", true},
    {"ResetAfterTheBooking", R"({"path": "/api/json/point/save", "kind": "reset_after"})", true},
    {"ResetBeforeTheBooking", R"({"path": "/api/json/point/save", "kind": "reset"})", false},
};

void PrintTo(const LostAnswer& lost, std::ostream* out) { *out << lost.name; }

class AnswerLostAtTheSave : public ::testing::TestWithParam<LostAnswer> {
protected:
    ui::test::Watchdog m_watchdog{"lost answer test", std::chrono::seconds(170)};
};

TEST_P(AnswerLostAtTheSave, TheRetryStoredOfflineIsTheSameSaleAndTheBalanceRisesOnce) {
    const LostAnswer& c = GetParam();
    RunningShop shop;
    ASSERT_TRUE(shop.StartAgent()) << shop.Log();
    ASSERT_TRUE(shop.Login()) << shop.Log();
    // The seed's member with a grade: 5 % of the store and 2 % of the grade online, only the
    // store's 5 % offline, where no look-up tells the grade.
    const std::string phone = kPhone;
    const int amount = 20000, online = 1400, offline = EarnedPoints(amount);
    const int balanceBefore = shop.server->Balance(phone, kPointKey);

    ASSERT_TRUE(shop.SendReceipt(amount));
    ASSERT_TRUE(shop.WaitForCount(kPaymentShown, 1)) << shop.Log();
    ASSERT_TRUE(shop.Fault(c.fault));
    const int historyBefore = shop.server->HistorySize();
    ASSERT_TRUE(shop.tablet.SendQuery(phone));

    const auto box = shop.WaitForBox(30s);
    ASSERT_TRUE(box) << shop.Log();
    EXPECT_NE(box->find("오프라인"), std::string::npos) << *box;
    EXPECT_EQ(shop.Count(kSavedShown), 0);
    EXPECT_EQ(SaveResultsFor(shop.tablet, phone), 0);
    if (c.bookedByTheTry) {
        ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.server->HistorySize() == historyBefore + 1; }, 10s));
        EXPECT_EQ(shop.server->Balance(phone, kPointKey), balanceBefore + online);
    } else {
        EXPECT_EQ(shop.server->HistorySize(), historyBefore);
    }
    ASSERT_TRUE(shop.AnswerBox());
    ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.Count("ShowMessageDialog(10") > 0; }, 10s)) << shop.Log();

    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(shop.tablet.SendQuery(phone));
    ASSERT_TRUE(shop.WaitForCount(kSavedShown, 1, 30s)) << shop.Log();
    EXPECT_EQ(shop.Count("결과를 확인하지 못한 적립의 재시도"), 1) << shop.Log();
    const std::vector<std::string> stored = shop.OfflineLines();
    ASSERT_EQ(stored.size(), 1u) << shop.Log();
    ASSERT_TRUE(shop.tablet.WaitFor([&](const auto& all) { return SaveResultsIn(all, phone) == 1; }, 10s));
    const std::vector<std::string> tries = TranIdsOfTheSaves(*shop.server);
    ASSERT_EQ(tries.size(), 1u) << shop.Log();
    Json::Value line;
    ASSERT_TRUE(Json::Reader().parse(peers::WireDecode(stored[0]).value_or(""), line)) << stored[0];
    EXPECT_EQ(line["data"]["tran_id"].asString(), tries[0]) << "the stored save has numbers of its own";
    EXPECT_EQ(line["data"]["offline_mode"].asString(), "Y");
    EXPECT_EQ(line["data"]["occur_point"].asInt(), offline);

    // The store file is sent once a minute, once, and the server knows it for the try.
    ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.OfflineLines().empty(); }, 80s)) << shop.Log();
    ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.Count("오프라인 저장 완료") == 1; }, 5s)) << shop.Log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(TranIdsOfTheSaves(*shop.server), (std::vector<std::string>{tries[0], tries[0]}));
    EXPECT_EQ(shop.server->HistorySize(), historyBefore + 1) << "the sale was booked twice";
    EXPECT_EQ(shop.server->Balance(phone, kPointKey), balanceBefore + (c.bookedByTheTry ? online : offline));
    EXPECT_TRUE(shop.OfflineLines().empty());
}

INSTANTIATE_TEST_SUITE_P(EachWay, AnswerLostAtTheSave, ::testing::ValuesIn(kLostAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a quit during a save ----

// The session ends (SIGTERM) while the server, which has booked the save, holds its answer for
// 40 s: the request ends at once, as it would have at its limit, and the agent closes in order
// within 3 s. Back again, nothing of that sale waits to be sent: it stays booked once.
TEST(QuitDuringASave, TheAgentEndsInOrderAtOnceAndNothingIsBookedTwiceAfterARestart) {
    ui::test::Watchdog watchdog("quit during a save test", std::chrono::seconds(120));
    RunningShop shop;
    ASSERT_TRUE(shop.StartAgent()) << shop.Log();
    ASSERT_TRUE(shop.Login()) << shop.Log();
    const std::string phone = PhoneOf(4);
    const int amount = 20000, points = EarnedPoints(amount);

    ASSERT_TRUE(shop.SendReceipt(amount));
    ASSERT_TRUE(shop.WaitForCount(kPaymentShown, 1)) << shop.Log();
    ASSERT_TRUE(shop.Fault(R"({"path": "/api/json/point/save", "kind": "hold", "delay_ms": 40000})"));
    const int historyBefore = shop.server->HistorySize();
    ASSERT_TRUE(shop.tablet.SendQuery(phone));
    ASSERT_TRUE(agenttest::WaitUntil([&] { return shop.server->HistorySize() == historyBefore + 1; }, 10s))
        << shop.Log();
    std::this_thread::sleep_for(1s);

    const auto quit = std::chrono::steady_clock::now();
    ASSERT_TRUE(shop.agent->Signal(SIGTERM));
    EXPECT_EQ(shop.agent->Wait(30s), std::optional<int>(0)) << shop.Log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quit);
    std::printf("SIGTERM during a held save: the agent ended after %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, 3s) << shop.Log();
    EXPECT_EQ(shop.root.Read("finish.dat"), "0");
    EXPECT_EQ(shop.Count("CBrellixDlg::Release()"), 1) << shop.Log();
    EXPECT_EQ(shop.Count(kSavedShown), 0);
    EXPECT_TRUE(shop.OfflineLines().empty());

    ASSERT_TRUE(shop.StartAgent()) << shop.Log();
    ASSERT_TRUE(shop.Login()) << shop.Log();
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(shop.OfflineLines().empty());
    EXPECT_EQ(shop.server->HistorySize(), historyBefore + 1);
    EXPECT_EQ(shop.server->Balance(phone, kPointKey), points);
    EXPECT_EQ(TranIdsOfTheSaves(*shop.server).size(), 1u);
}

// ---- the tablet link dropped ----

// A tablet on a loose cable drops its link again and again in one run. Each of the first four
// drops is rebuilt, the tablet gets the init again, and a sale over the rebuilt link saves and
// tells the tablet; the tablet greeting each rebuilt link does not give the rebuilds back. The
// fifth drop is not rebuilt: the agent logs that it stops trying, links to the tablet no more,
// and its floating window shows the tablet offline.
TEST(TabletLinkFault, FourDroppedLinksAreRebuiltAndTheFifthLeavesTheTabletOffline) {
    constexpr int kRebuilds = 4;
    constexpr const char* kNoMore = "[Error] Reconnect 횟수가 3회를 초과하였으므로 무시합니다";
    ui::test::Watchdog watchdog("tablet link test", std::chrono::seconds(120 + 45 * kRebuilds));
    RunningShop shop;
    ASSERT_TRUE(shop.StartAgent()) << shop.Log();

    // The tablet's icon on the floating window as the probe pictures it: offline at the start.
    ASSERT_TRUE(shop.probe.Connect());
    const auto iconWindow = shop.probe.Control(IDC_STATE_TABLET);
    ASSERT_TRUE(iconWindow);
    const std::string iconHwnd = iconWindow->hwnd;
    int shots = 0;
    auto icon = [&] {
        const std::string path = shop.root.File("tablet-icon-" + std::to_string(++shots) + ".png");
        return shop.probe.Ok("png " + iconHwnd + " " + path) ? ReadFile(path) : std::string();
    };
    const std::string offline = icon();
    ASSERT_FALSE(offline.empty());

    ASSERT_TRUE(shop.Login()) << shop.Log();
    ASSERT_TRUE(shop.tablet.WaitForCount(0x12, 1, 10s));
    ASSERT_EQ(shop.tablet.Connections(), 1);
    std::string online;
    ASSERT_TRUE(agenttest::WaitUntil(
        [&] {
            online = icon();
            return !online.empty() && online != offline;
        },
        15s))
        << "the icon never showed the tablet online";

    for (int drop = 1; drop <= kRebuilds; ++drop) {
        SCOPED_TRACE("drop " + std::to_string(drop));
        const int inits = shop.tablet.CountOf(0x12);
        shop.tablet.DropLink();
        ASSERT_TRUE(shop.tablet.WaitForConnections(drop + 1, 40s)) << shop.Log();
        ASSERT_TRUE(shop.tablet.WaitForCount(0x12, inits + 1, 20s)) << shop.Log();
        ASSERT_TRUE(shop.WaitForLog(">> Reconnect try: " + std::to_string(drop), 10s)) << shop.Log();
        EXPECT_EQ(shop.Count(">> Reconnect try: 1"), 1) << "the rebuilds were counted afresh";

        // A sale over the rebuilt link.
        const std::string phone = PhoneOf(20 + drop);
        ASSERT_TRUE(shop.SendReceipt(15000));
        ASSERT_TRUE(shop.WaitForCount(kPaymentShown, drop)) << shop.Log();
        ASSERT_TRUE(shop.tablet.SendQuery(phone));
        ASSERT_TRUE(shop.WaitForCount(kSavedShown, drop, 20s)) << shop.Log();
        ASSERT_TRUE(shop.tablet.WaitFor([&](const auto& all) { return SaveResultsIn(all, phone) == 1; }, 10s));
        EXPECT_EQ(shop.server->Balance(phone, kPointKey), EarnedPoints(15000));
        EXPECT_TRUE(agenttest::WaitUntil([&] { return icon() == online; }, 10s))
            << "the icon did not show the tablet back";
    }
    EXPECT_EQ(shop.Count(kNoMore), 0) << shop.Log();

    // The fifth drop: four unanswered pings (about 12 s), then the line instead of a rebuild.
    shop.tablet.DropLink();
    ASSERT_TRUE(shop.WaitForLog(kNoMore, 40s)) << shop.Log();
    std::this_thread::sleep_for(4s);  // a turn more of the ping
    EXPECT_EQ(shop.Count("[Error] Reconnect: "), kRebuilds) << shop.Log();
    EXPECT_EQ(shop.Count(">> Reconnect try: "), kRebuilds) << shop.Log();
    EXPECT_EQ(shop.tablet.Connections(), kRebuilds + 1) << "the agent linked to the tablet again";
    EXPECT_FALSE(shop.tablet.Linked());
    EXPECT_EQ(icon(), offline) << "the icon does not show the tablet offline";
    EXPECT_TRUE(shop.Alive());
}

// ---- the agent killed during a run of sales ----

// Where a sale is cut short by the kill.
enum class KillAt { None, AfterReceipt, AfterPaymentShown, DuringSave, AfterSaved };

int SalesOfTheRun() {
    // The whole run of 50 sales takes several minutes; CI runs 10 unless told otherwise.
    const char* setting = std::getenv("MERVANE_FAULT_SALES");
    const int sales = setting != nullptr ? std::atoi(setting) : 10;
    return sales > 0 ? sales : 10;
}

// The release that the watchdog's runs install lies beside the install folder in the temporary
// folder; it goes when the run ends, as the install folder does.
TEST(WatchdogRun, TheReleaseFolderOfTheRunGoesWhenTheRunEnds) {
    ui::test::Watchdog watchdog("watchdog run test", std::chrono::seconds(120));
    std::string release, installed;
    {
        RunningShop shop;
        release = shop.root.Path() + "-release";
        installed = shop.root.Path();
        ASSERT_TRUE(shop.StartWatchdog()) << shop.Log();
        EXPECT_TRUE(std::filesystem::exists(release + "/release/info.txt"));
    }
    EXPECT_FALSE(std::filesystem::exists(installed));
    EXPECT_FALSE(std::filesystem::exists(release));
}

TEST(AgentKilled, AtRandomPointsOfASaleRunNothingIsLostOrBookedTwice) {
    const int sales = SalesOfTheRun();
    ui::test::Watchdog watchdog("kill loop test", std::chrono::seconds(60 + 25 * sales));
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    RunningShop shop;
    ASSERT_TRUE(shop.StartWatchdog()) << shop.Log();
    ASSERT_TRUE(shop.Login()) << shop.Log();

    struct Sale {
        std::string phone;
        int points = 0;
        KillAt kill = KillAt::None;
        bool saved = false;  // the agent reported it saved (the tablet got its result)
    };
    std::vector<Sale> run;
    int kills = 0;
    for (int i = 0; i < sales; ++i) {
        Sale sale;
        sale.phone = PhoneOf(100 + i);
        const int amount = 10000 + 100 * i;
        sale.points = EarnedPoints(amount);
        // About every other sale is cut short somewhere.
        sale.kill = static_cast<KillAt>(std::uniform_int_distribution<int>(0, 7)(random) % 5);
        const auto jitter = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 250)(random));
        const int payments = shop.Count(kPaymentShown), saves = shop.Count(kSavedShown);

        ASSERT_TRUE(shop.SendReceipt(amount)) << "sale " << i;
        if (sale.kill == KillAt::AfterReceipt) std::this_thread::sleep_for(jitter);
        if (sale.kill != KillAt::AfterReceipt) {
            ASSERT_TRUE(shop.WaitForCount(kPaymentShown, payments + 1)) << "sale " << i << "\n" << shop.Log();
            if (sale.kill != KillAt::AfterPaymentShown) {
                ASSERT_TRUE(shop.tablet.SendQuery(sale.phone));
                if (sale.kill == KillAt::DuringSave)
                    std::this_thread::sleep_for(jitter);
                else
                    ASSERT_TRUE(shop.WaitForCount(kSavedShown, saves + 1, 20s)) << "sale " << i << "\n" << shop.Log();
            }
        }
        if (sale.kill == KillAt::None) {
            // The result display ends the transaction; the next receipt starts the next one.
            const int resets = shop.Count("CBrellixDlg::OnReset");
            ASSERT_TRUE(shop.WaitForCount("CBrellixDlg::OnReset", resets + 1, 15s)) << shop.Log();
        } else {
            const pid_t agent = shop.AgentPid();
            ASSERT_TRUE(shop.KillAgent()) << "sale " << i;
            ++kills;
            ASSERT_TRUE(shop.WaitForRestart(agent)) << "sale " << i << "\n" << shop.Log();
            ASSERT_TRUE(shop.Login()) << "sale " << i << "\n" << shop.Log();
        }
        sale.saved = SaveResultsFor(shop.tablet, sale.phone) > 0;
        run.push_back(sale);
    }

    // Every sale the agent reported saved is on the server once; none twice; what a kill cut
    // short is either booked once or not at all.
    for (std::size_t i = 0; i < run.size(); ++i) {
        const int balance = shop.server->Balance(run[i].phone, kPointKey);
        SCOPED_TRACE("sale " + std::to_string(i) + " kill " + std::to_string(static_cast<int>(run[i].kill)));
        if (run[i].saved)
            EXPECT_EQ(balance, run[i].points);
        else
            EXPECT_TRUE(balance <= 0 || balance == run[i].points) << balance;
    }
    // The store file holds only whole, distinct saves (with the server up, there are none).
    const std::vector<std::string> stored = shop.OfflineLines();
    const std::set<std::string> distinct(stored.begin(), stored.end());
    EXPECT_EQ(distinct.size(), stored.size());
    for (const std::string& line : stored) EXPECT_FALSE(line.empty());

    // One start for the first run and one for each kill, each through the updater, and each
    // start after a kill says that the one before did not end normally.
    EXPECT_EQ(shop.Count("CBrellixDlg::OnInitDialog()"), 1 + kills) << shop.Log();
    EXPECT_EQ(shop.Count("finish.dat 없음: 지난 실행이 정상적으로 종료되지 않았습니다"), 1 + kills) << shop.Log();
    EXPECT_EQ(shop.UpdaterStarts(), 1 + kills);
    std::printf("kill run: %d sales, %d kills, seed %u\n", sales, kills, seed);
}

}  // namespace
}  // namespace acceptance
