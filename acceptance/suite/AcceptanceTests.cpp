// The system as a shop runs it, seen from outside only: the updater fills a fresh install
// folder from the local update server and starts the agent; a cashier logs in and works through
// the window layer's probe (another process's socket); the customer's side is the tablet
// application, the POS side the receipt port, the server side the membership server; the
// watchdog brings the agent back after a crash; a real X client drives the window on an Xvfb.
//
// Which scenario reaches which of the agent's dialogs (by resource id):
//
//   dialog                          reached in
//   102 IDD_BRELLIX_DIALOG          every scenario (the floating window)
//   194 IDD_LOGIN_DIALOG            every scenario (the cashier's login)
//   195 IDD_MESSAGE_DIALOG          Sale (the status panel's payment and saved texts)
//   130 IDD_POINTBUTTON_DIALOG      CashiersRoad (sub-button 적립/사용)
//   132 IDD_CANCELBUTTON_DIALOG     CashiersRoad (shown with the other sub-buttons)
//   134 IDD_MOREBUTTON_DIALOG       MoreMenu
//   199 IDD_SAVUSESELECT_DIALOG     CashiersRoad
//   202 IDD_PHONEINPUT_DIALOG       CashiersRoad
//   197 IDD_NUMPAD_DIALOG           CashiersRoad (the phone's digits)
//   196 IDD_MEMBERINFO_DIALOG       CashiersRoad
//       IDD_MEMOENUM_DIALOG         CashiersRoad (the age picker)
//   205 IDD_MANUALSAVE_DIALOG       CashiersRoad, StampStore
//   198 IDD_MESSAGEBOX_DIALOG       MoreMenu (the print test's box), bad settings (the settings box)
//   253 IDD_MORESELECT_DIALOG       MoreMenu
//   256 IDD_SETUP_DIALOG            MoreMenu
//   271 IDD_PRINTTEST_DIALOG        MoreMenu
//   206 IDD_USE_DIALOG              OwnerRun.PointsUsed..., OwnerRun.AMemberWithAUsePassword...
//                                   (ShopOwnerTests.cpp)
//       IDD_LISTCTRLA (coupon page) OwnerRun.PointsUsed...
//   214 IDD_HISTORY_DIALOG          OwnerRun.TheHistory...
//   215 IDD_LISTCTRLB (list page)   OwnerRun.TheHistory..., OwnerRun.TheCancelChoice...
//       IDD_SEARCH_DIALOG           OwnerRun.TheHistory...
//       IDD_DETAILS_DIALOG          OwnerRun.TheHistory... (modal, answered by the probe)
//       IDD_CANCELSELECT_DIALOG     OwnerRun.TheHistory..., OwnerRun.TheCancelChoice...
//       IDD_EVECANCEL_DIALOG        OwnerRun.TheCancelChoice...
//       IDD_CANCELREASON_DIALOG     OwnerRun.TheCancelChoice... (modal, clicked inside)
//   266 IDD_ADMINMODE_DIALOG        OwnerRun.TheAdministrator...
//       IDD_RECONNECT_DIALOG        OwnerRun.TheReconnectPanelShowsWhenTheLinkDrops...
//       IDD_ING (please wait)       OwnerRun.APleaseWaitPanelShowsWhileTheStoreIsRead

#include "acceptance/suite/AcceptanceHarness.h"
#include "acceptance/suite/CashierMoves.h"

#include "agent/core/Messages.h"
#include "agent/dialogs/ManualSaveDlg.h"
#include "agent/dialogs/MemberInfoDlg.h"
#include "agent/dialogs/MoreSelectDlg.h"
#include "agent/dialogs/PhoneInputDlg.h"
#include "agent/dialogs/SavUseSelectDlg.h"
#include "agent/ui/NumPadDlg.h"
#include "platform/ui/tests/Watchdog.h"
#include "platform/ui/tests/Xvfb.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace acceptance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using agenttest::ProbeWindow;
using agenttest::WaitUntil;

// The number pad's key for a digit.

