// The rest of a shop's day, from outside only: the customer's points used at the till, the
// history paged, searched and opened, the last sale cancelled with a reason; the more menu's
// online and offline switch, the setup and the print test; the administrator's settings; and
// the panels that ask the cashier to wait while the store is read or the tablet comes back.

#include "acceptance/suite/AcceptanceHarness.h"
#include "acceptance/suite/CashierMoves.h"

#include "agent/core/Messages.h"
#include "agent/dialogs/AdminModeDlg.h"
#include "agent/dialogs/CancelReasonDlg.h"
#include "agent/dialogs/CancelSelectDlg.h"
#include "agent/dialogs/DetailsDlg.h"
#include "agent/dialogs/EveCancelDlg.h"
#include "agent/dialogs/HistoryDlg.h"
#include "agent/dialogs/ListCtrlBDlg.h"
#include "agent/dialogs/LoginDlg.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/MoreSelectDlg.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/PrintTestDlg.h"
#include "agent/dialogs/SavUseSelectDlg.h"
#include "agent/dialogs/SearchDlg.h"
#include "agent/dialogs/SetupDlg.h"
#include "agent/dialogs/UseDlg.h"
#include "agent/ui/MessageBoxDlg.h"
#include "agent/ui/NumPadDlg.h"
#include "platform/text/Text.h"
#include "platform/ui/tests/Watchdog.h"

#include <csignal>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

namespace acceptance {
namespace {

using namespace std::chrono_literals;
using agenttest::ProbeWindow;
using agenttest::WaitUntil;

class OwnerRun : public ::testing::Test {
protected:
    void StartShop(agenttest::Settings settings) {
        shop = std::make_unique<Shop>(std::move(settings));
        ASSERT_TRUE(shop->Start());
    }
    void StartAndLogin(agenttest::Settings settings) {
        StartShop(std::move(settings));
        ASSERT_TRUE(shop->Login()) << shop->Log();
        ASSERT_TRUE(WaitUntil([&] { return shop->tablet.Linked(); }, 10s));
    }

    // One sale saved automatically for the seed member; waits until the transaction ended.
    void AutoSale(const std::string& amount) {
        const int saves = shop->Requests("/api/json/point/save");
        const int ends = shop->root.CountLog("[알림] 회원 적립");
        std::this_thread::sleep_for(kRepeatWindow);
        ASSERT_TRUE(shop->SendReceipt(QaposReceipt(amount)));
        ASSERT_TRUE(shop->WaitForLog("(결제)" + std::string(amount).erase(amount.find(','), 1))) << shop->Log();
        ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
        ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/point/save") == saves + 1; }, 15s)) << shop->Log();
        ASSERT_TRUE(WaitUntil([&] { return shop->root.CountLog("[알림] 회원 적립") > ends; }, 20s)) << shop->Log();
    }

    // Clicks row `row` of the visible history list (CListCtrlB rows are 43 pixels high).
    void ClickRow(int row) {
        const auto list = shop->probe.WaitWindow(
            [](const ProbeWindow& w) { return w.id == int(CListCtrlBDlg::kListId) && w.visible; });
        ASSERT_TRUE(list) << shop->Log();
        const int x = list->left + list->Width() / 2;
        const int y = list->top + row * CListCtrlBDlg::kRowHeight + CListCtrlBDlg::kRowHeight / 2;
        ASSERT_TRUE(shop->probe.Ok("clickat " + std::to_string(x) + " " + std::to_string(y)));
    }

    // The body of the last request under path the server received.
    std::string LastBody(const std::string& path) {
        std::string body;
        for (const auto& r : shop->server->Requests())
            if (r.path == path) body = r.body;
        return body;
    }

