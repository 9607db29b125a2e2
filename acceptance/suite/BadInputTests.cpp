// Bad input from each side of the shop: the receipt port, the tablet link, the membership
// server's answers and the settings files. Each gives a clear line in the agent's log, the
// agent keeps running (or refuses to start with its settings line), and nothing is lost: the
// next good input is served as if nothing had happened.

#include "acceptance/suite/AcceptanceHarness.h"
#include "acceptance/suite/CashierMoves.h"

#include "agent/core/Messages.h"
#include "agent/ui/MessageBoxDlg.h"
#include "peers/capture/CaptureSender.h"
#include "platform/text/Text.h"
#include "platform/ui/tests/Watchdog.h"

#include <atomic>
#include <csignal>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace acceptance {
namespace {

using namespace std::chrono_literals;
using agenttest::WaitUntil;

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        shop = std::make_unique<Shop>(agenttest::Settings{.autosave = "1"});
        ASSERT_TRUE(shop->Start());
        ASSERT_TRUE(shop->Login()) << shop->Log();
        ASSERT_TRUE(WaitUntil([&] { return shop->tablet.Linked(); }, 10s));
    }

    // A good sale after the bad input: the payment is taken and the customer's points booked.
    void GoodSaleStillWorks() {
        const int saves = shop->Requests("/api/json/point/save");
        std::this_thread::sleep_for(kRepeatWindow);
        ASSERT_TRUE(shop->SendReceipt(QaposReceipt("20,000")));
        ASSERT_TRUE(shop->WaitForLog("업데이트: (결제)20000")) << shop->Log();
        ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
        ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/point/save") == saves + 1; }, 15s)) << shop->Log();
        EXPECT_TRUE(shop->Alive());
    }

    // How often the tablet was sent the screen code.
    int DisplaysOf(const std::string& screen) const {
        int n = 0;
        for (const auto& m : shop->tablet.Received())
            if (m.code == 0x13 && !m.fields.empty() && m.fields[0] == screen) ++n;
        return n;
    }

    ui::test::Watchdog watchdog{"bad input test", 150s};
    std::unique_ptr<Shop> shop;
};

TEST_F(BadInput, ReceiptsOfNoBytesHalfAMegabyteAndRandomBytesAreLoggedAndTheNextSaleGoesThrough) {
    const struct {
        const char* what;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"0 bytes", "", "[Warning] 영수증 데이터가 아닙니다. 주문서일수도 있습니다."},
        {"512 KB", std::string(512 * 1024, 'A'), "[Error] 받는 큐를 추가할 수 없습니다"},
        {"random bytes", RandomBytes(4096, 7), "[Warning] 영수증 데이터가 아닙니다. 주문서일수도 있습니다."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t logBefore = shop->Log().size();
        std::this_thread::sleep_for(kRepeatWindow);
        ASSERT_TRUE(shop->SendReceipt(c.bytes) || c.bytes.empty());
        ASSERT_TRUE(WaitUntil([&] { return shop->Log().find(c.line, logBefore) != std::string::npos; }, 5s))
            << shop->Log().substr(logBefore);
        std::this_thread::sleep_for(500ms);
        const std::string since = shop->Log().substr(logBefore);
        EXPECT_EQ(since.find("업데이트: (결제)"), std::string::npos) << since;
        EXPECT_TRUE(shop->Alive()) << since;
    }
    EXPECT_EQ(shop->Requests("/api/json/point/save"), 0);
    GoodSaleStillWorks();
}

