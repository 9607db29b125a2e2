/*
 * Drives CTCPIPClient against a tablet peer over a real connection and checks both directions: the
 * exact fields and frame bytes the tablet receives, and the window messages and getters that
 * change when the tablet speaks. Test data goes into the fixture's store and member, a Send call
 * turns it into a frame, and TabletGot waits until the tablet has it before LastOf or Received is
 * read. Client notices arrive as window messages, so tests must pump through PumpUntil or PumpFor
 * rather than simply sleep. Later tests cover reconnect and replay, log masking, oversized texts,
 * broken frames and buffer overflow, using exact return codes and log lines as evidence.
 */
#include "agent/controller/tests/TabletLinkFixture.h"

#include "agent/controller/TabletPayload.h"
#include "platform/text/Text.h"
#include "shared/codec/UriCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace linktest {
namespace {

using namespace std::chrono_literals;
using text::Ansi;
using Fields = std::vector<std::string>;

// The key decides the duplicate-use flag: 101 is odd and gives "cd_y", 100 gives "cd_n". Passing
// an empty franchise makes the coupon's last wire field fall back to point_name.
COUPONITEM Coupon(int key, const std::string& franchise) {
    COUPONITEM c;
    c.customer_coupon_key = key;
    c.coupon_division = "cd_discount";
    c.discount_rate = 10;
    c.discount_amount = 500;
    c.menu_name = Ansi("아메리카노");
    c.duplicate_use_yn = key % 2 ? "cd_y" : "cd_n";
    c.min_order_amount = 3000;
    c.start_date = "20240101";
    c.end_date = "20241231";
    c.franchise_name = franchise;
    c.point_name = "P-name";
    return c;
}

// Restates independently the ten wire fields of one coupon, in order, for both 0x16 and 0x17.
// Coupon(101, "") yields "Y" as its sixth field and "P-name" as its last. A change to the coupon
// layout must be made here too, and in the tests that index coupon fields by number.
Fields CouponFields(const COUPONITEM& c) {
    return {std::to_string(c.customer_coupon_key),
            c.coupon_division,
            std::to_string(c.discount_rate),
            std::to_string(c.discount_amount),
            c.menu_name,
            c.duplicate_use_yn == "cd_y" ? "Y" : "N",
            std::to_string(c.min_order_amount),
            c.start_date,
            c.end_date,
            c.franchise_name.empty() ? c.point_name : c.franchise_name};
}

// With stamp_flag 0 the init message takes its three limits from the point members (1000, 100,
// 5000); the stamp members hold other values, so a mix-up between the two kinds of store shows.
void FillPointStore(CStoreParam& store) {
    store.store_name = Ansi("카페 메르베인");
    store.stamp_flag = 0;
    store.select_result_hide_yn = "cd_y";
    store.min_use_point = 1000;
    store.point_use_unit = 100;
    store.sms_certification_min_point = 5000;
    store.min_use_stamp = 10;
    store.stamp_use_unit = 1;
    store.rate_base = 100;
    store.base_earn_rate = 5;
    store.reward_goods_name = Ansi("아메리카노 한 잔");
    store.view_string = "view";
    store.join_celebration_string = "welcome";
}

// The balance is appended, so a second call on the same member would leave two entries in
// remain_point_list. The tests expect 4200 in both balance fields of 0x16 and 0x17.
void FillMember(CMemberParam& member) {
    member.phone = "01012345678";
    member.user_name = Ansi("홍길동");
    member.passwd = "pw-hash-77";
    member.benefits_rating_name = "";
    REMAINPOINT balance;
    balance.remain_point = 4200;
    member.remain_point_list.push_back(balance);
    member.use_point = 300;
    member.occur_point = 150;
}

TEST_F(TabletLink, EveryMessageToTheTabletCarriesItsFields) {
    FillPointStore(store);
    FillMember(member);
    // Five coupons are held but just the first two travel in 0x16. The one with the empty
    // franchise is at index 1, so the point_name fallback falls inside the part that is sent.
    for (int i = 0; i < 5; ++i) member.coupon_list.push_back(Coupon(100 + i, i == 1 ? "" : "F" + std::to_string(i)));
    ConnectAndGreet();

    client->SendInit(15, 20);
    client->SendDisplay("0xC1");
    // The argument shows up as the third field of 0x16: 1 gives "Y" here, and 0 gives "N" in the
    // log test below.
    client->SendMemberInfo(1);
    const VCOUPONLIST redeemed = {Coupon(7, "A"), Coupon(8, ""), Coupon(9, "C")};
    client->SendUseSaveResult(&redeemed);
    member.otp_verified = true;
    client->SendOTPResult("SMS");
    client->SendPing();
    client->SendCount(9);
    // 0x1E is sent last and the link keeps order, so once it arrives the other six messages must
    // be there as well.
    ASSERT_TRUE(TabletGot(0x1E));

    // The last header field is the number of coupons the member holds, 5, although two follow it.
    Fields member16 = {"", "01012345678", "Y", "4200", "4200", "Y", "pw-hash-77", Ansi("홍*동"), "5"};
    for (int i = 0; i < 2; ++i) {
        for (const std::string& f : CouponFields(member.coupon_list[i])) member16.push_back(f);
    }
    // Here the count is that of the coupons sent: three were redeemed, the field says "2" and two
    // follow. This differs from 0x16, where the count can exceed the coupons in the frame.
    Fields result17 = {"", "01012345678", "300", "150", "4200", "4200", Ansi("홍*동"), "2"};
    for (int i = 0; i < 2; ++i) {
        for (const std::string& f : CouponFields(redeemed[i])) result17.push_back(f);
    }
    // The entries stand in the order of the Send calls, so the comparison by index also checks
    // that nothing is reordered, lost or sent twice.
    const std::vector<std::pair<int, Fields>> expected = {
        {0x12,
         {Ansi("매장ID"), Ansi("카페 메르베인"), "P", "Y", "Y", "1000", "100", "5000", "5", Ansi("아메리카노 한 잔"),
          "view", "welcome", "15", "20"}},
        {0x13, {"0xC1"}},
        {0x16, member16},
        {0x17, result17},
        {0x1C, {"SMS", "", "01012345678", "0", ""}},
        {0x19, {}},
        {0x1E, {"9"}},
    };
    const auto received = tablet.Received();
    ASSERT_EQ(received.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].code, expected[i].first);
        EXPECT_EQ(received[i].fields, expected[i].second);
        // The frame's length field counts the whole frame.
        const std::string& frame = received[i].frame;
        // The checks below read bytes 0 to 4, the start byte and the length, so a shorter frame
        // has to stop the test here.
        ASSERT_GE(frame.size(), 5u);
        EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x01);
        // The length is little-endian: bytes 01 10 00 00 mean 0x1001, or 4097. Each byte goes
        // through uint8_t first, because a negative char would spread its sign bits over the whole
        // result.
        const uint32_t length =
            uint8_t(frame[1]) | uint8_t(frame[2]) << 8 | uint8_t(frame[3]) << 16 | uint32_t(uint8_t(frame[4])) << 24;
        EXPECT_EQ(length, frame.size());
    }
}

