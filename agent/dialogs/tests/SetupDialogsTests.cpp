// The setup dialog, the print test and the administrator dialog's tablet buttons on their own,
// with a stand-in main window that records what is posted to it.

#include "platform/ui/tests/Headless.h"

#include "agent/core/Messages.h"
#include "agent/dialogs/AdminModeDlg.h"
#include "agent/dialogs/PrintTestDlg.h"
#include "agent/dialogs/SetupDlg.h"
#include "agent/res/DialogTemplates.h"
#include "agent/ui/DrawKit.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/tests/Watchdog.h"
#include "shared/log/Log.h"
#include "shared/process/SystemCmd.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace probe = ui::probe;
using Link = std::pair<WPARAM, LPARAM>;

// Four rounds, so that a message posted by a handler in one round can be delivered in a later one.
void Pump() {
    for (int i = 0; i < 4; ++i) ui::DeliverWaitingMessages();
}

// Keeps each dialog link as a pair of dialog id and result code, in order of arrival. Tests clear
// the list before a step and then compare it whole, so an extra or a doubled message fails as well
// as a missing one.
class MainWindow : public ui::CWnd {
public:
    std::vector<Link> links;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DIALOGLINK) links.emplace_back(wParam, lParam);
        // The message is passed on after it was noted, so the window otherwise behaves like a
        // plain one.
        return ui::CWnd::WindowProc(message, wParam, lParam);
    }
};

// Gives each test a temporary folder as install root and working directory, a recording main
// window as the parent of the dialogs, and the fonts they draw with. The main window is created in
// SetUp because the dialogs need an existing parent.
class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }
    void SetUp() override {
        char pattern[] = "/tmp/mervane-setupdlg-XXXXXX";
        // mkdtemp writes the chosen name into the array it is given, so the pattern has to be a
        // writable array and not a literal.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("MERVANE_ROOT", root.c_str(), 1);
        ASSERT_EQ(::chdir(root.c_str()), 0);
        ASSERT_TRUE(main.CreateEx(0, L"Main", L"main", ui::WS_POPUP | ui::WS_VISIBLE, RECT{0, 0, 124, 96}, nullptr, 0));
        // The heights are 14, 16, 18 and 20; the 22 font is separate.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(MakeFont(0, &fonts[i], 14 + 2 * i));
        ASSERT_TRUE(MakeFont(0, &font22, 22));
    }
    void TearDown() override {
        main.DestroyWindow();
        ::chdir("/");
        // The test has left the folder by now, so it is not removing its own working directory.
        // The error code makes a failed removal return instead of throw.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ui::test::Watchdog watchdog{"setup dialogs test", std::chrono::seconds(60)};
    std::string root;
    MainWindow main;
    CFont fonts[4], font22;
};

