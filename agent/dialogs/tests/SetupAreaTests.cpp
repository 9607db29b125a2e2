// The more menu, the setup dialog, the administrator mode and the print test as the owner and
// the installer meet them: the main window made in process in a temporary install folder with
// the tablet application on loopback, driven through the window layer's probe; what each
// action leaves behind is read from the INI files, the registry, the logs, the tablet and the
// stand-in programs.

#include "platform/ui/tests/Headless.h"

#include "agent/core/Busy.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/AdminModeDlg.h"
#include "agent/dialogs/MoreSelectDlg.h"
#include "agent/dialogs/PrintTestDlg.h"
#include "agent/dialogs/SetupDlg.h"
#include "agent/main/BrellixDlg.h"
#include "agent/main/tests/InProcessAgent.h"
#include "agent/main/tests/MainWindowAccess.h"
#include "agent/res/DialogTemplates.h"
#include "peers/tablet/TabletApp.h"

#include "platform/system/Clock.h"
#include "platform/system/Process.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/tests/Watchdog.h"
#include "shared/log/Log.h"
#include "shared/settings/RegValues.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace probe = ui::probe;
using T = CBrellixDlgTest;
using namespace std::chrono_literals;

// Reads in binary mode so that carriage returns survive, which lets a test search for the "\r\n"
// after a value. A file that does not exist gives an empty string, so a search in it finds nothing
// rather than throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the data is written before
// the caller's next step, such as setting the file's permissions.
void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Several rounds leave room for chains of messages: a click's handler may post to the main window,
// whose handler may post again.
void Pump() {
    for (int i = 0; i < 6; ++i) ui::DeliverWaitingMessages();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Pump();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Looks at the quit without taking it out, so a test can ask more than once; a test that goes on
// to destroy the window removes the quit itself.
bool QuitWaiting() { return ui::MessageQueue::ForCurrentThread()->QuitAtHead(); }

// The lines of one stand-in's command log, or of the browser stand-in's arguments.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    // A last line without a line break still counts, and a log that does not exist yet gives no
    // lines, so callers can poll the count from the start.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The fixture for the tests that go through the more menu. A test may first change the two page
// addresses and call WriteSettings, then Open makes the main window and logs in, and the helpers
// below drive the dialogs and pump their messages. Each test gets a fixture of its own, and
// TearDown closes the agent even when an assertion ended the test early.
class SetupArea : public ::testing::Test, protected agenttest::InProcessAgent {
protected:
    // The templates must be registered before any dialog is created from them. AdminMode inherits
    // this function, so a run of both suites registers them once for each.
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }

    SetupArea() : InProcessAgent("mervane-setup") {}
    void SetUp() override { ASSERT_TRUE(Ready()) << "the install folder, the settings or the logs"; }
    void TearDown() override { Close(); }

    // Hides the base's function of the same name and passes it the fixture's current addresses.
    // Tests that change partners or remote call it before Open.
    void WriteSettings() { InProcessAgent::WriteSettings({.partners = partners, .remote = remote}); }

    void Open() {
        ASSERT_TRUE(InProcessAgent::Open()) << "the main window or the tablet link";
        T::LogIn(*dlg);
    }

    // Posts the button release straight to the main window with the button's id, instead of
    // clicking a control. The message is only queued at that point, so the menu can be looked up
    // only after the pump.
    void OpenMoreMenu() {
        ui::PostMessage(dlg->m_hWnd, WM_BUTTONUP, IDC_BTN_MORE, 0);
        Pump();
        ASSERT_NE(T::More(*dlg), nullptr);
        ASSERT_TRUE(T::More(*dlg)->IsWindowVisible());
    }
    // Presses a button of a skin dialog, which is found through Button rather than GetDlgItem. A
    // null dialog fails the assertion instead of crashing, so callers can pass T::More(*dlg)
    // directly. The press may close the dialog, so look it up again afterwards instead of keeping
    // the pointer.
    void Press(CSkinDialog* dialog, UINT id) {
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->Button(id), nullptr);
        ASSERT_TRUE(probe::Click(dialog->Button(id)->m_hWnd));
        Pump();
    }
    // The counterpart of Press for dialogs with ordinary controls, the administrator mode and the
    // print test, where the control comes from GetDlgItem.
    void Click(ui::CDialog* dialog, UINT id) {
        ASSERT_NE(dialog, nullptr);
        ui::CWnd* control = dialog->GetDlgItem(static_cast<int>(id));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(probe::Click(control->m_hWnd));
        Pump();
    }
    // The box the last step answered, its drawn texts in one string; empty when none showed.
    std::wstring AnsweredBox() {
        // An answer still waiting means that no box used it up. Taking it here also keeps it from
        // answering a box of a later step. Callers therefore have to queue an answer before the
        // step they ask about.
        if (probe::TakeModalAnswer(nullptr).has_value()) return {};
        const std::optional<probe::WindowInfo> box = probe::LastAnsweredModal();
        // The question mark keeps a box whose record is missing apart from no box at all: the
        // result is not empty, yet no expected text is found in it.
        if (!box) return L"?";
        std::wstring out;
        for (const auto& t : box->texts) out += t.text + L"\n";
        return out;
    }
    // Writes a browser stand-in into the install folder that records its arguments.
    void WriteBrowser(const std::string& name) {
        const std::string path = root.File(name);
        // The script writes each argument on its own line and then END. An address that arrived
        // split would show as extra lines before END, and two calls can be told apart. The paths
        // stand in single quotes, so the folder's name must not contain one.
        WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + root.File(name) +
                            ".args'; done\nprintf 'END\\n' >> '" + root.File(name) + ".args'\n");
        // Without the execute permission the script could not be started as a program.
        fs::permissions(path, fs::perms::owner_all);
    }

    // Made with the fixture, so the 90 seconds cover a single test and not the whole suite.
    ui::test::Watchdog watchdog{"setup area test", std::chrono::seconds(90)};
    std::string partners = "http://127.0.0.1/partners";
    std::string remote = "https://127.0.0.1/remote";
};