// The install folder's files and the updater's log, for a failure's message.
std::string Listing(const agenttest::InstallRoot& root) {
    std::string out;
    for (const auto& entry : fs::directory_iterator(root.Path())) out += entry.path().filename().string() + "\n";
    for (const auto& entry : fs::directory_iterator(root.File("log")))
        out += agenttest::Utf8(ReadFile(entry.path().string()));
    return out;
}

// ---- 1 and 6: the updater installs and starts the agent; the watchdog brings it back ----

TEST(Install, TheUpdaterFillsAFreshFolderAndTheWatchdogRestartsTheKilledAgentThroughIt) {
    if (!IsolatedShell::Available()) GTEST_SKIP() << "no user and process namespaces here";
    ui::test::Watchdog watchdog{"install test", 150s};
    Shop shop;
    agenttest::InstallRoot& root = shop.root;
    // The updater brings the agent, the parser beside it and its pictures.
    for (const char* file : {"Brellix", "libTrevolin.so"}) fs::remove(root.File(file));
    fs::remove_all(root.File("res"));
    fs::create_directories(root.File("log"));
    for (const char* program : {"Update", "Quendal"})
        fs::copy_file(Bin(program), root.File(program), fs::copy_options::overwrite_existing);
    UpdateServerProcess updates(root.File("update-server"));
    ASSERT_GT(updates.Port(), 0);
    root.Write("server.ini", "[Update]\r\nURL=http://127.0.0.1\r\nPORT=" + std::to_string(updates.Port()) +
                                 "\r\nFOLDER=release\r\nREVISION=info.txt\r\n[Agent]\r\nIP=127.0.0.1\r\nPORT=" +
                                 shop.settings.port + "\r\nHTTPS=0\r\n");

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("MERVANE_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0) env.push_back(entry);
    }
    env.push_back("MERVANE_ROOT=" + root.Path());
    env.push_back("MERVANE_UI=headless");
    env.push_back("MERVANE_UI_PROBE=" + root.ProbeSocket());
    env.push_back("MERVANE_TABLET_PORT=" + std::to_string(shop.tablet.Port()));
    env.push_back("MERVANE_RECEIPT_PORT=" + std::to_string(root.ReceiptPort()));
    env.push_back("MERVANE_CONSOLE_USER=" + std::string(::getenv("USER") ? ::getenv("USER") : "root"));
    IsolatedShell shell(root.Path(), env, root.File("shell.out"));
    ASSERT_TRUE(shell.Started());
    ASSERT_TRUE(shell.Run("./Update; echo \"Update ended $?\""));

    ASSERT_TRUE(shop.WaitForLog("CBrellixDlg::ShowLoginDialog", 40s))
        << ReadFile(root.File("shell.out")) << Listing(root);
    EXPECT_EQ(ReadFile(root.File("Brellix.exe")), ReadFile(Bin("Brellix")));
    EXPECT_EQ(ReadFile(root.File("libTrevolin.so")), ReadFile(Bin("libTrevolin.so")));
    EXPECT_NE(root.Read("moduleversion.ver").find("Brellix.exe=1.179.0"), std::string::npos)
        << root.Read("moduleversion.ver");
    ASSERT_TRUE(shop.Login()) << shop.Log();
    EXPECT_TRUE(WaitUntil([&] { return shop.tablet.Linked(); }, 10s));
    EXPECT_EQ(shop.Requests("/api/pos/login"), 1);

    // The watchdog runs; the agent dies without its orderly end.
    ASSERT_TRUE(shell.Run("./Quendal i; ./Quendal s; echo \"watchdog started $?\""));
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(root.File("shell.out")).find("watchdog started 0") != std::string::npos; }, 20s))
        << ReadFile(root.File("shell.out"));
    const int startsBefore = root.CountLog("CBrellixDlg::OnInitDialog()");
    EXPECT_EQ(startsBefore, 1);
    ASSERT_TRUE(shell.Run("kill -9 $(pgrep -x Brellix.exe); echo killed"));
    ASSERT_TRUE(WaitUntil([&] { return root.CountLog("CBrellixDlg::OnInitDialog()") > startsBefore; }, 40s))
        << shop.Log() << ReadFile(root.File("shell.out"));
    ASSERT_TRUE(WaitUntil([&] { return root.CountLog("CBrellixDlg::ShowLoginDialog") >= 2; }, 30s)) << shop.Log();
    // The second start came through the updater: its start switch passed the agent's check,
    // and the banner of the program's start stands twice in the log.
    EXPECT_EQ(root.CountLog("[Info] 프로그램 시작점입니다"), 2) << shop.Log();
    EXPECT_EQ(root.CountLog("[Error] 단독 프로그램 실행"), 0) << shop.Log();
    shell.Run("./Quendal t; ./Quendal u");
}

