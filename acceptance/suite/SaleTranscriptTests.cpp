// What a sale does, as the shop sees it, held against a transcript kept in the tree: each test
// drives one sale from outside (the cashier at the probe, the customer at the tablet
// application, the POS program at the receipt port, the membership server as the peer) and
// writes down the main window's log lines and the frames the tablet received, with times,
// ports, keys and other numbers that change from run to run replaced. The transcript must
// equal acceptance/suite/transcripts/<test>.txt line for line.
//
// A change of the agent that changes what a sale does shows as a difference here. Where the
// change is meant, the transcripts are written anew and the difference is read in the diff:
//
//   MERVANE_WRITE_TRANSCRIPTS=1 build/default/bin/acceptance_sale_transcripts
//
// Lines of the workers that come at moments of their own (the tablet's pings and their
// answers, the countdown's seconds while other steps run) are left out, so that a transcript
// holds only what follows from the sale's events.

#include "acceptance/suite/AcceptanceHarness.h"
#include "acceptance/suite/CashierMoves.h"

#include "agent/core/Messages.h"
#include "agent/core/TabletCodes.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/MoreSelectDlg.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/SavUseSelectDlg.h"
#include "agent/dialogs/UseDlg.h"
#include "agent/ui/NumPadDlg.h"
#include "platform/ui/tests/Watchdog.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace acceptance {
namespace {

using namespace std::chrono_literals;
using agenttest::ProbeWindow;
using agenttest::WaitUntil;

using tablet::code::kCount;
using tablet::code::kPing;

std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Log lines of the workers that run at moments of their own: the tablet's pings and their
// answers, the countdown's seconds, the watch over the capture program, and the intake's
// threads that take the receipt from the POS program (the main window's own lines show
// what it took).
bool WorkersOwnLine(const std::string& line) {
    static const char* const kAnywhere[] = {"SendPing", "핑을", "SendCount", "ExecuteProcess(", "IsProcessRunning"};
    for (const char* own : kAnywhere)
        if (line.find(own) != std::string::npos) return true;
    static const char* const kIntake[] = {"Create User Thread", "UserThread(", "Blocking",       "FD_READ",
                                          "FD_WRITE",           "FD_CLOSE",    "Receiver()",     "받은 데이터:",
                                          "raw data:",          "parse:",      "[CTCPIPServer]", "SOCKET_ERROR",
                                          "WSAEWOULDBLOCK"};
    static const std::string kStampEnd = "] :: ";
    const std::size_t at = line.find(kStampEnd);
    if (line.empty() || line[0] != '[' || at == std::string::npos) return false;
    const std::string_view text = std::string_view(line).substr(at + kStampEnd.size());
    for (const char* own : kIntake)
        if (text.rfind(own, 0) == 0) return true;
    return false;
}

// The log as records: a stamped line with the lines that continue it (an answer's JSON, a
// receipt's text).
std::vector<std::vector<std::string>> Records(const std::vector<std::string>& lines, std::size_t from) {
    std::vector<std::vector<std::string>> records;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const bool stamped = lines[i].rfind("[", 0) == 0 && lines[i].find("] :: ") != std::string::npos;
        if (stamped || records.empty())
            records.push_back({lines[i]});
        else
            records.back().push_back(lines[i]);
    }
    return records;
}

class SaleTranscript : public ::testing::Test {
protected:
    void StartAndLogin(agenttest::Settings settings, const std::string& store = kStore,
                       const std::string& password = kPassword, std::function<void(Shop&)> before = {}) {
        shop = std::make_unique<Shop>(std::move(settings));
        // Short countdowns, so that a sale that waits for one ends soon.
        shop->root.WriteReg(L"PaymentAfterTime", 3);
        shop->root.WriteReg(L"PhoneInputTime", 3);
        if (before) before(*shop);
        ASSERT_TRUE(shop->Start());
        ASSERT_TRUE(shop->Login(store, password)) << shop->Log();
        ASSERT_TRUE(WaitUntil([&] { return shop->tablet.Linked(); }, 10s));
        Settle();
        m_logStart = shop->root.MainLogLines().size();
        m_framesStart = shop->tablet.Received().size();
    }

    // Waits until the log has taken no line of the sale's own for half a second.
    void Settle() {
        std::size_t seen = 0;
        auto quietSince = std::chrono::steady_clock::now();
        WaitUntil(
            [&] {
                const std::size_t own = OwnRecords(0).size();
                if (own != seen) quietSince = std::chrono::steady_clock::now();
                seen = own;
                return std::chrono::steady_clock::now() - quietSince >= 500ms;
            },
            10s);
    }

