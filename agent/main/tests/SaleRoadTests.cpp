// The receipt's road, seen from outside: the real agent (Brellix) runs as a process of its own
// against the local membership server (in this process, so that its balances can be read), the
// tablet application (a process whose standard input plays the customer) and the capture
// sender (the POS program's print data). The cashier logs in through the window layer's probe.
// Each test reads what a shop would see: the agent's log, the frames the tablet received, the
// texts the status panel draws and the balance the server booked.

#include "peers/common/Wire.h"
#include "peers/membership/MembershipServer.h"
#include "platform/text/Text.h"
#include "platform/ui/tests/Watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBin = MERVANE_BIN_DIR;
const std::string kPhone = "01012345678";  // 12,000 points in the seed
const std::string kAnsweredPhone = "010-1234-5678";  // kPhone as the server's answers give it
constexpr int kPointKey = 11;
// The intake takes a receipt only this long after the one before (a copy printed twice).
constexpr auto kRepeatWindow = 3200ms;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class SaleRoad : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mervane-sale-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_root = m_dir + "/root";
        fs::create_directories(m_root + "/log");
        fs::copy_file(kBin + "/adb", m_root + "/adb");
        fs::copy_file(kBin + "/wembo", m_root + "/wembo");
        fs::create_directory_symlink(kBin + "/res", m_root + "/res");

        m_server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED));
        ASSERT_TRUE(m_server->Start());
        m_apiPort = m_server->Port();
        // Below the system's ephemeral range (32768 up), where no other test's connection or
        // free-port pick can take it meanwhile; each test process has its own.
        m_receiptPort = 20000 + static_cast<int>(getpid() % 12000);
    }

    void TearDown() override {
        if (m_agent > 0) Stop(m_agent);
        if (m_tablet > 0) {
            if (m_tabletIn >= 0) close(m_tabletIn);
            Stop(m_tablet);
        }
        if (m_server) m_server->Stop();
        if (!HasFailure()) fs::remove_all(m_dir);
        else std::fprintf(stderr, "kept %s\n", m_dir.c_str());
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

    void WriteIni(const std::string& name, const std::vector<std::string>& lines) {
        std::ofstream out(m_root + "/" + name, std::ios::binary);
        for (const std::string& line : lines) out << line << "\r\n";
    }

    std::vector<std::string> Environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("MERVANE_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0) continue;
            env.push_back(v);
        }
        env.push_back("MERVANE_ROOT=" + m_root);
        env.push_back("MERVANE_UI=headless");
        env.push_back("MERVANE_UI_PROBE=" + m_dir + "/probe.sock");
        env.push_back("MERVANE_TABLET_PORT=" + std::to_string(m_tabletPort));
        env.push_back("MERVANE_RECEIPT_PORT=" + std::to_string(m_receiptPort));
        return env;
    }

    pid_t Spawn(const std::vector<std::string>& args, const std::string& out, int stdinFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
        else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::vector<std::string> env = Environment();
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    // The agent started as the updater starts it, with its tablet and the install's settings.
    void StartAgent(const char* autoSave = "1") {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        m_tabletIn = fds[1];
        m_tablet = Spawn({kBin + "/tablet_app", "--port", "0"}, m_dir + "/tablet.out", fds[0]);
        close(fds[0]);
        ASSERT_GT(m_tablet, 0);
        ASSERT_TRUE(WaitFor([&] { return TabletPort() > 0; }));
        m_tabletPort = TabletPort();
        WriteIni("server.ini", {"[Update]", "URL=http://127.0.0.1", "PORT=1", "FOLDER=release", "REVISION=info.txt",
                                "[Agent]", "IP=127.0.0.1", "PORT=" + std::to_string(m_apiPort), "HTTPS=0"});
        WriteIni("data.ini", {"[Agent]", std::string("AUTOSAVE=") + autoSave, "CALLCENTER=1588-0000",
                              "PARTNERS=http://127.0.0.1/notice", "REMOTE=http://127.0.0.1/remote"});
        WriteIni("port.ini", {"[SETUP]", "TYPE=qapos", "PORT=COM1"});
        // A second agent writes the same daily log: only what follows this mark is its own.
        m_logMark = Log().size();
        m_agent = Spawn({kBin + "/Brellix", "MervaneAgentStart"}, m_dir + "/agent.out");
        ASSERT_GT(m_agent, 0);
        ASSERT_TRUE(WaitFor([&] { return Since().find("CBrellixDlg::ShowLoginDialog") != std::string::npos; }, 30s))
            << Log();
    }

    int TabletPort() const {
        const std::string out = ReadAll(m_dir + "/tablet.out");
        const std::size_t at = out.find("127.0.0.1:");
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 10);
    }

    // The probe client's answer to the commands (UTF-8).
    std::string Probe(const std::vector<std::string>& commands) {
        std::string line = "MERVANE_UI_PROBE='" + m_dir + "/probe.sock' '" + kBin + "/mervane-probe'";
        for (const std::string& c : commands) line += " '" + c + "'";
        std::string out;
        if (FILE* p = popen(line.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    void Login() {
        const std::string id = Probe({"control 8002"}), password = Probe({"control 8003"}),
                          button = Probe({"control 8004"});
        ASSERT_FALSE(button.empty());
        Probe({"click " + id, "type store01", "click " + password, "type pass01", "click " + button});
        ASSERT_TRUE(WaitFor([&] { return Since().find("CBrellixDlg::SetIsLogin(1)") != std::string::npos; }, 20s))
            << Log();
    }

    // The main log in UTF-8.
    std::string Log() const {
        std::string all;
        for (const auto& entry : fs::directory_iterator(m_root))
            if (entry.path().filename().string().rfind("Log_Brellix_", 0) == 0)
                all += text::Cp949ToUtf8(ReadAll(entry.path().string()));
        return all;
    }
    std::string Since() const {
        const std::string all = Log();
        return all.size() > m_logMark ? all.substr(m_logMark) : std::string();
    }
    std::string Tablet() const { return text::Cp949ToUtf8(ReadAll(m_dir + "/tablet.out")); }

    void Customer(const std::string& command) {
        const std::string line = command + "\n";
        ASSERT_EQ(write(m_tabletIn, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // Sends the qapos receipt with its amounts replaced (13,500 by amount).
    void SendReceipt(const std::string& amount = "13,500") {
        std::string print = ReadAll(std::string(RECEIPT_SEEDS) + "/qapos-receipt");
        for (std::size_t at = print.find("13,500"); at != std::string::npos; at = print.find("13,500", at + amount.size()))
            print.replace(at, 6, amount);
        const std::string file = m_dir + "/receipt-" + std::to_string(++m_receipts);
        std::ofstream(file, std::ios::binary) << print;
        const std::string line =
            "'" + kBin + "/capture_send' --port " + std::to_string(m_receiptPort) + " '" + file + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0);
    }

    // What every visible window draws now (the probe's "texts" of each), one window a line.
    std::string DrawnTexts() {
        std::istringstream lines(Probe({"list"}));
        std::string all;
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("window ", 0) != 0 || l.find("visible=1") == std::string::npos) continue;
            all += Probe({"texts " + l.substr(7, l.find(' ', 7) - 7)}) + "\n";
        }
        return all;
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
    std::string m_dir, m_root;
    std::unique_ptr<membership::Server> m_server;
    int m_apiPort = 0, m_tabletPort = 0, m_receiptPort = 0, m_receipts = 0;
    pid_t m_agent = -1, m_tablet = -1;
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
    Probe({"answer 1"});
    Customer("query " + kPhone);
    ASSERT_TRUE(WaitFor([&] { return Log().find("ValidityCheck(); [E2]") != std::string::npos; })) << Log();
    Probe({"answer 1"});
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowMessageDialog(10") != std::string::npos; }))
        << Log();
    EXPECT_EQ(Log().find("CBrellixDlg::ShowMessageDialog(4, "), std::string::npos);
    Customer("query " + kPhone);
    ASSERT_TRUE(WaitFor([&] { return Log().find("CBrellixDlg::ShowMessageDialog(4, ") != std::string::npos; }))
        << Log();
    const std::string stored = ReadAll(m_root + "/OffLineMode.dat");
    EXPECT_EQ(Count(stored, "\n"), 1) << stored;
    struct stat st {};
    ASSERT_EQ(stat((m_root + "/OffLineMode.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    kill(m_agent, SIGKILL);
    waitpid(m_agent, nullptr, 0);
    m_agent = -1;
    fs::remove(m_root + "/locks/ORVAMERVANE.lock");
    ASSERT_EQ(m_server->Start("127.0.0.1", m_apiPort), m_apiPort);
    EXPECT_EQ(m_server->Balance(kPhone, kPointKey), before);

    Stop(m_tablet);
    close(m_tabletIn);
    m_tablet = -1;
    m_tabletIn = -1;
    StartAgent();
    Login();
    ASSERT_TRUE(WaitFor([&] { return ReadAll(m_root + "/OffLineMode.dat").empty(); }, 75s)) << Log();
    EXPECT_EQ(PointSaves(), 1);
    EXPECT_GT(m_server->Balance(kPhone, kPointKey), before);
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
        EXPECT_EQ(ReadAll(m_root + "/OffLineMode.dat"), "");
        // The second CC_QUERY began only after the first one's save.
        const std::size_t saved = log.find("CBrellixDlg::ShowMessageDialog(4, ");
        ASSERT_NE(saved, std::string::npos) << log;
        EXPECT_EQ(Count(log.substr(0, saved), "CC_QUERY"), 1) << log;
    }
};

TEST_F(SaleRoadSlowLookUp, AnswerInOneAndAHalfSeconds) { TwoNumbersHalfASecondApart(1500ms); }
TEST_F(SaleRoadSlowLookUp, AnswerInThreeSeconds) { TwoNumbersHalfASecondApart(3000ms); }

}  // namespace