// Whether a message the tablet received holds the text, waiting up to 10 s.
bool TabletGot(Shop& shop, const std::string& text) {
    return shop.tablet.WaitFor([&](const std::vector<peer::TabletMessage>& all) {
        for (const auto& m : all)
            if (m.text.find(text) != std::string::npos) return true;
        return false;
    });
}

// ---- the shop at work: a logged-in agent with its peers ----

class ShopRun : public ::testing::Test {
protected:
    void StartAndLogin(agenttest::Settings settings, const std::string& store = kStore,
                       const std::string& password = kPassword) {
        shop = std::make_unique<Shop>(std::move(settings));
        ASSERT_TRUE(shop->Start());
        ASSERT_TRUE(shop->Login(store, password)) << shop->Log();
        ASSERT_TRUE(WaitUntil([&] { return shop->tablet.Linked(); }, 10s));
    }

    ui::test::Watchdog watchdog{"acceptance test", 150s};
    std::unique_ptr<Shop> shop;
};

// 2: a sale in a point store that saves automatically.
TEST_F(ShopRun, SaleWithAutomaticSaveBooksThePointsOnceAndShowsThemEverywhere) {
    StartAndLogin(agenttest::Settings{.autosave = "1"});
    const int before = shop->server->Balance(kPhone, kPointKey);
    ASSERT_GE(before, 0);
    ASSERT_TRUE(shop->SendReceipt(QaposReceipt("20,000")));
    ASSERT_TRUE(shop->WaitForLog("업데이트: (결제)20000")) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("결제가 감지되었습니다.")) << shop->DrawnTexts();
    ASSERT_TRUE(TabletGot(*shop, "0xC1"));

    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowMessageDialog(4, ")) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("김*지(5678)")) << shop->DrawnTexts();
    const int after = shop->server->Balance(kPhone, kPointKey);
    EXPECT_GT(after, before);
    // The tablet was told the member and the save with the balance the server booked.
    ASSERT_TRUE(shop->tablet.WaitForCount(0x17, 1));
    std::string saved;
    for (const auto& m : shop->tablet.Received())
        if (m.code == 0x17) saved = m.text;
    EXPECT_NE(saved.find(std::to_string(after)), std::string::npos) << saved;
    EXPECT_GE(shop->tablet.CountOf(0x16), 1);

    // The transaction ends; nothing is booked again.
    ASSERT_TRUE(shop->WaitForLog("[알림] 회원 적립", 15s)) << shop->Log();
    ASSERT_TRUE(TabletGot(*shop, "0xC2"));
    EXPECT_EQ(shop->Requests("/api/json/point/save"), 1);
    EXPECT_EQ(shop->server->Balance(kPhone, kPointKey), after);
}