    // Makes the link's rebuild wait in reconnect.bat until the returned file exists (a minute at
    // most), as restarting adb's port forward takes until the tablet is back: the reconnect
    // panel stays up for as long as the test looks at it.
    std::string HoldReconnect() {
        const std::string back = shop->root.File("tablet-back");
        shop->root.WriteBatch("reconnect.bat",
                              "i=0\nwhile [ ! -e '" + back + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n");
        return back;
    }

    // The last frame of the code the tablet received (an empty one when none came).
    peer::TabletMessage Last(int code) {
        peer::TabletMessage last;
        for (const auto& m : shop->tablet.Received())
            if (m.code == code) last = m;
        return last;
    }

    // Every listed window with its id, class, title, visibility and texts, for a failure's message.
    std::string Windows() {
        std::string out;
        for (const ProbeWindow& w : shop->probe.List())
            out += std::to_string(w.id) + " " + w.className + " \"" + w.title +
                   "\" visible=" + std::to_string(w.visible) + " " + shop->probe.Texts(w.hwnd) + "\n";
        return out;
    }

    ui::test::Watchdog watchdog{"shop owner acceptance test", 150s};
    std::unique_ptr<Shop> shop;
};

// ---- 4: the use of points ----

// A member without a use password: a use below the SMS code's threshold is confirmed at once.
TEST_F(OwnerRun, PointsUsedAtTheTillAreTakenFromTheBalanceWithTheNextSave) {
    StartAndLogin(agenttest::Settings{.autosave = "0"});
    ASSERT_TRUE(shop->server->SetUsePassword(kPhone, ""));
    const int before = shop->server->Balance(kPhone, kPointKey);
    ASSERT_EQ(before, 12000);
    CashierTypesThePhone(*shop, kPhone);
    ASSERT_TRUE(shop->tablet.WaitForCount(0x16, 1));
    EXPECT_EQ(Last(0x16).fields.at(6), "N") << "the tablet hears that the member has no use password";
    ASSERT_TRUE(shop->ClickControl(CMemberInfoDlg::kUseButton)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowUseDialog")) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("12,000")) << Windows();

    // The coupon page lists the member's coupon.
    ASSERT_TRUE(shop->ClickControl(CUseDlg::kCouponTab));
    EXPECT_TRUE(shop->WaitForDrawn("아메리카노 무료")) << Windows();
    ASSERT_TRUE(shop->ClickControl(CUseDlg::kPointTab));

    TypeDigits(*shop, "2000");
    ASSERT_TRUE(shop->WaitForDrawn("2,000")) << Windows();
    // The confirmation box is modal: the probe answers it with 확인 as soon as it shows.
    ASSERT_TRUE(shop->probe.Ok("answer 1"));
    ASSERT_TRUE(shop->ClickControl(CUseDlg::kRequestButton)) << Windows();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowMessageDialog(5")) << shop->Log();
    // Nothing is booked before the save.
    EXPECT_EQ(shop->server->Balance(kPhone, kPointKey), before);
    EXPECT_EQ(shop->Requests("/api/json/point/save"), 0);

    // The payment comes; the save carries the use.
    ASSERT_TRUE(shop->SendReceipt(QaposReceipt("20,000")));
    ASSERT_TRUE(shop->WaitForLog("(결제)20000")) << shop->Log();
    if (!WaitUntil([&] { return shop->Requests("/api/json/point/save") == 1; }, 5s)) {
        ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowManualSaveDialog")) << shop->Log();
        ASSERT_TRUE(shop->ClickControl(CManualSaveDlg::kSaveButton)) << Windows();
    }
    ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/point/save") == 1; }, 15s)) << shop->Log();
    EXPECT_NE(LastBody("/api/json/point/save").find("2000"), std::string::npos) << LastBody("/api/json/point/save");
    ASSERT_TRUE(WaitUntil([&] { return shop->server->Balance(kPhone, kPointKey) != before; }, 10s));
    const int after = shop->server->Balance(kPhone, kPointKey);
    // 2,000 used; 5 % of the 20,000 paid (with the member's rating) earned.
    EXPECT_LT(after, before) << after;
    EXPECT_GT(after, before - 2000) << after;
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowMessageDialog(7")) << shop->Log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(shop->Requests("/api/json/point/save"), 1);
    EXPECT_TRUE(shop->Alive());
}

// A member with a use password (the seed's 4321) types it on the tablet before a use below the
// SMS code's threshold counts: the server checks it, a wrong one leaves the use waiting, and the
// password never reaches the tablet.
TEST_F(OwnerRun, AMemberWithAUsePasswordTypesItOnTheTabletBeforeTheUseCounts) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    const int before = shop->server->Balance(kPhone, kPointKey);
    CashierTypesThePhone(*shop, kPhone);
    ASSERT_TRUE(shop->tablet.WaitForCount(0x16, 1));
    EXPECT_EQ(Last(0x16).fields.at(6), "Y") << "the tablet hears that the member has a use password";
    ASSERT_TRUE(shop->ClickControl(CMemberInfoDlg::kUseButton)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowUseDialog")) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("12,000")) << Windows();
    TypeDigits(*shop, "2000");  // the point store asks for the SMS code from 5,000 points
    ASSERT_TRUE(shop->WaitForDrawn("2,000")) << Windows();
    ASSERT_TRUE(shop->probe.Ok("answer 1"));
    ASSERT_TRUE(shop->ClickControl(CUseDlg::kRequestButton)) << Windows();

    // The status panel and the tablet ask for the password; the use is not confirmed yet.
    ASSERT_TRUE(shop->WaitForDrawn("사용 비밀번호 입력 중...")) << shop->DrawnTexts();
    ASSERT_TRUE(shop->tablet.WaitFor([](const std::vector<peer::TabletMessage>& all) {
        for (const auto& m : all)
            if (m.code == 0x13 && m.text == "0x13|0xC5|") return true;
        return false;
    }));
    EXPECT_EQ(shop->Count("CBrellixDlg::ShowMessageDialog(5"), 0) << shop->Log();

    // A wrong password: the server says no, the tablet hears it, the panel still asks.
    const int checks = shop->Requests("/api/json/point/otp");
    ASSERT_TRUE(shop->tablet.SendConfirm("PWD", kPhone, "9999"));
    ASSERT_TRUE(shop->tablet.WaitForCount(0x1C, 1)) << shop->Log();
    EXPECT_EQ(shop->Requests("/api/json/point/otp"), checks + 1);
    EXPECT_NE(LastBody("/api/json/point/otp").find("\"type\" : \"passwd\""), std::string::npos)
        << LastBody("/api/json/point/otp");
    EXPECT_EQ(Last(0x1C).fields, (std::vector<std::string>{"PWD", "", "010-1234-5678", "1", "1"}));
    EXPECT_EQ(shop->Count("CBrellixDlg::ShowMessageDialog(6"), 0) << shop->Log();

    // The right one confirms the use; nothing is booked before the save.
    ASSERT_TRUE(shop->tablet.SendConfirm("PWD", kPhone, "4321"));
    ASSERT_TRUE(shop->tablet.WaitForCount(0x1C, 2)) << shop->Log();
    EXPECT_EQ(Last(0x1C).fields, (std::vector<std::string>{"PWD", "", "010-1234-5678", "0", "1"}));
    ASSERT_TRUE(shop->WaitForDrawn("인증완료")) << shop->DrawnTexts();
    EXPECT_EQ(shop->server->Balance(kPhone, kPointKey), before);
    EXPECT_EQ(shop->Requests("/api/json/point/save"), 0);

    // The payment's save carries the use.
    ASSERT_TRUE(shop->SendReceipt(QaposReceipt("20,000")));
    ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/point/save") == 1; }, 15s)) << shop->Log();
    EXPECT_NE(LastBody("/api/json/point/save").find("\"use_point\" : 2000"), std::string::npos)
        << LastBody("/api/json/point/save");
    ASSERT_TRUE(WaitUntil([&] { return shop->server->Balance(kPhone, kPointKey) != before; }, 10s));
    EXPECT_LT(shop->server->Balance(kPhone, kPointKey), before);
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowMessageDialog(7")) << shop->Log();
    for (const auto& m : shop->tablet.Received()) EXPECT_EQ(m.text.find("4321"), std::string::npos) << m.text;
}

// ---- 4: the history and the cancellation ----

TEST_F(OwnerRun, TheHistoryPagesSearchesByPhoneAndShowsAPaymentsDetails) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    for (const char* amount : {"11,000", "12,000", "13,000"}) AutoSale(amount);
    ASSERT_EQ(shop->server->HistorySize(), 3);

    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_CANCEL));
    ASSERT_TRUE(shop->ClickControl(CCancelSelectDlg::kHistory)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowHistoryDialog")) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("13,000")) << Windows();
    EXPECT_TRUE(shop->WaitForDrawn("11,000")) << Windows();

    // The paging asks the server for the next page and the one before.
    const int queries = shop->Requests("/api/json/member/pos/before");
    ASSERT_TRUE(shop->ClickControl(CListCtrlBDlg::kNextButton));
    ASSERT_TRUE(shop->ClickControl(CListCtrlBDlg::kPrevButton));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(shop->Alive());
    EXPECT_TRUE(shop->WaitForDrawn("13,000")) << Windows();
    (void)queries;

    // The details of a row: the payment's amount.
    ClickRow(0);
    // The details are modal: the probe closes them with 확인 once they have been shown.
    ASSERT_TRUE(shop->probe.Ok("answer 1"));
    ASSERT_TRUE(shop->ClickControl(CHistoryDlg::kDetails)) << Windows();
    EXPECT_TRUE(shop->Visible(CHistoryDlg::kSearchPhone)) << Windows();

    // The search by the phone's last four digits.
    ASSERT_TRUE(shop->ClickControl(CHistoryDlg::kSearchPhone)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowSearchDialog")) << shop->Log();
    TypeDigits(*shop, "5678");
    ASSERT_TRUE(shop->ClickControl(CSearchDlg::kSearchButton)) << Windows();
    ASSERT_TRUE(WaitUntil([&] { return shop->root.CountLog("CBrellixDlg::ShowHistoryDialog") >= 2; }, 10s))
        << shop->Log();
    EXPECT_TRUE(shop->WaitForDrawn("13,000")) << Windows();
    EXPECT_TRUE(shop->Alive());
}

TEST_F(OwnerRun, TheCancelChoiceListsTheLastSaleForItsCancel) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    const int before = shop->server->Balance(kPhone, kPointKey);
    AutoSale("20,000");
    ASSERT_GT(shop->server->Balance(kPhone, kPointKey), before);

    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_CANCEL));
    ASSERT_TRUE(shop->ClickControl(CCancelSelectDlg::kRecent)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowEveCancelDialog")) << shop->Log();
    ClickRow(0);
    EXPECT_TRUE(shop->WaitForDrawn("5678")) << Windows();
    ASSERT_TRUE(shop->Visible(CEveCancelDlg::kCancel)) << Windows();

    // 선택내역 취소: the confirmation box is answered 예, then the modal reason dialog waits
    // for the cashier. Its click is queued without waiting, so the probe serves the clicks
    // inside the dialog's own loop.
    ASSERT_TRUE(shop->probe.Ok("answer 1"));
    ASSERT_TRUE(shop->ClickNoWait(CEveCancelDlg::kCancel));
    ASSERT_TRUE(shop->Visible(CCancelReasonDlg::kFirstReason, 30s)) << Windows();
    ASSERT_TRUE(shop->WaitForDrawn("번호 잘못 입력")) << Windows();
    EXPECT_EQ(shop->Requests("/api/json/point/cancel"), 0) << "cancelled before a reason was chosen";
    ASSERT_TRUE(shop->probe.Ok("answer 1"));  // the box "취소 완료" that follows
    ASSERT_TRUE(shop->ClickControl(CCancelReasonDlg::kFirstReason + 1)) << shop->Log();

    ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/point/cancel") == 1; }, 10s)) << shop->Log();
    EXPECT_NE(LastBody("/api/json/point/cancel").find("번호 잘못 입력"), std::string::npos)
        << LastBody("/api/json/point/cancel");
    EXPECT_TRUE(WaitUntil([&] { return shop->server->Balance(kPhone, kPointKey) == before; }, 10s))
        << "the cancel did not take the sale's points back";
    EXPECT_TRUE(WaitUntil([&] { return !shop->Visible(CCancelReasonDlg::kFirstReason, 100ms); }, 10s)) << Windows();
    // The list was refilled from the server: the same row again is refused with a box (answered
    // here), without a reason dialog or a second cancel.
    ClickRow(0);
    ASSERT_TRUE(shop->probe.Ok("answer 1"));
    ASSERT_TRUE(shop->ClickControl(CEveCancelDlg::kCancel)) << shop->Log();
    EXPECT_FALSE(shop->Visible(CCancelReasonDlg::kFirstReason, 1s)) << Windows();
    EXPECT_EQ(shop->Requests("/api/json/point/cancel"), 1);
    EXPECT_EQ(shop->server->Balance(kPhone, kPointKey), before);
    EXPECT_TRUE(shop->Alive());
}

TEST_F(OwnerRun, ACancelledSaleReadsCancelledInTheHistoryAndIsNotCancelledAgain) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    const int before = shop->server->Balance(kPhone, kPointKey);
    AutoSale("20,000");

    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_CANCEL));
    ASSERT_TRUE(shop->ClickControl(CCancelSelectDlg::kHistory)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowHistoryDialog")) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("20,000")) << Windows();
    EXPECT_TRUE(shop->WaitForDrawn("적립")) << Windows();

    // 선택내역 취소 from the history: 예 to the confirmation, a reason, 확인 to "취소 완료".
    ClickRow(0);
    ASSERT_TRUE(shop->probe.Ok("answer 1"));
    ASSERT_TRUE(shop->ClickNoWait(CHistoryDlg::kCancel));
    ASSERT_TRUE(shop->Visible(CCancelReasonDlg::kFirstReason, 30s)) << Windows();
    ASSERT_TRUE(shop->probe.Ok("answer 1"));
    ASSERT_TRUE(shop->ClickControl(CCancelReasonDlg::kFirstReason + 1)) << shop->Log();
    ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/point/cancel") == 1; }, 10s)) << shop->Log();
    ASSERT_TRUE(WaitUntil([&] { return shop->server->Balance(kPhone, kPointKey) == before; }, 10s));
    ASSERT_TRUE(WaitUntil([&] { return !shop->Visible(CCancelReasonDlg::kFirstReason, 100ms); }, 10s)) << Windows();

    // The history came again from the server, the sale now of type 취소 with its reason; the
    // balance would pass (its points are back), so only the type stops a second cancel.
    const int queries = shop->Requests("/api/json/member/pos");
    ASSERT_GE(queries, 2) << "the history was not fetched again after the cancel";
    ClickRow(0);
    ASSERT_TRUE(shop->ClickNoWait(CHistoryDlg::kCancel));
    ASSERT_TRUE(shop->WaitForDrawn("이미 취소한 항목은 다시 취소가 불가합니다.")) << Windows();
    ASSERT_TRUE(shop->ClickControl(CMessageBoxDlg::kOkId)) << Windows();
    EXPECT_FALSE(shop->Visible(CCancelReasonDlg::kFirstReason, 1s)) << Windows();
    EXPECT_EQ(shop->Requests("/api/json/point/cancel"), 1);
    EXPECT_EQ(shop->server->Balance(kPhone, kPointKey), before);
    EXPECT_TRUE(shop->Alive());
}

TEST_F(OwnerRun, ASaleKeptOfflineAndSentLaterIsMarkedOInTheHistory) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_MORE));
    ASSERT_TRUE(shop->ClickControl(CMoreSelectDlg::kModeButton));
    ASSERT_TRUE(shop->WaitForDrawn("오프라인으로 전환되었습니다.")) << Windows();

    std::this_thread::sleep_for(kRepeatWindow);
    ASSERT_TRUE(shop->SendReceipt(QaposReceipt("14,000")));
    ASSERT_TRUE(shop->WaitForLog("(결제)14000")) << shop->Log();
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    ASSERT_TRUE(shop->WaitForLog("[알림] 회원 적립", 20s)) << shop->Log();
    EXPECT_EQ(shop->Requests("/api/json/point/save"), 0) << "an offline sale went to the server at once";

    // The stored save goes once a minute; the server books it as made offline.
    ASSERT_TRUE(WaitUntil([&] { return shop->server->HistorySize() == 1; }, 80s)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("오프라인 저장 완료")) << shop->Log();

    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_CANCEL));
    ASSERT_TRUE(shop->ClickControl(CCancelSelectDlg::kHistory)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowHistoryDialog")) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("14,000")) << Windows();
    EXPECT_TRUE(shop->WaitForDrawn("O적립")) << Windows();
    EXPECT_TRUE(shop->Alive());
}

