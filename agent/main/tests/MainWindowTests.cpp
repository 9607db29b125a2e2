// The main window in process: made modeless in a temporary install folder with the real
// membership server and tablet application on loopback, its worker steps driven with a fake
// clock instead of its threads, its mouse driven through the window layer's probe.

#include "platform/ui/tests/Headless.h"

#include "agent/api/HTTPClient.h"
#include "agent/controller/TCPIPClient.h"
#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/core/StringQueue.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/core/tests/StoredSave.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/SubButtonDlg.h"
#include "agent/dialogs/UseDlg.h"
#include "agent/main/BrellixDlg.h"
#include "agent/main/tests/AgentHarness.h"
#include "agent/main/tests/InProcessAgent.h"
#include "agent/main/tests/MainWindowAccess.h"
#include "agent/res/DialogTemplates.h"
#include "agent/ui/MessageDlg.h"
#include "peers/membership/MembershipServer.h"
#include "peers/tablet/TabletApp.h"
#include "shared/codec/UriCodec.h"

#include "platform/system/Clock.h"
#include "platform/system/Process.h"
#include "platform/text/Text.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/tests/Watchdog.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <unistd.h>

namespace agenttest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::test::Watchdog;
using T = CBrellixDlgTest;

using coretest::StoredSave;

int LinesOf(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

class MainWindow : public ::testing::Test, protected InProcessAgent {
protected:
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }

    MainWindow() : InProcessAgent("mervane-main", 500000) {}

    void SetUp() override {
        ASSERT_TRUE(Ready()) << "the install folder or the logs";
        const int port = StartServer();
        ASSERT_GT(port, 0);
        settings.port = std::to_string(port);
        root.WriteSettings(settings);
    }

    // The main window, started up as the agent does; true when its start-up finished and the
    // tablet's hello was taken.
    bool Open() {
        if (!InProcessAgent::Open(Link::Hello)) return false;
        T::SetTickStart(*dlg, clock.TickMs());
        return true;
    }

    void TearDown() override {
        if (HasFailure()) {
            const std::string log = root.MainLog();
            for (const auto& e : fs::directory_iterator(root.Path())) std::fprintf(stderr, "  %s\n", e.path().c_str());
            std::fprintf(stderr, "---- main log (end) ----\n%s\n",
                         log.substr(log.size() > 6000 ? log.size() - 6000 : 0).c_str());
        }
        Close();
    }

    bool PumpUntil(const std::function<bool()>& done, Ms limit = 10s) {
        return WaitUntil(
            [&] {
                ui::DeliverWaitingMessages();
                return done();
            },
            limit);
    }
    void Pump() {
        for (int i = 0; i < 20; ++i) {
            ui::DeliverWaitingMessages();
            std::this_thread::sleep_for(1ms);
        }
    }

    // One second of Thread1 on the fake clock.
    void Second() {
        clock.Advance(1001);
        dlg->Thread1Step(clock.TickMs());
        Pump();
    }

    // The seconds the tablet was sent (0x1E), in order.
    std::vector<std::string> Counts() const {
        std::vector<std::string> counts;
        for (const auto& m : tablet.Received())
            if (m.code == 0x1E && !m.fields.empty()) counts.push_back(m.fields.front());
        return counts;
    }

    int SavesSent() const {
        int sent = 0;
        for (const auto& request : server->Requests()) sent += request.path == "/api/json/point/save" ? 1 : 0;
        return sent;
    }

    RECT RectOf(ui::CWnd* w) const {
        RECT r{};
        w->GetWindowRect(&r);
        return r;
    }
    void MoveTo(int left, int top) {
        dlg->SetWindowPos(ui::HWND_TOP, left, top, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
        Pump();
    }

    Watchdog watchdog{"main window test", 90s};
    Settings settings;
};

// ---- Thread1: the countdowns ----

TEST_F(MainWindow, PaymentCountdownSendsNineDownToMinusOneThenResets) {
    ASSERT_TRUE(Open());
    T::StartPayment(*dlg);
    // Exactly a second is not yet "more than a second".
    clock.Advance(1000);
    dlg->Thread1Step(clock.TickMs());
    Pump();
    EXPECT_TRUE(Counts().empty());
    for (int i = 0; i < 11; ++i) Second();
    ASSERT_TRUE(PumpUntil([this] { return Counts().size() >= 11; }));
    EXPECT_EQ(Counts(), (std::vector<std::string>{"9", "8", "7", "6", "5", "4", "3", "2", "1", "0", "-1"}));
    ASSERT_TRUE(root.WaitForLog("[정보] 결제시간 제한 초과: 11/10", 2s));
    EXPECT_TRUE(PumpUntil([this] { return root.MainLog().find("RV_RESET") != std::string::npos; }, 5s));
    for (int i = 0; i < 3; ++i) Second();
    EXPECT_EQ(Counts().size(), 11u) << "the countdown went on after its end";
}

TEST_F(MainWindow, PhoneInputCountdownEndsAtZero) {
    ASSERT_TRUE(Open());
    T::StartPhoneInput(*dlg);
    for (int i = 0; i < 12; ++i) Second();
    ASSERT_TRUE(PumpUntil([this] { return Counts().size() >= 10; }));
    Pump();
    EXPECT_EQ(Counts(), (std::vector<std::string>{"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}));
    EXPECT_TRUE(root.WaitForLog("[정보] 번호입력 제한 초과: 10/10", 2s));
    EXPECT_EQ(root.CountLog("RV_RESET"), 1);
}

// ---- Thread2: ping, missed pings, rebuilds ----

// Thread2's ping turns on ticks of the test: the tablet client stamps its sends with the
// system's tick, so the pings go at ticks ahead of it; Thread2's turns run with the ping off,
// so only these calls ping.
class TabletPings : public MainWindow {
protected:
    bool Open() {
        if (!MainWindow::Open()) return false;
        now = os::TimeGetTime();
        return true;
    }
    int Ping() {
        now += 3500;
        const int answered = dlg->CheckTablet(now);
        Pump();
        return answered;
    }
    // Thread2's turns at the same tick for a while: what the tablet sent is cut and dispatched.
    void Drain() {
        const auto end = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < end) {
            ui::DeliverWaitingMessages();
            dlg->Thread2Step(now);
            std::this_thread::sleep_for(2ms);
        }
    }
    int Rebuilds() { return LinesOf(root.Read("reconnect.bat.ran")); }

    std::uint32_t now = 0;
};

TEST_F(TabletPings, ATabletThatNeverComesBackIsRebuiltAfterFourMissedPingsAtMostFourTimes) {
    ASSERT_TRUE(Open());
    // An answering tablet: the answer of one ping is seen at the next.
    EXPECT_EQ(Ping(), 0);
    ASSERT_TRUE(tablet.WaitForCount(0x19, 1, 5s));
    Drain();
    EXPECT_EQ(Ping(), 1);
    EXPECT_EQ(dlg->StateTablet(), 1);
    Drain();

    // Gone: no answer, and a rebuilt link is taken but never greeted.
    tablet.SetSilent(true);
    tablet.SetHelloOnConnect(false);
    EXPECT_EQ(Ping(), 1) << "the answer to the ping before the silence";
    EXPECT_EQ(Ping(), 0);
    EXPECT_EQ(dlg->StateTablet(), 0) << "the icon goes off at the first unanswered ping";
    for (int i = 0; i < 3; ++i) Ping();
    EXPECT_EQ(Rebuilds(), 1) << root.MainLog();
    EXPECT_TRUE(root.WaitForLog("[Error] Reconnect: 4", 1s));
    EXPECT_TRUE(root.WaitForLog(">> Reconnect try: 1", 1s));
    EXPECT_TRUE(PumpUntil([this] { return root.MainLog().find("ShowReconnectDialog [4]") != std::string::npos; }));

    for (int i = 0; i < 3 * 4; ++i) {
        Ping();
        Drain();
    }
    EXPECT_EQ(dlg->ReconnectTries(), 4);
    EXPECT_EQ(Rebuilds(), 4);
    EXPECT_EQ(root.CountLog("[Error] Reconnect 횟수가 3회를 초과하였으므로 무시합니다"), 0);
    for (int i = 0; i < 4; ++i) Ping();
    EXPECT_EQ(root.CountLog("[Error] Reconnect 횟수가 3회를 초과하였으므로 무시합니다"), 1);
    for (int i = 0; i < 8; ++i) Ping();
    EXPECT_EQ(Rebuilds(), 4) << "a fifth rebuild ran";
    EXPECT_EQ(dlg->ReconnectTries(), 4);
    EXPECT_EQ(dlg->StateTablet(), 0);
}

// A tablet on a loose cable that greets every rebuilt link: the first four drops are rebuilt
// and answered, but what the tablet says on a rebuilt link does not give the rebuilds back.
// The fifth drop gets the error line instead of a rebuild, and the icon stays off.
TEST_F(TabletPings, AGreetingTabletIsRebuiltFourTimesInTheAgentsLifeAndTheFifthDropIsNot) {
    ASSERT_TRUE(Open());
    constexpr const char* kNoMore = "[Error] Reconnect 횟수가 3회를 초과하였으므로 무시합니다";
    for (int drop = 1; drop <= 5; ++drop) {
        SCOPED_TRACE("drop " + std::to_string(drop));
        const int links = tablet.Connections();
        tablet.DropLink();
        ASSERT_TRUE(tablet.WaitForUnlinked(5s));
        // Pings until the rebuild, or for the fifth drop until the line (at most eight).
        auto done = [&] { return drop <= 4 ? Rebuilds() == drop : root.CountLog(kNoMore) > 0; };
        for (int i = 0; i < 8 && !done(); ++i) {
            Ping();
            Drain();
        }
        ASSERT_EQ(Rebuilds(), drop <= 4 ? drop : 4) << root.MainLog();
        if (drop == 5) break;
        EXPECT_EQ(root.CountLog(kNoMore), 0);
        ASSERT_TRUE(PumpUntil([&] { return tablet.Connections() == links + 1 && tablet.Linked(); }));
        // The tablet greets the new link and answers its pings; the icon comes back, and the
        // rebuild still counts.
        Ping();
        ASSERT_TRUE(PumpUntil([&] {
            dlg->Thread2Step(now);
            return tablet.CountOf(0x19) > 0;
        }));
        Drain();
        EXPECT_EQ(Ping(), 1);
        EXPECT_EQ(dlg->StateTablet(), 1);
        Drain();
        EXPECT_EQ(dlg->ReconnectTries(), drop) << "what the tablet said gave the rebuilds back";
        EXPECT_TRUE(root.WaitForLog(">> Reconnect try: " + std::to_string(drop), 1s));
    }
    // The fifth drop: the line once its four pings went unanswered, no rebuild, the icon off.
    EXPECT_EQ(root.CountLog(kNoMore), 1) << root.MainLog();
    EXPECT_EQ(dlg->ReconnectTries(), 4);
    EXPECT_EQ(dlg->StateTablet(), 0);
    for (int i = 0; i < 8; ++i) {
        Ping();
        Drain();
    }
    EXPECT_EQ(Rebuilds(), 4) << "a fifth rebuild ran";
    EXPECT_EQ(tablet.Connections(), 5) << "the agent linked to the tablet again";
    EXPECT_FALSE(tablet.Linked());
    EXPECT_EQ(dlg->StateTablet(), 0);
}

// ---- Thread1: the offline replay ----

class OfflineReplay : public MainWindow {
protected:
    void Stored(int count) {
        std::string file;
        for (int i = 1; i <= count; ++i) file += StoredSave(i) + "\r\n";
        root.Write(kOfflineFileName, file);
    }
    bool LoggedIn() {
        if (g_pHTTPClient == nullptr || g_pHTTPClient->CmdLogin("store01", "pass01") != 1) return false;
        T::LogIn(*dlg);
        return true;
    }
    // A minute of Thread1, the replay at its end.
    void Minute() {
        for (int i = 0; i < 60; ++i) {
            clock.Advance(1001);
            dlg->Thread1Step(clock.TickMs());
        }
        Pump();
    }
};

TEST_F(OfflineReplay, OneStoredSaveGoesPerMinuteAndTheFirstSuccessGoesOnline) {
    Stored(3);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(LoggedIn());
    dlg->SetOffLine(1);
    ASSERT_EQ(T::OfflineCount(*dlg), 3);
    for (int i = 0; i < 59; ++i) {
        clock.Advance(1001);
        dlg->Thread1Step(clock.TickMs());
    }
    EXPECT_EQ(SavesSent(), 0) << "sent before its minute";
    clock.Advance(1001);
    dlg->Thread1Step(clock.TickMs());
    EXPECT_EQ(SavesSent(), 1);
    EXPECT_EQ(T::OfflineCount(*dlg), 2);
    EXPECT_TRUE(PumpUntil([this] { return root.MainLog().find("RV_ONLINEMODE") != std::string::npos; }, 5s));
    EXPECT_FALSE(dlg->IsOffLine());
    Minute();
    EXPECT_EQ(SavesSent(), 2);
    EXPECT_EQ(T::OfflineCount(*dlg), 1);
    EXPECT_EQ(LinesOf(root.Read(kOfflineFileName)), 1) << "the file follows the store";
}

// Only a refusal of what the save holds sets it aside; an answer about the session, the
// service or the server, an unknown code and every transport failure leave it for the next
// minute.
TEST_F(OfflineReplay, OnlyARefusalOfTheSaveItselfSetsTheLineAside) {
    using membership::FaultKind;
    struct Case {
        const char* what;
        FaultKind kind;
        const char* code;
        int status;
        bool setAside;
    } cases[] = {
        {"no or expired session", FaultKind::Code, "E8001", 200, false},
        {"logged in at another till", FaultKind::Code, "E8002", 200, false},
        {"service not available", FaultKind::Code, "E8801", 200, false},
        {"service not available (2)", FaultKind::Code, "E8995", 200, false},
        {"server error inside the answer", FaultKind::Code, "E9999", 200, false},
        {"a code nobody knows", FaultKind::Code, "E7777", 200, false},
        {"answer cut off", FaultKind::Drop, "", 200, false},
        {"not JSON", FaultKind::NotJson, "", 200, false},
        {"service unavailable 503", FaultKind::Status, "", 503, false},
        {"session refused with 401", FaultKind::Status, "E8001", 401, false},
        {"more points used than held", FaultKind::Code, "E8005", 200, true},
        {"more points used than held, told without a code", FaultKind::Code, "E8006", 200, true},
        {"more points used than held, with 401", FaultKind::Status, "E8005", 401, true},
    };
    ASSERT_TRUE(Open());
    ASSERT_TRUE(LoggedIn());
    const std::string aside = std::string(kOfflineFileName) + ".refused";
    int n = 0;
    int setAside = 0;
    for (const Case& c : cases) {
        if (T::OfflineCount(*dlg) == 0) {
            ASSERT_EQ(T::StoreOffline(*dlg, StoredSave(++n)), 1);
        }
        const std::string front = StoredSave(n);
        membership::Fault fault;
        fault.kind = c.kind;
        fault.code = c.code;
        fault.status = c.status;
        server->InjectFault("/api/json/point/save", fault);
        const int sent = SavesSent();
        Minute();
        server->ClearFaults();
        ASSERT_EQ(SavesSent(), sent + 1) << c.what << ": not sent";
        setAside += c.setAside ? 1 : 0;
        EXPECT_EQ(T::OfflineCount(*dlg), c.setAside ? 0 : 1) << c.what;
        EXPECT_EQ(LinesOf(root.Read(kOfflineFileName)), c.setAside ? 0 : 1) << c.what;
        EXPECT_EQ(LinesOf(root.Read(aside)), setAside) << c.what;
        if (c.setAside) {
            EXPECT_TRUE(root.Read(aside).ends_with(front + "\r\n")) << c.what;
        }
    }
    // A save behind a refused one is booked once the server takes it.
    ASSERT_EQ(T::StoreOffline(*dlg, StoredSave(++n)), 1);
    const int booked = server->HistorySize();
    Minute();
    EXPECT_EQ(T::OfflineCount(*dlg), 0);
    EXPECT_EQ(server->HistorySize(), booked + 1);
}

// Administrator mode sets the login flag without a store login: there is no session to book
// with, so the stored saves wait, and the next store login sends each of them once.
TEST_F(OfflineReplay, AdministratorModeKeepsTheStoredSavesForTheNextStoreLogin) {
    server->SetResendRule(membership::ResendRule::BookEvery);  // a save sent twice shows twice
    Stored(2);
    const std::string stored = root.Read(kOfflineFileName);
    ASSERT_TRUE(Open());
    dlg->OnDialogLink(IDD_LOGIN_DIALOG, RV_ADMINMODE);
    Pump();
    ASSERT_TRUE(dlg->IsAdminMode());
    ASSERT_TRUE(dlg->IsLoggedIn());
    Minute();
    Minute();
    EXPECT_EQ(SavesSent(), 0) << "a save went out without a session";
    EXPECT_EQ(T::OfflineCount(*dlg), 2);
    EXPECT_EQ(root.Read(kOfflineFileName), stored);
    EXPECT_FALSE(fs::exists(root.Path() + "/" + kOfflineFileName + ".refused"));

    // The agent starts again and the cashier logs in.
    dlg->DestroyWindow();
    dlg.reset();
    const int booked = server->HistorySize();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(LoggedIn());
    for (int i = 0; i < 3; ++i) Minute();
    EXPECT_EQ(SavesSent(), 2);
    EXPECT_EQ(server->HistorySize(), booked + 2);
    std::vector<std::string> tranIds;
    for (const auto& request : server->Requests()) {
        if (request.path != "/api/json/point/save") continue;
        Json::Value body;
        ASSERT_TRUE(Json::Reader().parse(request.body, body));
        tranIds.push_back(body["data"]["tran_id"].asString());
    }
    EXPECT_EQ(tranIds, (std::vector<std::string>{"store01-1450000001", "store01-1450000002"}));
    EXPECT_EQ(root.Read(kOfflineFileName), "");
}

// F2: Thread1's replay waits for the API client while the UI thread's command holds it, and
// a handler that the command's wait delivers takes the timer lock. Neither may wait for the
// other: the replay must not hold the timer lock while it talks to the server.
TEST_F(OfflineReplay, ReplayAndAUiCommandCrossWithoutDeadlock) {
    Stored(1);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(LoggedIn());
    T::SetResendTick(*dlg, 59);

    membership::Fault slow;
    slow.kind = membership::FaultKind::Slow;
    slow.delay = 1500ms;
    server->InjectFault("/api/json/point/info", slow);

    // A window of the UI thread whose message takes the timer lock, as the countdown starts do.
    struct Helper : ui::CWnd {
        CBrellixDlg* main = nullptr;
        std::atomic<bool> handled{false};
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message != ui::WM_APP + 77) return ui::CWnd::WindowProc(message, wParam, lParam);
            std::this_thread::sleep_for(300ms);  // the replay is waiting for the client by now
            main->ClearThreadTimer();
            handled = true;
            return 0;
        }
    } helper;
    helper.main = dlg.get();
    ASSERT_TRUE(helper.CreateEx(0, L"Helper", L"", ui::WS_POPUP, RECT{0, 0, 1, 1}, nullptr, 0));

    Watchdog crossing{"replay crossing a UI command", 20s};
    std::thread worker([this] {
        std::this_thread::sleep_for(200ms);
        clock.Advance(1001);
        dlg->Thread1Step(clock.TickMs());
    });
    ui::PostMessage(helper.m_hWnd, ui::WM_APP + 77, 0, 0);
    EXPECT_EQ(g_pHTTPClient->CmdPointInfo(), 1);
    worker.join();
    EXPECT_TRUE(helper.handled);
    EXPECT_EQ(SavesSent(), 1);
    EXPECT_EQ(T::OfflineCount(*dlg), 0);
    helper.DestroyWindow();
}

// ---- the floating window ----

struct Placement {
    int left, top;
    bool open;  // save-or-use, cancel and more shown
    int pointX, pointY, cancelY, moreX, moreY, resetY, panelX, panelY;
};

TEST_F(MainWindow, SubButtonsAndStatusPanelArePlacedAroundTheWindow) {
    ASSERT_TRUE(Open());
    const Placement cases[] = {
        {100, 100, false, 226, 100, 198, 226, 198, 198, 100, 206},
        {1700, 500, false, 1574, 500, 598, 1574, 598, 598, 1534, 354},
        {1670, 500, false, 1796, 500, 598, 1796, 598, 598, 1504, 354},
        {100, 900, false, 226, 900, 802, 226, 802, 998, 100, 754},
        {100, 900, true, 226, 900, 802, 226, 802, 998, 100, 656},
        {100, 950, false, 226, 950, 852, 226, 852, 896, 100, 804},
        {100, 20, true, 226, 20, 118, 226, 118, 118, 100, 224},
        {1796, 984, false, 1670, 984, 886, 1670, 886, 930, 1630, 838},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(::testing::Message() << "window at " << c.left << ", " << c.top << (c.open ? " open" : ""));
        for (ui::CWnd* w : {T::PointButton(*dlg), T::CancelButton(*dlg), T::MoreButton(*dlg)})
            w->ShowWindow(c.open ? ui::SW_SHOW : ui::SW_HIDE);
        MoveTo(c.left, c.top);
        dlg->MoveSubButtons();
        EXPECT_EQ(RectOf(T::PointButton(*dlg)).left, c.pointX);
        EXPECT_EQ(RectOf(T::PointButton(*dlg)).top, c.pointY);
        EXPECT_EQ(RectOf(T::CancelButton(*dlg)).left, c.left);
        EXPECT_EQ(RectOf(T::CancelButton(*dlg)).top, c.cancelY);
        EXPECT_EQ(RectOf(T::MoreButton(*dlg)).left, c.moreX);
        EXPECT_EQ(RectOf(T::MoreButton(*dlg)).top, c.moreY);
        EXPECT_EQ(RectOf(T::InitButton(*dlg)).left, c.left);
        EXPECT_EQ(RectOf(T::InitButton(*dlg)).top, c.resetY);
        EXPECT_EQ(T::StatusPanel(*dlg).x, c.panelX);
        EXPECT_EQ(T::StatusPanel(*dlg).y, c.panelY);
        EXPECT_EQ(T::PointButton(*dlg)->IsWindowVisible() != 0, c.open) << "placing changed the visibility";
    }
}

TEST_F(MainWindow, FivePixelWobbleIsAClickAndSixPixelsADrag) {
    ASSERT_TRUE(Open());
    MoveTo(100, 100);
    const POINT centre{100 + 62, 100 + 48};
    const int loginsBefore = root.CountLog("CBrellixDlg::ShowLoginDialog");

    ui::probe::Drag(centre, POINT{centre.x + 5, centre.y - 5});
    Pump();
    EXPECT_EQ(RectOf(dlg.get()).left, 100);
    EXPECT_EQ(RectOf(dlg.get()).top, 100);
    EXPECT_EQ(root.CountLog("CBrellixDlg::ShowLoginDialog"), loginsBefore + 1) << "a click opens the login";
    EXPECT_EQ(T::Down(*dlg), 0);

    ui::probe::Drag(centre, POINT{centre.x + 6, centre.y});
    Pump();
    EXPECT_EQ(RectOf(dlg.get()).left, 106);
    EXPECT_EQ(RectOf(dlg.get()).top, 100);
    EXPECT_EQ(root.CountLog("CBrellixDlg::ShowLoginDialog"), loginsBefore + 1) << "a drag is no click";
    EXPECT_EQ(root.ReadReg(L"PosX"), std::optional<std::uint32_t>(106));
    EXPECT_EQ(root.ReadReg(L"PosY"), std::optional<std::uint32_t>(100));
    EXPECT_EQ(RectOf(T::CancelButton(*dlg)).left, 106) << "the sub-buttons follow";
}

TEST_F(MainWindow, DragOffTheRightEdgeEndsAt1796) {
    ASSERT_TRUE(Open());
    MoveTo(1700, 300);
    ui::probe::Drag(POINT{1762, 348}, POINT{1762 + 200, 348});
    Pump();
    EXPECT_EQ(RectOf(dlg.get()).left, 1796);
    EXPECT_EQ(RectOf(dlg.get()).top, 300);
    EXPECT_EQ(root.ReadReg(L"PosX"), std::optional<std::uint32_t>(1796));
}

// F8: a release while a command runs still lets go of the window.
TEST_F(MainWindow, ReleaseWhileBusyLetsGoOfTheWindow) {
    ASSERT_TRUE(Open());
    MoveTo(300, 300);
    ui::input::MouseDown(POINT{362, 348});
    Pump();
    ASSERT_EQ(T::Down(*dlg), 1);
    HoldBusy(BusyOwner::Command);
    ui::input::MouseUp(POINT{362, 348});
    Pump();
    ReleaseBusy(BusyOwner::Command);
    EXPECT_EQ(T::Down(*dlg), 0);
    EXPECT_EQ(ui::CWnd::GetCapture(), nullptr);
    ui::input::MouseMove(POINT{500, 500});
    Pump();
    EXPECT_EQ(RectOf(dlg.get()).left, 300) << "the window follows a pointer with no button held";
    EXPECT_EQ(RectOf(dlg.get()).top, 300);
}

// A drag whose release comes while a command runs still ends inside the screen, and that
// position is the one kept.
TEST_F(MainWindow, DragThatEndsWhileBusyIsCorrectedAndSaved) {
    ASSERT_TRUE(Open());
    MoveTo(1700, 300);
    ui::input::MouseDown(POINT{1762, 348});
    Pump();
    ui::input::MouseMove(POINT{1962, 348});
    Pump();
    ASSERT_EQ(RectOf(dlg.get()).left, 1900) << "the drag moved the window";
    HoldBusy(BusyOwner::Command);
    ui::input::MouseUp(POINT{1962, 348});
    Pump();
    ReleaseBusy(BusyOwner::Command);
    EXPECT_EQ(RectOf(dlg.get()).left, 1796);
    EXPECT_EQ(RectOf(dlg.get()).top, 300);
    EXPECT_EQ(root.ReadReg(L"PosX"), std::optional<std::uint32_t>(1796));
    EXPECT_EQ(root.ReadReg(L"PosY"), std::optional<std::uint32_t>(300));
    EXPECT_EQ(RectOf(T::CancelButton(*dlg)).left, 1796) << "the sub-buttons follow";
    EXPECT_EQ(T::Down(*dlg), 0);

    // The next press and release is a click again, not the end of that drag.
    const int logins = root.CountLog("CBrellixDlg::ShowLoginDialog");
    ASSERT_TRUE(ui::probe::Click(dlg->m_hWnd));
    Pump();
    EXPECT_EQ(root.CountLog("CBrellixDlg::ShowLoginDialog"), logins + 1);
    EXPECT_EQ(RectOf(dlg.get()).left, 1796);
}

// A click on the floating window with a member identified (or the customer typing) opens the
// step the transaction is at; the payment mode of the manual save (1 only for the pending
// receipt itself) becomes the save's manual flag, in OffLineMode.dat too.
TEST_F(MainWindow, ClickWithAMemberOpensTheStepOfTheTransaction) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(g_pHTTPClient->CmdLogin("store01", "pass01"), 1);
    T::LogIn(*dlg);
    ASSERT_EQ(T::MakeMemberCard(*dlg), 1);
    MoveTo(300, 300);

    struct Row {
        int offline, stamp, saved, used, auth, receipt;
        const char* opens;  // the presenter's log line; "" for none
    };
    const Row rows[] = {
        // offline: an unsaved member saves by hand in mode 0, even with a receipt pending
        {1, 0, 0, 0, 0, 0, "CBrellixDlg::ShowManualSaveDialog(0, 0, 1)"},
        {1, 0, 0, 0, 0, 1, "CBrellixDlg::ShowManualSaveDialog(0, 0, 1)"},
        {1, 1, 0, 1, 0, 1, "CBrellixDlg::ShowManualSaveDialog(0, 1, 1)"},
        {1, 0, 1, 0, 0, 1, "CBrellixDlg::ShowManualSaveDialog(1, 0, 1)"},
        {1, 0, 1, 0, 1, 1, "CBrellixDlg::ShowManualSaveDialog(1, 0, 1)"},
        {1, 0, 1, 0, 0, 0, ""},
        // online: a confirmed use that is not saved comes first, in mode 0
        {0, 0, 0, 1, 0, 1, "CBrellixDlg::ShowManualSaveDialog(0, 0, 0)"},
        {0, 1, 0, 1, 1, 0, "CBrellixDlg::ShowManualSaveDialog(0, 1, 0)"},
        // then, with no verification pending, the pending receipt in mode 1, or the member card
        {0, 0, 0, 0, 0, 1, "CBrellixDlg::ShowManualSaveDialog(1, 0, 0)"},
        {0, 1, 1, 1, 0, 1, "CBrellixDlg::ShowManualSaveDialog(1, 1, 0)"},
        {0, 0, 0, 0, 0, 0, "CBrellixDlg::ShowMemberInfoDialog: 0"},
        {0, 0, 1, 0, 0, 0, ""},
        {0, 0, 0, 0, 1, 1, ""},
        {0, 0, 0, 0, 1, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "offline " << r.offline << ", stamp " << r.stamp << ", saved " << r.saved
                                          << ", used " << r.used << ", auth " << r.auth << ", receipt " << r.receipt);
        dlg->ResetFloating();
        dlg->SetOffLine(r.offline);
        T::SetStamp(*dlg, r.stamp);
        CMemberParam& member = dlg->MemberParam();
        member.Reset();
        member.phone = "01012345678";
        member.save_done = r.saved;
        member.use_done = r.used;
        member.auth_requested = r.auth;
        {
            std::lock_guard lock(g_pReceiptList->Lock());
            g_pReceiptList->payment_amount = g_pReceiptList->total_amount = r.receipt ? 13500 : -1;
            T::SetPaymentPending(*dlg, r.receipt);
        }
        T::SetMemberIdentified(*dlg, true);
        const std::size_t mark = root.MainLog().size();
        ASSERT_TRUE(ui::probe::Click(dlg->m_hWnd));
        Pump();
        const std::string lines = root.MainLog().substr(mark);
        const int opened =
            Count(lines, "CBrellixDlg::ShowManualSaveDialog(") + Count(lines, "CBrellixDlg::ShowMemberInfoDialog: ");
        if (*r.opens != '\0') {
            EXPECT_EQ(Count(lines, r.opens), 1) << lines;
            EXPECT_EQ(opened, 1) << lines;
        } else {
            EXPECT_EQ(opened, 0) << lines;
        }
        EXPECT_TRUE(T::InitButton(*dlg)->IsWindowVisible()) << "the reset sub-button";
        EXPECT_FALSE(T::PointButton(*dlg)->IsWindowVisible());
    }

    // The customer typing, no member yet: nothing opens, the reset sub-button shows.
    dlg->ResetFloating();
    T::SetMemberIdentified(*dlg, false);
    T::SetTabletInput(*dlg);
    const std::size_t mark = root.MainLog().size();
    ASSERT_TRUE(ui::probe::Click(dlg->m_hWnd));
    Pump();
    const std::string lines = root.MainLog().substr(mark);
    EXPECT_EQ(Count(lines, "CBrellixDlg::ShowManualSaveDialog(") + Count(lines, "CBrellixDlg::ShowMemberInfoDialog: "),
              0)
        << lines;
    EXPECT_TRUE(T::InitButton(*dlg)->IsWindowVisible());
    {
        std::lock_guard lock(g_pReceiptList->Lock());
        g_pReceiptList->payment_amount = g_pReceiptList->total_amount = -1;
        T::SetPaymentPending(*dlg, 0);
    }
}