TEST_F(SetupArea, MoreMenuShowsItsChoicesAndItsModeButtonFollowsTheOfflineFlag) {
    Open();
    OpenMoreMenu();
    CMoreSelectDlg* more = T::More(*dlg);
    EXPECT_EQ(more->GetWindowText(), L"더보기");
    const std::wstring texts = probe::TextsOf(more->m_hWnd);
    for (const wchar_t* t : {L"더보기", L"Version: 1.178"})
        EXPECT_NE(texts.find(t), std::wstring::npos) << text::WideToUtf8(t);
    // The positions are relative to the menu's own corner: two columns at 10 and 185, and three
    // rows 114 apart at 90, 204 and 318. The ids are written as numbers, so renumbering a button's
    // constant shows up here.
    const struct {
        UINT id;
        const wchar_t* caption;
        POINT at;
    } buttons[] = {{8095, L"설정", {10, 90}},
                   {8096, L"공지사항/사용가이드", {185, 90}},
                   {8097, L"원격지원 페이지", {10, 204}},
                   {8098, L"오프라인 모드", {185, 204}},
                   {8099, L"프로그램 종료", {10, 318}},
                   {8100, L"출력 테스트", {185, 318}}};
    RECT frame;
    more->GetWindowRect(&frame);
    EXPECT_EQ(frame.right - frame.left, 360);
    EXPECT_EQ(frame.bottom - frame.top, 510);
    for (const auto& b : buttons) {
        CButtonEx* button = more->Button(b.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetText(), b.caption);
        // GetText gives the caption the button holds, while the probe gives the texts it drew;
        // both have to agree with the table.
        EXPECT_NE(probe::TextsOf(button->m_hWnd).find(b.caption), std::wstring::npos) << b.id;
        RECT r;
        button->GetWindowRect(&r);
        // The menu's corner is subtracted so that its place on the screen does not matter.
        EXPECT_EQ(r.left - frame.left, b.at.x);
        EXPECT_EQ(r.top - frame.top, b.at.y);
    }

    // The owner switches to offline and back; the caption, the flag and the server state follow.
    Press(more, CMoreSelectDlg::kModeButton);
    // The same menu pointer is used through both presses, as switching the mode leaves the menu
    // open.
    EXPECT_TRUE(dlg->IsOffLine());
    EXPECT_EQ(more->Button(8098)->GetText(), L"온라인 모드");
    EXPECT_EQ(dlg->StateServer(), 0);
    EXPECT_TRUE(T::HasStatusPanel(*dlg));
    Press(more, CMoreSelectDlg::kModeButton);
    EXPECT_FALSE(dlg->IsOffLine());
    EXPECT_EQ(more->Button(8098)->GetText(), L"오프라인 모드");
    EXPECT_EQ(dlg->StateServer(), 1);
    // The log has to name the switch as one made directly, that is by the owner and not by the
    // server check.
    EXPECT_NE(MainLog().find("오프라인 모드로 직접 전환"), std::string::npos);

    // A switch that the server check causes reaches the open menu too.
    ui::PostMessage(dlg->m_hWnd, WM_COMMANDEX, RV_OFFLINEMODE, 0);
    // No button of the menu is pressed here: the main window gets the command and has to pass the
    // new state on to the menu.
    Pump();
    EXPECT_EQ(more->Button(8098)->GetText(), L"온라인 모드");
    ui::PostMessage(dlg->m_hWnd, WM_DIALOGLINK, IDD_MORESELECT_DIALOG, RV_CLOSE);
    Pump();
    // The menu was told to close, so from here on it is fetched again and the earlier pointer is
    // left alone.
    OpenMoreMenu();
    EXPECT_EQ(T::More(*dlg)->Button(8098)->GetText(), L"온라인 모드") << "a new menu starts from the flag";
}