    std::vector<std::vector<std::string>> OwnRecords(std::size_t from) const {
        std::vector<std::vector<std::string>> own;
        for (auto& record : Records(shop->root.MainLogLines(), from))
            if (!WorkersOwnLine(record.front())) own.push_back(std::move(record));
        return own;
    }

    void Receipt(const std::string& amount) {
        const int before = shop->Count("CBrellixDlg::OnListenMessage");
        ASSERT_TRUE(shop->SendReceipt(QaposReceipt(amount)));
        ASSERT_TRUE(shop->WaitForCount("CBrellixDlg::OnListenMessage", before + 1)) << shop->Log();
        ASSERT_TRUE(shop->WaitForLog("(결제)" + std::string(amount).erase(amount.find(','), 1))) << shop->Log();
    }

    // The customer types the number on the tablet: the member card opens and the tablet shows
    // the member (0x16).
    void MemberTypesTheNumber() {
        ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
        ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowMemberInfoDialog")) << shop->Log();
        ASSERT_TRUE(TabletGot("0x16", 1));
    }

    // The member asks for an SMS code on the tablet: the code panel shows and the tablet asks
    // for the code (0xC6).
    void MemberAsksForAnSmsCode() {
        ASSERT_TRUE(shop->tablet.SendSmsRequest("SMS", kPhone));
        WaitForPanel(2);
        ASSERT_TRUE(TabletGot("0xC6", 1));
    }

    void WaitForPanel(int layout, int count = 1) {
        ASSERT_TRUE(shop->WaitForCount("CBrellixDlg::ShowMessageDialog(" + std::to_string(layout), count))
            << shop->Log();
    }

    // The transaction's end: the reset reported the payment and sent the tablet its idle screen.
    void WaitForEnd(int resets = 1) {
        ASSERT_TRUE(WaitUntil(
            [&] { return shop->Count("[알림] 회원 적립") + shop->Count("[알림] 비회원 결제") >= resets; }, 20s))
            << shop->Log();
        ASSERT_TRUE(TabletGot("0xC2", resets)) << Frames(true);
    }

    bool TabletGot(const std::string& text, int count) {
        return shop->tablet.WaitFor([&](const std::vector<peer::TabletMessage>& all) {
            int n = 0;
            for (const auto& m : all) n += m.text.find(text) != std::string::npos ? 1 : 0;
            return n >= count;
        });
    }

    // Every number a run chooses anew (ports, keys, times, dates) as a mark.
    std::string Normalise(std::string text) const {
        text = Replace(text, shop->root.Path(), "<root>");
        text = Replace(text, shop->settings.port, "<server-port>");
        text = Replace(text, std::to_string(shop->tablet.Port()), "<tablet-port>");
        text = Replace(text, std::to_string(shop->root.ReceiptPort()), "<receipt-port>");
        static const std::regex kDateTime(R"(\d{4}[-/.]\d{2}[-/.]\d{2}[ T]?(\d{2}:\d{2}(:\d{2})?)?)");
        static const std::regex kTime(R"(\d{2}:\d{2}:\d{2})");
        static const std::regex kLong(R"(\d{10,})");
        // An encoded body (a stored save, a frame as sent) holds its times: the frames as the
        // tablet decoded them stand in the transcript's second part.
        static const std::regex kEncoded(R"([A-Za-z0-9+/=%]{60,})");
        text = std::regex_replace(text, kEncoded, "<encoded>");
        text = Replace(text, kPhone, "<phone>");
        text = std::regex_replace(text, kDateTime, "<date>");
        text = std::regex_replace(text, kTime, "<time>");
        text = std::regex_replace(text, kLong, "<n>");
        return text;
    }

    std::string LogLines() const {
        std::string out;
        static const std::regex kStamp(R"(^\[[^\]]*\] :: )");
        for (const auto& record : OwnRecords(m_logStart)) {
            out += Normalise(std::regex_replace(record.front(), kStamp, "")) + "\n";
            for (std::size_t i = 1; i < record.size(); ++i) out += Normalise(record[i]) + "\n";
        }
        return out;
    }

    // The frames the tablet received since the login: the pings left out, the countdown's
    // seconds kept where the test asks for them.
    std::string Frames(bool counts) const {
        std::string out;
        const std::vector<peer::TabletMessage> all = shop->tablet.Received();
        for (std::size_t i = m_framesStart; i < all.size(); ++i) {
            const peer::TabletMessage& m = all[i];
            if (m.code == kPing) continue;
            if (m.code == kCount && !counts) continue;
            out += Normalise(agenttest::Utf8(m.text)) + "\n";
        }
        return out;
    }