// For a stamp store, fields 5 to 7 change their source: minimum stamps, stamp unit and rate base
// replace the 1000, 100 and 5000 of a point store. The field count stays 14, so the position alone
// does not tell which meaning applies; field 2 does, with "S" or "P".
TEST_F(TabletLink, AStampStoreSendsItsOwnInitFields) {
    FillPointStore(store);
    store.stamp_flag = 1;
    store.select_result_hide_yn = "cd_n";
    ConnectAndGreet();
    client->SendInit(10, 10);
    ASSERT_TRUE(TabletGot(0x12));
    const Fields f = LastOf(0x12).fields;
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[2], "S");
    EXPECT_EQ(f[4], "N");
    EXPECT_EQ(f[5], "10");   // min_use_stamp
    EXPECT_EQ(f[6], "1");    // stamp_use_unit
    EXPECT_EQ(f[7], "100");  // the rate base
}

// Masking works on characters, not bytes: a Korean syllable takes two bytes in CP949, yet one star
// replaces it. A name of one character gets a star appended, and an empty name gives the last four
// digits of the phone, or the whole phone when it is shorter.
TEST_F(TabletLink, TheDisplayNameHidesTheSecondCharacterOrShowsThePhoneEnd) {
    struct Case {
        std::string name, phone, shown;
    };
    const std::vector<Case> cases = {
        {Ansi("홍길동"), "01012345678", Ansi("홍*동")},
        {Ansi("김"), "01012345678", Ansi("김*")},
        {"Lee", "01012345678", "L*e"},
        {"", "01012345678", "5678"},
        {"", "789", "789"},
    };
    ConnectAndGreet();
    int sent = 0;
    for (const Case& c : cases) {
        // The member is changed while the link is up, so each send has to read its current values
        // rather than a copy taken at connect.
        member.user_name = c.name;
        member.phone = c.phone;
        client->SendUseSaveResult(nullptr);
        // Waiting for the running count, not just for any 0x17, keeps LastOf from returning the
        // previous case's message.
        ASSERT_TRUE(TabletGot(0x17, ++sent));
        const Fields f = LastOf(0x17).fields;
        ASSERT_GE(f.size(), 8u);
        EXPECT_EQ(f[6], c.shown) << c.phone;
        EXPECT_EQ(f[7], "0");
    }
}