// A capture program may stream a slow print in pieces, or close a while after its last byte:
// each such receipt reaches the receipt list and the tablet.
TEST_F(BadInput, ASenderThatPausesMidReceiptOrClosesLateIsHeard) {
    const unsigned port = static_cast<unsigned>(shop->root.ReceiptPort());
    const struct {
        const char* what;
        std::chrono::milliseconds pause;  // between the two halves of the print
        std::chrono::milliseconds hold;   // after the last byte, before the close
        const char* amount;
    } cases[] = {
        {"a pause of 1.5 s", 1500ms, 0ms, "1,500"},
        {"a pause of 3 s", 3000ms, 0ms, "3,000"},
        {"the close 8 s after the last byte", 0ms, 8000ms, "8,000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t logBefore = shop->Log().size();
        const int announced = DisplaysOf("0xC1");
        std::this_thread::sleep_for(kRepeatWindow);
        ASSERT_TRUE(peer::SendPrintWithPauses(port, QaposReceipt(c.amount), c.pause, c.hold));
        std::string amount = c.amount;
        amount.erase(amount.find(','), 1);
        ASSERT_TRUE(WaitUntil(
            [&] { return shop->Log().find("업데이트: (결제)" + amount, logBefore) != std::string::npos; }, 5s))
            << shop->Log().substr(logBefore);
        EXPECT_TRUE(WaitUntil([&] { return DisplaysOf("0xC1") > announced; }, 5s)) << shop->Log().substr(logBefore);
        EXPECT_EQ(shop->Log().find("[Warning] 데이터가 오지 않아 접속을 끊습니다", logBefore), std::string::npos);
    }
    EXPECT_TRUE(shop->Alive());
}

// Sixteen local senders take every place of the receipt port, silent or writing a byte every
// 2 s; the POS program's receipt that comes next takes the place of the one silent longest and
// is announced on the tablet at once.
TEST_F(BadInput, SixteenSilentOrSlowSendersDoNotShutOutTheNextReceipt) {
    const unsigned port = static_cast<unsigned>(shop->root.ReceiptPort());
    const std::string madeRoom = "[Warning] 접속이 너무 많아 가장 오래 멈춘 접속을 끊습니다";
    const std::string closed = "[CTCPIPServer] 내가 접속종료: closesocket(pci->hSocket);";
    for (const bool trickling : {false, true}) {
        SCOPED_TRACE(trickling ? "slow senders" : "silent senders");
        // The senders of the round before have closed: their places must be free again before
        // this round takes them all, or a loaded machine sees one more eviction than the receipt's.
        ASSERT_TRUE(
            WaitUntil([&] { return Count(shop->Log(), closed) >= Count(shop->Log(), "Create User Thread"); }, 5s))
            << shop->Log();
        const int threadsBefore = Count(shop->Log(), "Create User Thread");
        const int evictedBefore = Count(shop->Log(), madeRoom);
        std::vector<int> senders;
        for (int i = 0; i < 16; ++i) {
            const int fd = peer::OpenSilentConnection(port);
            ASSERT_GE(fd, 0);
            if (trickling) {
                ASSERT_EQ(::send(fd, "{", 1, MSG_NOSIGNAL), 1);
            }
            senders.push_back(fd);
        }
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            while (trickling && !stop) {
                for (int i = 0; i < 50 && !stop; ++i) std::this_thread::sleep_for(40ms);
                for (int fd : senders) ::send(fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);  // fails once cut off
            }
        });
        const bool allTaken =
            WaitUntil([&] { return Count(shop->Log(), "Create User Thread") >= threadsBefore + 16; }, 5s);

        const int announcedBefore = DisplaysOf("0xC1");
        std::this_thread::sleep_for(kRepeatWindow);
        const auto sent = std::chrono::steady_clock::now();
        const bool delivered = shop->SendReceipt(QaposReceipt("20,000"));
        const bool announced = WaitUntil([&] { return DisplaysOf("0xC1") > announcedBefore; }, 3s);
        const auto took = std::chrono::steady_clock::now() - sent;
        stop = true;
        trickle.join();
        for (int fd : senders) ::close(fd);
        ASSERT_TRUE(allTaken) << shop->Log();
        ASSERT_TRUE(delivered);
        ASSERT_TRUE(announced) << shop->Log();
        EXPECT_LE(took, 3s);
        EXPECT_EQ(Count(shop->Log(), madeRoom), evictedBefore + 1) << shop->Log();
        EXPECT_TRUE(shop->Alive());
    }
}