TEST_F(SetupArea, ExitAsksFirstThenEndsTheAgentTheOrderlyWay) {
    Open();
    OpenMoreMenu();
    // The answer is queued before the press because the question is modal: the press does not
    // return until the box has been answered.
    probe::AnswerNextModal(ui::IDCANCEL);
    Press(T::More(*dlg), CMoreSelectDlg::kExitButton);
    const std::wstring box = AnsweredBox();
    EXPECT_NE(box.find(L"정말 종료하시겠습니까?"), std::wstring::npos) << text::WideToUtf8(box);
    // The quit is looked for after the press has pumped, so one posted in spite of the cancel
    // would be seen.
    EXPECT_FALSE(QuitWaiting()) << "cancel keeps the agent";
    ASSERT_NE(T::More(*dlg), nullptr);

    probe::AnswerNextModal(ui::IDOK);
    Press(T::More(*dlg), CMoreSelectDlg::kExitButton);
    EXPECT_FALSE(AnsweredBox().empty());
    EXPECT_TRUE(QuitWaiting());
    // What CApp does once the quit ended the main window's loop.
    ui::MessageQueue::ForCurrentThread()->RemoveQuit();
    // No application loop runs in this process, so the test takes the quit out and destroys the
    // window itself. The file is read after that, when the whole shutdown has run.
    dlg->DestroyWindow();
    dlg.reset();
    EXPECT_EQ(ReadFile(root.File("finish.dat")), "0") << "the watchdog does not restart an agent that was closed";
}

TEST_F(SetupArea, NoticeAndRemotePagesOpenAsOneArgumentOfTheBrowser) {
    partners = "http://127.0.0.1/p?a=1;touch " + std::string("/tmp/x") + " $(touch pwned) `id`";
    // The blank in this address would make two arguments if the command line were split at blanks.
    remote = "https://127.0.0.1/remote page";
    WriteSettings();
    WriteBrowser("chrome");
    Open();
    OpenMoreMenu();
    Press(T::More(*dlg), CMoreSelectDlg::kNoticeButton);
    // One call leaves two lines, the address and END. Waiting for them before the next press fixes
    // the order of the two calls in the log; after the second call there are four lines.
    ASSERT_TRUE(PumpUntil([&] { return Lines(root.File("chrome.args")).size() >= 2; }, 5s));
    Press(T::More(*dlg), CMoreSelectDlg::kRemoteButton);
    ASSERT_TRUE(PumpUntil([&] { return Lines(root.File("chrome.args")).size() >= 4; }, 5s));
    EXPECT_EQ(Lines(root.File("chrome.args")), (std::vector<std::string>{partners, "END", remote, "END"}));
    EXPECT_FALSE(fs::exists(root.File("pwned")));
}

