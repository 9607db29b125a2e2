// The agent program from outside: started as the updater starts it, from an install folder of
// its own, watched through its logs, its files, the stand-ins' command lines and the window
// layer's probe, with the real membership server and tablet application on loopback.

#include "agent/main/tests/AgentHarness.h"

#include "peers/membership/MembershipServer.h"
#include "peers/tablet/TabletApp.h"
#include "shared/process/SystemCmd.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace agenttest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Looked for as a substring in the main and raw-data logs alike. Both readers return UTF-8, so the
// Korean texts here can be compared as they stand in the source.
const std::string kBanner = "[Info] 프로그램 시작점입니다";
// Taken from the agent's own constant, so the timing bounds below move with it. Its count() is
// also printed in front of "ms" in an expected log line, so a change of the constant's unit would
// break that match.
constexpr auto kAdbLimit = CSystemCmd::kCommandLimit;
// Stops before the build's own text, which differs from build to build; search for it with find,
// not with HasLine, which compares whole lines.
const std::string kVersion = "Version 정보: [1.178] Build: ";
const std::string kSettingsBox = "[MessageBox] 알림: *.ini 파일을 불러올 수 없습니다!";

// The texts of the main log's lines, without their time stamps.
std::vector<std::string> LogTexts(const InstallRoot& root) {
    // Reads the whole log anew on each call, so two calls can differ while the agent still runs.
    std::vector<std::string> texts;
    for (const std::string& line : root.MainLogLines()) {
        // Cuts at the first "] :: ", which is five characters long: "[stamp] :: Reg[PosX]: 0"
        // becomes "Reg[PosX]: 0". A later "] :: " stays in the text, and a line without the mark
        // is kept whole rather than dropped.
        const std::size_t at = line.find("] :: ");
        texts.push_back(at == std::string::npos ? line : line.substr(at + 5));
    }
    return texts;
}

// Compares the whole text of a line, unlike WaitForLog and CountLog, which accept a part of one.
// It does not wait, so a caller must first have waited for something that comes after the line,
// such as the agent's exit.
bool HasLine(const InstallRoot& root, const std::string& text) {
    for (const std::string& line : LogTexts(root))
        if (line == text) return true;
    return false;
}

// The main log from the first line holding `marker` on (its last 80 lines when none does): the
// part of a long log that a failure's message needs.
std::string LogFrom(const InstallRoot& root, const std::string& marker) {
    const std::string log = root.MainLog();
    std::size_t at = log.find(marker);
    // Walks back from the end until the 81st line break is passed. In a log that ends with a line
    // break, that last break counts as the first, so 80 whole lines remain. A shorter or empty log
    // stops at 0 and is returned in full.
    if (at == std::string::npos) {
        at = log.size();
        for (int lines = 0; at > 0 && lines <= 80; --at) lines += log[at - 1] == '\n';
    }
    // Backs up to the start of the line holding the position, so the result never begins in the
    // middle of a line. With no line break before it, the log's first line is meant and the cut is
    // at 0.
    return log.substr(log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1);
}

// Where in the log each expected text first appears after the one before; the first text
// that is missing or out of order, or "" when all are there in order.
std::string FirstOutOfOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected,
                            std::size_t from = 0) {
    // One pass over both lists: the position never moves back, so other lines may stand between
    // two expected ones, but an expected text that comes too early is reported like a missing one.
    // A `from` equal to the number of lines leaves nothing to search, and the first expected text
    // is returned.
    std::size_t at = from;
    for (const std::string& want : expected) {
        while (at < lines.size() && lines[at].find(want) == std::string::npos) ++at;
        if (at == lines.size()) return want;
        // Uses the matched line up, so a text expected twice needs two lines. The shutdown list
        // relies on this for its two "EndThread(" entries.
        ++at;
    }
    return "";
}

// Gives lines.size() when no line contains the text. Passed on to FirstOutOfOrder as its start,
// that makes the check fail instead of searching from the top.
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return lines.size();
}

// The files the seed's store names for its tablet.
void WriteServerFiles(const std::string& folder) {
    // The filesystem calls used here throw on failure, which ends the test with the reason instead
    // of letting it run against a server folder that lacks files.
    fs::create_directories(folder);
    for (const char* name : {"rolling1.png", "rolling2.png", "enter.png", "stamp.png"})
        fs::copy_file(std::string(AGENT_RES_FOLDER) + "/193.png", folder + "/" + name,
                      fs::copy_options::overwrite_existing);
    // The content starts with the signature of a ZIP archive, which an APK is, but nothing in it
    // can be installed. The blank after \x04 matters: a hex escape takes in every hex digit that
    // follows it.
    std::ofstream(folder + "/orvatabletapp.apk", std::ios::binary) << "PK\x03\x04 stand-in package";
}

// ---- CApp's refusals ----

struct Refusal {
    const char* what;
    // Given to the agent in place of the default start switch, one entry per argument; an empty
    // string is an argument of its own, and an empty list means no tail at all.
    std::vector<std::string> args;
    // The full text of the log line without its stamp, since HasLine compares it whole.
    const char* line;
};