TEST_F(BadInput, FramesOfWrongLengthsAndGarbageOnTheTabletLinkAreLoggedAndTheLinkServesOn) {
    const std::size_t logBefore = shop->Log().size();
    const std::string cases[] = {
        std::string("\x01\x00\x05", 3) + "ab",   // shorter than its length says
        std::string("\x01\xFF\xFF", 3) + "xyz",  // a length past any frame
        std::string("\x01\x00\x00", 3),          // no payload at all
        RandomBytes(2048, 11),                   // noise
    };
    for (const std::string& bytes : cases) {
        ASSERT_TRUE(shop->tablet.SendRaw(bytes));
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Count(shop->Log().substr(logBefore),
                         "[Error] CTCPIPClient::ParseFrame: 프레임 길이가 잘못되었습니다(") >= 2;
        },
        5s))
        << shop->Log().substr(logBefore);
    EXPECT_TRUE(shop->Alive());
    // The agent comes back to the tablet (the link again, or the same one) and a sale goes on.
    ASSERT_TRUE(WaitUntil([&] { return shop->tablet.Linked(); }, 30s)) << shop->Log();
    GoodSaleStillWorks();
}

// The server answers every request badly until it is mended. The customer's number comes in
// after the payment: the look-up fails with its box, the save that follows fails with its own,
// and nothing is booked. The cashier then ends the sale with the reset sub-button, which leaves
// the agent idle (the payment reported as one without a member) before the next case.
TEST_F(BadInput, ServerAnswersThatAreNotJsonOrNestedTooDeeplyAreLoggedAndNothingIsBooked) {
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < 200; ++i) deep += "}";
    const struct {
        const char* what;
        membership::Fault fault;
        const char* line;
    } cases[] = {
        {"not JSON", membership::Fault{.kind = membership::FaultKind::NotJson, .count = -1}, "nRet: HTTP_ERROR_JASON"},
        // An answer of no known shape: no code in it.
        {"nested too deeply", membership::Fault{.kind = membership::FaultKind::Body, .body = deep, .count = -1},
         "nRet: HTTP_ERROR_RETURNCODE"},
    };
    const int balance = shop->server->Balance(kPhone, kPointKey);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t logBefore = shop->Log().size();
        auto since = [&] { return shop->Log().substr(logBefore); };
        auto logged = [&](const std::string& text) { return since().find(text) != std::string::npos; };
        const int saves = shop->Requests("/api/json/point/save");
        const int payments = shop->Requests("/api/json/payment/save");
        shop->server->InjectFault("/api/json/", c.fault);
        std::this_thread::sleep_for(kRepeatWindow);
        ASSERT_TRUE(shop->SendReceipt(QaposReceipt()));
        ASSERT_TRUE(WaitUntil([&] { return logged("업데이트: (결제)13500"); }, 10s)) << since();
        ASSERT_TRUE(shop->tablet.SendQuery(kPhone));

        // The look-up's failure: its line, then its box.
        ASSERT_TRUE(
            WaitUntil([&] { return logged("[Error] CBrellixDlg::ShowMemberInfoDialog-> ValidityCheck(); [E1]"); }, 10s))
            << since();
        EXPECT_TRUE(logged(c.line)) << since();
        ASSERT_TRUE(shop->Visible(CMessageBoxDlg::kOkId)) << since();
        // The save's box comes as soon as this one is confirmed: it is answered as it shows.
        ASSERT_TRUE(shop->probe.Ok("answer 1"));
        ASSERT_TRUE(shop->ClickControl(CMessageBoxDlg::kOkId)) << since();
        ASSERT_TRUE(
            WaitUntil([&] { return logged("[Error] CBrellixDlg::ShowMemberInfoDialog-> ValidityCheck(); [E2]"); }, 5s))
            << since();
        // The save was tried and refused in the same way; both boxes are gone.
        ASSERT_TRUE(WaitUntil([&] { return Count(since(), c.line) >= 2; }, 10s)) << since();
        EXPECT_EQ(shop->Requests("/api/json/point/save"), saves + 1);
        EXPECT_FALSE(shop->Visible(CMessageBoxDlg::kOkId, 1s)) << since();
        EXPECT_EQ(shop->server->Balance(kPhone, kPointKey), balance);
        EXPECT_TRUE(shop->Alive());

        // The server is mended; the cashier resets the sale. The save's answer could not be
        // read, so the server may have booked it for the member: the receipt is not reported
        // as a payment without one.
        shop->server->ClearFaults();
        ASSERT_TRUE(shop->ClickControl(IDC_BTN_INIT)) << since();
        ASSERT_TRUE(WaitUntil([&] { return logged("[알림] 회원 적립"); }, 10s)) << since();
        EXPECT_FALSE(logged("[알림] 비회원 결제")) << since();
        EXPECT_EQ(shop->Requests("/api/json/payment/save"), payments);
        EXPECT_FALSE(shop->Visible(IDC_BTN_INIT, 1s)) << since();
        EXPECT_EQ(shop->Requests("/api/json/point/save"), saves + 1);
        EXPECT_EQ(shop->server->Balance(kPhone, kPointKey), balance);
    }
    GoodSaleStillWorks();
    EXPECT_TRUE(WaitUntil([&] { return shop->server->Balance(kPhone, kPointKey) > balance; }, 10s));
}