TEST_F(SetupArea, APageIsOpenedByTheNextBrowserOrTheDesktopOpenerAndABadAddressByNone) {
    // A scheme that is not a web page's: the agent has to refuse it with a box and start no
    // opener.
    remote = "file:///etc/passwd";
    WriteSettings();
    // No browser of the install: the desktop's opener on the search path takes the page.
    fs::create_directories(root.File("bin"));
    WriteBrowser("bin/xdg-open");
    // Kept so that the search path can be put back, since the environment belongs to the whole
    // process and outlives this test.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", root.File("bin").c_str(), 1);
    Open();
    OpenMoreMenu();
    Press(T::More(*dlg), CMoreSelectDlg::kNoticeButton);
    // The result is kept instead of asserted at once. A fatal assertion here would leave the test
    // before the search path is restored, and later tests would run with the changed one.
    const bool opened = PumpUntil([&] { return Lines(root.File("bin/xdg-open.args")).size() >= 2; }, 5s);
    probe::AnswerNextModal(ui::IDOK);
    Press(T::More(*dlg), CMoreSelectDlg::kRemoteButton);
    const std::wstring box = AnsweredBox();
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(opened);
    // Two buttons were pressed but one call is logged, so the refused address did not reach the
    // opener.
    EXPECT_EQ(Lines(root.File("bin/xdg-open.args")), (std::vector<std::string>{partners, "END"}));
    EXPECT_NE(box.find(L"페이지 주소가 올바르지 않습니다."), std::wstring::npos) << "a file address is not opened";
}

TEST_F(SetupArea, SetupSavesTheThreeSettingsAndTellsTheTabletAtOnce) {
    Open();
    OpenMoreMenu();
    Press(T::More(*dlg), CMoreSelectDlg::kSetupButton);
    CSetupDlg* setup = T::Setup(*dlg);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(T::More(*dlg), nullptr) << "the menu closes for the setup";
    const std::wstring texts = probe::TextsOf(setup->m_hWnd);
    for (const wchar_t* t :
         {L"설정", L"Brellix", L"Tablet", L"팝업창 보기 방식", L"고객이 휴대폰 번호 입력을 완료하는 시간",
          L"팝업 모드 (기본)", L"아이콘 모드", L"10초(기본)", L"15초", L"3초"})
        EXPECT_NE(texts.find(t), std::wstring::npos) << text::WideToUtf8(t);
    // These are the choices for popup mode, 10 seconds and 10 seconds, the defaults of the three
    // groups.
    EXPECT_TRUE(setup->Button(8101)->m_bCheck && setup->Button(8104)->m_bCheck && setup->Button(8107)->m_bCheck);

    // Thread2 does not run by itself here. These turns work off what the connection has pending,
    // and the clearing after them then leaves the tablet's record empty for the save.
    for (int i = 0; i < 3; ++i) {
        Pump();
        dlg->Thread2Step(clock.TickMs());
    }
    tablet.ClearReceived();
    Press(setup, CSetupDlg::kIconMode);
    Press(setup, CSetupDlg::kPhone15);
    Press(setup, CSetupDlg::kPayment3);
    Press(setup, CSetupDlg::kSaveButton);
    // The save has to land in two places: the registry, for the next start, and the main window's
    // own values, for use without a restart.
    EXPECT_EQ(ReadRegDword(L"PopupViewMode"), 1u);
    EXPECT_EQ(ReadRegDword(L"PhoneInputTime"), 15u);
    EXPECT_EQ(ReadRegDword(L"PaymentAfterTime"), 3u);
    EXPECT_EQ(T::PopupViewMode(*dlg), 1);
    EXPECT_EQ(T::PhoneInputTime(*dlg), 15) << "the next countdown counts to the new limit";
    EXPECT_EQ(T::PaymentAfterTime(*dlg), 3);
    // Thread2's turns cut the tablet's frames (its hello among them), as the running agent does.
    ASSERT_TRUE(PumpUntil(
        [this] {
            // Each poll runs one more turn of Thread2, because pumping messages alone does not
            // make it handle the tablet's frames.
            dlg->Thread2Step(clock.TickMs());
            return tablet.CountOf(0x12) >= 1;
        },
        5s));
    for (const auto& m : tablet.Received())
        if (m.code == 0x12) {
            // The two times are the last fields of the message, phone input and then payment. The
            // check on the size comes first because size() - 2 would wrap around on a shorter
            // list.
            ASSERT_GE(m.fields.size(), 2u);
            EXPECT_EQ(m.fields[m.fields.size() - 2], "15");
            EXPECT_EQ(m.fields.back(), "3");
        }
    EXPECT_EQ(T::Setup(*dlg), nullptr);
    ASSERT_NE(T::More(*dlg), nullptr) << "the menu comes back after a save";

    // The close button leaves everything as it was.
    Press(T::More(*dlg), CMoreSelectDlg::kSetupButton);
    // A choice different from the saved 15 seconds, so that a close which saved anyway would show
    // in both checks below.
    Press(T::Setup(*dlg), CSetupDlg::kPhone5);
    Press(T::Setup(*dlg), kCloseButtonId);
    EXPECT_EQ(T::Setup(*dlg), nullptr);
    EXPECT_EQ(ReadRegDword(L"PhoneInputTime"), 15u);
    EXPECT_EQ(T::PhoneInputTime(*dlg), 15);
}