TEST(AgentRefusal, EveryStartButTheUpdatersIsRefusedWithItsLine) {
    // The number in brackets tells the two refusals apart: [1] when there is no tail, [2] when
    // there is one that is not exactly the switch. The cases with a blank, other case and an empty
    // second word pin down that the tail is neither trimmed nor folded before it is compared.
    const Refusal cases[] = {
        {"no tail", {}, "[Error] 단독 프로그램 실행 [1]"},
        {"switch with a trailing blank", {"MervaneAgentStart "}, "[Error] 단독 프로그램 실행 [2]"},
        {"switch in another case", {"mervaneagentstart"}, "[Error] 단독 프로그램 실행 [2]"},
        {"switch and another word", {"MervaneAgentStart", "now"}, "[Error] 단독 프로그램 실행 [2]"},
        {"switch and an empty word", {"MervaneAgentStart", ""}, "[Error] 단독 프로그램 실행 [2]"},
        {"another word", {"/start"}, "[Error] 단독 프로그램 실행 [2]"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        InstallRoot root;
        // Complete settings, so a start that got past the refusal would find what it reads from
        // the three files.
        root.WriteSettings(Settings{.port = "8080"});
        AgentProcess::Options options;
        options.args = c.args;
        // Needed for the case without a tail: its empty list must reach the agent as it is and not
        // be replaced by the start switch.
        options.useDefaultArgs = false;
        AgentProcess agent(root, options);
        ASSERT_TRUE(agent.Start());
        // A refused start ends with 0 as a normal close does, so the exit code proves no more than
        // that the agent ended by itself. The log lines below tell the refusal.
        EXPECT_EQ(agent.Wait(20s), std::optional<int>(0));
        const std::string main = root.MainLog(), raw = root.RawLog();
        EXPECT_NE(main.find(kBanner), std::string::npos);
        EXPECT_NE(main.find(kVersion), std::string::npos);
        EXPECT_NE(raw.find(kBanner), std::string::npos);
        EXPECT_NE(raw.find(kVersion), std::string::npos);
        EXPECT_TRUE(HasLine(root, c.line)) << main;
        EXPECT_EQ(main.find("CBrellixDlg::OnInitDialog()"), std::string::npos) << "a window was made";
        EXPECT_FALSE(root.Has("probe.sock")) << "the window layer was started";
        EXPECT_TRUE(root.Commands("wembo").empty());
    }
}

// ---- a running agent with its peers ----

class AgentRun : public ::testing::Test {
protected:
    // The order matters: the server is given a filled folder, its port is known only after Start,
    // and the settings file must hold that port before an agent reads it. A failed ASSERT in SetUp
    // makes GoogleTest skip the test's body.
    void SetUp() override {
        WriteServerFiles(root.File("server-files"));
        server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED),
                                                      root.File("server-files"));
        const int port = server->Start();
        ASSERT_GT(port, 0);
        settings.port = std::to_string(port);
        root.WriteSettings(settings);
        ASSERT_GT(tablet.Port(), 0u);
    }

    // Puts the fixture's tablet in place of port 0, which would otherwise mean a port nobody
    // serves. The start is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value. A second call replaces `agent` and thereby destroys the one before.
    AgentProcess& Start(AgentProcess::Options options = {}) {
        if (options.tabletPort == 0) options.tabletPort = static_cast<int>(tablet.Port());
        agent = std::make_unique<AgentProcess>(root, options);
        EXPECT_TRUE(agent->Start());
        return *agent;
    }

    // Starts the agent and waits for its login dialog through the probe.
    std::optional<ProbeWindow> StartToLogin(AgentProcess::Options options = {}) {
        // Allows up to 15 s for the probe's socket and then 30 s for the dialog. Either limit
        // passing gives nullopt, so callers test the result before they go on.
        Start(std::move(options));
        if (!probe.Connect()) return std::nullopt;
        return probe.WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, 30s);
    }

    // Types into a login field and the login button as a cashier would.
    void TypeLogin(const std::string& id, const std::string& password) {
        // Each field is clicked before the typing, because the type command names no window and
        // the text goes where the click put the focus. A failed ASSERT leaves just this helper;
        // the test that called it runs on and is marked as failed.
        for (auto [control, text] : {std::pair{8002, id}, std::pair{8003, password}}) {
            const auto edit = probe.Control(control);
            ASSERT_TRUE(edit) << control;
            ASSERT_TRUE(probe.Ok("click " + edit->hwnd));
            ASSERT_TRUE(probe.Ok("type " + text));
        }
    }
    // The login button clicked without waiting for what it starts (the store login).
    void ClickLoginNoWait() {
        const auto button = probe.Control(8004);
        ASSERT_TRUE(button);
        ASSERT_TRUE(probe.Ok("nowait click " + button->hwnd));
    }
    // Unlike ClickLoginNoWait, the probe's answer comes after the click has been handled. A test
    // that expects a message box therefore has to arrange its answer beforehand.
    void ClickLogin() {
        const auto button = probe.Control(8004);
        ASSERT_TRUE(button);
        ASSERT_TRUE(probe.Ok("click " + button->hwnd));
    }

    // SIGTERM, as a session that ends sends it; the agent's exit code.
    std::optional<int> Close() {
        // An agent still alive after 30 s gives nullopt, which differs from the 0 that callers
        // compare with, so a hang shows as a failed expectation.
        EXPECT_TRUE(agent->Signal(SIGTERM));
        return agent->Wait(30s);
    }

    // Declared first because members are destroyed in reverse: the agent, which keeps a reference
    // to the root, is killed before the root goes. The probe's initializer also reads the socket's
    // path from it.
    InstallRoot root;
    // Already written to the root's files by SetUp; a later change here has an effect only after
    // another WriteSettings and before the agent starts.
    Settings settings;
    std::unique_ptr<membership::Server> server;
    peer::TabletApp tablet;
    std::unique_ptr<AgentProcess> agent;
    // Holds just the path until Connect is called, so it can exist before any agent has made the
    // socket.
    ProbeClient probe{root.ProbeSocket()};
};