// The routing's rows: every pair the main window acts on, each once, in the order of the
// dialogs and their results as the routing lists them (the main window's own mark behind a
// failed administrator save after that dialog's rows).
TEST(DialogRouting, RowsAreThePairsInTheirOrderEachOnce) {
    const std::vector<std::pair<int, LPARAM>> pairs = {
        {IDD_LOGIN_DIALOG, RV_SUCCESS},
        {IDD_LOGIN_DIALOG, RV_EXIT},
        {IDD_LOGIN_DIALOG, RV_ADMINMODE},
        {IDD_ADMINMODE_DIALOG, RV_EXIT},
        {IDD_ADMINMODE_DIALOG, RV_SAVE},
        {IDD_ADMINMODE_DIALOG, T::kAdminSaveHandled},
        {IDD_MESSAGE_DIALOG, RV_CANCEL},
        {IDD_MEMBERINFO_DIALOG, RV_MANUALSAVE},
        {IDD_MEMBERINFO_DIALOG, RV_USE},
        {IDD_MEMBERINFO_DIALOG, RV_CLOSE},
        {IDD_SAVUSESELECT_DIALOG, RV_PHONEINPUT},
        {IDD_SAVUSESELECT_DIALOG, RV_HISTORY},
        {IDD_SAVUSESELECT_DIALOG, RV_CLOSE},
        {IDD_PHONEINPUT_DIALOG, RV_SUCCESS},
        {IDD_PHONEINPUT_DIALOG, RV_CLOSE},
        {IDD_MANUALSAVE_DIALOG, RV_SUCCESS},
        {IDD_MANUALSAVE_DIALOG, RV_CANCEL},
        {IDD_MANUALSAVE_DIALOG, RV_CLOSE},
        {IDD_USE_DIALOG, RV_SUCCESS},
        {IDD_USE_DIALOG, RV_USEMESSAGE},
        {IDD_USE_DIALOG, RV_CANCEL},
        {IDD_USE_DIALOG, RV_CLOSE},
        {IDD_HISTORY_DIALOG, RV_MANUALSAVE},
        {IDD_HISTORY_DIALOG, RV_SEARCHPHONE},
        {IDD_HISTORY_DIALOG, RV_SEARCHDATE},
        {IDD_HISTORY_DIALOG, RV_CLOSE},
        {IDD_SEARCH_DIALOG, RV_SUCCESS},
        {IDD_SEARCH_DIALOG, RV_CANCEL},
        {IDD_SEARCH_DIALOG, RV_CLOSE},
        {IDD_CANCELSELECT_DIALOG, RV_HISTORY},
        {IDD_CANCELSELECT_DIALOG, RV_CANCELEVE},
        {IDD_CANCELSELECT_DIALOG, RV_CLOSE},
        {IDD_EVECANCEL_DIALOG, RV_HISTORY},
        {IDD_EVECANCEL_DIALOG, RV_CLOSE},
        {IDD_MORESELECT_DIALOG, RV_SETUP},
        {IDD_MORESELECT_DIALOG, RV_NOTICE},
        {IDD_MORESELECT_DIALOG, RV_REMOTE},
        {IDD_MORESELECT_DIALOG, RV_OFFLINE},
        {IDD_MORESELECT_DIALOG, RV_EXIT},
        {IDD_MORESELECT_DIALOG, RV_PTEST},
        {IDD_MORESELECT_DIALOG, RV_CLOSE},
        {IDD_SETUP_DIALOG, RV_SUCCESS},
        {IDD_SETUP_DIALOG, RV_CLOSE},
        {IDD_PRINTTEST_DIALOG, RV_SAVE},
        {IDD_PRINTTEST_DIALOG, RV_CLOSE},
    };
    EXPECT_EQ(T::Routes(), pairs);
}

