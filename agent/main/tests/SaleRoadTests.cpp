// The receipt's road, seen from outside: the real agent (Brellix) runs as a process of its own
// against the local membership server (in this process, so that its balances can be read), the
// tablet application (a process whose standard input plays the customer) and the capture
// sender (the POS program's print data). The cashier logs in through the window layer's probe.
// Each test reads what a shop would see: the agent's log, the frames the tablet received, the
// texts the status panel draws and the balance the server booked.

#include "agent/main/tests/AgentHarness.h"

#include "peers/common/Wire.h"
#include "peers/membership/MembershipServer.h"
#include "platform/ui/tests/Watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using agenttest::Count;
using agenttest::ReadFile;

const std::string kBin = MERVANE_BIN_DIR;
const std::string kPhone = "01012345678";            // 12,000 points in the seed
const std::string kAnsweredPhone = "010-1234-5678";  // kPhone as the server's answers give it
constexpr int kPointKey = 11;
// The intake takes a receipt only this long after the one before (a copy printed twice).
constexpr auto kRepeatWindow = 3200ms;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    return agenttest::WaitUntil(done, limit);
}

// The agent's install folder, process and probe come from the agent harness; the tablet is the
// tablet application as a process of its own, its standard input playing the customer.
class SaleRoad : public ::testing::Test {
protected:
    void SetUp() override {
        m_server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED));
        ASSERT_TRUE(m_server->Start());
        m_apiPort = m_server->Port();
    }

    void TearDown() override {
        m_probe.reset();
        m_agent.reset();
        StopTablet();
        if (m_server) m_server->Stop();
        if (HasFailure()) std::fprintf(stderr, "agent log:\n%s\n", m_root.MainLog().c_str());
    }

    static void Stop(pid_t pid) {
        kill(pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(100ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    void StopTablet() {
        if (m_tablet <= 0) return;
        if (m_tabletIn >= 0) close(m_tabletIn);
        Stop(m_tablet);
        m_tablet = -1;
        m_tabletIn = -1;
    }

    // The agent started as the updater starts it, with its tablet and the install's settings.
    void StartAgent(const char* autoSave = "1") {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        m_tabletIn = fds[1];
        // Each tablet's own output, so that its port is the one read.
        fs::remove(TabletOut());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        m_tablet = agenttest::Spawn({kBin + "/tablet_app", "--port", "0"}, env, "", fds[0], TabletOut());
        close(fds[0]);
        ASSERT_GT(m_tablet, 0);
        ASSERT_TRUE(WaitFor([&] { return TabletPort() > 0; }));
        agenttest::Settings settings;
        settings.port = std::to_string(m_apiPort);
        settings.autosave = autoSave;
        settings.posType = "qapos";
        m_root.WriteSettings(settings);
        // A second agent writes the same daily log: only what follows this mark is its own.
        m_logMark = Log().size();
        agenttest::AgentProcess::Options options;
        options.tabletPort = TabletPort();
        m_agent = std::make_unique<agenttest::AgentProcess>(m_root, options);
        ASSERT_TRUE(m_agent->Start());
        ASSERT_TRUE(WaitFor([&] { return Since().find("CBrellixDlg::ShowLoginDialog") != std::string::npos; }, 30s))
            << Log();
        m_probe = std::make_unique<agenttest::ProbeClient>(m_root.ProbeSocket());
        ASSERT_TRUE(m_probe->Connect());
    }

    // Kills the agent as a crash would, leaving its files behind.
    void KillAgent() {
        m_probe.reset();
        m_agent->Kill();
        m_agent.reset();
    }

    std::string TabletOut() const { return m_root.File("tablet.out"); }
    int TabletPort() const {
        const std::string out = ReadFile(TabletOut());
        const std::size_t at = out.find("127.0.0.1:");
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 10);
    }

    // Clicks the control with this id; false when it did not show.
    bool Click(int id) {
        if (!m_probe) return false;
        const auto control = m_probe->Control(id);
        return control && m_probe->Ok("click " + control->hwnd);
    }
    // Answers the message box that shows with its button.
    void Answer(int button) {
        if (m_probe) m_probe->Ask("answer " + std::to_string(button));
    }

    void Login() {
        ASSERT_TRUE(Click(8002));
        ASSERT_TRUE(m_probe->Ok("type store01"));
        ASSERT_TRUE(Click(8003));
        ASSERT_TRUE(m_probe->Ok("type pass01"));
        ASSERT_TRUE(Click(8004));
        ASSERT_TRUE(WaitFor([&] { return Since().find("CBrellixDlg::SetIsLogin(1)") != std::string::npos; }, 20s))
            << Log();
    }

    // The main log in UTF-8.
    std::string Log() const { return m_root.MainLog(); }
    std::string Since() const {
        const std::string all = Log();
        return all.size() > m_logMark ? all.substr(m_logMark) : std::string();
    }
    std::string Tablet() const { return agenttest::Utf8(ReadFile(TabletOut())); }

    void Customer(const std::string& command) {
        const std::string line = command + "\n";
        ASSERT_EQ(write(m_tabletIn, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // Sends the qapos receipt with its amounts replaced (13,500 by amount).
    void SendReceipt(const std::string& amount = "13,500") {
        const std::string print = testsupport::QaposReceipt(amount);
        const std::string file = m_root.File("receipt-" + std::to_string(++m_receipts));
        agenttest::WriteFile(file, print);
        const std::string line = "'" + kBin + "/capture_send' --port " + std::to_string(m_root.ReceiptPort()) + " '" +
                                 file + "' >>'" + m_root.File("capture.out") + "' 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << ReadFile(m_root.File("capture.out"));
    }

    // What every visible window draws now (the probe's texts of each), one window a line.
    std::string DrawnTexts() {
        std::string all;
        if (!m_probe) return all;
        for (const agenttest::ProbeWindow& w : m_probe->List())
            if (w.visible) all += m_probe->Texts(w.hwnd) + "\n";
        return all;
    }

    // The one-time code the server last sent to kPhone, or "".
    std::string SentOtp() const {
        const std::string code = m_server->LastOtp(kPhone);
        return code.empty() ? m_server->LastOtp(kAnsweredPhone) : code;
    }

    int PointSaves() const {
        int n = 0;
        for (const auto& r : m_server->Requests())
            if (r.path == "/api/json/point/save") ++n;
        return n;
    }
    std::string LastSaveBody() const {
        std::string body;
        for (const auto& r : m_server->Requests())
            if (r.path == "/api/json/point/save") body = r.body;
        return body;
    }

    ui::test::Watchdog m_watchdog{"sale road test", std::chrono::seconds(110)};
    agenttest::InstallRoot m_root;
    std::unique_ptr<membership::Server> m_server;
    std::unique_ptr<agenttest::AgentProcess> m_agent;
    std::unique_ptr<agenttest::ProbeClient> m_probe;
    int m_apiPort = 0, m_receipts = 0;
    pid_t m_tablet = -1;
    int m_tabletIn = -1;
    std::size_t m_logMark = 0;
};

TEST_F(SaleRoad, AReceiptBeforeLoginIsDroppedAndAfterLoginAnnouncesThePayment) {
    StartAgent();
    SendReceipt();
    ASSERT_TRUE(WaitFor([&] { return Log().find("[Warning] 로그인 전 자동인식 데이터 무시") != std::string::npos; }));
    EXPECT_EQ(Count(Log(), "CBrellixDlg::ShowMessageDialog(9"), 0);
    EXPECT_EQ(Count(Tablet(), "0xC1"), 0);

    Login();
    std::this_thread::sleep_for(kRepeatWindow);
    SendReceipt();
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowMessageDialog(9") != std::string::npos; })) << Log();
    EXPECT_NE(Log().find("업데이트: (결제)13500, (총액)13500"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return Tablet().find("0xC1") != std::string::npos; })) << Tablet();
    EXPECT_NE(DrawnTexts().find("결제가 감지되었습니다."), std::string::npos) << DrawnTexts();
    EXPECT_EQ(PointSaves(), 0);
}

TEST_F(SaleRoad, ThePhoneFromTheTabletSavesAtOnceAndTheServerBooksItOnce) {
    StartAgent();
    Login();
    const int before = m_server->Balance(kPhone, kPointKey);
    ASSERT_GE(before, 0);
    // The newest of two receipts is the payment.
    SendReceipt("10,000");
    ASSERT_TRUE(WaitFor([&] { return Count(Log(), "CBrellixDlg::ShowMessageDialog(9") == 1; })) << Log();
    std::this_thread::sleep_for(kRepeatWindow);
    SendReceipt("20,000");
    ASSERT_TRUE(WaitFor([&] { return Log().find("업데이트: (결제)20000") != std::string::npos; })) << Log();

    Customer("query " + kPhone);
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowMessageDialog(4, ") != std::string::npos; }))
        << Log();
    EXPECT_EQ(PointSaves(), 1);
    EXPECT_NE(LastSaveBody().find("20000"), std::string::npos) << LastSaveBody();
    EXPECT_GT(m_server->Balance(kPhone, kPointKey), before);
    const int after = m_server->Balance(kPhone, kPointKey);
    // The server answers the phone in its dashed groups; the line shows its last four digits only.
    EXPECT_NE(Log().find("ShowMessageDialog(4, *********5678, "), std::string::npos) << Log();
    EXPECT_EQ(Log().find("김*지"), std::string::npos) << "the member's name in the log";
    EXPECT_NE(DrawnTexts().find("김*지(5678)"), std::string::npos) << DrawnTexts();

    // The result countdown ends the transaction: the tablet goes back to its start screen, and
    // nothing is booked again.
    ASSERT_TRUE(WaitFor([&] { return Log().find("[알림] 회원 적립") != std::string::npos; }, 12s)) << Log();
    ASSERT_TRUE(WaitFor([&] { return Tablet().find("0xC2") != std::string::npos; }));
    EXPECT_EQ(PointSaves(), 1);
    EXPECT_EQ(m_server->Balance(kPhone, kPointKey), after);
}

TEST_F(SaleRoad, WithoutAutomaticSaveThePhoneOpensTheManualSave) {
    StartAgent("0");
    Login();
    SendReceipt();
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowMessageDialog(9") != std::string::npos; }));
    Customer("query " + kPhone);
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowManualSaveDialog(1, 0, 0)") != std::string::npos; }))
        << Log();
    EXPECT_EQ(PointSaves(), 0);
    EXPECT_NE(DrawnTexts().find("적립하기"), std::string::npos) << DrawnTexts();
}

TEST_F(SaleRoad, TheResetWithAPaymentAndNoMemberReportsThePayment) {
    StartAgent();
    Login();
    SendReceipt();
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowMessageDialog(9") != std::string::npos; }));
    // The payment countdown ends the transaction of a customer who never gave a number.
    ASSERT_TRUE(WaitFor([&] { return Log().find("[알림] 비회원 결제") != std::string::npos; }, 20s)) << Log();
    // The report is sent after that line: its result comes once the server answered.
    EXPECT_TRUE(WaitFor([&] { return Log().find("CmdPayment: [1]") != std::string::npos; })) << Log();
    ASSERT_TRUE(WaitFor([&] { return Tablet().find("0xC2") != std::string::npos; }));
    EXPECT_EQ(PointSaves(), 0);
}

TEST_F(SaleRoad, TwoCustomersWithinOneSecondGetTwoVisitKeys) {
    StartAgent();
    Login();
    Customer("query " + kPhone);
    Customer("query 01098765432");
    ASSERT_TRUE(WaitFor([&] { return Count(Log(), "VisitKey: store01-") == 2; })) << Log();
    std::vector<std::string> keys;
    const std::string log = Log();
    for (std::size_t at = log.find("VisitKey: "); at != std::string::npos; at = log.find("VisitKey: ", at + 1))
        keys.push_back(log.substr(at + 10, log.find_first_of("\r\n", at) - at - 10));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
}

// The server goes away: the agent switches offline, the save goes into OffLineMode.dat, the
// agent is killed before it could send it, and the next agent sends it once the server is back:
// booked exactly once.
TEST_F(SaleRoad, AnOfflineSaveSurvivesAKillAndIsBookedOnceWhenTheServerIsBack) {
    StartAgent();
    Login();
    const int before = m_server->Balance(kPhone, kPointKey);
    m_server->Stop();
    std::this_thread::sleep_for(kRepeatWindow);
    SendReceipt();
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowMessageDialog(9") != std::string::npos; })) << Log();
    // The look-up fails (its box is answered) and so does the save that follows it at once;
    // meanwhile the agent has switched offline, and the customer's number again saves offline.
    Answer(1);
    Customer("query " + kPhone);
    ASSERT_TRUE(WaitFor([&] { return Log().find("ValidityCheck(); [E2]") != std::string::npos; })) << Log();
    Answer(1);
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowMessageDialog(10") != std::string::npos; })) << Log();
    EXPECT_EQ(Log().find("CBrellixDlg::ShowMessageDialog(4, "), std::string::npos);
    Customer("query " + kPhone);
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowMessageDialog(4, ") != std::string::npos; }))
        << Log();
    const std::string stored = ReadFile(m_root.File("OffLineMode.dat"));
    EXPECT_EQ(Count(stored, "\n"), 1) << stored;
    struct stat st {};
    ASSERT_EQ(stat(m_root.File("OffLineMode.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    KillAgent();
    fs::remove(m_root.File("locks/ORVAMERVANE.lock"));
    ASSERT_EQ(m_server->Start("127.0.0.1", m_apiPort), m_apiPort);
    EXPECT_EQ(m_server->Balance(kPhone, kPointKey), before);

    StopTablet();
    StartAgent();
    Login();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(m_root.File("OffLineMode.dat")).empty(); }, 75s)) << Log();
    EXPECT_EQ(PointSaves(), 1);
    EXPECT_GT(m_server->Balance(kPhone, kPointKey), before);
}

// ---- the customer's other events on the tablet ----

// The customer starts typing: the status panel turns to the number input, the payment
// countdown stops and the number-input countdown ends the transaction instead.
TEST_F(SaleRoad, TheCustomerTypingTradesThePaymentCountdownForTheNumberInputOne) {
    m_root.WriteReg(L"PaymentAfterTime", 2);
    m_root.WriteReg(L"PhoneInputTime", 4);
    StartAgent();
    Login();
    SendReceipt();
    ASSERT_TRUE(WaitFor([&] { return Since().find("CBrellixDlg::ShowMessageDialog(9") != std::string::npos; }));
    Customer("input");
    ASSERT_TRUE(WaitFor([&] { return Since().find("CBrellixDlg::ShowMessageDialog(1, ") != std::string::npos; }))
        << Since();
    EXPECT_LT(Since().find("CC_INPUT"), Since().find("CBrellixDlg::ShowMessageDialog(1, "));
    ASSERT_TRUE(WaitFor([&] { return Since().find("[정보] 번호입력 제한 초과: ") != std::string::npos; }, 20s))
        << Since();
    // The payment countdown's two seconds passed long before; it had been stopped.
    EXPECT_EQ(Since().find("[정보] 결제시간 제한 초과"), std::string::npos) << Since();
    EXPECT_NE(Since().find("[정보] 번호입력 제한 초과: 4/4"), std::string::npos) << Since();
    ASSERT_TRUE(WaitFor([&] { return Tablet().find("0xC2") != std::string::npos; })) << Tablet();
    EXPECT_EQ(PointSaves(), 0);
}

// The customer proves to own the number with the member's password or an SMS code: the server
// checks it, the result goes back to the tablet, and only a verified one shows the use as done.
TEST_F(SaleRoad, TheCustomersCodeIsCheckedByTheServerAndOnlyAVerifiedOneCompletesTheUse) {
    struct Case {
        const char* what;
        std::function<std::string()> confirm;  // the tablet command, once the member is known
        bool verified;
    };
    const Case cases[] = {
        {"the member's password", [] { return "confirm PWD " + kPhone + " 4321"; }, true},
        {"a wrong password", [] { return "confirm PWD " + kPhone + " 9999"; }, false},
        {"the SMS code the server sent",
         [&] {
             Customer("smsr " + kPhone);
             WaitFor([&] { return !SentOtp().empty(); });
             return "confirm SMS " + kPhone + " " + SentOtp();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case a transaction of its own agent.
        if (m_agent) {
            KillAgent();
            fs::remove(m_root.File("locks/ORVAMERVANE.lock"));
            StopTablet();
        }
        StartAgent("0");
        Login();
        Customer("query " + kPhone);
        ASSERT_TRUE(WaitFor([&] { return Since().find("SendMemberInfo: ") != std::string::npos; })) << Since();
        const std::size_t checks = m_server->Requests().size();
        Customer(c.confirm());
        ASSERT_TRUE(WaitFor([&] { return Since().find("SendOTPResult: ") != std::string::npos; })) << Since();
        EXPECT_NE(Since().find("CC_CONFIRM"), std::string::npos);
        int checked = 0;
        const auto requests = m_server->Requests();
        for (std::size_t i = checks; i < requests.size(); ++i)
            if (requests[i].path == "/api/json/point/otp") ++checked;
        EXPECT_EQ(checked, 1);
        // The fourth field of the result: "0" verified, "1" refused.
        const std::string result = std::string("|") + kAnsweredPhone + "|" + (c.verified ? "0" : "1") + "|";
        EXPECT_TRUE(WaitFor([&] { return Tablet().find(result) != std::string::npos; }, 5s)) << Tablet();
        if (c.verified) {
            EXPECT_TRUE(WaitFor([&] {
                return Since().find("CBrellixDlg::ShowMessageDialog(6, ") != std::string::npos;
            })) << Since();
        } else {
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(Since().find("CBrellixDlg::ShowMessageDialog(6, "), std::string::npos) << Since();
        }
        EXPECT_EQ(PointSaves(), 0);
    }
}

// The customer cancels on the tablet: the countdowns stop, the tablet gets the member's summary
// again and the status panel tells the cashier; nothing is booked.
TEST_F(SaleRoad, TheCustomersCancelGoesBackToTheMemberAndBooksNothing) {
    StartAgent("0");
    Login();
    SendReceipt();
    ASSERT_TRUE(WaitFor([&] { return Since().find("CBrellixDlg::ShowMessageDialog(9") != std::string::npos; }));
    Customer("query " + kPhone);
    ASSERT_TRUE(WaitFor([&] {
        return Since().find("CBrellixDlg::ShowManualSaveDialog(1, 0, 0)") != std::string::npos;
    })) << Since();
    ASSERT_EQ(Count(Since(), "SendMemberInfo: "), 1) << Since();

    Customer("cancel");
    ASSERT_TRUE(WaitFor([&] { return Since().find("CBrellixDlg::ShowMessageDialog(8, ") != std::string::npos; }))
        << Since();
    const std::string log = Since();
    const std::size_t cancel = log.find("CC_CANCEL");
    ASSERT_NE(cancel, std::string::npos) << log;
    EXPECT_NE(log.find("ClearThreadTimer [전]", cancel), std::string::npos) << log;
    EXPECT_EQ(Count(log, "SendMemberInfo: "), 2) << log;
    EXPECT_LT(log.find("SendMemberInfo: ", log.find("SendMemberInfo: ") + 1),
              log.find("CBrellixDlg::ShowMessageDialog(8, "));
    EXPECT_NE(DrawnTexts().find("김*지"), std::string::npos) << DrawnTexts();
    EXPECT_EQ(PointSaves(), 0);
}

// A second customer's number comes while the first one's look-up waits for a slow server: it
// waits in line. No box, no offline switch; the first number is looked up and gets the sale, the
// second is looked up after it.
class SaleRoadSlowLookUp : public SaleRoad {
protected:
    void TwoNumbersHalfASecondApart(std::chrono::milliseconds delay) {
        const std::string second = "01098765432";
        StartAgent();
        Login();
        membership::Fault slow;
        slow.kind = membership::FaultKind::Slow;
        slow.delay = delay;
        slow.count = -1;
        m_server->InjectFault("/api/json/member/pos/", slow);
        SendReceipt();
        ASSERT_TRUE(WaitFor([&] { return Since().find("CBrellixDlg::ShowMessageDialog(9") != std::string::npos; }))
            << Log();
        const std::size_t requestsBefore = m_server->Requests().size();
        Customer("query " + kPhone);
        std::this_thread::sleep_for(500ms);
        Customer("query " + second);

        auto lookUps = [&] {
            std::vector<std::string> paths;
            const auto all = m_server->Requests();
            for (std::size_t i = requestsBefore; i < all.size(); ++i)
                if (all[i].path.rfind("/api/json/member/pos/", 0) == 0) paths.push_back(all[i].path);
            return paths;
        };
        ASSERT_TRUE(WaitFor([&] { return lookUps().size() == 2; }, 20s)) << Since();
        // The second look-up's answer: the member card, filled from it, is shown a second time.
        const std::string shown = "CBrellixDlg::ShowMemberInfoDialog-> SetForegroundWindow(); [E]";
        ASSERT_TRUE(WaitFor([&] { return Count(Since(), shown) >= 2; }, 20s)) << Since();
        EXPECT_EQ(lookUps(), (std::vector<std::string>{"/api/json/member/pos/" + peers::WireEncode(kPhone),
                                                       "/api/json/member/pos/" + peers::WireEncode(second)}));
        EXPECT_EQ(PointSaves(), 1);
        EXPECT_NE(LastSaveBody().find(kAnsweredPhone), std::string::npos) << LastSaveBody();
        const std::string log = Since();
        EXPECT_EQ(log.find("요청을 처리하지 못하였습니다"), std::string::npos) << log;
        EXPECT_EQ(log.find("다른 API 명령이 실행 중"), std::string::npos) << log;
        EXPECT_EQ(log.find("CBrellixDlg::ShowMessageDialog(10"), std::string::npos) << "switched offline";
        EXPECT_EQ(ReadFile(m_root.File("OffLineMode.dat")), "");
        // The second CC_QUERY began only after the first one's save.
        const std::size_t saved = log.find("CBrellixDlg::ShowMessageDialog(4, ");
        ASSERT_NE(saved, std::string::npos) << log;
        EXPECT_EQ(Count(log.substr(0, saved), "CC_QUERY"), 1) << log;
    }
};

TEST_F(SaleRoadSlowLookUp, AnswerInOneAndAHalfSeconds) { TwoNumbersHalfASecondApart(1500ms); }
TEST_F(SaleRoadSlowLookUp, AnswerInThreeSeconds) { TwoNumbersHalfASecondApart(3000ms); }

}  // namespace