TEST_F(AgentRun, SecondInstanceIsRefusedByTheMutexAndTheFirstGoesOn) {
    ASSERT_TRUE(StartToLogin());
    AgentProcess::Options options;
    // The second agent shares the install folder, so with the probe on it would be given the
    // socket path that the first one is serving.
    options.probe = false;
    AgentProcess second(root, options);
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.Wait(20s), std::optional<int>(0));
    EXPECT_TRUE(HasLine(root, "[Error] Mutex 생성에 실패하였습니다."));
    // Both agents write to the same main log. One line in it, after the second has ended, means
    // that the second never reached its dialog.
    EXPECT_EQ(root.CountLog("CBrellixDlg::OnInitDialog()"), 1);

    EXPECT_TRUE(agent->Running());
    EXPECT_TRUE(probe.WaitWindow([](const ProbeWindow& w) { return IsMainWindow(w); }, 5s))
        << "the first agent no longer answers";
    EXPECT_EQ(Close(), std::optional<int>(0));
}

TEST_F(AgentRun, StartsInTheOrderOfItsStepsAndShutsDownInOrder) {
    // Both values are written before the start because the agent reads them while starting. The
    // log must then show 7 as stored, but 10 for the stored 0: a zero payment time is replaced by
    // 10.
    root.WriteReg(L"PhoneInputTime", 7);
    root.WriteReg(L"PaymentAfterTime", 0);
    const auto login = StartToLogin();
    ASSERT_TRUE(login) << root.MainLog();

    // Each entry needs to be no more than a part of its line, and other lines may stand between
    // them. "ExecuteProcess(" and "CBrellixDlg::ShowLoginDialog" are cut short so that what
    // follows in the line does not matter.
    const std::vector<std::string> startUp = {
        kBanner,
        "CBrellixDlg::OnInitDialog()",
        "CBrellixDlg::ShowIngDialog",
        "server.ini > [Agent][IP]: 127.0.0.1",
        "server.ini > [Agent][PORT]: " + settings.port,
        "server.ini > [Agent][HTTPS]: 0",
        "data.ini > [Agent][AUTOSAVE]: 0",
        "Auto Save Mode: FALSE",
        "data.ini > [Agent][CALLCENTER]: 1588-0000",
        "data.ini > [Agent][PARTNERS]: " + settings.partners,
        "data.ini > [Agent][REMOTE]: " + settings.remote,
        "port.ini > [SETUP][TYPE]: OKPOS",
        "port.ini > [SETUP][PORT]: COM1",
        "Reg[PopupViewMode]: 0",
        "Reg[PhoneInputTime]: 7",
        "Reg[PaymentAfterTime]: 10",
        "CBrellixDlg::InitFloating()",
        "ExecuteProcess(",
        "Reg[PosX]: 0",
        "Reg[PosY]: 0",
        "CBrellixDlg::CorrectionFloating()",
        "CBrellixDlg::InitSubButtons()",
        "CBrellixDlg::ShowLoginDialog",
    };
    EXPECT_EQ(FirstOutOfOrder(LogTexts(root), startUp), "") << root.MainLog();
    EXPECT_TRUE(root.Has("initializationa.bat.ran"));
    EXPECT_FALSE(root.Has("finish.dat")) << "the exit marker of the last run is removed at start";

    const auto main = probe.WaitWindow([](const ProbeWindow& w) { return IsMainWindow(w); });
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title, "메르베인");
    EXPECT_EQ(main->Width(), 124);
    EXPECT_EQ(main->Height(), 96);
    EXPECT_TRUE(main->visible);
    EXPECT_EQ(main->left, 0);
    EXPECT_EQ(main->top, 0);
    EXPECT_TRUE(WaitUntil([&] { return !root.Commands("wembo").empty(); }, 10s));
    EXPECT_EQ(root.Commands("wembo").front(), "tray");

    EXPECT_EQ(Close(), std::optional<int>(0));
    // Read after the agent has ended, so the log holds the shutdown in full.
    const std::vector<std::string> lines = LogTexts(root);
    const std::vector<std::string> shutdown = {
        "CBrellixDlg::Release()",
        "CBrellixDlg::ShowIngDialog",
        "EndThread(",
        "WaitForSingleObject: WAIT_OBJECT_0",
        "EndThread(",
        "WaitForSingleObject: WAIT_OBJECT_0",
    };
    // Starts at the login dialog so that no start-up line can stand in for a shutdown line;
    // "CBrellixDlg::ShowIngDialog" occurs in both lists. The two pairs of EndThread and
    // WAIT_OBJECT_0 show one worker ended and waited for before the next.
    EXPECT_EQ(FirstOutOfOrder(lines, shutdown, IndexOf(lines, "CBrellixDlg::ShowLoginDialog")), "") << root.MainLog();
    EXPECT_TRUE(root.Has("release.bat.ran"));
    EXPECT_EQ(root.Read("finish.dat"), "0");
    // A value that was never stored reads as nullopt, so a 0 here shows that the agent wrote the
    // position and did not merely fall back to 0.
    EXPECT_EQ(root.ReadReg(L"PosX"), std::optional<std::uint32_t>(0));
    EXPECT_EQ(root.ReadReg(L"PosY"), std::optional<std::uint32_t>(0));
    EXPECT_TRUE(root.StandInPids("wembo").empty()) << "wembo outlived the agent";
}