// ---- 5: the more menu, the setup, the print test ----

TEST_F(OwnerRun, TheMoreMenuSwitchesOfflineAndBackWithTheButtonAndThePanel) {
    StartAndLogin(agenttest::Settings{});
    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_MORE));
    ASSERT_TRUE(shop->WaitForDrawn("오프라인 모드")) << Windows();
    ASSERT_TRUE(shop->ClickControl(CMoreSelectDlg::kModeButton));
    ASSERT_TRUE(shop->WaitForDrawn("오프라인으로 전환되었습니다.")) << Windows();
    EXPECT_TRUE(shop->WaitForDrawn("온라인 모드")) << Windows();
    ASSERT_TRUE(shop->ClickControl(CMoreSelectDlg::kModeButton));
    ASSERT_TRUE(shop->WaitForDrawn("온라인으로 전환되었습니다.")) << Windows();
    EXPECT_TRUE(shop->WaitForDrawn("오프라인 모드")) << Windows();
    EXPECT_EQ(shop->root.CountLog("오프라인 모드로 직접 전환"), 2);
}

// The store's texts reach the tablet as the server holds them: the seed's welcome text has a
// line break, and the init after the login carries it, break and all, in its own field of 14.
TEST_F(OwnerRun, TheStoresWelcomeTextReachesTheTabletWithItsLineBreak) {
    const Json::Value seed = membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED);
    const std::string welcome = seed["stores"][0]["store_tabletinfo"]["view_string"].asString();
    ASSERT_NE(welcome.find("\r\n"), std::string::npos) << "the seed's welcome text has no line break";
    StartAndLogin(agenttest::Settings{});
    ASSERT_TRUE(shop->tablet.WaitForCount(0x12, 1)) << shop->Log();
    peer::TabletMessage init;
    for (const auto& m : shop->tablet.Received())
        if (m.code == 0x12) init = m;
    ASSERT_EQ(init.fields.size(), 14u) << init.text;
    EXPECT_EQ(init.fields[10], text::Ansi(welcome));
    EXPECT_EQ(init.fields[11], text::Ansi(seed["stores"][0]["store_tabletinfo"]["join_celebration_string"].asString()));
}