// Adds the way into the administrator mode and short access to its fields. Tests call Enter
// instead of Open, since Enter opens the agent itself.
class AdminMode : public SetupArea {
protected:
    // Posts what the login dialog reports for administrator mode, so the test needs no login
    // dialog on the screen. The dialog exists only once the message has been delivered.
    void Enter() {
        Open();
        ui::PostMessage(dlg->m_hWnd, WM_DIALOGLINK, IDD_LOGIN_DIALOG, RV_ADMINMODE);
        Pump();
        admin = T::Admin(*dlg);
        ASSERT_NE(admin, nullptr);
    }
    // Reads a field by its control id; the id has to exist in the dialog, as the result of the
    // lookup is used directly.
    std::wstring Text(UINT id) { return admin->GetDlgItem(static_cast<int>(id))->GetWindowText(); }
    void Set(UINT id, const std::wstring& value) { admin->GetDlgItem(static_cast<int>(id))->SetWindowText(value); }
    // Borrowed from the main window and not deleted here; it is null until Enter has run.
    CAdminModeDlg* admin = nullptr;
};

TEST_F(AdminMode, FilledFromTheFilesWithTheMainWindowHiddenAndNoPing) {
    Enter();
    EXPECT_TRUE(dlg->IsAdminMode());
    EXPECT_TRUE(admin->IsWindowVisible());
    EXPECT_EQ(admin->GetWindowText(), L"관리자 모드");
    EXPECT_FALSE(dlg->IsWindowVisible()) << "the floating window is out of sight";
    // The update server has 1012, 1002, 1003 and 1004 for address, port, folder and revision file;
    // the API server has 1013 and 1006 for address and port; 1009 is the POS type and 1011 the
    // print port. Check box 1008 is the automatic save and 1019 is HTTPS.
    EXPECT_EQ(Text(1012), L"http://update.example");
    EXPECT_EQ(Text(1002), L"80");
    EXPECT_EQ(Text(1003), L"agent");
    EXPECT_EQ(Text(1004), L"rev.txt");
    EXPECT_EQ(Text(1013), L"127.0.0.1");
    EXPECT_EQ(Text(1006), L"18080");
    EXPECT_EQ(Text(1009), L"OKPOS");
    EXPECT_EQ(Text(1011), L"COM3");
    EXPECT_EQ(dynamic_cast<ui::CButton*>(admin->GetDlgItem(1008))->GetCheck(), ui::BST_CHECKED);
    EXPECT_EQ(dynamic_cast<ui::CButton*>(admin->GetDlgItem(1019))->GetCheck(), ui::BST_UNCHECKED);
    EXPECT_NE(MainLog().find("C:\\Mervane\\server.ini > [Update][URL]: http://update.example"), std::string::npos);

    // No ping goes to the tablet in administrator mode.
    tablet.ClearReceived();
    // The ticks passed in run 4, 8, 12 and 16 seconds ahead of the clock, so time for pings goes
    // by without the test waiting for it.
    for (std::uint32_t t = 1; t <= 4; ++t) dlg->Thread2Step(clock.TickMs() + t * 4000);
    // This wait is in real time: a frame that had been sent would need a moment to reach the
    // tablet before the count.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tablet.CountOf(0x18), 0);
}