// The exit marker is for the agent's user alone, as its other files, also when the session
// that starts it leaves every permission open.
TEST_F(AgentRun, TheExitMarkerIsForItsOwnerAloneWhateverTheUmask) {
    // A child inherits the umask, and it belongs to the whole process, so it is opened just around
    // the start and put back at once. With a umask of 0 nothing is masked off, and the file gets
    // exactly the mode that the agent asks for.
    const mode_t previous = ::umask(0);
    Start();
    ::umask(previous);
    ASSERT_TRUE(probe.Connect());
    ASSERT_TRUE(probe.WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, 30s))
        << root.MainLog();
    EXPECT_EQ(Close(), std::optional<int>(0));
    EXPECT_EQ(root.Read("finish.dat"), "0");
    struct stat info {};
    ASSERT_EQ(::stat(root.File("finish.dat").c_str(), &info), 0);
    // The mask keeps the permission bits along with set-user-ID, set-group-ID and sticky, and
    // drops the file type, so any extra bit fails the comparison.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// One coordinate lies beyond the right edge and one above the top. On a screen 1920 wide, the 124
// wide window may start at 1920 - 124 = 1796 at most, so 5000 becomes 1796, and -300 becomes 0.
TEST_F(AgentRun, StoredPositionBeyondTheScreenIsClampedAtStart) {
    root.WriteReg(L"PosX", 5000);
    // The registry value is unsigned: -300 is stored as 4294966996. The agent has to read it back
    // as signed, which the log line "Reg[PosY]: -300" confirms; taken as unsigned it would be
    // clamped to the bottom instead.
    root.WriteReg(L"PosY", static_cast<std::uint32_t>(-300));
    ASSERT_TRUE(StartToLogin());
    const auto main = probe.WaitWindow([](const ProbeWindow& w) { return IsMainWindow(w); });
    ASSERT_TRUE(main);
    EXPECT_EQ(main->left, 1920 - 124);
    EXPECT_EQ(main->top, 0);
    EXPECT_TRUE(HasLine(root, "Reg[PosX]: 5000"));
    EXPECT_TRUE(HasLine(root, "Reg[PosY]: -300"));
    EXPECT_EQ(Close(), std::optional<int>(0));
    // The close stores the corrected position, not the one that was read, so the next start finds
    // a position on the screen.
    EXPECT_EQ(root.ReadReg(L"PosX"), std::optional<std::uint32_t>(1796));
    EXPECT_EQ(root.ReadReg(L"PosY"), std::optional<std::uint32_t>(0));
}

TEST_F(AgentRun, StoreLoginReachesTheTabletAndStartsThePing) {
    // Two different values, neither of them the 7 or 10 seen in the start-up test, so the check on
    // the tablet's message also notices swapped or default times.
    root.WriteReg(L"PhoneInputTime", 12);
    root.WriteReg(L"PaymentAfterTime", 15);
    ASSERT_TRUE(StartToLogin()) << root.MainLog();
    // The tablet must be linked before the login, since the login sends it the policy and the
    // files.
    ASSERT_TRUE(tablet.WaitForConnections(1, 10s));
    TypeLogin("store01", "pass01");
    ClickLogin();
    ASSERT_TRUE(root.WaitForLog("CBrellixDlg::SetIsLogin(1)", 30s)) << root.MainLog();
    EXPECT_TRUE(root.WaitForLog("CBrellixDlg::SetStateServer(1)", 5s));

    // The point policy with the phone-input and payment times.
    EXPECT_TRUE(tablet.WaitFor(
        [](const std::vector<peer::TabletMessage>& all) {
            // The times are the last two fields, so they are counted from the end. The size check
            // has to come first: with fewer than two fields, size() - 2 would wrap round to a huge
            // index.
            for (const auto& m : all)
                if (m.code == 0x12 && m.fields.size() >= 2 && m.fields[m.fields.size() - 2] == "12" &&
                    m.fields.back() == "15")
                    return true;
            return false;
        },
        10s));
    // The tablet files: downloaded from the server, pushed through adb, announced to the tablet.
    EXPECT_TRUE(root.Has("download"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const std::string& line : root.Commands("adb"))
                if (line.rfind("push download/", 0) == 0) return true;
            return false;
        },
        10s))
        << root.Read("adb_commands.log");
    EXPECT_TRUE(tablet.WaitForCount(0x1B, 1, 10s));

    // The ping, about every 3 s.
    ASSERT_TRUE(tablet.WaitForCount(0x19, 1, 10s));
    // Two further pings are timed from this count. With one every 3 s they take 6 s if a ping has
    // just arrived, and less by the time already gone since the last one; 4.5 s to 8 s allows for
    // that and for a loaded machine.
    const int first = tablet.CountOf(0x19);
    const auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(tablet.WaitForCount(0x19, first + 2, 10s));
    const auto took = std::chrono::steady_clock::now() - since;
    EXPECT_GT(took, 4500ms);
    EXPECT_LT(took, 8000ms);
    EXPECT_EQ(Close(), std::optional<int>(0));
}