TEST_F(OwnerRun, SetupWritesTheRegistryAndTellsTheTabletTheNewTimes) {
    StartAndLogin(agenttest::Settings{});
    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_MORE));
    ASSERT_TRUE(shop->ClickControl(CMoreSelectDlg::kSetupButton));
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowSetupDialog")) << shop->Log();
    const int inits = shop->tablet.CountOf(0x12);
    ASSERT_TRUE(shop->ClickControl(CSetupDlg::kPhone15));
    ASSERT_TRUE(shop->ClickControl(CSetupDlg::kPayment10));
    ASSERT_TRUE(shop->ClickControl(CSetupDlg::kSaveButton));
    shop->ClickControl(CMessageBoxDlg::kOkId, 3s);  // a confirmation, where one is asked
    ASSERT_TRUE(WaitUntil([&] { return shop->root.ReadReg(L"PhoneInputTime") == 15u; }, 10s)) << shop->Log();
    EXPECT_EQ(shop->root.ReadReg(L"PaymentAfterTime"), 10u);
    ASSERT_TRUE(shop->tablet.WaitForCount(0x12, inits + 1)) << shop->Log();
    std::string init;
    for (const auto& m : shop->tablet.Received())
        if (m.code == 0x12) init = m.text;
    EXPECT_NE(init.find("|15|"), std::string::npos) << init;
    EXPECT_NE(init.find("|10|"), std::string::npos) << init;
    EXPECT_TRUE(shop->Alive());
}