TEST_F(Dialogs, SetupChoicesStayOneAGroupAndSaveReportsThem) {
    CSetupDlg setup;
    ASSERT_TRUE(setup.Create(IDD_SETUP_DIALOG, &main, nullptr));
    setup.SetFontA(&font22, &fonts[0], &fonts[1], &fonts[2]);
    // The ids follow from the values: 8101 and 8102 are modes 0 and 1; 8103 to 8105 are 5, 10 and
    // 15 seconds of phone input; 8106 to 8108 are 3, 10 and 15 seconds after payment. Neighbouring
    // rows save different values, so a hook that was not called would leave the previous row's
    // numbers and fail.
    const struct {
        int mode, phone, payment;
        std::vector<UINT> checked;
        int saved[3];
    } cases[] = {
        {0, 10, 10, {8101, 8104, 8107}, {0, 10, 10}},
        {1, 5, 3, {8102, 8103, 8106}, {1, 5, 3}},
        {1, 15, 15, {8102, 8105, 8108}, {1, 15, 15}},
        {4, 7, 0, {8101, 8104, 8107}, {0, 10, 10}},  // values no choice offers save the defaults
    };
    int got[3] = {-1, -1, -1};
    setup.SetSaveHook([&](int a, int b, int c) { got[0] = a, got[1] = b, got[2] = c; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone);
        setup.SetSetupInfo(c.mode, c.phone, c.payment);
        // All eight buttons are checked, not just the expected three, which shows that the other
        // choices of each group were cleared.
        for (UINT id = 8101; id <= 8108; ++id) {
            const bool expected = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
            EXPECT_EQ(setup.Button(id)->m_bCheck != 0, expected) << id;
        }
        main.links.clear();
        ASSERT_TRUE(probe::Click(setup.Button(CSetupDlg::kSaveButton)->m_hWnd));
        Pump();
        EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(c.saved, c.saved + 3));
        // The values go through the hook while the main window gets just the result code, and
        // exactly once.
        EXPECT_EQ(main.links, (std::vector<Link>{{IDD_SETUP_DIALOG, RV_SUCCESS}}));
    }

    // Pressing the checked choice keeps it checked; a click on a choice's text selects it
    // without posting; Enter and Escape do nothing.
    setup.SetSetupInfo(0, 10, 10);
    main.links.clear();
    ASSERT_TRUE(probe::Click(setup.Button(CSetupDlg::kPhone10)->m_hWnd));
    Pump();
    EXPECT_TRUE(setup.Button(8104)->m_bCheck);
    EXPECT_FALSE(setup.Button(8103)->m_bCheck || setup.Button(8105)->m_bCheck);
    // A point on the icon mode's text, beside its button. It is given in the dialog's coordinates
    // and converted, since this form of Click has no window to relate it to.
    POINT icon{100, 180};
    setup.ClientToScreen(&icon);
    probe::Click(icon);
    Pump();
    EXPECT_TRUE(setup.Button(8102)->m_bCheck);
    EXPECT_FALSE(setup.Button(8101)->m_bCheck);
    // The focus is put on the dialog itself so that Enter does not press a button that happens to
    // hold it.
    setup.SetFocus();
    probe::Key(ui::VK_RETURN);
    probe::Key(ui::VK_ESCAPE);
    Pump();
    // Covers every step since the list was cleared: the two choices and the two keys have posted
    // nothing.
    EXPECT_TRUE(main.links.empty());
    EXPECT_TRUE(setup.IsWindowVisible());
    ASSERT_TRUE(probe::Click(setup.Button(kCloseButtonId)->m_hWnd));
    Pump();
    EXPECT_EQ(main.links, (std::vector<Link>{{IDD_SETUP_DIALOG, RV_CLOSE}}));
}