TEST_F(TabletLink, EveryTabletEventIsPostedWithItsTextsKept) {
    ConnectAndGreet();
    EXPECT_EQ(client->GetAppVersion(), "2.0.1");
    struct Step {
        std::function<bool()> send;
        int event;
    };
    const std::vector<Step> steps = {
        {[&] { return tablet.SendInput(); }, CC_INPUT},
        {[&] { return tablet.SendQuery("01099998888"); }, CC_QUERY},
        {[&] { return tablet.SendConfirm("PWD", "01077776666", "4321"); }, CC_CONFIRM},
        {[&] { return tablet.SendSmsRequest("SMS", "01055554444"); }, CC_SMSR},
        {[&] { return tablet.SendCancel(); }, CC_CANCEL},
    };
    for (const Step& step : steps) {
        // Counting from the value before the send ties each notice to its own step. The getters
        // are read after the notice was pumped, since they hold just the latest texts and the next
        // step overwrites them.
        const int before = window.Count(WM_TABLETMESSAGE, step.event);
        ASSERT_TRUE(step.send());
        ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_TABLETMESSAGE, step.event) == before + 1; })) << step.event;
        if (step.event == CC_QUERY) {
            EXPECT_EQ(client->GetPhone(), "01099998888");
        }
        if (step.event == CC_CONFIRM) {
            EXPECT_EQ(client->GetAuthType(), "PWD");
            EXPECT_EQ(client->GetPhone(), "01077776666");
            EXPECT_EQ(client->GetAuthCode(), "4321");
        }
        if (step.event == CC_SMSR) {
            EXPECT_EQ(client->GetAuthType(), "SMS");
            EXPECT_EQ(client->GetPhone(), "01055554444");
        }
    }
    EXPECT_EQ(window.Count(WM_TABLETMESSAGE), 5);

    // A ping answer sets the main window's flag and posts nothing.
    ASSERT_TRUE(tablet.SendPingAnswer());
    ASSERT_TRUE(PumpUntil([&] { return pingAnswered.load() == 1; }));
    // The count is still the five from the steps above, so the ping answer took another way than
    // WM_TABLETMESSAGE.
    EXPECT_EQ(window.Count(WM_TABLETMESSAGE), 5);
    EXPECT_EQ(root.MainLogCount(Ansi("[Info] 핑을 받았습니다!")), 1);

    // Codes the tablet never sends, and undecodable payloads, are ignored.
    for (int code : {0x12, 0x16, 0x18, 0x1B, 0x1F}) ASSERT_TRUE(tablet.SendMessage(code, {"x"}));
    // The declared length 0x0A is right, 5 header bytes plus 5 of text, so the frame is cut out
    // properly and fails at decoding. The explicit size 5 is needed because the header contains
    // zero bytes.
    ASSERT_TRUE(tablet.SendRaw(std::string("\x01\x0A\x00\x00\x00", 5) + "!!!!!"));
    // This valid query is a marker: bytes arrive in order, so once it is posted the bad messages
    // before it have been dealt with. The total of 6 is the earlier five plus this one.
    ASSERT_TRUE(tablet.SendQuery("01000000000"));
    ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_TABLETMESSAGE, CC_QUERY) == 2; }));
    EXPECT_EQ(window.Count(WM_TABLETMESSAGE), 6);
}