// The tablet reports 1.0.0 and the server offers 1.0.3, so the login replaces the application;
// adb refuses the install. The installed application stays and is started again, the cashier
// is told in a box, and the store login ends as usual.
class FailedInstall : public AgentRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedInstall, KeepsTheApplicationTellsTheCashierAndTheLoginEnds) {
    AgentProcess::Options options;
    // Must be in the environment before the start. The first word sets how the install ends and
    // the second how the other commands do, as the names of the two instances tell.
    options.env["MERVANE_ADB_MODE"] = GetParam();
    ASSERT_TRUE(StartToLogin(options)) << root.MainLog();
    ASSERT_TRUE(tablet.WaitForConnections(1, 10s));
    TypeLogin("store01", "pass01");
    const auto button = probe.Control(8004);
    ASSERT_TRUE(button);
    ASSERT_TRUE(probe.Ok("nowait click " + button->hwnd));  // the box would hold a waiting click

    const std::string text = "테블릿 앱을 업데이트하지 못하였습니다.";
    std::optional<ProbeWindow> box;
    // The box is found by the text inside it, looking through every visible window, and is kept in
    // `box` for its handle. The list is asked for anew on each try because the box appears at the
    // end of the login.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const ProbeWindow& w : probe.List())
                if (w.visible && probe.Texts(w.hwnd).find(text) != std::string::npos) box = w;
            return box.has_value();
        },
        30s))
        << root.MainLog();
    EXPECT_TRUE(HasLine(root, "CBrellixDlg::SetIsLogin(1)")) << "the login finished before the box";
    EXPECT_GE(root.CountLog("[Error] 테블릿 앱 설치에 실패하여 설치되어 있던 앱을 그대로 사용합니다"), 1);

    std::optional<ProbeWindow> ok;
    // The button is matched by parent as well as id, so a control with the same id in another
    // window is not clicked.
    for (const ProbeWindow& w : probe.List())
        if (w.parent == box->hwnd && w.id == 8094) ok = w;
    ASSERT_TRUE(ok);
    ASSERT_TRUE(probe.Ok("click " + ok->hwnd));
    // Hidden counts as closed too: the wait ends when no visible window has the box's handle any
    // more.
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const ProbeWindow& w : probe.List())
                if (w.hwnd == box->hwnd && w.visible) return false;
            return true;
        },
        10s));

    const std::vector<std::string> adb = root.Commands("adb");
    std::vector<std::string> application;
    // Leaves the commands that concern the application and drops the rest, such as the file
    // pushes, whose number is not the point here. rfind with position 0 tests for a prefix.
    for (const std::string& line : adb)
        if (line.rfind("shell am", 0) == 0 || line.rfind("install", 0) == 0 || line.rfind("uninstall", 0) == 0)
            application.push_back(line);
    const std::string package = "com.orvagroup.tqx.mervane.orvatabletapp";
    // Compared as a whole list, so an extra command fails as well. No uninstall may appear, since
    // it would take away the application that has to stay, and the start must follow even though
    // the install failed.
    EXPECT_EQ(application, (std::vector<std::string>{
                               "shell am force-stop " + package,
                               "install -r " + root.Path() + "/download/20160820090000/orvatabletapp.apk",
                               "shell am start -n " + package + "/.MainActivity",
                           }))
        << root.Read("adb_commands.log");
    // The login went on: the point policy reached the tablet and the ping runs.
    EXPECT_TRUE(tablet.WaitForCount(0x12, 1, 10s));
    EXPECT_TRUE(tablet.WaitForCount(0x19, 1, 10s));
    EXPECT_EQ(Close(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(AdbModes, FailedInstall, ::testing::Values("install=fail,ok", "install=fail,fail"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and the parameters contain "=" and ",", so the names are
                             // chosen by index. Another value in the list needs a name of its own
                             // here, as names must be unique.
                             return std::string(info.index == 0 ? "OnlyTheInstallFails" : "EveryAdbCommandFails");
                         });

TEST_F(AgentRun, WrongPasswordShowsTheBoxAndLogsNobodyIn) {
    ASSERT_TRUE(StartToLogin());
    TypeLogin("store01", "wrong1");
    // The box is answered as soon as it shows; a box nobody answers would hold the click.
    ASSERT_TRUE(probe.Ok("answer 1"));
    ClickLogin();
    // Shows that the refusal came from the server's answer: without the request, a login stopped
    // inside the agent would pass the checks below as well.
    bool askedServer = false;
    for (const auto& request : server->Requests()) askedServer = askedServer || request.path == "/api/pos/login";
    EXPECT_TRUE(askedServer);
    // That something does not happen cannot be waited for, so a late login gets half a second to
    // show itself in the log.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(root.MainLog().find("SetIsLogin"), std::string::npos);
    EXPECT_TRUE(probe.WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, 2s));
    EXPECT_EQ(tablet.CountOf(0x12), 0);
    EXPECT_EQ(Close(), std::optional<int>(0));
}

TEST_F(AgentRun, MembershipServerDownGivesTheTransportErrorAndNoLogin) {
    ASSERT_TRUE(StartToLogin());
    // Stopped after the agent is up, so its port is still the one in the settings but nobody
    // listens there, and the login fails while connecting instead of with an answer from the
    // server.
    server->Stop();
    TypeLogin("store01", "pass01");
    ASSERT_TRUE(probe.Ok("answer 1"));
    ClickLogin();
    EXPECT_TRUE(root.WaitForLog("[Error] HTTP_ERROR_CONNECT", 15s)) << root.MainLog();
    EXPECT_EQ(root.MainLog().find("SetIsLogin"), std::string::npos);
    EXPECT_TRUE(probe.WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, 2s));
    EXPECT_EQ(Close(), std::optional<int>(0));
}