TEST_F(Dialogs, PrintTestSelectsTheStoredChoiceAndRefusesAnApplyWithoutOne) {
    // Names match without regard to case, so "okpos" selects entry 2 and "com4" entry 3. An
    // unknown or empty name selects nothing instead of falling back to the first entry. In the
    // last row no main window is set, and COM2 does not lead to its own entry: both lists stand on
    // their first.
    const struct {
        const wchar_t* type;
        const wchar_t* port;
        bool withMain;
        int typeSel, portSel;
    } cases[] = {
        {L"OKPOS", L"COM3", true, 2, 2},
        {L"okpos", L"com4", true, 2, 3},
        {L"UNKNOWN", L"COM1", true, ui::CB_ERR, 0},
        {L"", L"", true, ui::CB_ERR, ui::CB_ERR},
        {L"POPS", L"COM2", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.withMain ? "main " : "") + text::WideToUtf8(c.type));
        CPrintTestDlg test;
        // The stored values and the main window are set before Create, since the selection is
        // already checked right after it.
        test.m_strPosType = c.type;
        test.m_strPrintPort = c.port;
        if (c.withMain) test.SetMainWindow(&main);
        ASSERT_TRUE(test.Create(IDD_PRINTTEST_DIALOG, &main));
        EXPECT_EQ(test.TypeList()->GetCount(), 7);
        EXPECT_EQ(test.PortList()->GetCount(), 4);
        EXPECT_EQ(test.TypeList()->GetCurSel(), c.typeSel);
        EXPECT_EQ(test.PortList()->GetCurSel(), c.portSel);
    }

    CPrintTestDlg test;
    // An unknown type next to a valid port leaves just the type list without a choice, so the
    // refusal below comes from the type.
    test.m_strPosType = L"UNKNOWN";
    test.m_strPrintPort = L"COM1";
    test.SetMainWindow(&main);
    int applied = 0;
    // Counts the calls as well as checking the values, so the refused apply can be shown not to
    // have reached the hook.
    test.SetApplyHook([&](const ui::CString& type, const ui::CString& port) {
        ++applied;
        EXPECT_EQ(type, L"ARUMNET");
        EXPECT_EQ(port, L"COM1");
    });
    ASSERT_TRUE(test.Create(IDD_PRINTTEST_DIALOG, &main));
    test.ShowWindow(ui::SW_SHOW);
    main.links.clear();
    probe::AnswerNextModal(ui::IDOK);
    ASSERT_TRUE(probe::Click(test.GetDlgItem(CPrintTestDlg::kApplyButton)->m_hWnd));
    Pump();
    // The queued answer is gone, so a box was shown and used it.
    EXPECT_FALSE(probe::TakeModalAnswer(nullptr).has_value()) << "the installer is told to choose";
    EXPECT_EQ(applied, 0);
    EXPECT_TRUE(main.links.empty());
    // Entry 5 is ARUMNET, the type the hook expects.
    test.TypeList()->Choose(5);
    ASSERT_TRUE(probe::Click(test.GetDlgItem(CPrintTestDlg::kApplyButton)->m_hWnd));
    Pump();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(main.links, (std::vector<Link>{{IDD_PRINTTEST_DIALOG, RV_SAVE}}));

    // Enter, Escape and "닫기" all report a close; the dialog does not hide itself.
    main.links.clear();
    test.GetDlgItem(CPrintTestDlg::kCloseButton)->SetFocus();
    ASSERT_TRUE(probe::Click(test.GetDlgItem(CPrintTestDlg::kCloseButton)->m_hWnd));
    test.TypeList()->SetFocus();
    probe::Key(ui::VK_RETURN);
    probe::Key(ui::VK_ESCAPE);
    Pump();
    // One close for each of the three ways, with nothing in between. Hiding or destroying the
    // dialog is left to the main window that gets them.
    EXPECT_EQ(main.links, (std::vector<Link>(3, {IDD_PRINTTEST_DIALOG, RV_CLOSE})));
    EXPECT_TRUE(test.IsWindowVisible());
}

TEST_F(Dialogs, TabletButtonsRunAdbAsArgumentsAndReplaceThePackageInPlace) {
    // A script, not a program named adb: an agent starting in a parallel test ends every adb
    // by name, and a script runs as its shell.
    {
        std::ofstream script(root + "/adb");
        // The script joins its arguments into one line, so each line of the log is one complete
        // command.
        script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << root << "/adb_commands.log'\n";
    }
    fs::permissions(root + "/adb", fs::perms::owner_all);
    int readyWaits = 0;
    CSystemCmd::Hooks hooks;
    // The runner is told at once that it is ready and its sleeps return immediately, so the
    // commands run without real waiting.
    hooks.ready = [&] { return true; };
    hooks.sleep = [](std::chrono::milliseconds) {};
    CSystemCmd cmd(hooks);
    CAdminModeDlg admin;
    ASSERT_TRUE(admin.Create(IDD_ADMINMODE_DIALOG, &main));
    admin.ShowWindow(ui::SW_SHOW);
    admin.SetCommandRunner(&cmd);
    admin.SetBoxFont(&fonts[2]);
    auto press = [&](UINT id) {
        ASSERT_TRUE(probe::Click(admin.GetDlgItem(static_cast<int>(id))->m_hWnd));
        Pump();
    };
    const std::string log = root + "/adb_commands.log";
    // Reads the log afresh on each call, and the lines of earlier steps stay in it, so the counts
    // below keep growing.
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in([&] {
            std::ifstream f(log);
            std::stringstream s;
            s << f.rdbuf();
            return s.str();
        }());
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    // The expected commands are built from the dialog's own constant, so a changed package name
    // does not need changing here.
    const std::string pkg = CAdminModeDlg::kPackage;
    press(CAdminModeDlg::kAppStop);
    press(CAdminModeDlg::kAppStart);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"shell am force-stop " + pkg, "shell am start -n " + pkg + "/.MainActivity"}));

    // Without the package file nothing runs and the installer is told.
    probe::AnswerNextModal(ui::IDOK);
    press(CAdminModeDlg::kAppInstall);
    EXPECT_FALSE(probe::TakeModalAnswer(nullptr).has_value());
    // Still the two lines of stop and start: the missing file is noticed before the application is
    // stopped.
    EXPECT_EQ(lines().size(), 2u);

    std::ofstream(root + "/orvatabletapp.apk") << "apk";
    // The condition is true on every call; it is there to count how often the runner asks. A
    // second runner is built with it and handed to the dialog.
    hooks.ready = [&] { return ++readyWaits > 0; };
    CSystemCmd counted(hooks);
    admin.SetCommandRunner(&counted);
    press(CAdminModeDlg::kAppInstall);
    const auto all = lines();
    // Two lines from before and two from the install: the application is stopped first and then
    // replaced with install -r, which keeps its data.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2], "shell am force-stop " + pkg);
    EXPECT_EQ(all[3], "install -r " + root + "/orvatabletapp.apk") << "no uninstall before the install";
    EXPECT_GE(readyWaits, 2) << "the runner is waited for after each command";
    // The tablet buttons do their work through the runner and report nothing to the main window.
    EXPECT_TRUE(main.links.empty());
}