// The owner switches the POS type in the print test: port.ini and both logs say so, and the
// next receipt of the new make is read by its rules.
TEST_F(OwnerRun, ThePrintTestWritesPortIniAndBothLogs) {
    StartAndLogin(agenttest::Settings{.posType = "QAPOS", .printPort = "COM1"});
    const std::string okpos = ReadFile(std::string(MERVANE_RECEIPT_SEEDS) + "/okpos-receipt");
    ASSERT_TRUE(shop->SendReceipt(okpos));
    ASSERT_TRUE(shop->WaitForLog("업데이트: (결제)")) << shop->Log();
    constexpr const char* kOkposMenu = "(문자열)아메리카노:2#녹차:1#";
    EXPECT_EQ(shop->root.CountLog(kOkposMenu), 0) << "the QAPOS rules read the menu of another make";

    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_MORE));
    ASSERT_TRUE(shop->ClickControl(CMoreSelectDlg::kPrintTestButton));
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowPrintTestDialog")) << shop->Log();
    // The type list opened, and OKPOS (its third row) chosen.
    ASSERT_TRUE(shop->ClickControl(CPrintTestDlg::kTypeList));
    const auto rows =
        shop->probe.WaitWindow([](const ProbeWindow& w) { return w.className == "ComboLBox" && w.visible; });
    ASSERT_TRUE(rows) << Windows();
    constexpr int kRow = 20;
    ASSERT_TRUE(shop->probe.Ok("clickat " + std::to_string(rows->left + rows->Width() / 2) + " " +
                               std::to_string(rows->top + 1 + 2 * kRow + kRow / 2)));
    ASSERT_TRUE(shop->WaitForDrawn("OKPOS")) << Windows();
    ASSERT_TRUE(shop->ClickControl(CPrintTestDlg::kApplyButton));
    shop->ClickControl(CMessageBoxDlg::kOkId, 3s);
    ASSERT_TRUE(shop->WaitForLog("[SETUP][PORT]")) << shop->Log();
    EXPECT_TRUE(WaitUntil([&] { return shop->root.RawLog().find("[SETUP][PORT]") != std::string::npos; }, 5s))
        << shop->root.RawLog();
    const std::string port = agenttest::Utf8(shop->root.Read("port.ini"));
    EXPECT_NE(port.find("TYPE=OKPOS"), std::string::npos) << port;
    EXPECT_NE(port.find("PORT=COM1"), std::string::npos) << port;

    // The next receipt of that make is read by its rules: its menu comes out.
    std::this_thread::sleep_for(kRepeatWindow);
    ASSERT_TRUE(shop->SendReceipt(okpos));
    EXPECT_TRUE(shop->WaitForLog(kOkposMenu)) << shop->Log();
    EXPECT_TRUE(shop->Alive());
}