    // The transcript held against its file, or written to it.
    void Compare(bool counts = false) {
        Settle();
        const std::string transcript = "# main window log\n" + LogLines() + "# tablet frames\n" + Frames(counts);
        const std::string path = std::string(MERVANE_TRANSCRIPT_DIR) + "/" + TestName() + ".txt";
        if (const char* write = std::getenv("MERVANE_WRITE_TRANSCRIPTS"); write != nullptr && *write == '1') {
            std::ofstream(path, std::ios::binary) << transcript;
            return;
        }
        const std::string expected = ReadFile(path);
        ASSERT_FALSE(expected.empty()) << "no transcript " << path << " (MERVANE_WRITE_TRANSCRIPTS=1 writes it):\n"
                                       << transcript;
        if (expected == transcript) return;
        // The first line that differs, with some lines around it.
        std::istringstream want(expected), got(transcript);
        std::string a, b;
        int line = 1;
        std::string context;
        while (true) {
            const bool moreA = static_cast<bool>(std::getline(want, a));
            const bool moreB = static_cast<bool>(std::getline(got, b));
            if (!moreA && !moreB) break;
            if (!moreA || !moreB || a != b) {
                const std::string gotLine = moreB ? b : "(end)";
                std::string after;
                for (int i = 0; i < 8 && std::getline(got, b); ++i) after += "  " + b + "\n";
                FAIL() << path << " differs at line " << line << ":\n  expected: " << (moreA ? a : "(end)")
                       << "\n  got:      " << gotLine << "\nbefore it:\n"
                       << context << "after it (got):\n"
                       << after;
            }
            context = (context.size() > 600 ? context.substr(context.find('\n', context.size() - 600) + 1) : context) +
                      "  " + a + "\n";
            ++line;
        }
    }

    ui::test::Watchdog watchdog{"sale transcript test", 200s};
    std::unique_ptr<Shop> shop;
    std::size_t m_logStart = 0;
    std::size_t m_framesStart = 0;
};

// A receipt, the customer's number, the automatic save, the result's countdown to the end.
TEST_F(SaleTranscript, ReceiptNumberAutomaticSaveResultCountdown) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    Receipt("20,000");
    ASSERT_TRUE(TabletGot("0xC1", 1));
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    WaitForPanel(4);
    WaitForEnd();
    Compare();
}

// Nobody gives a number: the payment's countdown ends the transaction.
TEST_F(SaleTranscript, PaymentCountdownEnds) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    Receipt("20,000");
    ASSERT_TRUE(shop->WaitForLog("[정보] 결제시간 제한 초과", 15s)) << shop->Log();
    WaitForEnd();
    Compare(true);
}

// The customer starts typing and stops: the phone input's countdown ends the transaction.
TEST_F(SaleTranscript, PhoneInputCountdownEnds) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    ASSERT_TRUE(shop->tablet.SendInput());
    ASSERT_TRUE(shop->WaitForLog("[정보] 번호입력 제한 초과", 15s)) << shop->Log();
    WaitForEnd();
    Compare(true);
}

// The customer's number first, the receipt after it.
TEST_F(SaleTranscript, NumberFirstThenReceipt) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    MemberTypesTheNumber();
    Receipt("20,000");
    WaitForPanel(4);
    WaitForEnd();
    Compare();
}

// The member asks for an SMS code and cancels on the tablet; the cashier resets.
TEST_F(SaleTranscript, SmsCodeAskedThenCancelThenReset) {
    StartAndLogin(agenttest::Settings{.autosave = "1"}, kStore, kPassword,
                  [](Shop& s) { s.server->SetNextOtp("246810"); });
    MemberTypesTheNumber();
    MemberAsksForAnSmsCode();
    ASSERT_TRUE(shop->tablet.SendCancel());
    WaitForPanel(8);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_INIT)) << shop->Log();
    WaitForEnd();
    Compare();
}

// A wrong code, then the right one, then the receipt saves with the confirmed use.
TEST_F(SaleTranscript, WrongThenRightVerificationThenReceipt) {
    StartAndLogin(agenttest::Settings{.autosave = "1"}, kStore, kPassword,
                  [](Shop& s) { s.server->SetNextOtp("246810"); });
    MemberTypesTheNumber();
    MemberAsksForAnSmsCode();
    const int checks = shop->Requests("/api/json/point/otp");
    ASSERT_TRUE(shop->tablet.SendConfirm("SMS", kPhone, "111111"));
    ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/point/otp") > checks; }, 10s)) << shop->Log();
    Settle();
    ASSERT_TRUE(shop->tablet.SendConfirm("SMS", kPhone, "246810"));
    WaitForPanel(6);
    Receipt("20,000");
    WaitForPanel(7);
    WaitForEnd();
    Compare();
}