TEST_F(TabletLink, ATabletThatLeavesOutTheBase64PaddingIsHeard) {
    ConnectAndGreet();
    // "0x15|1|" and a phone of 11 digits and "|" are 19 bytes, whose Base64 ends in "=="; with
    // 12 digits 20 bytes, ending in "=". This tablet sends both without the padding.
    for (const std::string phone : {"01099998888", "010999988887"}) {
        std::string base64 = Base64Encode("0x15|1|" + phone + "|");
        // Makes sure the chosen phone really produces padding; without it the case would test
        // nothing.
        ASSERT_EQ(base64.back(), '=');
        std::erase(base64, '=');
        // The wire form moves the last kWireRotation characters to the front. The padding is
        // removed before this step, so the rotated characters are Base64 text and not "=".
        const std::string wire =
            base64.substr(base64.size() - kWireRotation) + base64.substr(0, base64.size() - kWireRotation);
        // The 19-byte payload gives 26 characters without padding and a length of 31; the 20-byte
        // one gives 27 and 32. Both fit the lowest length byte, so the other three are written as
        // zeros.
        const auto length = static_cast<char>(5 + wire.size());
        const int before = window.Count(WM_TABLETMESSAGE, CC_QUERY);
        ASSERT_TRUE(tablet.SendRaw(std::string("\x01", 1) + length + std::string(3, '\0') + wire));
        ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_TABLETMESSAGE, CC_QUERY) == before + 1; })) << phone;
        EXPECT_EQ(client->GetPhone(), phone);
    }
}

TEST_F(TabletLink, AFrameBeforeTheHelloWaitsAndLeavesRightAfterIt) {
    tablet.SetHelloOnConnect(false);
    ASSERT_EQ(client->Connect(window.hwnd), 1);
    ASSERT_TRUE(tablet.WaitForConnections(1));
    // Waiting for both notices means the socket itself is ready, which leaves the absent hello as
    // the reason the frame is held back.
    ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_SOCKET) >= 2; }));  // FD_CONNECT, FD_WRITE
    const std::string frame = tablet::BuildFrame("0x1E|5|");
    // Here -5 means the frame was kept for later: the same frame reaches the tablet after the
    // hello. A closed link answers -1 instead, and the frame is lost.
    EXPECT_EQ(client->SendPacket(frame.data(), static_cast<int>(frame.size())), -5);
    linktest::PumpFor(30ms);
    EXPECT_EQ(tablet.CountOf(0x1E), 0);  // nothing goes out before the hello
    ASSERT_TRUE(tablet.SendHello());
    ASSERT_TRUE(TabletGot(0x1E));
    EXPECT_EQ(LastOf(0x1E).fields, Fields{"5"});
}

TEST_F(TabletLink, ARefusedConnectionClosesTheLink) {
    unsigned port;
    {
        // The peer is created just to obtain a port number; when the block ends it stops
        // listening, so a connect to that port is refused.
        peer::TabletApp gone;  // listens only while it lives
        port = gone.Port();
    }
    CTCPIPClient::Options options;
    options.port = port;
    CTCPIPClient lonely(options);
    // The window has to hand the connect result to this test's own client, which then closes its
    // socket. The error is checked first, because FD_CONNECT announces failure as well as success.
    window.react = [&](ui::UINT message, ui::WPARAM, ui::LPARAM lParam) {
        if (message == WM_SOCKET && net::WSAGETSELECTEVENT(lParam) == net::FD_CONNECT) {
            EXPECT_NE(net::WSAGETSELECTERROR(lParam), 0u);
            lonely.OnConnect(lParam, window.hwnd);
        }
    };
    ASSERT_EQ(lonely.Connect(window.hwnd), 1);  // the refusal comes later, as FD_CONNECT
    ASSERT_TRUE(PumpUntil([&] { return lonely.GetSocket() == 0; }));
    const std::string frame = tablet::BuildFrame("0x19|");
    EXPECT_EQ(lonely.SendPacket(frame.data(), static_cast<int>(frame.size())), -1);  // closed: lost
}