TEST_F(AgentRun, WemboKilledRunsAgainWithinAboutASecond) {
    ASSERT_TRUE(StartToLogin());
    std::vector<pid_t> before;
    // The predicate stores each list it gets, so `before` holds the processes of the successful
    // try when the wait ends.
    ASSERT_TRUE(WaitUntil([&] { return !(before = root.StandInPids("wembo")).empty(); }, 10s));
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(::kill(before.front(), SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    std::vector<pid_t> after;
    ASSERT_TRUE(WaitUntil(
        [&] {
            after = root.StandInPids("wembo");
            // A new process id is what proves the restart; the killed one could still be listed
            // for a moment.
            return !after.empty() && after.front() != before.front();
        },
        5s));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 2500ms);
    EXPECT_EQ(after.size(), 1u);
    EXPECT_EQ(Close(), std::optional<int>(0));
}

// The tablet stops answering and the link's rebuild hangs in reconnect.bat: a close then lets
// that worker go after its 2 s wait, keeps what it uses, and ends the agent at once with its
// marker written, instead of staying alive for as long as the batch file runs.
TEST_F(AgentRun, CloseWhileTheLinkRebuildHangsEndsTheAgentWithoutWaitingForIt) {
    const std::string started = root.File("reconnect.started");
    // The first command leaves a file that tells the test the batch is running; the 90 s sleep
    // then outlasts the 20 s allowed for the exit, so an agent that waited for the batch would
    // fail. Written before the start, so it is in place whenever the link is rebuilt.
    root.WriteBatch("reconnect.bat", "echo > '" + started + "'\nsleep 90\n");
    ASSERT_TRUE(StartToLogin()) << root.MainLog();
    TypeLogin("store01", "pass01");
    ClickLogin();
    ASSERT_TRUE(root.WaitForLog("CBrellixDlg::SetIsLogin(1)", 30s)) << root.MainLog();
    tablet.SetSilent(true);
    // The agent has to notice the silence by itself before it rebuilds the link, hence the long
    // limit. Signalling earlier would test an ordinary close.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(started); }, 40s)) << root.MainLog();

    ASSERT_TRUE(agent->Signal(SIGTERM));
    EXPECT_EQ(agent->Wait(20s), std::optional<int>(0)) << "the agent waited for reconnect.bat";
    EXPECT_TRUE(HasLine(root, "WaitForSingleObject: WAIT_TIMEOUT")) << root.MainLog();
    EXPECT_EQ(root.Read("finish.dat"), "0");
    EXPECT_TRUE(root.Has("release.bat.ran"));
    EXPECT_TRUE(root.StandInPids("wembo").empty());
}

// Thread1 goes on while the store login waits for a slow server: the capture program killed
// meanwhile runs again within its second.
TEST_F(AgentRun, WemboKilledDuringASlowStoreLoginRunsAgainWithinTwoSeconds) {
    ASSERT_TRUE(StartToLogin());
    ASSERT_TRUE(tablet.WaitForConnections(1, 10s));
    membership::Fault slow;
    slow.kind = membership::FaultKind::Slow;
    slow.delay = 8s;
    // Slows this one request and leaves the others alone, so the login gets as far as the point
    // information and then stands still for 8 s.
    server->InjectFault("/api/json/point/info", slow);
    std::vector<pid_t> before;
    ASSERT_TRUE(WaitUntil([&] { return !(before = root.StandInPids("wembo")).empty(); }, 10s));
    TypeLogin("store01", "pass01");
    ClickLoginNoWait();
    ASSERT_TRUE(root.WaitForLog("CmdPointInfo", 20s)) << root.MainLog();  // its answer comes in 8 s
    ASSERT_EQ(::kill(before.front(), SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    std::vector<pid_t> after;
    ASSERT_TRUE(WaitUntil(
        [&] {
            after = root.StandInPids("wembo");
            return !after.empty() && after.front() != before.front();
        },
        5s));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 2s);
    // Makes sure the restart fell within the wait. Had the login already finished, the quick
    // restart would say nothing about a busy login.
    EXPECT_EQ(root.CountLog("CBrellixDlg::SetIsLogin(1)"), 0) << "the login was not slow";
    EXPECT_TRUE(root.WaitForLog("CBrellixDlg::SetIsLogin(1)", 20s));
    EXPECT_EQ(Close(), std::optional<int>(0));
}

// An adb that never ends: each command is ended at its limit and the login goes on; the window
// and its probe answer all along; no adb is left behind.
TEST_F(AgentRun, AHungAdbEndsAtItsLimitWhileTheWindowAnswers) {
    AgentProcess::Options options;
    options.env["MERVANE_ADB_MODE"] = "shell=hang";  // am force-stop and am start hang
    Start(options);
    ASSERT_TRUE(probe.Connect());
    ASSERT_TRUE(probe.WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, 30s));
    ASSERT_TRUE(tablet.WaitForConnections(1, 10s));
    TypeLogin("store01", "pass01");
    ClickLoginNoWait();
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return !root.StandInPids("adb").empty(); }, 20s)) << root.MainLog();

    Ms slowest{0};
    bool sawHung = false;
    // Ends when the login completes or when the time for two hung commands and 20 s more has
    // passed; the ASSERT after the loop tells the two apart. Each round also times one probe
    // request, and the slowest one shows whether the window was ever blocked.
    while (root.CountLog("CBrellixDlg::SetIsLogin(1)") == 0 &&
           std::chrono::steady_clock::now() - clicked < 2 * kAdbLimit + 20s) {
        sawHung = sawHung || !root.StandInPids("adb").empty();
        const auto asked = std::chrono::steady_clock::now();
        const auto answer = probe.Ask("list", 5s);
        ASSERT_TRUE(answer) << "the probe did not answer";
        slowest = std::max(slowest, std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - asked));
        std::this_thread::sleep_for(200ms);
    }
    const auto took = std::chrono::steady_clock::now() - clicked;
    ASSERT_EQ(root.CountLog("CBrellixDlg::SetIsLogin(1)"), 1) << root.MainLog();
    EXPECT_TRUE(sawHung);
    EXPECT_LT(slowest, 1s) << "the window did not answer while adb ran";
    // Two commands run to their limit L, so the login takes at least 2 L, less 1 s because the
    // clock is read after the click was sent. The upper bound leaves 15 s for everything else, and
    // a third hung command longer than that would exceed it.
    EXPECT_GE(took, 2 * kAdbLimit - 1s);
    EXPECT_LT(took, 2 * kAdbLimit + 15s);
    EXPECT_EQ(root.CountLog("[Error] Command: no end after " + std::to_string(kAdbLimit.count()) + " ms, ended"), 2)
        << root.MainLog();
    EXPECT_TRUE(root.StandInPids("adb").empty()) << "an ended adb is still running";
    // The install between the two hung commands still ran.
    int installs = 0;
    for (const std::string& line : root.Commands("adb")) installs += line.rfind("install", 0) == 0;
    EXPECT_EQ(installs, 1) << root.Read("adb_commands.log");
    EXPECT_EQ(Close(), std::optional<int>(0));
}