// Each dialog result the main window routes: the log names the link, the dialog and the
// result, in that order, and then the step runs (its own first log line shows which). Pairs
// the routing does not list log the link and the dialog only; an unknown dialog the link
// alone. The rows that end the agent, hide the window, ask a modal question, start another
// program or restart the capture program have tests of their own.
TEST_F(MainWindow, EachDialogResultLogsItsNamesAndTakesItsStep) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(g_pHTTPClient->CmdLogin("store01", "pass01"), 1);
    T::LogIn(*dlg);
    ASSERT_EQ(T::MakeMemberCard(*dlg), 1);

    struct Row {
        int dialog;
        LPARAM result;
        std::vector<std::string> lines;  // after the link's own line, in order
    };
    const std::string reset = "CBrellixDlg::ResetFloating()";
    const std::string card = "CBrellixDlg::ShowMemberInfoDialog: 0";
    const std::string history = "CBrellixDlg::ShowHistoryDialog";
    const Row rows[] = {
        {IDD_MESSAGE_DIALOG, RV_CANCEL, {"IDD_MESSAGE_DIALOG", "RV_CANCEL"}},
        {IDD_MEMBERINFO_DIALOG,
         RV_MANUALSAVE,
         {"IDD_MEMBERINFO_DIALOG", "RV_MANUALSAVE", "CBrellixDlg::ShowManualSaveDialog(0, 0, 0)"}},
        {IDD_MEMBERINFO_DIALOG, RV_USE, {"IDD_MEMBERINFO_DIALOG", "RV_USE", "CBrellixDlg::ShowUseDialog"}},
        {IDD_MEMBERINFO_DIALOG, RV_CLOSE, {"IDD_MEMBERINFO_DIALOG", "RV_CLOSE", reset}},
        {IDD_MEMBERINFO_DIALOG, RV_SUCCESS, {"IDD_MEMBERINFO_DIALOG"}},
        {IDD_SAVUSESELECT_DIALOG,
         RV_PHONEINPUT,
         {"IDD_SAVUSESELECT_DIALOG", "RV_PHONEINPUT", "CBrellixDlg::ShowPhoneInputDialog: 0", "ClearThreadTimer [전]",
          "ClearThreadTimer [후]"}},
        {IDD_SAVUSESELECT_DIALOG, RV_HISTORY, {"IDD_SAVUSESELECT_DIALOG", "RV_HISTORY", history}},
        {IDD_SAVUSESELECT_DIALOG, RV_CLOSE, {"IDD_SAVUSESELECT_DIALOG", "RV_CLOSE", reset}},
        {IDD_PHONEINPUT_DIALOG,
         RV_SUCCESS,
         {"IDD_PHONEINPUT_DIALOG", "RV_SUCCESS", "ClearThreadTimer [전]", "ClearThreadTimer [후]", card}},
        {IDD_PHONEINPUT_DIALOG, RV_CLOSE, {"IDD_PHONEINPUT_DIALOG", "RV_CLOSE", reset}},
        {IDD_MANUALSAVE_DIALOG,
         RV_SUCCESS,
         {"IDD_MANUALSAVE_DIALOG", "RV_SUCCESS", "CBrellixDlg::ShowMessageDialog(4, "}},
        {IDD_MANUALSAVE_DIALOG, RV_CANCEL, {"IDD_MANUALSAVE_DIALOG", "RV_CANCEL", card}},
        {IDD_MANUALSAVE_DIALOG, RV_CLOSE, {"IDD_MANUALSAVE_DIALOG", "RV_CLOSE", reset}},
        {IDD_USE_DIALOG, RV_SUCCESS, {"IDD_USE_DIALOG", "RV_SUCCESS", "CBrellixDlg::ShowMessageDialog(5, "}},
        {IDD_USE_DIALOG, RV_USEMESSAGE, {"IDD_USE_DIALOG", "CBrellixDlg::ShowMessageDialog(5, "}},
        {IDD_USE_DIALOG, RV_CANCEL, {"IDD_USE_DIALOG", "RV_CANCEL", card}},
        {IDD_USE_DIALOG, RV_CLOSE, {"IDD_USE_DIALOG", "RV_CLOSE", reset}},
        {IDD_HISTORY_DIALOG, RV_MANUALSAVE, {"IDD_HISTORY_DIALOG", "RV_MANUALSAVE"}},
        {IDD_HISTORY_DIALOG,
         RV_SEARCHPHONE,
         {"IDD_HISTORY_DIALOG", "RV_SEARCHPHONE", "RV_SEARCHPHONE or RV_SEARCHDATE", "CBrellixDlg::ShowSearchDialog"}},
        {IDD_HISTORY_DIALOG,
         RV_SEARCHDATE,
         {"IDD_HISTORY_DIALOG", "RV_SEARCHDATE", "RV_SEARCHPHONE or RV_SEARCHDATE", "CBrellixDlg::ShowSearchDialog"}},
        {IDD_HISTORY_DIALOG, RV_CLOSE, {"IDD_HISTORY_DIALOG", "RV_CLOSE", reset}},
        {IDD_HISTORY_DIALOG, RV_CANCEL, {"IDD_HISTORY_DIALOG"}},
        {IDD_SEARCH_DIALOG, RV_SUCCESS, {"IDD_SEARCH_DIALOG", "RV_SUCCESS", history}},
        {IDD_SEARCH_DIALOG, RV_CANCEL, {"IDD_SEARCH_DIALOG", "RV_CANCEL", history}},
        {IDD_SEARCH_DIALOG, RV_CLOSE, {"IDD_SEARCH_DIALOG", "RV_CLOSE", reset}},
        {IDD_CANCELSELECT_DIALOG, RV_HISTORY, {"IDD_CANCELSELECT_DIALOG", "RV_HISTORY", history}},
        {IDD_CANCELSELECT_DIALOG,
         RV_CANCELEVE,
         {"IDD_CANCELSELECT_DIALOG", "RV_CANCELEVE", "CBrellixDlg::ShowEveCancelDialog"}},
        {IDD_CANCELSELECT_DIALOG, RV_CLOSE, {"IDD_CANCELSELECT_DIALOG", "RV_CLOSE", reset}},
        {IDD_EVECANCEL_DIALOG, RV_HISTORY, {"IDD_EVECANCEL_DIALOG", "RV_HISTORY", history}},
        {IDD_EVECANCEL_DIALOG, RV_CLOSE, {"IDD_EVECANCEL_DIALOG", "RV_CLOSE", reset}},
        {IDD_EVECANCEL_DIALOG, RV_CANCELEVE, {"IDD_EVECANCEL_DIALOG"}},
        {IDD_MORESELECT_DIALOG, RV_SETUP, {"IDD_MORESELECT_DIALOG", "RV_SETUP", "CBrellixDlg::ShowSetupDialog"}},
        {IDD_MORESELECT_DIALOG,
         RV_OFFLINE,
         {"IDD_MORESELECT_DIALOG", "RV_OFFLINE", "오프라인 모드로 직접 전환", "CBrellixDlg::ShowMessageDialog(10, "}},
        {IDD_MORESELECT_DIALOG,
         RV_OFFLINE,
         {"IDD_MORESELECT_DIALOG", "RV_OFFLINE", "오프라인 모드로 직접 전환", "CBrellixDlg::ShowMessageDialog(11, "}},
        {IDD_MORESELECT_DIALOG, RV_PTEST, {"IDD_MORESELECT_DIALOG", "RV_PTEST", "CBrellixDlg::ShowPrintTestDialog"}},
        {IDD_MORESELECT_DIALOG, RV_CLOSE, {"IDD_MORESELECT_DIALOG", "RV_CLOSE", reset}},
        {IDD_SETUP_DIALOG, RV_SUCCESS, {"IDD_SETUP_DIALOG", "RV_SUCCESS", "CBrellixDlg::ShowMoreSelectDialog"}},
        {IDD_SETUP_DIALOG, RV_CLOSE, {"IDD_SETUP_DIALOG", "RV_CLOSE"}},
        {IDD_SETUP_DIALOG, RV_CANCEL, {"IDD_SETUP_DIALOG"}},
        {IDD_PRINTTEST_DIALOG, RV_CLOSE, {"IDD_PRINTTEST_DIALOG", "RV_CLOSE"}},
        {IDD_LOGIN_DIALOG, RV_CANCEL, {"IDD_LOGIN_DIALOG"}},
        {IDD_ADMINMODE_DIALOG, RV_SUCCESS, {"IDD_ADMINMODE_DIALOG"}},
        {999, RV_SUCCESS, {}},
    };
    // The log's text of each line from mark on, without its time stamp.
    const auto linesFrom = [this](std::size_t mark) {
        std::vector<std::string> lines;
        std::istringstream in(root.MainLog().substr(mark));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t text = line.find("] :: ");
            lines.push_back(text == std::string::npos ? line : line.substr(text + 5));
        }
        return lines;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "dialog " << r.dialog << ", result " << r.result);
        dlg->ResetFloating();
        CMemberParam& member = dlg->MemberParam();
        member.Reset();
        member.phone = "01012345678";
        T::SetMemberIdentified(*dlg, true);
        Pump();
        ui::probe::AnswerNextModal(ui::IDOK);  // a box a step opens (an empty history page)
        const std::size_t mark = root.MainLog().size();
        dlg->OnDialogLink(static_cast<WPARAM>(r.dialog), r.result);
        Pump();
        const std::vector<std::string> lines = linesFrom(mark);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "CBrellixDlg::OnDialogLink(WPARAM, LPARAM)");
        // The names come straight after the link's line; the step's lines follow in order,
        // each the start of a line (other lines may come between them).
        std::size_t at = 1;
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            const std::string& want = r.lines[i];
            if (i < 2 && want.find(' ') == std::string::npos) {
                ASSERT_LT(at, lines.size()) << "missing " << want;
                EXPECT_EQ(lines[at], want);
                ++at;
                continue;
            }
            while (at < lines.size() && !lines[at].starts_with(want)) ++at;
            EXPECT_LT(at, lines.size()) << "no line " << want << " in order";
        }
        if (r.lines.size() <= 1) {
            EXPECT_EQ(lines.size(), 1 + r.lines.size()) << "an unlisted pair did more than log";
        }
    }
}