// Replay order is the point here: init, then the frames of the transaction in their original order
// (0x13, 0x16, 0x17), then what was built after the reconnect.
TEST_F(TabletLink, AfterAReconnectTheTabletGetsInitThenTheTransactionOnce) {
    FillPointStore(store);
    FillMember(member);
    ConnectAndGreet();
    client->SendDisplay("0xC1");
    client->SendMemberInfo(0);
    ASSERT_TRUE(TabletGot(0x16));

    // The tablet drops the link; frames built meanwhile are lost but kept for the replay.
    tablet.DropLink();
    // The client must have noticed the drop before the next send; otherwise 0x17 might still go to
    // the old socket and the test would not cover a frame built while the link is down.
    ASSERT_TRUE(PumpUntil([&] { return client->GetSocket() == 0; }));
    client->SendUseSaveResult(nullptr);
    // Forgets what arrived before the drop, so the code list below holds just what the new link
    // delivered.
    tablet.ClearReceived();

    // The main window's reconnect: close, connect, init at the front, replay due.
    client->Close();
    ASSERT_EQ(client->Connect(window.hwnd), 1);
    client->PushFrontInit(10, 12);
    client->SetResend(1);
    client->SendDisplay("0xC3");  // built between the reconnect and the hello: queued only
    // Two 0x13 messages are due, the replayed "0xC1" and the new "0xC3". The short pump after it
    // gives any surplus frame time to show up.
    ASSERT_TRUE(TabletGot(0x13, 2));
    linktest::PumpFor(30ms);

    std::vector<int> codes;
    for (const auto& m : tablet.Received()) codes.push_back(m.code);
    EXPECT_EQ(codes, (std::vector<int>{0x12, 0x13, 0x16, 0x17, 0x13}));
    EXPECT_EQ(LastOf(0x12).fields[12], "10");
    EXPECT_EQ(tablet.Received().back().fields, Fields{"0xC3"});

    // A second reconnect replays only what was queued since.
    client->Close();
    tablet.ClearReceived();
    ASSERT_EQ(client->Connect(window.hwnd), 1);
    // PushFrontInit is not called this time, so no 0x12 is expected. Nothing was queued since the
    // first replay either, which leaves the ping as the one message received.
    client->SetResend(1);
    ASSERT_TRUE(PumpUntil([&] { return client->IsConnected() == 1; }));
    client->SendPing();
    ASSERT_TRUE(TabletGot(0x19));
    linktest::PumpFor(30ms);
    EXPECT_EQ(tablet.Received().size(), 1u);
}

TEST_F(TabletLink, ASilentTabletLeavesPingsUnansweredUntilItSpeaksAgain) {
    ConnectAndGreet();
    tablet.SetSilent(true);
    client->SendPing();
    // The silent tablet still receives the ping, which separates an answer that is withheld from a
    // ping that was not sent.
    ASSERT_TRUE(TabletGot(0x19));
    linktest::PumpFor(30ms);
    EXPECT_EQ(pingAnswered.load(), 0);
    tablet.SetSilent(false);
    client->SendPing();
    ASSERT_TRUE(PumpUntil([&] { return pingAnswered.load() == 1; }));
}

TEST_F(TabletLink, ANoticeQueuedForTheOldSocketNeverActsOnTheNewOne) {
    ConnectAndGreet();
    const net::SOCKET old = client->GetSocket();
    // A close notice of the old link is still queued when the link is rebuilt.
    ui::PostMessage(window.hwnd, WM_SOCKET, static_cast<ui::WPARAM>(old), net::WSAMAKESELECTREPLY(net::FD_CLOSE, 0));
    client->Close();
    ASSERT_EQ(client->Connect(window.hwnd), 1);
    // If the new socket had the same number, the old notice could not be told apart and the test
    // would prove nothing.
    ASSERT_NE(client->GetSocket(), old);
    ASSERT_TRUE(PumpUntil([&] { return client->IsConnected() == 1; }));
    // Shows that the old notice was really delivered and recognised, rather than lost from the
    // queue.
    EXPECT_GE(staleNotices, 1);
    EXPECT_NE(client->GetSocket(), 0u);
}

TEST_F(TabletLink, FailedCodeChecksCountUpAndASuccessKeepsTheCount) {
    member.phone = "01012345678";
    ConnectAndGreet();
    member.otp_verified = false;
    for (int i = 0; i < 3; ++i) client->SendOTPResult("PWD");
    member.otp_verified = true;
    client->SendOTPResult("PWD");
    ASSERT_TRUE(TabletGot(0x1C, 4));
    std::vector<Fields> seen;
    for (const auto& m : tablet.Received()) {
        if (m.code == 0x1C) seen.push_back({m.fields[3], m.fields[4]});
    }
    // The pairs are the failure flag and the running count. The success sends flag "0" but repeats
    // count 3; the "SMS" success in the first test, with no failure before it, expects an empty
    // count.
    EXPECT_EQ(seen, (std::vector<Fields>{{"1", "1"}, {"1", "2"}, {"1", "3"}, {"0", "3"}}));
}