// The customer's number comes while the server fails the member look-up: the look-up's box
// stays up until the cashier confirms it. A receipt printed meanwhile is taken by the intake at
// once and its notice handled in the box's loop (the member is identified: the points are
// saved), while the box is still up, not when it goes.
TEST_F(BadInput, AReceiptPrintedWhileTheLookUpsFailureBoxIsUpIsHandledWhileTheBoxStays) {
    const std::size_t logBefore = shop->Log().size();
    auto since = [&] { return shop->Log().substr(logBefore); };
    auto logged = [&](const std::string& text) { return since().find(text) != std::string::npos; };
    const int saves = shop->Requests("/api/json/point/save");
    const int balance = shop->server->Balance(kPhone, kPointKey);
    shop->server->InjectFault("/api/json/member/pos", {.kind = membership::FaultKind::Code, .code = "E9999"});
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    ASSERT_TRUE(
        WaitUntil([&] { return logged("[Error] CBrellixDlg::ShowMemberInfoDialog-> ValidityCheck(); [E1]"); }, 10s))
        << since();
    ASSERT_TRUE(shop->Visible(CMessageBoxDlg::kOkId)) << since();

    ASSERT_TRUE(shop->SendReceipt(QaposReceipt()));
    ASSERT_TRUE(WaitUntil([&] { return logged("업데이트: (결제)13500"); }, 10s)) << since();
    ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/point/save") == saves + 1; }, 10s)) << since();
    ASSERT_TRUE(WaitUntil([&] { return logged("CBrellixDlg::ShowMessageDialog(4, "); }, 10s)) << since();
    // All of it while the look-up's box is still up.
    EXPECT_FALSE(logged("[Error] CBrellixDlg::ShowMemberInfoDialog-> ValidityCheck(); [E2]")) << since();
    EXPECT_TRUE(shop->Visible(CMessageBoxDlg::kOkId, 1s)) << since();
    EXPECT_TRUE(WaitUntil([&] { return shop->server->Balance(kPhone, kPointKey) > balance; }, 10s));

    // Confirmed, the number's steps go on: the receipt was saved, nothing is saved again.
    ASSERT_TRUE(shop->ClickControl(CMessageBoxDlg::kOkId)) << since();
    ASSERT_TRUE(
        WaitUntil([&] { return logged("[Error] CBrellixDlg::ShowMemberInfoDialog-> ValidityCheck(); [E2]"); }, 5s))
        << since();
    EXPECT_FALSE(shop->Visible(CMessageBoxDlg::kOkId, 1s)) << since();
    EXPECT_EQ(shop->Requests("/api/json/point/save"), saves + 1);
    EXPECT_EQ(Count(since(), "CBrellixDlg::OnListenMessage"), 1) << since();
    EXPECT_TRUE(shop->Alive());
}