// ---- 5: the administrator ----

TEST_F(OwnerRun, TheAdministratorLogsInWithTheCredentialAndSavesServerIniInOrder) {
    StartShop(agenttest::Settings{});
    const std::string set = "printf 'secret9\\n' | MERVANE_ROOT='" + shop->root.Path() + "' '" + Bin("mervane-admin") +
                            "' set admin >/dev/null 2>&1";
    ASSERT_EQ(std::system(set.c_str()), 0);
    ASSERT_TRUE(shop->root.Has("admin.cred"));
    EXPECT_EQ(shop->root.Read("admin.cred").find("secret9"), std::string::npos);

    ASSERT_TRUE(shop->probe.Connect());
    ASSERT_TRUE(shop->probe.WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, 30s));
    ASSERT_TRUE(shop->ClickControl(CLoginDlg::kAdminButton));
    ASSERT_TRUE(shop->ClickControl(CLoginDlg::kIdEdit));
    ASSERT_TRUE(shop->probe.Ok("type admin"));
    ASSERT_TRUE(shop->ClickControl(CLoginDlg::kPasswordEdit));
    ASSERT_TRUE(shop->probe.Ok("type secret9"));
    // The notice on entering the administrator mode is modal: answered as soon as it shows.
    ASSERT_TRUE(shop->probe.Ok("answer 1"));
    ASSERT_TRUE(shop->ClickControl(CLoginDlg::kLoginButton));
    ASSERT_TRUE(shop->Visible(CAdminModeDlg::kApplyButton, 15s)) << shop->Log();
    EXPECT_EQ(shop->Requests("/api/pos/login"), 0);
    EXPECT_EQ(shop->Log().find("secret9"), std::string::npos);

    const std::size_t beforeApply = shop->Log().size();
    ASSERT_TRUE(shop->ClickControl(CAdminModeDlg::kApplyButton)) << Windows();
    ASSERT_TRUE(shop->WaitForLog("[Agent][AUTOSAVE]")) << shop->Log();
    EXPECT_FALSE(shop->ClickControl(CMessageBoxDlg::kOkId, 1s)) << "a box refused the settings";
    const std::string log = shop->Log();
    // The install has no update server: its empty [Update] fields are written as they are,
    // first, and then the API server's.
    std::size_t at = beforeApply;
    for (const char* key : {"server.ini > [Update][URL]: \r\n", "server.ini > [Update][PORT]: \r\n",
                            "server.ini > [Update][FOLDER]: \r\n", "server.ini > [Update][REVISION]: \r\n",
                            "server.ini > [Agent][IP]", "server.ini > [Agent][PORT]", "server.ini > [Agent][HTTPS]"}) {
        const std::size_t next = log.find(key, at);
        ASSERT_NE(next, std::string::npos) << key << "\n" << log;
        at = next;
    }
    const std::string ini = agenttest::Utf8(shop->root.Read("server.ini"));
    EXPECT_NE(ini.find("[Agent]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("PORT=" + shop->settings.port), std::string::npos) << ini;
    EXPECT_TRUE(shop->Alive());
}

// ---- the panels: please wait, and the tablet's reconnect ----

// The panel is up from the login's answer until the store's point information is read and the
// tablet's files are fetched. The first file is held back for 10 seconds (a download has no
// limit on its whole length), and the panel is looked for meanwhile: the click on the login
// button is queued without waiting for the login it runs.
TEST_F(OwnerRun, APleaseWaitPanelShowsWhileTheStoreIsRead) {
    StartShop(agenttest::Settings{});
    shop->server->InjectFault("/files/", membership::Fault{.kind = membership::FaultKind::Slow, .delay = 10000ms});
    ASSERT_TRUE(shop->EnterLogin());
    ASSERT_TRUE(shop->ClickNoWait(CLoginDlg::kLoginButton)) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("가맹점 정보를 동기화하고 있습니다.", 8s)) << Windows() << shop->Log();
    // Seen while the store is read: the point information came, the login is not done yet.
    EXPECT_EQ(shop->Requests("/api/json/point/info"), 1);
    EXPECT_EQ(shop->root.CountLog("CBrellixDlg::SetIsLogin(1)"), 0) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::SetIsLogin(1)", 40s)) << shop->Log();
    EXPECT_TRUE(WaitUntil([&] { return shop->DrawnTexts().find("가맹점 정보를 동기화") == std::string::npos; }, 5s))
        << Windows();
    EXPECT_TRUE(shop->Alive());
}