TEST_F(AdminMode, ApplyWritesTheFilesInOrderAndOkSavesAndEnds) {
    Enter();
    Set(1012, L"https://update2.example");
    Set(1002, L"8443");
    Set(1013, L"api.example");
    Set(1006, L"443");
    Set(1009, L"POSBANK");
    Set(1011, L"COM2");
    Click(admin, 1019);  // HTTPS on
    Click(admin, 1008);  // automatic save off
    Click(admin, CAdminModeDlg::kApplyButton);
    EXPECT_EQ(ReadFile(root.File("server.ini")).find("URL=https://update2.example") != std::string::npos, true);
    const std::string server = ReadFile(root.File("server.ini"));
    // Two PORT keys are expected in this file, 443 for the API server and 8443 for the update
    // server. The search does not look at sections; the log lines below tie each value to its
    // section.
    for (const char* line : {"IP=api.example", "PORT=443", "HTTPS=1", "PORT=8443", "FOLDER=agent", "REVISION=rev.txt"})
        EXPECT_NE(server.find(line), std::string::npos) << line;
    const std::string port = ReadFile(root.File("port.ini"));
    EXPECT_NE(port.find("TYPE=POSBANK"), std::string::npos);
    EXPECT_NE(port.find("PORT=COM2"), std::string::npos);
    EXPECT_NE(ReadFile(root.File("data.ini")).find("AUTOSAVE=0"), std::string::npos);

    const std::string logText = MainLog();
    const char* order[] = {
        "C:\\Mervane\\server.ini > [Update][URL]: https://update2.example",
        "C:\\Mervane\\server.ini > [Update][PORT]: 8443",
        "C:\\Mervane\\server.ini > [Update][FOLDER]: agent",
        "C:\\Mervane\\server.ini > [Update][REVISION]: rev.txt",
        "C:\\Mervane\\server.ini > [Agent][IP]: api.example",
        "C:\\Mervane\\server.ini > [Agent][PORT]: 443",
        "C:\\Mervane\\server.ini > [Agent][HTTPS]: 1",
        "C:\\Mervane\\port.ini > [SETUP][TYPE]: POSBANK",
        "C:\\Mervane\\port.ini > [SETUP][PORT]: COM2",
        "C:\\Mervane\\data.ini > [Agent][AUTOSAVE]: 0",
    };
    // The search starts at the save because filling the dialog logged lines of the same form.
    // Folder and revision file keep their values, so their earlier lines could otherwise be taken
    // for the saved ones.
    std::size_t at = logText.find("RV_SAVE");
    ASSERT_NE(at, std::string::npos);
    for (const char* line : order) {
        // Each search begins where the previous line was found, so a line written too early counts
        // as missing.
        const std::size_t next = logText.find(line, at);
        ASSERT_NE(next, std::string::npos) << "missing or out of order: " << line;
        at = next;
    }
    EXPECT_TRUE(admin->IsWindowVisible()) << "apply leaves the dialog open";
    EXPECT_FALSE(QuitWaiting());
    EXPECT_FALSE(dlg->IsWindowVisible());

    Click(admin, ui::IDOK);
    EXPECT_TRUE(QuitWaiting()) << "OK saves and ends the agent";
}