// Texts from the server as the tablet gets them: a member whose name holds the field end "|"
// and a line break (the seed's 010-2468-1357, with such a coupon too), and a member whose name
// the server gives as 100 KB. Each message keeps its fields, the name arrives with a blank for
// the "|" and its line break kept, or cut to fit the frame, and the result of the booked sale
// reaches the tablet in both cases.
TEST_F(BadInput, MemberNamesWithBarsLineEndsOrAHundredKilobytesReachTheTabletInTheirFields) {
    std::string hundredKb;  // 100 KB in code page 949: 51,200 times "가"
    while (hundredKb.size() < 100 * 1024) hundredKb += "가";
    const int balance = shop->server->Balance(kPhone, kPointKey);
    const std::string bigAnswer =
        R"({"code":"G0000","data":{"visit_key":"V-big","phone":"010-1234-5678","user_name":")" + hundredKb +
        R"(","passwd":"4321","customer_key":1001,"customer_type":2,"month_count":3,)"
        R"("remain_point_list":[{"point_key":11,"customer_key":1001,"earn_system":"cd_point","remain_point":)" +
        std::to_string(balance) + R"(}],"coupon_list":[],"rating":{}}})";
    const std::string hundredKbAnsi = text::Ansi(hundredKb);
    const struct {
        const char* what;
        std::string phone;
        std::string dashed;   // the phone as the server writes it back
        std::string answer;   // the look-up's answer in place of the server's own; empty: its own
        std::size_t coupons;  // coupon blocks of 0x16
        std::string shown;    // the display name as it must arrive; empty: the 100 KB name, cut
    } cases[] = {
        {"a name with | and CR LF", "01024681357", "010-2468-1357", "", 1, text::Ansi("박* 연\r\n준")},
        {"a name of 100 KB", kPhone, "010-1234-5678", bigAnswer, 0, ""},
    };
    const std::string shownBig = text::Ansi("가*") + hundredKbAnsi.substr(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int saves = shop->Requests("/api/json/point/save");
        const int results = shop->tablet.CountOf(0x17);
        const int members = shop->tablet.CountOf(0x16);
        const int ended = shop->Count("[알림] 회원 적립");
        const int updates = shop->Count("업데이트: (결제)20000");
        const int before = shop->server->Balance(c.phone, kPointKey);
        if (!c.answer.empty())
            shop->server->InjectFault("/api/json/member/pos/", {.kind = membership::FaultKind::Body, .body = c.answer});
        std::this_thread::sleep_for(kRepeatWindow);
        ASSERT_TRUE(shop->SendReceipt(QaposReceipt("20,000")));
        ASSERT_TRUE(shop->WaitForCount("업데이트: (결제)20000", updates + 1)) << shop->Log();
        ASSERT_TRUE(shop->tablet.SendQuery(c.phone));
        ASSERT_TRUE(shop->tablet.WaitForCount(0x17, results + 1, 20s)) << shop->Log();
        EXPECT_EQ(shop->Requests("/api/json/point/save"), saves + 1);
        EXPECT_GT(shop->server->Balance(c.phone, kPointKey), before);

        peer::TabletMessage info, result;
        for (const auto& m : shop->tablet.Received()) {
            if (m.code == 0x16) info = m;
            if (m.code == 0x17) result = m;
        }
        ASSERT_EQ(shop->tablet.CountOf(0x16), members + 1);
        for (const peer::TabletMessage* m : {&info, &result}) EXPECT_LE(m->frame.size(), 4096u) << m->code;
        // The fields as the message gives them: 9 and a block of 10 for each coupon (at most
        // two); 8 and the blocks of the coupons used (none here).
        ASSERT_EQ(info.fields.size(), 9 + 10 * c.coupons);
        ASSERT_EQ(result.fields.size(), 8u);
        EXPECT_EQ(info.fields[1], c.dashed);
        EXPECT_EQ(info.fields[8], std::to_string(c.coupons));
        EXPECT_EQ(result.fields[1], c.dashed);
        EXPECT_EQ(result.fields[7], "0");
        if (c.coupons > 0) {
            EXPECT_EQ(info.fields[13], text::Ansi("라떼\r\n"));   // its menu name
            EXPECT_EQ(info.fields[18], text::Ansi("메르 베인"));  // its franchise name
        }
        for (const std::string& name : {info.fields[7], result.fields[6]}) {
            if (!c.shown.empty()) {
                EXPECT_EQ(name, c.shown);
                continue;
            }
            // The start of the name, cut between two characters.
            EXPECT_GT(name.size(), 100u);
            EXPECT_LT(name.size(), shownBig.size());
            EXPECT_EQ(shownBig.compare(0, name.size(), name), 0);
            EXPECT_EQ(text::WideToCp949(text::Cp949ToWide(name)), name);
        }
        // The sale ends as any other before the next one.
        ASSERT_TRUE(shop->WaitForCount("[알림] 회원 적립", ended + 1, 20s)) << shop->Log();
    }
    EXPECT_TRUE(shop->Alive());
}