// Settings that pass the check, given by position in the order of the struct's fields. The tests
// copy them and change one field, so a result can be put down to that field. Each text has at
// least one character, which the line break test relies on.
const AdminSettings kGoodSettings{
    L"https://update.example", L"443", L"agent", L"rev.txt", L"192.168.0.10", L"8080", 1, L"OKPOS", L"COM1", 1};

TEST(AdminSettingsCheck, WhatTheFilesAndTheirReadersTakePasses) {
    const AdminSettings& good = kGoodSettings;
    // A problem counts as true, so false means that the settings were accepted.
    EXPECT_FALSE(CheckAdminSettings(good));
    struct Case {
        const char* what;
        ui::CString AdminSettings::*field;
        std::wstring value;
    };
    // Each of these has to pass although it looks unusual. Several update fields and the print
    // port may be empty, and printer and POS names outside the print test's lists are taken. The
    // print port of 32 characters is the longest allowed; the refusing test below has 33.
    const Case cases[] = {
        {"plain http with a port", &AdminSettings::updateUrl, L"HTTP://update.example:8080"},
        {"ftp, which the updater fetches", &AdminSettings::updateUrl, L"ftp://update.example/pub"},
        {"ftp in capitals", &AdminSettings::updateUrl, L"FTP://update.example"},
        {"a host name", &AdminSettings::agentIp, L"api-1.example.com"},
        {"the highest port", &AdminSettings::agentPort, L"65535"},
        {"no print port", &AdminSettings::printPort, L""},
        {"no update address, which the updater goes on without", &AdminSettings::updateUrl, L""},
        {"no update port", &AdminSettings::updatePort, L""},
        {"no update folder", &AdminSettings::updateFolder, L""},
        {"no revision file", &AdminSettings::revisionFile, L""},
        {"a print port the print test does not offer", &AdminSettings::printPort, L"LPT1"},
        {"a print port with a blank", &AdminSettings::printPort, L"COM 1"},
        {"a Korean print port", &AdminSettings::printPort, L"영수증프린터"},
        {"a POS type the print test does not offer", &AdminSettings::posType, L"my-pos 2"},
        {"a print port of 32 characters", &AdminSettings::printPort, std::wstring(32, L'P')},
    };
    for (const Case& c : cases) {
        AdminSettings s = good;
        // The row holds a pointer to the member, which lets one loop change a different field for
        // each case.
        s.*c.field = c.value;
        const AdminSettingsProblem problem = CheckAdminSettings(s);
        EXPECT_FALSE(problem) << c.what << ": " << text::WideToUtf8(problem.message);
    }
    // These two functions tell what the print test's lists offer and are narrower than the check:
    // the case has to match, and a port such as COM5 is not offered although other free names pass
    // the check.
    EXPECT_TRUE(IsOfferedPosType(L"POSBANK"));
    EXPECT_FALSE(IsOfferedPosType(L"posbank"));
    EXPECT_FALSE(IsOfferedPrintPort(L"COM5"));
}