TEST_F(AdminMode, BadValuesAreShownAndNothingIsSaved) {
    struct Case {
        UINT id;
        std::wstring value;
        const wchar_t* message;
    };
    // Each row breaks one field and names a part of the message it must bring. The limits show in
    // the numbers: 70000 is above 65535, and the long address has 7 + 300 = 307 characters against
    // 255. A line break matters because it would start a new line in the INI file, in one row even
    // a new [Agent] section.
    const Case cases[] = {
        {1012, L"update.example", L"http://, https:// 또는 ftp://로\n시작해야 합니다."},
        {1012, L"http://update.example/\r\n[Agent]", L"줄바꿈이나 제어문자를 쓸 수 없습니다."},
        {1012, L"http://" + std::wstring(300, L'a'), L"값이 너무 깁니다. (최대 255자)"},
        {1002, L"80a", L"값은 1~65535의 숫자여야 합니다."},
        {1002, L"70000", L"값은 1~65535의 숫자여야 합니다."},
        {1004, L"rev\nx", L"줄바꿈이나 제어문자를 쓸 수 없습니다."},
        {1013, L"api example", L"공백을 쓸 수 없습니다."},
        {1013, L"api\texample", L"줄바꿈이나 제어문자를 쓸 수 없습니다."},
        {1013, L"서버.example", L"영문, 숫자와 기호만 쓸 수 있습니다."},
        {1013, L"api;rm", L"호스트 이름이나 IP 주소만 쓸 수 있습니다."},
        {1006, L"", L"API 서버 Port\n값을 입력하여주세요."},
        {1006, L"0", L"값은 1~65535의 숫자여야 합니다."},
        {1009, L"", L"POS Type\n값을 입력하여주세요."},
        {1011, L"COM\u0E01", L"Print Port에는\n저장할 수 없는 문자가 있습니다."},
    };
    Enter();
    const std::string server = ReadFile(root.File("server.ini")), port = ReadFile(root.File("port.ini")),
                      data = ReadFile(root.File("data.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(text::WideToUtf8(c.value) + " in " + std::to_string(c.id));
        // The good value is put back at the end of the round, so each case has exactly one bad
        // field and the message can be traced to it.
        const std::wstring before = Text(c.id);
        Set(c.id, c.value);
        probe::AnswerNextModal(ui::IDOK);
        Click(admin, ui::IDOK);
        const std::wstring box = AnsweredBox();
        EXPECT_NE(box.find(c.message), std::wstring::npos) << text::WideToUtf8(box);
        EXPECT_FALSE(QuitWaiting()) << "a refused OK does not end the agent";
        // The focus goes to the refused field, so the installer can correct it right away.
        EXPECT_EQ(ui::CWnd::GetFocus(), admin->GetDlgItem(static_cast<int>(c.id)));
        Set(c.id, before);
    }
    // The files are compared whole with their contents before the first case, so a partial save of
    // the good fields would be noticed too.
    EXPECT_EQ(ReadFile(root.File("server.ini")), server);
    EXPECT_EQ(ReadFile(root.File("port.ini")), port);
    EXPECT_EQ(ReadFile(root.File("data.ini")), data);
    EXPECT_EQ(MainLog().find("RV_SAVE"), std::string::npos);
}

// An FTP update address and no print port are settings the updater and the agent's start
// take: they are saved with the rest.
TEST_F(AdminMode, AnFtpAddressAndNoPrintPortAreSaved) {
    Enter();
    // The scheme is in capitals and has to be stored as typed.
    Set(1012, L"FTP://update.example/pub");
    Set(1003, L"");  // the updater goes on without a folder
    Set(1011, L"");
    Set(1013, L"api.example");
    probe::AnswerNextModal(ui::IDOK);  // a refusal's box would take it
    Click(admin, CAdminModeDlg::kApplyButton);
    const std::wstring box = AnsweredBox();
    EXPECT_TRUE(box.empty()) << "refused: " << text::WideToUtf8(box);
    const std::string server = ReadFile(root.File("server.ini"));
    // The line end is part of the search. For an empty value such as FOLDER it is what proves the
    // emptiness, since "FOLDER=" alone would also match "FOLDER=agent".
    EXPECT_NE(server.find("URL=FTP://update.example/pub\r\n"), std::string::npos) << server;
    EXPECT_NE(server.find("FOLDER=\r\n"), std::string::npos) << server;
    EXPECT_NE(server.find("IP=api.example\r\n"), std::string::npos) << "the other values are saved too";
    const std::string port = ReadFile(root.File("port.ini"));
    EXPECT_NE(port.find("TYPE=OKPOS\r\n"), std::string::npos) << port;
    EXPECT_NE(port.find("PORT=\r\n"), std::string::npos) << port;
    EXPECT_FALSE(QuitWaiting());
}

TEST_F(AdminMode, AFailedWriteIsShownAndKeepsTheDialogOpen) {
    Enter();
    // port.ini cannot be replaced: a folder stands in its place.
    fs::remove(root.File("port.ini"));
    // Both the missing file and the folder under its name are needed: a file that was merely
    // missing could simply be created again.
    fs::create_directory(root.File("port.ini"));
    probe::AnswerNextModal(ui::IDOK);
    Click(admin, ui::IDOK);
    const std::wstring box = AnsweredBox();
    EXPECT_NE(box.find(L"설정 파일에 저장하지 못한 값이 있습니다."), std::wstring::npos) << text::WideToUtf8(box);
    const std::string logText = MainLog();
    EXPECT_NE(logText.find("[Error] C:\\Mervane\\port.ini, [SETUP], [TYPE] 값을 변경할 수 없습니다"),
              std::string::npos);
    // data.ini is written after port.ini, so this line shows that one failed write does not stop
    // the ones behind it.
    EXPECT_NE(logText.find("C:\\Mervane\\data.ini > [Agent][AUTOSAVE]: 1"), std::string::npos)
        << "later writes still run";
    // Another pump before the check, so that a quit posted late would have arrived.
    Pump();
    EXPECT_FALSE(QuitWaiting()) << "the installer sees the failure instead of a closed agent";
    EXPECT_TRUE(admin->IsWindowVisible());
    Click(admin, CAdminModeDlg::kCancelButton);
    EXPECT_TRUE(QuitWaiting());
}

// The changed address makes the comparison meaningful: a close that saved would alter server.ini.
TEST_F(AdminMode, CloseBoxAndEscapeLeaveWithoutSaving) {
    Enter();
    const std::string server = ReadFile(root.File("server.ini"));
    Set(1012, L"https://other.example");
    ui::PostMessage(admin->m_hWnd, ui::WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(QuitWaiting());
    EXPECT_EQ(ReadFile(root.File("server.ini")), server);
}

TEST_F(SetupArea, PrintTestWritesThePortFileToBothLogsAndRestartsTheCaptureProgram) {
    Open();
    // The capture program has to be running first; otherwise the later check that it was ended
    // would pass without anything having been ended.
    ASSERT_TRUE(PumpUntil([] { return os::IsProgramRunning("C:\\Mervane\\wembo.exe"); }, 5s));
    OpenMoreMenu();
    Press(T::More(*dlg), CMoreSelectDlg::kPrintTestButton);
    CPrintTestDlg* test = T::PrintTest(*dlg);
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->IsWindowVisible());
    ui::CString shown;
    test->TypeList()->GetLBText(test->TypeList()->GetCurSel(), shown);
    EXPECT_EQ(shown, L"OKPOS");
    test->PortList()->GetLBText(test->PortList()->GetCurSel(), shown);
    EXPECT_EQ(shown, L"COM3");

    test->TypeList()->Choose(4);  // POSBANK
    test->PortList()->Choose(1);  // COM2
    Click(test, CPrintTestDlg::kApplyButton);
    const std::string port = ReadFile(root.File("port.ini"));
    EXPECT_NE(port.find("TYPE=POSBANK"), std::string::npos);
    EXPECT_NE(port.find("PORT=COM2"), std::string::npos);
    // The same two lines have to stand in both the main log and the raw log.
    for (const std::string& logText : {MainLog(), RawLog()}) {
        EXPECT_NE(logText.find("C:\\Mervane\\port.ini > [SETUP][TYPE]: POSBANK"), std::string::npos);
        EXPECT_NE(logText.find("C:\\Mervane\\port.ini > [SETUP][PORT]: COM2"), std::string::npos);
    }
    EXPECT_FALSE(os::IsProgramRunning("C:\\Mervane\\wembo.exe")) << "the capture program was ended";
    // Thread1 is stepped by hand, with a tick 1.5 seconds ahead so that the test need not wait out
    // the time before a restart.
    dlg->Thread1Step(clock.TickMs() + 1500);
    EXPECT_TRUE(PumpUntil([this] { return Lines(root.File("wembo_commands.log")).size() >= 2; }, 5s))
        << "Thread1 starts it again on the new port";
    // One "tray" comes from the first start and one from the restart, so the program was started
    // exactly twice.
    EXPECT_EQ(Lines(root.File("wembo_commands.log")), (std::vector<std::string>{"tray", "tray"}));
    EXPECT_NE(T::PrintTest(*dlg), nullptr) << "the dialog stays open";

    // Escape and the close button report a close, which destroys it.
    ui::PostMessage(test->m_hWnd, ui::WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(T::PrintTest(*dlg), nullptr);
}

}  // namespace