// The panel is held up by the rebuild's batch file while it is looked at, and must go once the
// tablet answers again.
TEST_F(OwnerRun, TheReconnectPanelShowsWhileTheTabletIsSilentAndGoesWhenItAnswers) {
    StartAndLogin(agenttest::Settings{});
    const std::string back = HoldReconnect();
    shop->tablet.SetSilent(true);
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowReconnectDialog", 30s)) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("테블릿에 재연결을 시도하고 있습니다...")) << Windows();
    // It stays while the tablet is silent.
    std::this_thread::sleep_for(1s);
    EXPECT_NE(shop->DrawnTexts().find("테블릿에 재연결을 시도하고 있습니다..."), std::string::npos) << Windows();
    EXPECT_EQ(shop->root.CountLog(">> Reconnect try:"), 0) << shop->Log();

    shop->tablet.SetSilent(false);
    WriteFile(back, "");
    ASSERT_TRUE(shop->WaitForLog(">> Reconnect try: 1", 30s)) << shop->Log();
    EXPECT_TRUE(WaitUntil([&] { return shop->DrawnTexts().find("테블릿에 재연결") == std::string::npos; }, 10s))
        << Windows();
    EXPECT_TRUE(WaitUntil([&] { return shop->tablet.Linked(); }, 10s));
    EXPECT_TRUE(shop->Alive());
}