// ---- the receipt port held by another program before the agent starts ----

// A listener on 127.0.0.1:port, as another program holding the receipt port; -1 when the port
// cannot be taken.
int HoldPort(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

const std::string kPortRefused = "[Error] 영수증 포트를 열 수 없습니다: 127.0.0.1:";
std::string PortBoxLine(int port) { return "영수증 포트 " + std::to_string(port) + "번을 열 수 없습니다."; }

// The agent cannot have the receipt port: its log says so, the cashier's box names the port and
// says receipts wait for a start with the port free, and the agent runs on without the intake:
// the cashier logs in and looks a member up by phone, and the close is the orderly one.
TEST(ReceiptPortTaken, TheBoxNamesThePortAndTheAgentRunsOnForTheCashiersOwnRoads) {
    ui::test::Watchdog watchdog{"receipt port test", 150s};
    Shop shop;
    const int port = shop.root.ReceiptPort();
    const int holder = HoldPort(port);
    ASSERT_GE(holder, 0);
    ASSERT_TRUE(shop.Start());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(shop.probe.Connect());

    ASSERT_TRUE(shop.WaitForDrawn(PortBoxLine(port), 30s)) << shop.DrawnTexts() << shop.Log();
    const std::string drawn = shop.DrawnTexts();
    EXPECT_NE(drawn.find("알림"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("다시 시작할 때까지"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("영수증을 받을 수 없습니다."), std::string::npos) << drawn;
    EXPECT_EQ(shop.Count(kPortRefused + std::to_string(port)), 1) << shop.Log();
    // The start-up finished under the box: the login dialog is there, the intake is not.
    EXPECT_TRUE(shop.WaitForLog("CBrellixDlg::ShowLoginDialog", 1s)) << shop.Log();
    EXPECT_EQ(shop.Count("ConnectThread("), 0) << shop.Log();

    // Ten seconds on the agent still runs, as the watchdog sees a running agent (no exit
    // marker), and the box waits for the cashier.
    std::this_thread::sleep_until(started + 10s);
    EXPECT_TRUE(shop.Alive());
    EXPECT_FALSE(shop.root.Has("finish.dat"));
    EXPECT_TRUE(shop.Visible(CMessageBoxDlg::kOkId, 1s));

    ASSERT_TRUE(shop.ClickControl(CMessageBoxDlg::kOkId));
    ASSERT_TRUE(shop.Login()) << shop.Log();
    ASSERT_TRUE(WaitUntil([&] { return shop.tablet.Linked(); }, 10s));
    CashierTypesThePhone(shop, kPhone);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(shop.WaitForLog("CmdMemberInfo(char*)")) << shop.Log();
    EXPECT_EQ(shop.Count("[Error] CBrellixDlg::ShowMemberInfoDialog-> ValidityCheck(); [E1]"), 0) << shop.Log();

    ASSERT_TRUE(shop.agent->Signal(SIGTERM));
    EXPECT_EQ(shop.agent->Wait(20s), std::optional<int>(0)) << shop.agent->Describe();
    EXPECT_EQ(shop.root.Read("finish.dat"), "0");
    EXPECT_EQ(shop.Count("[CTCPIPServer]"), 0) << shop.Log();
    ::close(holder);
}

// Neither a box nobody answered nor an unattended run (no display, no probe: the box goes to
// the log) holds up the start-up or the close.
TEST(ReceiptPortTaken, TheCloseIsOrderlyWithTheBoxUpAndInAnUnattendedRun) {
    ui::test::Watchdog watchdog{"receipt port close test", 150s};
    for (const bool attended : {true, false}) {
        SCOPED_TRACE(attended ? "the box is up" : "unattended");
        Shop shop;
        const int port = shop.root.ReceiptPort();
        const int holder = HoldPort(port);
        ASSERT_GE(holder, 0);
        agenttest::AgentProcess::Options options;
        options.probe = attended;
        ASSERT_TRUE(shop.Start(options));
        ASSERT_TRUE(shop.WaitForLog("CBrellixDlg::ShowLoginDialog", 30s)) << shop.Log();
        if (attended) {
            ASSERT_TRUE(shop.probe.Connect());
            ASSERT_TRUE(shop.WaitForDrawn(PortBoxLine(port), 20s)) << shop.Log();
        } else {
            ASSERT_TRUE(shop.WaitForLog("[MessageBox] 알림: " + PortBoxLine(port))) << shop.Log();
            std::this_thread::sleep_for(2s);
            EXPECT_TRUE(shop.agent->Running());
        }
        ASSERT_TRUE(shop.agent->Signal(SIGTERM));
        EXPECT_EQ(shop.agent->Wait(20s), std::optional<int>(0)) << shop.agent->Describe();
        EXPECT_EQ(shop.root.Read("finish.dat"), "0");
        EXPECT_TRUE(shop.WaitForLog("CBrellixDlg::Release()", 1s)) << shop.Log();
        EXPECT_EQ(shop.Count(kPortRefused + std::to_string(port)), 1);
        ::close(holder);
    }
}

// Settings files that are damaged: the agent either refuses to start with its settings line
// or starts; it never crashes and never rewrites the files it could not read.
TEST(BadSettings, MissingKeysOverlongValuesAndBrokenCodePageEachRefuseOrStartCleanly) {
    ui::test::Watchdog watchdog{"bad settings test", 200s};
    const std::string overlong(5000, '9');
    const struct {
        const char* what;
        std::string file;
        std::string text;
    } cases[] = {
        {"no keys at all in data.ini", "data.ini", "[Agent]\r\n"},
        {"no section in server.ini", "server.ini", "IP=127.0.0.1\r\n"},
        {"overlong call centre", "data.ini",
         "[Agent]\r\nAUTOSAVE=1\r\nCALLCENTER=" + overlong + "\r\nPARTNERS=http://a\r\nREMOTE=http://b\r\n"},
        {"broken code page 949", "port.ini", std::string("[SETUP]\r\nTYPE=\xB0\r\nPORT=\x81\xFF\xC7\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shop shop;
        shop.root.Write(c.file, c.text);
        agenttest::AgentProcess::Options options;
        options.probe = false;  // unattended: nobody answers the settings box
        ASSERT_TRUE(shop.Start(options));
        const bool refused = shop.agent->Wait(20s).has_value();
        const std::string log = shop.Log();
        if (refused) {
            EXPECT_EQ(shop.agent->Wait(1s), std::optional<int>(0));
            EXPECT_NE(log.find("[MessageBox] 알림: *.ini 파일을 불러올 수 없습니다!"), std::string::npos) << log;
        } else {
            EXPECT_TRUE(shop.WaitForLog("CBrellixDlg::ShowLoginDialog", 20s)) << log;
        }
        EXPECT_EQ(shop.root.Read(c.file), c.text) << "the damaged file was rewritten";
    }
}

// A port of 5000 digits is refused with the port's settings line, as "abc" is, not read as
// 2147483647 and taken.
TEST(BadSettings, AnOverlongPortIsRefusedWithItsSettingsLine) {
    ui::test::Watchdog watchdog{"overlong port test", 60s};
    Shop shop;
    shop.root.Write("server.ini", "[Agent]\r\nIP=127.0.0.1\r\nPORT=" + std::string(5000, '9') + "\r\nHTTPS=0\r\n");
    agenttest::AgentProcess::Options options;
    options.probe = false;
    ASSERT_TRUE(shop.Start(options));
    EXPECT_EQ(shop.agent->Wait(20s), std::optional<int>(0));
    EXPECT_NE(shop.Log().find("server.ini, [Agent], [PORT] 값을 읽을 수 없습니다[2]"), std::string::npos) << shop.Log();
}

}  // namespace
}  // namespace acceptance