// What the cashier and the customer see after each step: the status panel's layout (its
// number in the log line) and the tablet screen on the wire.
TEST_F(MainWindow, EachStepShowsItsPanelAndItsTabletScreen) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(g_pHTTPClient->CmdLogin("store01", "pass01"), 1);
    T::LogIn(*dlg);
    ASSERT_EQ(T::MakeMemberCard(*dlg), 1);
    MoveTo(300, 300);

    auto post = [this](unsigned message, WPARAM w) {
        return [this, message, w] { ui::PostMessage(dlg->m_hWnd, message, w, 0); };
    };
    auto card = [this](WPARAM button) {
        return [this, button] { ui::PostMessage(T::MemberCard(*dlg)->m_hWnd, WM_BUTTONUP, button, 0); };
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* panel;   // the start of the panel's log line; nullptr: no panel
        const char* screen;  // the tablet screen; nullptr: none
    };
    const Step steps[] = {
        {"the customer starts typing", post(WM_TABLETMESSAGE, CC_INPUT), "ShowMessageDialog(1, ", nullptr},
        {"cancel sub-button", post(WM_BUTTONUP, IDC_BTN_CANCEL), nullptr, "0xC8"},
        {"more sub-button", post(WM_BUTTONUP, IDC_BTN_MORE), nullptr, "0xC8"},
        {"point sub-button", post(WM_BUTTONUP, IDC_BTN_POINT), nullptr, "0xC8"},
        {"SMS verification", post(WM_COMMANDEX, RV_SMS), "ShowMessageDialog(2, ", "0xC6"},
        {"password verification", post(WM_COMMANDEX, RV_PASSWORD), "ShowMessageDialog(3, ", "0xC5"},
        {"the customer cancels the verification", post(WM_TABLETMESSAGE, CC_CANCEL), "ShowMessageDialog(8, ", nullptr},
        {"member card: save", card(CMemberInfoDlg::kManualSaveButton), nullptr, "0xC3"},
        {"member card: use", card(CMemberInfoDlg::kUseButton), nullptr, "0xC4"},
        {"server lost", post(WM_COMMANDEX, RV_OFFLINEMODE), "ShowMessageDialog(10, ", nullptr},
        {"server back", post(WM_COMMANDEX, RV_ONLINEMODE), "ShowMessageDialog(11, ", nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        CMemberParam& member = dlg->MemberParam();
        member.Reset();
        member.phone = "01012345678";
        tablet.ClearReceived();
        const std::size_t mark = root.MainLog().size();
        step.act();
        auto screens = [this] {
            std::vector<std::string> sent;
            for (const auto& m : tablet.Received())
                if (m.code == 0x13 && !m.fields.empty()) sent.push_back(m.fields.front());
            return sent;
        };
        if (step.screen != nullptr) {
            ASSERT_TRUE(PumpUntil([&] { return !screens().empty(); })) << root.MainLog().substr(mark);
            EXPECT_EQ(screens(), std::vector<std::string>{step.screen});
        }
        if (step.panel != nullptr) {
            ASSERT_TRUE(PumpUntil([&] { return root.MainLog().substr(mark).find(step.panel) != std::string::npos; }))
                << root.MainLog().substr(mark);
        } else {
            Pump();
            EXPECT_EQ(Count(root.MainLog().substr(mark), "ShowMessageDialog("), 0) << root.MainLog().substr(mark);
        }
        dlg->CloseAllDialog();
        Pump();
    }
}