// 3: the cashier's road through the sub-buttons to a manual save.
TEST_F(ShopRun, CashiersRoadFromTheSubButtonToAManualSave) {
    StartAndLogin(agenttest::Settings{.autosave = "0"});
    const int before = shop->server->Balance(kPhone, kPointKey);
    OpenSubButtons(*shop);
    EXPECT_TRUE(shop->Visible(IDC_BTN_CANCEL));
    EXPECT_TRUE(shop->Visible(IDC_BTN_MORE));
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_POINT));
    ASSERT_TRUE(shop->ClickControl(CSavUseSelectDlg::kPhoneButton)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowPhoneInputDialog")) << shop->Log();
    for (char digit : kPhone.substr(3)) ASSERT_TRUE(shop->ClickControl(DigitKey(digit)));
    ASSERT_TRUE(shop->WaitForDrawn("010-1234-5678")) << shop->DrawnTexts();
    ASSERT_TRUE(shop->ClickControl(CPhoneInputDlg::kInputButton)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowMemberInfoDialog")) << shop->Log();
    // The member's age from the memo picker: the card shows it and the server keeps it.
    ASSERT_TRUE(shop->ClickControl(CMemberInfoDlg::kAgeButton)) << shop->Log();
    ASSERT_TRUE(shop->Visible(CMemoEnumDlg::kFirstChoice + 1)) << shop->DrawnTexts();
    ASSERT_TRUE(shop->WaitForDrawn("30대")) << shop->DrawnTexts();
    ASSERT_TRUE(shop->ClickControl(CMemoEnumDlg::kFirstChoice + 1)) << shop->Log();
    ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/memo/pos/add") == 1; }, 10s)) << shop->Log();
    std::string memo;
    for (const auto& r : shop->server->Requests())
        if (r.path == "/api/json/memo/pos/add") memo = r.body;
    EXPECT_NE(memo.find("\"age\" : \"30대\""), std::string::npos) << memo;
    EXPECT_TRUE(WaitUntil([&] { return !shop->Visible(CMemoEnumDlg::kFirstChoice, 100ms); }, 5s))
        << "the picker stays after the pick";
    ASSERT_TRUE(shop->ClickControl(CMemberInfoDlg::kManualSaveButton)) << shop->Log();
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowManualSaveDialog")) << shop->Log();
    ASSERT_TRUE(shop->WaitForDrawn("적립하기")) << shop->DrawnTexts();
    for (char digit : std::string("10000")) ASSERT_TRUE(shop->ClickControl(DigitKey(digit)));
    ASSERT_TRUE(shop->ClickControl(CManualSaveDlg::kSaveButton));
    ASSERT_TRUE(WaitUntil([&] { return shop->Requests("/api/json/point/save") == 1; }, 15s)) << shop->Log();
    ASSERT_TRUE(WaitUntil([&] { return shop->server->Balance(kPhone, kPointKey) > before; }, 10s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(shop->Requests("/api/json/point/save"), 1);
    EXPECT_TRUE(shop->Alive());
}

// 3: in a stamp store the customer's number opens the manual save.
TEST_F(ShopRun, StampStoreOpensTheManualSave) {
    StartAndLogin(agenttest::Settings{.autosave = "1"}, "stamp01", "pass02");
    ASSERT_TRUE(shop->SendReceipt(QaposReceipt()));
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowMessageDialog(9")) << shop->Log();
    ASSERT_TRUE(shop->tablet.SendQuery(kPhone));
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowManualSaveDialog(1, 1")) << shop->Log();
    EXPECT_EQ(shop->Requests("/api/json/point/save"), 0);
}

// 5: the more menu: setup tells the tablet, the print test writes port.ini.
TEST_F(ShopRun, MoreMenuOpensSetupAndThePrintTest) {
    StartAndLogin(agenttest::Settings{});
    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_MORE));
    ASSERT_TRUE(shop->Visible(CMoreSelectDlg::kSetupButton)) << shop->Log();
    ASSERT_TRUE(shop->ClickControl(CMoreSelectDlg::kSetupButton));
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowSetupDialog")) << shop->Log();
    ASSERT_TRUE(shop->ClickControl(kCloseButtonId));

    OpenSubButtons(*shop);
    ASSERT_TRUE(shop->ClickControl(IDC_BTN_MORE));
    ASSERT_TRUE(shop->ClickControl(CMoreSelectDlg::kPrintTestButton));
    ASSERT_TRUE(shop->WaitForLog("CBrellixDlg::ShowPrintTestDialog")) << shop->Log();
    EXPECT_TRUE(shop->Alive());
}

// ---- 7: a real X client at the agent's window ----

// xdotool, an X client of its own, moving and pressing the display's pointer: one run per
// gesture, a short pause after each step so the agent sees them one by one.
class Xdotool {
public:
    explicit Xdotool(std::string display) : m_display(std::move(display)) {}

    bool Available() { return Run({"version"}); }
    bool Drag(int fromX, int fromY, int toX, int toY) {
        std::vector<std::string> steps = {
            "mousemove", std::to_string(fromX), std::to_string(fromY), "sleep", "0.05", "mousedown", "1", "sleep",
            "0.05"};
        for (int step = 1; step <= 10; ++step) {
            for (std::string word :
                 {std::string("mousemove"), std::to_string(fromX + (toX - fromX) * step / 10),
                  std::to_string(fromY + (toY - fromY) * step / 10), std::string("sleep"), std::string("0.04")})
                steps.push_back(std::move(word));
        }
        steps.insert(steps.end(), {"mouseup", "1"});
        return Run(steps);
    }
    bool Click(int x, int y) {
        return Run({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05", "click", "1", "sleep", "0.05"});
    }

private:
    bool Run(const std::vector<std::string>& args) {
        // Everything the child needs is made before the fork: it only redirects and execs.
        std::vector<char*> argv{const_cast<char*>("xdotool")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string display = "DISPLAY=" + m_display;
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
        env.push_back(const_cast<char*>(display.c_str()));
        env.push_back(nullptr);
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDOUT_FILENO);
            ::execvpe("xdotool", argv.data(), env.data());
            ::_exit(127);
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string m_display;
};

TEST(OnX11, AnOutsideClientDragsAndClicksTheFloatingWindowAndPressesADialogButton) {
    ui::test::Watchdog watchdog{"x11 acceptance test", 120s};
    const ui::test::Xvfb xvfb;
    const std::string display = xvfb.DisplayName();
    if (display.empty()) {
        if (ui::test::XvfbRequired()) FAIL() << "Xvfb cannot start, and CI=true needs the X11 tests";
        GTEST_SKIP() << "Xvfb cannot start here";
    }
    Xdotool pointer(display);
    if (!pointer.Available()) {
        if (ui::test::XvfbRequired()) FAIL() << "xdotool cannot run, and CI=true needs the X11 tests";
        GTEST_SKIP() << "xdotool is not installed";
    }

    Shop shop;
    agenttest::AgentProcess::Options options;
    options.display = display;
    ASSERT_TRUE(shop.Start(options));
    ASSERT_TRUE(shop.Login()) << shop.Log();
    auto main = shop.probe.WaitWindow([](const ProbeWindow& w) { return agenttest::IsMainWindow(w) && w.visible; });
    ASSERT_TRUE(main);

    // A drag: press inside the window, move well past the click's wobble, let go.
    const int fromX = main->left + main->Width() / 2, fromY = main->top + main->Height() / 2;
    const int startLeft = main->left, startTop = main->top;
    ASSERT_TRUE(pointer.Drag(fromX, fromY, fromX + 400, fromY + 300));
    ASSERT_TRUE(WaitUntil(
        [&] {
            main = shop.probe.WaitWindow([](const ProbeWindow& w) { return agenttest::IsMainWindow(w); });
            return main && main->left >= startLeft + 300 && main->top >= startTop + 200;
        },
        10s))
        << shop.Log();

    // A click: the sub-buttons come up; a real click on 적립/사용 opens the save-or-use choice,
    // and a real click on its close button closes it.
    ASSERT_TRUE(pointer.Click(main->left + main->Width() / 2, main->top + main->Height() / 2));
    const auto point = shop.probe.WaitWindow([](const ProbeWindow& w) { return w.id == IDC_BTN_POINT && w.visible; });
    ASSERT_TRUE(point) << shop.Log();
    ASSERT_TRUE(pointer.Click(point->left + point->Width() / 2, point->top + point->Height() / 2));
    ASSERT_TRUE(shop.WaitForLog("CBrellixDlg::ShowSavUseSelectDialog")) << shop.Log();
    const auto phone = shop.probe.WaitWindow(
        [](const ProbeWindow& w) { return w.id == int(CSavUseSelectDlg::kPhoneButton) && w.visible; });
    ASSERT_TRUE(phone);
    ASSERT_TRUE(pointer.Click(phone->left + phone->Width() / 2, phone->top + phone->Height() / 2));
    ASSERT_TRUE(shop.WaitForLog("CBrellixDlg::ShowPhoneInputDialog")) << shop.Log();
    EXPECT_TRUE(shop.Alive());
}

}  // namespace
}  // namespace acceptance