// The customer gives the number again while the saved result shows on the panel.
TEST_F(SaleTranscript, NumberWhileTheStatusPanelShows) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    Receipt("20,000");
    ASSERT_TRUE(TabletGot("0xC1", 1));
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    WaitForPanel(4);
    ASSERT_TRUE(TabletGot("0x17", 1));
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    ASSERT_TRUE(shop->WaitForCount("CBrellixDlg::ShowMemberInfoDialog: ", 2)) << shop->Log();
    // The second number stopped the result's countdown: the cashier ends the transaction.
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_INIT)) << shop->Log();
    WaitForEnd();
    Compare();
}

// Two receipts before the customer's number: one save for both.
TEST_F(SaleTranscript, TwoReceiptsBeforeTheNumber) {
    // The payment's countdown lasts past the second receipt.
    StartAndLogin(agenttest::Settings{.autosave = "1"}, kStore, kPassword,
                  [](Shop& s) { s.root.WriteReg(L"PaymentAfterTime", 20); });
    Receipt("20,000");
    std::this_thread::sleep_for(kRepeatWindow);
    Receipt("14,000");
    WaitForPanel(9, 2);
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    WaitForPanel(4);
    WaitForEnd();
    Compare();
}

// Offline through the more menu, a sale stored offline, and the replay that brings the agent
// back online. The replay goes once a minute from the agent's start: the sale is over well
// before the first turn.
TEST_F(SaleTranscript, OfflineSaleAndTheReplayBackOnline) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    ASSERT_LT(std::chrono::steady_clock::now() - shop->agent->Started(), 20s) << "the login took too long";
    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_MORE));
    ASSERT_TRUE(shop->ClickControl(CMoreSelectDlg::kModeButton));
    WaitForPanel(10);
    Receipt("14,000");
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    WaitForPanel(4);
    WaitForEnd();
    ASSERT_LT(std::chrono::steady_clock::now() - shop->agent->Started(), 50s) << "the sale took too long";
    ASSERT_TRUE(WaitUntil([&] { return shop->server->HistorySize() == 1; }, 80s)) << shop->Log();
    WaitForPanel(11);
    Compare();
}

// A store without the automatic save: the customer's number opens the manual save.
TEST_F(SaleTranscript, ManualStoreWithTheManualSave) {
    StartAndLogin(agenttest::Settings{.autosave = "0"});
    Receipt("20,000");
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowManualSaveDialog(1")) << shop->Log();
    TypeDigits(*shop, "20000");
    ASSERT_TRUE(shop->ClickControl(CManualSaveDlg::kSaveButton)) << shop->Log();
    WaitForPanel(4);
    WaitForEnd();
    Compare();
}

// A stamp store: the customer's number opens the manual save.
TEST_F(SaleTranscript, StampStoreWithTheManualSave) {
    StartAndLogin(agenttest::Settings{.autosave = "1"}, "stamp01", "pass02");
    Receipt("20,000");
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowManualSaveDialog(1, 1")) << shop->Log();
    TypeDigits(*shop, "2");
    ASSERT_TRUE(shop->ClickControl(CManualSaveDlg::kSaveButton)) << shop->Log();
    WaitForPanel(4);
    WaitForEnd();
    Compare();
}

// The icon view: no member card, the member looked up for the icons.
TEST_F(SaleTranscript, IconView) {
    StartAndLogin(agenttest::Settings{.autosave = "1"}, kStore, kPassword,
                  [](Shop& s) { s.root.WriteReg(L"PopupViewMode", 1); });
    Receipt("20,000");
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    WaitForPanel(4);
    WaitForEnd();
    Compare();
}

// The cashier types the number and a use of points is confirmed (the member has no use
// password, so no code is asked); the receipt saves it.
TEST_F(SaleTranscript, PointUseConfirmedThenTheReceipt) {
    StartAndLogin(agenttest::Settings{.autosave = "1"}, kStore, kPassword,
                  [](Shop& s) { ASSERT_TRUE(s.server->SetUsePassword(kPhone, "")); });
    CashierTypesThePhone(*shop, kPhone);
    ASSERT_TRUE(shop->ClickControl(CMemberInfoDlg::kUseButton)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowUseDialog")) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("12,000"));
    TypeDigits(*shop, "2000");
    ASSERT_TRUE(shop->WaitForDrawn("2,000"));
    ASSERT_TRUE(shop->probe.Ok("answer 1"));
    ASSERT_TRUE(shop->ClickControl(CUseDlg::kRequestButton));
    WaitForPanel(5);
    Receipt("20,000");
    WaitForPanel(7);
    WaitForEnd();
    Compare();
}

}  // namespace
}  // namespace acceptance