// ---- the end of a sale ----

// Each way a sale ends takes the receipts of its payment out of the list, so that the next
// sale starts from its own receipt alone.
class SaleEnding : public MainWindow {
protected:
    bool OpenLoggedIn(const char* autosave) {
        settings.autosave = autosave;
        root.WriteSettings(settings);
        m_mark = root.MainLog().size();
        if (!Open() || g_pHTTPClient->CmdLogin("store01", "pass01") != 1) return false;
        T::LogIn(*dlg);
        MoveTo(300, 300);
        return T::MakeMemberCard(*dlg) == 1;
    }
    void Close() {
        dlg->DestroyWindow();
        dlg.reset();
        ASSERT_TRUE(tablet.WaitForUnlinked(5s));
    }
    // A receipt as the intake hands it over: into the list, then its notice.
    bool Receipt(int amount) {
        RECEIPT receipt;
        receipt.payment_amount = receipt.total_amount = amount;
        receipt.menu = "A:1#";
        const int notices = root.CountLog("CBrellixDlg::OnListenMessage");
        {
            std::lock_guard lock(g_pReceiptList->Lock());
            g_pReceiptList->PushBack(receipt);
        }
        ui::PostMessage(dlg->m_hWnd, WM_LISTENMESSAGE, RV_RECEIPT, 0);
        return PumpUntil([&] { return root.CountLog("CBrellixDlg::OnListenMessage") > notices; });
    }
    // The customer's number from the tablet, handled once Thread2 dispatched it.
    bool Query() {
        const int before = root.CountLog("CC_QUERY");
        if (!tablet.SendQuery("01012345678")) return false;
        return PumpUntil([&] {
            dlg->Thread2Step(clock.TickMs());
            return root.CountLog("CC_QUERY") > before;
        });
    }
    void Press(ui::CWnd* window, UINT id) {
        ASSERT_NE(window, nullptr);
        ui::PostMessage(window->m_hWnd, WM_BUTTONUP, id, 0);
        Pump();
    }
    // Thread1's seconds until the transaction was reset.
    bool SecondsUntilReset(int limit) {
        const int resets = root.CountLog("CBrellixDlg::OnReset");
        for (int i = 0; i < limit && root.CountLog("CBrellixDlg::OnReset") == resets; ++i) Second();
        return PumpUntil([&] { return root.CountLog("CBrellixDlg::OnReset") > resets; }, 2s);
    }
    // How often text occurs in this window's part of the main log, and a wait until it does.
    int Logged(const std::string& text) const { return Count(root.MainLog().substr(m_mark), text); }
    bool WaitLogged(const std::string& text, int times = 1) {
        return PumpUntil([&] { return Logged(text) >= times; }, 3s);
    }
    std::size_t Receipts() {
        std::lock_guard lock(g_pReceiptList->Lock());
        return g_pReceiptList->receipts.size();
    }
    int Payment() {
        std::lock_guard lock(g_pReceiptList->Lock());
        return g_pReceiptList->payment_amount;
    }
    std::size_t m_mark = 0;
};