TEST_F(TabletLink, TheMemberPasswordNeverReachesTheLog) {
    FillPointStore(store);
    FillMember(member);
    ConnectAndGreet();
    client->SendMemberInfo(0);
    ASSERT_TRUE(TabletGot(0x16));
    EXPECT_EQ(LastOf(0x16).fields[6], "pw-hash-77");  // the tablet still gets it

    client->Close();
    ASSERT_EQ(client->Connect(window.hwnd), 1);
    // The replay writes 0x16 to the log by a second route, under "SendDisconnectQueue", and that
    // route must hide the password too.
    client->SetResend(1);
    ASSERT_TRUE(TabletGot(0x16, 2));  // replayed

    const std::string log = root.MainLog();
    const std::string realFrame = LastOf(0x16).frame;
    std::string encoded;
    UriEncode("pw-hash-77", encoded, UriPercent::Off, UriLog::Off);
    EXPECT_EQ(log.find("pw-hash-77"), std::string::npos);
    // The log is searched for the encoded payload as well, since Base64 can be decoded back to the
    // password. The first 5 bytes are left out because they are just the start byte and length.
    EXPECT_EQ(log.find(realFrame.substr(5)), std::string::npos);
    EXPECT_EQ(log.find(tablet::ShowFrame(realFrame)), std::string::npos);
    // The two lines must exist; otherwise the searches above would succeed simply because nothing
    // was logged.
    EXPECT_NE(log.find("SendMemberInfo: "), std::string::npos);
    EXPECT_NE(log.find("SendDisconnectQueue: 0x16, "), std::string::npos);
}

// The payloads of the frames that a log line shows after its label, decoded.
std::vector<std::string> LoggedPayloads(const std::string& log, const std::string& label) {
    std::vector<std::string> payloads;
    const std::string start = label + ": ";
    for (std::size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) {
        const std::size_t wire = at + start.size() + 5;  // after the start byte and the length
        const std::size_t end = log.find("\r\n", wire);
        std::string payload;
        // A line whose text does not decode is passed over, so a caller should compare the whole
        // list, or it may miss that a line is absent.
        if (UriDecode(log.substr(wire, end - wire).c_str(), payload, UriPercent::Off, UriLog::Off) == 1)
            payloads.push_back(payload);
    }
    return payloads;
}

TEST_F(TabletLink, TheLogShowsTheMembersPhoneByItsLastFourDigitsAndNoName) {
    FillPointStore(store);
    FillMember(member);
    ConnectAndGreet();
    client->SendMemberInfo(0);
    const VCOUPONLIST none;
    client->SendUseSaveResult(&none);
    member.otp_verified = true;
    client->SendOTPResult("SMS");
    ASSERT_TRUE(TabletGot(0x1C));
    EXPECT_EQ(LastOf(0x16).fields[1], "01012345678") << "the tablet still gets the number";
    EXPECT_EQ(LastOf(0x16).fields[7], Ansi("홍*동"));

    const std::string log = root.MainLog();
    struct Case {
        const char* label;
        std::string shown;
    } cases[] = {
        {"SendMemberInfo", "0x16||*******5678|N|4200|4200|Y|********|********|0|"},
        {"SendUseSaveResult", "0x17||*******5678|300|150|4200|4200|********|0|"},
        {"SendOTPResult", "0x1C|SMS||*******5678|0||"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoggedPayloads(log, c.label), std::vector<std::string>{c.shown}) << c.label;
    }
    for (const std::string& name : {Ansi("홍길동"), Ansi("홍*동")}) EXPECT_EQ(log.find(name), std::string::npos);
    // Looks for the last eight digits, so a phone masked too little is caught as well as a
    // complete one.
    EXPECT_EQ(log.find("12345678"), std::string::npos);

    member.user_name.clear();  // without a name the tablet shows the last four digits, and so may the log
    client->SendMemberInfo(0);
    // The log is read right after the call without waiting for the tablet, so this relies on
    // SendMemberInfo writing its line before it returns.
    EXPECT_EQ(LoggedPayloads(root.MainLog(), "SendMemberInfo").back(),
              "0x16||*******5678|N|4200|4200|Y|********|5678|0|");
}