TEST(AdminSettingsCheck, WhatWouldBreakAFileOrItsReaderIsRefused) {
    const AdminSettings& good = kGoodSettings;
    struct Case {
        const char* what;
        ui::CString AdminSettings::*field;
        std::wstring value;
        UINT control;
        const wchar_t* message;
    };
    // Each row names the control the problem must point to and a piece of its message. The port
    // 65536 is one above the highest and the print port one character above its limit. Korean text
    // is refused in the folder, which becomes part of an address, while the test above takes it as
    // a print port.
    const Case cases[] = {
        {"a scheme the updater cannot fetch", &AdminSettings::updateUrl, L"file:///etc", 1012, L"ftp://"},
        {"no host after the scheme", &AdminSettings::updateUrl, L"ftp://", 1012, L"ftp://"},
        {"no scheme", &AdminSettings::updateUrl, L"update.example", 1012, L"ftp://"},
        {"a port above 65535", &AdminSettings::updatePort, L"65536", 1002, L"1~65535"},
        {"no API address", &AdminSettings::agentIp, L"", 1013, L"값을 입력하여주세요."},
        {"no POS type, which the start needs", &AdminSettings::posType, L"", 1009, L"값을 입력하여주세요."},
        {"no API port, which the start needs", &AdminSettings::agentPort, L"", 1006, L"값을 입력하여주세요."},
        {"a print port with no code in code page 949", &AdminSettings::printPort, L"COM\u0E01", 1011,
         L"저장할 수 없는 문자"},
        {"a POS type with no code in code page 949", &AdminSettings::posType, L"POS\U0001F600", 1009,
         L"저장할 수 없는 문자"},
        {"a print port of 33 characters", &AdminSettings::printPort, std::wstring(33, L'P'), 1011, L"최대 32자"},
        {"a Korean folder, which goes into an address", &AdminSettings::updateFolder, L"업데이트", 1003,
         L"영문, 숫자와 기호만"},
    };
    for (const Case& c : cases) {
        AdminSettings s = good;
        s.*c.field = c.value;
        const AdminSettingsProblem problem = CheckAdminSettings(s);
        // The control id is what lets the dialog put the focus on the refused field.
        EXPECT_EQ(problem.control, c.control) << c.what;
        EXPECT_NE(problem.message.find(c.message), std::wstring::npos)
            << c.what << ": " << text::WideToUtf8(problem.message);
    }
}

TEST(AdminSettingsCheck, AZeroByteOrALineBreakAnywhereIsRefused) {
    const AdminSettings& good = kGoodSettings;
    ui::CString AdminSettings::*fields[] = {&AdminSettings::updateUrl,    &AdminSettings::updatePort,
                                            &AdminSettings::updateFolder, &AdminSettings::revisionFile,
                                            &AdminSettings::agentIp,      &AdminSettings::agentPort,
                                            &AdminSettings::posType,      &AdminSettings::printPort};
    // Runs parallel to the list of fields: entry i is the control that shows field i, so both
    // lists have to be changed together.
    const UINT controls[] = {1012, 1002, 1003, 1004, 1013, 1006, 1009, 1011};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        for (wchar_t bad : {L'\0', L'\r', L'\n'}) {
            // The bad character goes in behind the first one, in the middle of an otherwise good
            // value: "443" becomes "4", a line break and "43". A check of just the ends, or one
            // that stops reading at a zero character, would miss it.
            AdminSettings s = good;
            (s.*fields[i]).insert(1, 1, bad);
            const AdminSettingsProblem problem = CheckAdminSettings(s);
            EXPECT_EQ(problem.control, controls[i]) << i << " " << int(bad);
        }
}

}  // namespace