TEST_F(SaleEnding, EveryEndingTakesItsReceiptsOutOfTheList) {
    struct Ending {
        const char* what;
        const char* autosave;
        std::function<void()> sale;  // from login to the end of the transaction
    };
    const Ending endings[] = {
        {"the automatic save and its result countdown", "1",
         [&] {
             ASSERT_TRUE(Receipt(13500));
             ASSERT_TRUE(Query());
             ASSERT_TRUE(WaitLogged("CBrellixDlg::ShowMessageDialog(4, "));
             ASSERT_TRUE(SecondsUntilReset(6));
         }},
        {"the automatic save, two clicks on the window and the countdown", "1",
         [&] {
             ASSERT_TRUE(Receipt(13500));
             ASSERT_TRUE(Query());
             ASSERT_TRUE(WaitLogged("CBrellixDlg::ShowMessageDialog(4, "));
             ASSERT_TRUE(ui::probe::Click(dlg->m_hWnd));
             Pump();
             ASSERT_TRUE(ui::probe::Click(dlg->m_hWnd));
             Pump();
             ASSERT_TRUE(SecondsUntilReset(6));
         }},
        {"a click on the window, the manual save and its result countdown", "0",
         [&] {
             ASSERT_TRUE(Receipt(13500));
             ASSERT_TRUE(Query());
             ASSERT_TRUE(WaitLogged("CBrellixDlg::ShowManualSaveDialog(1, 0, 0)"));
             Press(T::ManualSave(*dlg), 8001);  // closed; the receipt still waits
             ASSERT_EQ(T::ManualSave(*dlg), nullptr);
             ASSERT_TRUE(ui::probe::Click(dlg->m_hWnd));
             Pump();
             ASSERT_EQ(Logged("CBrellixDlg::ShowManualSaveDialog(1, 0, 0)"), 2);
             Press(T::ManualSave(*dlg), CManualSaveDlg::kPointTab);
             Press(T::ManualSave(*dlg), 8017);  // "1"
             Press(T::ManualSave(*dlg), CManualSaveDlg::kSaveButton);
             ASSERT_TRUE(WaitLogged("CBrellixDlg::ShowMessageDialog(4, "));
             ASSERT_TRUE(SecondsUntilReset(6));
         }},
        {"the offline save into the store file and its result countdown", "1",
         [&] {
             dlg->SetOffLine(1);
             ASSERT_TRUE(Receipt(13500));
             ASSERT_TRUE(Query());
             ASSERT_TRUE(WaitLogged("CBrellixDlg::ShowMessageDialog(4, "));
             ASSERT_TRUE(SecondsUntilReset(6));
             dlg->SetOffLine(0);
         }},
        {"the reset sub-button", "0",
         [&] {
             ASSERT_TRUE(Receipt(13500));
             ASSERT_TRUE(Query());
             const int resets = root.CountLog("CBrellixDlg::OnReset");
             ui::PostMessage(dlg->m_hWnd, WM_BUTTONUP, IDC_BTN_INIT, 0);
             ASSERT_TRUE(PumpUntil([&] { return root.CountLog("CBrellixDlg::OnReset") > resets; }));
         }},
        {"the payment countdown", "1",
         [&] {
             ASSERT_TRUE(Receipt(13500));
             ASSERT_TRUE(SecondsUntilReset(12));
         }},
        {"the phone-input countdown", "1",
         [&] {
             ASSERT_TRUE(Receipt(13500));
             const int inputs = root.CountLog("CC_INPUT");
             ASSERT_TRUE(tablet.SendInput());
             ASSERT_TRUE(PumpUntil([&] {
                 dlg->Thread2Step(clock.TickMs());
                 return root.CountLog("CC_INPUT") > inputs;
             }));
             ASSERT_TRUE(SecondsUntilReset(11));
         }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        ASSERT_TRUE(OpenLoggedIn(e.autosave));
        e.sale();
        if (HasFatalFailure()) return;
        EXPECT_EQ(Receipts(), 0u);
        EXPECT_EQ(Payment(), -1);
        // The next sale's notice finds its own receipt alone.
        const int alone = Logged("영수증 데이터: 1");
        ASSERT_TRUE(Receipt(27000));
        EXPECT_EQ(Logged("영수증 데이터: 1"), alone + 1);
        Close();
    }
}

// The use dialog confirms a use that needs no verification the moment the cashier confirms
// it. A receipt whose notice the intake queued while the dialog still worked comes before the
// dialog's result: its automatic save carries the use.
TEST_F(SaleEnding, AReceiptQueuedJustBeforeTheUseDialogsResultIsSavedWithTheUse) {
    ASSERT_TRUE(OpenLoggedIn("1"));
    ASSERT_EQ(dlg->RefreshPointInfo(), 1);  // the store's rules of a use
    ASSERT_TRUE(Query());
    ASSERT_TRUE(WaitLogged("CBrellixDlg::ShowMemberInfoDialog-> UpdateData(); [E]"));
    ui::PostMessage(dlg->m_hWnd, WM_DIALOGLINK, IDD_MEMBERINFO_DIALOG, RV_USE);
    ASSERT_TRUE(PumpUntil([&] { return T::Use(*dlg) != nullptr; }));
    // 1,100 P: above the store's minimum, below its SMS threshold; a member without a use
    // password, so no verification follows.
    T::MemberParam(*dlg).passwd = "N";
    for (UINT key : {8017u, 8017u, 8026u, 8026u}) Press(T::Use(*dlg), key);
    const int before = server->Balance("01012345678", 11);
    const int saves = SavesSent();

    // 사용요청, confirmed; the receipt's notice is queued behind the press, ahead of the result.
    ui::probe::AnswerNextModal(ui::IDOK);
    ui::PostMessage(T::Use(*dlg)->m_hWnd, WM_BUTTONUP, CUseDlg::kRequestButton, 0);
    ASSERT_TRUE(Receipt(13500));
    ASSERT_TRUE(PumpUntil([&] { return SavesSent() == saves + 1; }));
    Json::Value save;
    for (const auto& request : server->Requests()) {
        if (request.path != "/api/json/point/save") continue;
        ASSERT_TRUE(Json::Reader().parse(request.body, save));
    }
    EXPECT_EQ(save["data"]["use_point"].asInt(), 1100) << save.toStyledString();
    ASSERT_TRUE(WaitLogged("CBrellixDlg::ShowMessageDialog(7, "));
    // 1,100 used, less than what 13,500 earns.
    EXPECT_LT(server->Balance("01012345678", 11), before);
    // The result, routed after the save, asks for no second save.
    Pump();
    EXPECT_EQ(SavesSent(), saves + 1);
    EXPECT_EQ(Logged("IDD_USE_DIALOG"), 1);
}

// Each font role names the font of its height and weight in the agent's table.
TEST_F(MainWindow, EachFontRoleIsItsHeightAndWeight) {
    ASSERT_TRUE(Open());
    struct Row {
        FontRole role;
        int height, weight;
    };
    const Row rows[] = {
        {FontRole::Fine, 12, 400},  {FontRole::Small, 14, 400},  {FontRole::Body, 16, 400},
        {FontRole::Box, 18, 400},   {FontRole::Title, 22, 400},  {FontRole::Large, 26, 400},
        {FontRole::Pad, 26, 700},   {FontRole::Number, 44, 700}, {FontRole::Unit, 48, 400},
        {FontRole::Point, 58, 400}, {FontRole::Amount, 58, 700},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.role));
        const ui::CFont* font = dlg->Font(r.role);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Height(), r.height);
        EXPECT_EQ(font->Weight() > 400 ? 700 : 400, r.weight);
    }
    EXPECT_EQ(dlg->BoxFont(), dlg->Font(FontRole::Box));
}