// The server's texts may hold the field end, line breaks, and more than a frame can carry. Each
// stays in its own field with its line breaks, and the longest are cut at a character boundary
// so that every message still goes out: the tablet always hears the member and the result of
// the save.
TEST_F(TabletLink, ServerTextsStayInTheirFieldsAndAreCutToFitTheFrame) {
    std::string hundredKb;
    while (hundredKb.size() < 100 * 1024) hundredKb += Ansi("가");
    FillPointStore(store);
    store.store_name = hundredKb;
    store.view_string = std::string(3000, 'v');
    store.join_celebration_string = Ansi("가입|축하\r\n");
    FillMember(member);
    COUPONITEM bars = Coupon(1, "A|B|C");
    bars.menu_name = Ansi("라떼\r\n|");
    COUPONITEM huge = Coupon(2, hundredKb);
    huge.menu_name = std::string(5000, 'm');
    member.coupon_list = {bars, huge};
    ConnectAndGreet();

    struct Case {
        std::string name;
        std::string shown;  // the display name as the tablet must get it; empty: cut, checked below
    };
    // In the first case the second character becomes the star, the bar becomes a blank and the
    // line break stays. The bar must not survive, as it would end the field early.
    const Case cases[] = {
        {Ansi("박서|연\r\n준"), Ansi("박* 연\r\n준")},
        {hundredKb, ""},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.empty() ? "100 KB name" : "name with | and CR LF");
        member.user_name = c.name;
        client->SendInit(10, 20);
        client->SendMemberInfo(0);
        client->SendUseSaveResult(&member.coupon_list);
        ++sent;
        ASSERT_TRUE(TabletGot(0x12, sent) && TabletGot(0x16, sent) && TabletGot(0x17, sent));
        const peer::TabletMessage init = LastOf(0x12), info = LastOf(0x16), result = LastOf(0x17);
        for (const peer::TabletMessage* m : {&init, &info, &result}) EXPECT_LE(m->frame.size(), 4096u) << m->code;
        ASSERT_EQ(init.fields.size(), 14u);
        // A bar left in any text would raise this count. Coupon fields start at 9 here, so the
        // first coupon's menu is at 9 + 4 = 13 and its franchise at 18, the second's franchise at
        // 28. In 0x17 they start at 8, which gives 17 and 27.
        ASSERT_EQ(info.fields.size(), 9u + 2 * 10);
        ASSERT_EQ(result.fields.size(), 8u + 2 * 10);

        // Short texts arrive whole, with blanks for the bars and their line breaks.
        EXPECT_EQ(init.fields[11], Ansi("가입 축하\r\n"));
        EXPECT_EQ(init.fields[12], "10");
        EXPECT_EQ(info.fields[1], "01012345678");
        EXPECT_EQ(info.fields[8], "2");
        EXPECT_EQ(info.fields[13], Ansi("라떼\r\n "));
        EXPECT_EQ(info.fields[18], "A B C");
        EXPECT_EQ(result.fields[1], "01012345678");
        EXPECT_EQ(result.fields[2], "300");
        EXPECT_EQ(result.fields[4], "4200");
        EXPECT_EQ(result.fields[7], "2");
        EXPECT_EQ(result.fields[17], "A B C");

        // Long texts arrive as starts of themselves, cut between characters.
        auto isCutStart = [](const std::string& field, const std::string& whole) {
            // A character cut in two would come back from the conversion as "?".
            return !field.empty() && field.size() < whole.size() && whole.compare(0, field.size(), field) == 0 &&
                   text::WideToCp949(text::Cp949ToWide(field)) == field;
        };
        EXPECT_TRUE(isCutStart(init.fields[1], hundredKb)) << init.fields[1].size();
        // Base64 turns 3 bytes into 4, so a 4,096-byte frame carries about 3 KB of text. The
        // 3,000-byte view string may be whole or cut, depending on how the room is shared.
        EXPECT_TRUE(init.fields[10] == store.view_string || isCutStart(init.fields[10], store.view_string));
        EXPECT_TRUE(isCutStart(info.fields[28], hundredKb));
        EXPECT_TRUE(isCutStart(result.fields[27], hundredKb));
        // The first two characters take four bytes; the mask keeps the first and puts a star for
        // the second, so the rest continues at byte 4.
        const std::string shown100 = Ansi("가*") + hundredKb.substr(4);
        for (const std::string& name : {info.fields[7], result.fields[6]}) {
            if (c.shown.empty())
                EXPECT_TRUE(isCutStart(name, shown100)) << name.size();
            else
                EXPECT_EQ(name, c.shown);
        }
    }
    // No frame may be reported as above 4,096 bytes: the texts have to be shortened before the
    // frame is built.
    EXPECT_EQ(root.MainLogCount(Ansi("프레임이 4096 바이트를 넘어")), 0);
}