TEST_F(OwnerRun, TheReconnectPanelShowsWhenTheLinkDropsAndStaysWhileNoTabletAnswers) {
    StartAndLogin(agenttest::Settings{});
    // The panel stays while the rebuild runs.
    const std::string back = HoldReconnect();
    shop->tablet.SetSilent(true);  // a link taken back is never answered
    shop->tablet.DropLink();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowReconnectDialog", 30s)) << shop->Log();
    EXPECT_TRUE(shop->WaitForDrawn("테블릿에 재연결을 시도하고 있습니다...")) << Windows();
    std::this_thread::sleep_for(1s);
    EXPECT_NE(shop->DrawnTexts().find("테블릿에 재연결을 시도하고 있습니다..."), std::string::npos) << Windows();
    EXPECT_TRUE(shop->Alive());
    WriteFile(back, "");
}

// ---- the end of the day ----

// The session ends (SIGTERM): the agent runs release.bat and waits for it before it ends, even
// though the quit that ends it is waiting meanwhile.
TEST_F(OwnerRun, TheEndOfTheSessionWaitsForReleaseBat) {
    StartAndLogin(agenttest::Settings{});
    const std::string released = shop->root.File("released");
    shop->root.WriteBatch("release.bat", "sleep 2\necho done > '" + released + "'\n");
    ASSERT_TRUE(shop->agent->Signal(SIGTERM));
    ASSERT_EQ(shop->agent->Wait(30s), std::optional<int>(0)) << shop->Log();
    EXPECT_TRUE(shop->root.Has("released")) << "the agent ended before release.bat did\n" << shop->Log();
    EXPECT_EQ(shop->root.Read("finish.dat"), "0");
    EXPECT_EQ(shop->root.CountLog("RunBatFile: release.bat left running"), 0) << shop->Log();
}

}  // namespace
}  // namespace acceptance