// A quit while adb hangs ends the command and then the agent, in order.
TEST_F(AgentRun, TheEndOfTheSessionDuringAHungAdbEndsTheAgentInOrder) {
    AgentProcess::Options options;
    options.env["MERVANE_ADB_MODE"] = "hang";
    Start(options);
    ASSERT_TRUE(probe.Connect());
    ASSERT_TRUE(probe.WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, 30s));
    ASSERT_TRUE(tablet.WaitForConnections(1, 10s));
    TypeLogin("store01", "pass01");
    ClickLoginNoWait();
    ASSERT_TRUE(WaitUntil([&] { return !root.StandInPids("adb").empty(); }, 20s)) << root.MainLog();
    ASSERT_TRUE(agent->Signal(SIGTERM));
    const auto signalled = std::chrono::steady_clock::now();
    const std::optional<int> exit = agent->Wait(5s);
    // The agent's threads and processes are still there to describe when the wait gave nullopt,
    // and that is the case in which the message is needed.
    EXPECT_EQ(exit, std::optional<int>(0)) << agent->Describe() << LogFrom(root, "SendDownloadFile(");
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s);
    EXPECT_EQ(root.Read("finish.dat"), "0");
    EXPECT_TRUE(root.StandInPids("adb").empty()) << "adb outlived the agent";
    EXPECT_TRUE(HasLine(root, "[Warning] Command: ended, a quit is waiting")) << LogFrom(root, "SendDownloadFile(");
    EXPECT_TRUE(HasLine(root, "CBrellixDlg::Release()"));
}

// ---- start-up failures: each step that can be made to fail from outside ----