TEST_F(TabletLink, GarbageAndImpossibleLengthsAreSkippedAndTheNextFrameStillComes) {
    ConnectAndGreet();
    // None of these bytes is the start byte 0x01, so the client has to search on to the start of
    // the query behind them.
    ASSERT_TRUE(tablet.SendRaw("\x7F\x7Fjunk"));
    ASSERT_TRUE(tablet.SendQuery("01011112222"));
    ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_TABLETMESSAGE, CC_QUERY) == 1; }));

    // A declared length above 4,096 or below 5 starts no frame: it is logged and skipped, and
    // the good frame right behind it still comes, on the same link.
    struct Case {
        const char* what;
        std::string header;
        const char* phone;
        unsigned declared;
    } cases[] = {
        {"too long", std::string("\x01\x01\x10\x00\x00", 5), "01033334444", 0x1001},
        {"too short", std::string("\x01\x04\x00\x00\x00", 5), "01055556666", 4},
    };
    int queries = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(tablet.SendRaw(c.header + std::string(64, 'A')));
        ASSERT_TRUE(tablet.SendQuery(c.phone));
        ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_TABLETMESSAGE, CC_QUERY) == queries + 1; })) << c.what;
        ++queries;
        EXPECT_EQ(client->GetPhone(), c.phone) << c.what;
        EXPECT_EQ(root.MainLogCount(Ansi("[Error] CTCPIPClient::ParseFrame: 프레임 길이가 잘못되었습니다(") +
                                    std::to_string(c.declared) + ")"),
                  1)
            << c.what;
    }
    EXPECT_EQ(client->IsConnected(), 1);
}

TEST_F(TabletLink, BytesBeyondAFullBufferAreLoggedAndTheFrameAfterThemStillComes) {
    ConnectAndGreet();
    PauseWorker();  // nothing is cut into frames: the receive buffer fills up
    // 140 frames of about 4 KB: more than the buffer holds, so the tail of the stream is lost
    // in the middle of a frame.
    std::atomic<bool> sent{false};
    // The flood needs its own thread: a send can block when the connection is full, and the test
    // thread must keep pumping so that the client reads at all.
    std::thread flood([&] {
        for (int i = 0; i < 140; ++i) {
            if (!tablet.SendMessage(0x15, {std::string(3000, 'p'), "0102222" + std::to_string(1000 + i)})) break;
        }
        sent = true;
    });
    // The result is kept and asserted after the join and ResumeWorker. An ASSERT here would return
    // at once, destroy a thread that is still joinable, which ends the program, and leave the
    // worker paused.
    const bool allSent = PumpUntil([&] { return sent.load(); });
    flood.join();
    linktest::PumpFor(200ms);  // what is still on its way is read (and dropped) as well
    ResumeWorker();
    ASSERT_TRUE(allSent);
    // A phone starting with 0102222 shows that the frames stored before the overflow were parsed;
    // which of the 140 comes last is left open.
    ASSERT_TRUE(PumpUntil([&] { return client->GetPhone().rfind("0102222", 0) == 0; }));

    ASSERT_TRUE(tablet.SendQuery("01099990000"));
    EXPECT_TRUE(PumpUntil([&] { return client->GetPhone() == "01099990000"; }))
        << "the frame after the loss was taken for the end of a cut one";
    EXPECT_GT(root.MainLogCount(Ansi("[Error] CTCPIPClient::Receive: 받는 큐가 가득 차서 받은 데이터 ")), 0)
        << "the receive buffer never overflowed, or the loss went unlogged";
    EXPECT_EQ(client->IsConnected(), 1);
}

TEST(TabletLinkConnect, AFailedConnectKeepsNothingSoTheNextOneTriesAgain) {
    ui::test::Watchdog watchdog{"TabletLinkConnect", std::chrono::seconds(30)};
    LoggedRoot root;
    RecorderWindow window;
    CTCPIPClient::Options options;
    options.port = 70000;  // no such port: the connect call itself fails
    CTCPIPClient client(options);
    // Winsock counts its starts. With this one held, the first cleanup below must succeed and the
    // second fail; a start left behind by the client would let the second succeed too.
    ASSERT_EQ(net::WSAStartup(net::MAKEWORD(2, 2)), 0);  // a start of the test's own, to count the client's
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(client.Connect(window.hwnd), 0) << attempt;
        EXPECT_EQ(client.GetSocket(), 0u) << attempt;
        // The log line must appear once per attempt. If the first failure left state behind, the
        // second Connect could return without trying and the count would stay at 1.
        EXPECT_EQ(root.MainLogCount("[Error] connect"), attempt) << "Connect did not try again";
    }
    // The result must be -1, as on a closed link, and not the -5 of a frame kept for later.
    EXPECT_EQ(client.SendPacket("\x01\x05\x00\x00\x00", 5), -1) << "a failed link kept its buffers";
    EXPECT_EQ(net::WSACleanup(), 0);
    EXPECT_EQ(net::WSACleanup(), net::SOCKET_ERROR) << "the failed attempts kept a Winsock start";
}

}  // namespace
}  // namespace linktest