// Each named text reaches its place on the panel: the name, the coupon, the earned amount as
// the first and the used amount as the second, in the store's unit.
TEST_F(MainWindow, StatusPanelTextsReachTheirPlaces) {
    ASSERT_TRUE(Open());
    dlg->MemberParam().phone = "01012345678";
    for (int stamp : {0, 1}) {
        SCOPED_TRACE(stamp);
        T::SetStamp(*dlg, stamp);
        ASSERT_EQ(
            dlg->ShowMessageDialog(PanelMode::UseAndSaved,
                                   PanelTexts().Name(L"김*지(5678)").Coupon(L"아메리카노 1잔").Earned(1200).Used(300)),
            1);
        const CMessageDlg* panel = T::Panel(*dlg);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->m_nMode, PanelMode::UseAndSaved);
        EXPECT_EQ(panel->m_strName, L"김*지(5678)님");
        EXPECT_EQ(panel->m_strCoupon, L"아메리카노 1잔");
        EXPECT_EQ(panel->m_strAmount1, stamp ? L"1,200 개" : L"1,200 P");
        EXPECT_EQ(panel->m_strAmount2, stamp ? L"300 개" : L"300 P");
        EXPECT_TRUE(panel->m_strSpare.empty());
    }
}

// The status panel shows the member's display name; its log line shows the phone's last four
// digits alone, never the name nor a whole phone (the display name of a member without a name).
TEST_F(MainWindow, StatusPanelLogLineMasksTheMember) {
    ASSERT_TRUE(Open());
    struct Case {
        const char* name;
        const char* phone;
        const char* logged;
    };
    const Case cases[] = {
        {"김영지", "01012345678", "CBrellixDlg::ShowMessageDialog(4, *******5678, 270, 0, , )"},
        {"", "01012345678", "CBrellixDlg::ShowMessageDialog(4, *******5678, 270, 0, , )"},
        {"", "010-9876-5432", "CBrellixDlg::ShowMessageDialog(4, *********5432, 270, 0, , )"},
        {"김영지", "", "CBrellixDlg::ShowMessageDialog(4, ********, 270, 0, , )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone);
        CMemberParam& member = dlg->MemberParam();
        member.user_name = text::Ansi(c.name);
        member.phone = c.phone;
        const std::size_t mark = root.MainLog().size();
        ASSERT_EQ(dlg->ShowMessageDialog(PanelMode::Saved, PanelTexts().Name(dlg->DisplayName()).Earned(270)), 1);
        const std::string lines = root.MainLog().substr(mark);
        EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
        EXPECT_EQ(lines.find("김"), std::string::npos) << lines;
        if (*c.phone != '\0') {
            EXPECT_EQ(lines.find(c.phone), std::string::npos) << lines;
        }
    }
    // A panel without a member logs its empty text as it is.
    const std::size_t mark = root.MainLog().size();
    ASSERT_EQ(dlg->ShowMessageDialog(PanelMode::PaymentDetected), 1);
    EXPECT_NE(root.MainLog().substr(mark).find("CBrellixDlg::ShowMessageDialog(9, , 0, 0, , )"), std::string::npos);
}

TEST_F(MainWindow, CloseWritesTheMarkerAndThePosition) {
    ASSERT_TRUE(Open());
    MoveTo(640, 480);
    dlg->DestroyWindow();
    dlg.reset();
    EXPECT_EQ(root.Read("finish.dat"), "0");
    EXPECT_EQ(root.ReadReg(L"PosX"), std::optional<std::uint32_t>(640));
    EXPECT_EQ(root.ReadReg(L"PosY"), std::optional<std::uint32_t>(480));
    EXPECT_TRUE(root.Has("release.bat.ran"));
}

// The agent ends the adb and capture programs of its own install folder at start, never those
// of another install or of another program of the same user.
TEST_F(MainWindow, StartUpEndsOnlyTheProgramsOfItsOwnInstallFolder) {
    ::setenv("MERVANE_ADB_MODE", "hang", 1);
    const os::StartResult foreignAdb = os::StartHidden(std::vector<std::string>{ADB_PROGRAM, "start-server"});
    const os::StartResult foreignWembo = os::StartHidden(std::vector<std::string>{WEMBO_PROGRAM, "tray"});
    const os::StartResult ownAdb = os::StartHidden(std::vector<std::string>{root.File("adb"), "start-server"});
    ::unsetenv("MERVANE_ADB_MODE");
    ASSERT_TRUE(foreignAdb.Started() && foreignWembo.Started() && ownAdb.Started());
    // Alive and not a zombie waiting to be reaped.
    auto alive = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    };
    ASSERT_TRUE(WaitUntil([&] { return !root.StandInPids("adb").empty(); }, 5s));
    ASSERT_TRUE(Open());
    EXPECT_TRUE(root.StandInPids("adb").empty()) << "the install folder's adb still runs";
    EXPECT_TRUE(alive(foreignAdb.pid)) << "another install's adb was ended";
    EXPECT_TRUE(alive(foreignWembo.pid)) << "another install's capture program was ended";
    ::kill(foreignAdb.pid, SIGKILL);
    ::kill(foreignWembo.pid, SIGKILL);
    os::ReapChildren();
}

}  // namespace
}  // namespace agenttest