struct StartFailure {
    const char* what;
    // Runs before the settings are written, so changes to Settings reach the files, while changes
    // to the root, such as removed bitmaps, act on the folder at once.
    std::function<void(InstallRoot&, Settings&)> arrange;
    std::vector<std::string> lines;  // in this order
    // True where the failure lies in a settings file: the box's log line is then expected after
    // `lines`, and start-up must not reach the floating window.
    bool settingsBox = false;
};

// Uses the fixture for its live server, its tablet and its settings with the server's port; the
// agents and their folders are made anew for each case.
class AgentStartFailure : public AgentRun {};

TEST_F(AgentStartFailure, EachFailingStepLogsItsLineWritesTheMarkerAndExits) {
    // Builds the arrange step for a missing key. The inner lambda keeps only the pointer, which
    // holds because the keys are string literals and live as long as the program.
    auto omit = [](const char* key) { return [key](InstallRoot&, Settings& s) { s.omit.insert(key); }; };
    const std::string readError = " 값을 읽을 수 없습니다";
    // For the port, [1] stands for a missing key and [2] for a value that gives no usable number,
    // "0" as well as "abc". The offline store is made unreadable by a folder under its name, which
    // cannot be opened as a file whatever rights the test runs with.
    const StartFailure cases[] = {
        {"no IP", omit("IP"), {"server.ini, [Agent], [IP]" + readError}, true},
        {"no PORT", omit("PORT"), {"server.ini, [Agent], [PORT]" + readError + "[1]"}, true},
        {"PORT 0",
         [](InstallRoot&, Settings& s) { s.port = "0"; },
         {"server.ini, [Agent], [PORT]" + readError + "[2]"},
         true},
        {"PORT abc",
         [](InstallRoot&, Settings& s) { s.port = "abc"; },
         {"server.ini, [Agent], [PORT]" + readError + "[2]"},
         true},
        {"no CALLCENTER", omit("CALLCENTER"), {"data.ini, [Agent], [CALLCENTER]" + readError}, true},
        {"no PARTNERS", omit("PARTNERS"), {"data.ini, [Agent], [PARTNERS]" + readError}, true},
        {"no REMOTE", omit("REMOTE"), {"data.ini, [Agent], [REMOTE]" + readError}, true},
        {"no TYPE", omit("TYPE"), {"port.ini, [SETUP], [TYPE]" + readError}, true},
        {"floating window bitmap missing",
         [](InstallRoot& r, Settings&) { r.RemoveBitmaps({145}); },
         {"[Error] m_pBmp[1].Load", "[Error] 플로팅 버튼 초기화에 실패하였습니다"}},
        {"state icon bitmap missing",
         [](InstallRoot& r, Settings&) { r.RemoveBitmaps({190}); },
         {"[Error] m_pState[1].Create", "[Error] 플로팅 버튼 초기화에 실패하였습니다"}},
        {"sub-button bitmap missing",
         [](InstallRoot& r, Settings&) { r.RemoveBitmaps({152}); },
         {"[Error] 메뉴 버튼(더보기)을 생성하지 못하였습니다", "[Error] 메뉴 버튼들 초기화에 실패하였습니다"}},
        {"login background missing",
         [](InstallRoot& r, Settings&) { r.RemoveBitmaps({131}); },
         {"CBrellixDlg::ShowLoginDialog", "[Error] 로그인 대화상자 초기화에 실패하였습니다"}},
        {"offline store unreadable",
         [](InstallRoot& r, Settings&) { fs::create_directory(r.File("OffLineMode.dat")); },
         {"[Error] 오프라인 모드 파일을 열 수 없습니다"}},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.what);
        InstallRoot own;
        // A copy, so one case's omitted key or bad port does not carry over into the next.
        Settings s = settings;
        c.arrange(own, s);
        own.WriteSettings(s);
        // Left as if by an earlier run, with another content, so the "0" found at the end must
        // have been written by this one.
        own.Write("finish.dat", "1");
        AgentProcess::Options options;
        options.probe = false;  // unattended: nobody answers the settings box
        options.tabletPort = static_cast<int>(tablet.Port());
        AgentProcess failing(own, options);
        ASSERT_TRUE(failing.Start());
        EXPECT_EQ(failing.Wait(40s), std::optional<int>(0)) << own.MainLog();
        // For "PORT 0" this gives three texts in order: the PORT line ending in [2], the settings
        // box, then Release. Release is expected in every case, so a failed start has to go
        // through the same clean-up as a normal close.
        std::vector<std::string> expected = c.lines;
        if (c.settingsBox) expected.push_back(kSettingsBox);
        expected.push_back("CBrellixDlg::Release()");
        EXPECT_EQ(FirstOutOfOrder(LogTexts(own), expected), "") << own.MainLog();
        EXPECT_EQ(own.MainLog().find("CBrellixDlg::SetIsLogin"), std::string::npos);
        EXPECT_EQ(own.Read("finish.dat"), "0");
        if (c.settingsBox) {
            EXPECT_EQ(own.MainLog().find("CBrellixDlg::InitFloating()"), std::string::npos)
                << "start-up went on after the settings box";
        }
        EXPECT_TRUE(own.StandInPids("wembo").empty());
    }
}

}  // namespace
}  // namespace agenttest
