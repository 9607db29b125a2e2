/*
 * Drives the login dialog by simulated clicks and keys against the API fixture's membership
 * server, and judges it by the results posted to a recording main window, the requests counted,
 * the stored registry values, the log and the boxes shown. A test opens the dialog, fills the
 * fields, presses a button and pumps messages before it looks at anything. Boxes are modal, so an
 * answer must be armed before the step that may show one; AnsweredBox then tells whether it was
 * used. Two derived fixtures add an administrator credential and an on-screen keyboard found
 * through environment variables.
 */
#include "platform/ui/tests/Headless.h"

#include "agent/api/tests/ApiTestFixture.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/AdminCredential.h"
#include "agent/dialogs/LoginDlg.h"
#include "agent/dialogs/OnScreenKeyboard.h"
#include "agent/res/DialogTemplates.h"

#include "platform/system/Process.h"
#include "platform/text/Text.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/tests/Watchdog.h"
#include "shared/settings/RegValues.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using ui::test::Watchdog;
namespace probe = ui::probe;
using Link = std::pair<WPARAM, LPARAM>;

const std::string kLoginPath = "/api/pos/login";
const std::wstring kWrongLogin =
    L"입력하신 아이디 또는 비밀번호가\n일치하지 않습니다.\n확인 후 다시 입력해주세요.\n(에러코드 : E8998)";
const std::wstring kAdminMismatch = L"아이디 또는 비밀번호가\n일치하지 않습니다";
const std::wstring kExitQuestion =
    L"확인 버튼을 누르면,\n프로그램이 종료됩니다.\n정말 종료하시겠습니까?\n취소 버튼을 누르면\n이전 화면으로 "
    L"돌아갑니다.";

// Handling one message can post another, so several passes are made to let such follow-ups arrive
// before a test checks its results.
void Pump() {
    for (int i = 0; i < 4; ++i) ui::DeliverWaitingMessages();
}

// The main window: records the results posted to it.
class MainWindow : public ui::CWnd {
public:
    std::vector<Link> links;
    // Results are noted on their way through and still reach the base class. The pair is the
    // dialog's id and its result, for example IDD_LOGIN_DIALOG with RV_SUCCESS.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DIALOGLINK) links.emplace_back(wParam, lParam);
        return ui::CWnd::WindowProc(message, wParam, lParam);
    }
};

class LoginDialog : public apitest::ApiTest {
protected:
    // Create looks dialogs up by their IDD_ number, so the templates are registered before the
    // suite's first test.
    static void SetUpTestSuite() { RegisterAgentDialogTemplates(); }
    void SetUp() override {
        apitest::ApiTest::SetUp();
        // Keyboard settings inherited from the environment would let a click in the dialog start
        // or close a real keyboard; the tests that want one set these again after SetUp.
        unsetenv("MERVANE_OSK_COMMAND");
        unsetenv("MERVANE_OSK_CLASS");
        ASSERT_TRUE(
            main.CreateEx(0, L"Main", L"main", ui::WS_POPUP | ui::WS_VISIBLE, RECT{1700, 950, 1824, 1046}, nullptr, 0));
        ASSERT_TRUE(MakeFont(0, &font12, 12));
        ASSERT_TRUE(MakeFont(0, &font14, 14));
        ASSERT_TRUE(MakeFont(0, &font18, 18));
        ASSERT_TRUE(MakeFont(1, &font22, 22));
    }
    void TearDown() override {
        // The dialog goes before the main window it was created under, and the API fixture, whose
        // client it uses, comes down last.
        dlg.reset();
        main.DestroyWindow();
        apitest::ApiTest::TearDown();
    }

    // May be called again within a test: the former dialog is destroyed on assignment, and the new
    // one reads the stored settings afresh.
    CLoginDlg& Open() {
        dlg = std::make_unique<CLoginDlg>();
        EXPECT_TRUE(dlg->Create(IDD_LOGIN_DIALOG, L"1588-0000", &main, nullptr));
        dlg->SetFontA(&font22, &font14, &font12);
        dlg->SetBoxFont(&font18);
        Pump();
        return *dlg;
    }
    CEditEx& IdEdit() { return dlg->m_pEdit[0]; }
    CEditEx& PasswordEdit() { return dlg->m_pEdit[1]; }
    // Typed keys go to whichever field has the focus, so each field is focused before its text.
    // Both are emptied first, since a refused attempt can leave text behind that the new text
    // would be added to.
    void Enter(const std::wstring& id, const std::wstring& password) {
        IdEdit().SetWindowText(L"");
        PasswordEdit().SetWindowText(L"");
        IdEdit().SetFocus();
        probe::Type(id);
        PasswordEdit().SetFocus();
        probe::Type(password);
    }
    // A failed click ends only this helper, not the test that called it.
    void Press(UINT id) { ASSERT_TRUE(probe::Click(dlg->Button(id)->m_hWnd)); }
    // probe::Click takes screen points, so places on the dialog are converted first.
    POINT OnDialog(int x, int y) {
        POINT p{x, y};
        dlg->ClientToScreen(&p);
        return p;
    }
    // The modal box that the last step answered, as drawn: its title, its lines and its
    // button captions (each once). Empty when no box was shown since the answer was armed.
    std::wstring AnsweredBox(bool& shown) {
        // Taking back an armed answer that is still there means no box used it. This also disarms
        // it, so that it cannot answer a box of a later step.
        shown = !probe::TakeModalAnswer(nullptr).has_value();
        // Without this return the last answered box, which may belong to an earlier step, would be
        // reported as new.
        if (!shown) return {};
        const std::optional<probe::WindowInfo> box = probe::LastAnsweredModal();
        std::wstring out;
        std::wstring previous;
        for (const auto& t : box->texts) {
            // A caption is drawn twice: its shadow, then itself.
            if (t.text != previous) out += t.text + L"\n";
            previous = t.text;
        }
        return out;
    }
    // GetFocus gives the window object itself, so comparing addresses tells the two edits apart.
    bool HasFocus(CEditEx& edit) { return ui::CWnd::GetFocus() == &edit; }

    // A modal box that nobody answers would block a test for good; the limit of 60 seconds applies
    // to each test, as the fixture is built anew for it.
    Watchdog watchdog{"login dialog test", std::chrono::seconds(60)};
    MainWindow main;
    CFont font12, font14, font18, font22;
    // Declared last and so destroyed first, which keeps the fonts and the main window alive for as
    // long as the dialog that points to them, even if TearDown did not run.
    std::unique_ptr<CLoginDlg> dlg;
};

TEST_F(LoginDialog, ARightLoginPostsSuccessAndKeepsTheId) {
    // A different id is stored beforehand, so the later check proves that the login replaced it.
    WriteRegString(L"someone");
    Open();
    EXPECT_EQ(dlg->GetWindowText(), L"로그인");
    RECT r;
    dlg->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 360);
    EXPECT_EQ(r.bottom - r.top, 510);
    const std::wstring texts = probe::TextsOf(dlg->m_hWnd);
    for (const wchar_t* t : {L"아이디", L"비밀번호", L"아이디 저장", L"관리자 모드", L"1588-0000", L")로 연락주세요."})
        EXPECT_NE(texts.find(t), std::wstring::npos) << text::WideToUtf8(t);

    Enter(L"store01", L"pass01");
    // Armed although no box is expected: one that did come up would be closed and reported by
    // AnsweredBox instead of blocking the test.
    probe::AnswerNextModal(ui::IDOK);
    Press(CLoginDlg::kLoginButton);
    Pump();
    bool shown = true;
    AnsweredBox(shown);
    EXPECT_FALSE(shown) << "a successful login shows no box";
    EXPECT_EQ(main.links, (std::vector<Link>{{IDD_LOGIN_DIALOG, RV_SUCCESS}}));
    EXPECT_EQ(RequestsTo(kLoginPath), 1);
    EXPECT_EQ(m_client->GetLoginID(), "store01");
    EXPECT_EQ(ReadRegString(), L"store01") << "the id is written whatever IDSave says";
    EXPECT_EQ(ReadRegDword(L"IDSave"), 0u);
    EXPECT_TRUE(dlg->m_strPassword.empty()) << "the password does not outlive the request";
    EXPECT_EQ(PasswordEdit().GetWindowText(), L"");
    EXPECT_EQ(LogText().find("pass01"), std::string::npos) << "the password is never logged";
}

TEST_F(LoginDialog, RefusedAttemptsShowTheirTextOrMoveTheFocus) {
    struct Case {
        const char* what;
        std::wstring id, password;
        std::wstring box;  // title, lines and button, as drawn; empty: no box
        int requests;      // login requests sent by the attempt
        bool focusId;      // the focus afterwards: the id edit, else the password edit
        std::wstring idAfter, passwordAfter;
    };
    // Lengths are tried on both sides of the limit: an id of 11 characters is sent and refused by
    // the server, while an id or password of 12 sends nothing, shows no box and only moves the
    // focus to the field at fault. Both fields are emptied only after the server's refusal; input
    // stopped in the dialog stays as typed.
    const Case cases[] = {
        {"wrong password", L"store01", L"wrong", L"알림\n" + kWrongLogin + L"\n확인\n", 1, true, L"", L""},
        {"unknown id of 11 characters", L"abcdefghijk", L"pass01", L"알림\n" + kWrongLogin + L"\n확인\n", 1, true, L"",
         L""},
        {"empty id", L"", L"pass01", L"오류\n아이디를 입력하여주세요.\n확인\n", 0, true, L"", L"pass01"},
        {"empty password", L"store01", L"", L"오류\n비밀번호를 입력하여주세요.\n확인\n", 0, false, L"store01", L""},
        {"id of 12 characters", L"abcdefghijkl", L"pass01", L"", 0, true, L"abcdefghijkl", L"pass01"},
        {"password of 12 characters", L"store01", L"abcdefghijkl", L"", 0, false, L"store01", L"abcdefghijkl"},
    };
    // One dialog serves all the attempts, so each refusal must also leave it fit for the next
    // login.
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The request count runs on over the whole test, so each attempt is judged by the
        // difference.
        const int before = RequestsTo(kLoginPath);
        Enter(c.id, c.password);
        // Armed anew for each attempt, also where no box is due; AnsweredBox takes an unused
        // answer back before the next round.
        probe::AnswerNextModal(ui::IDOK);
        Press(CLoginDlg::kLoginButton);
        Pump();
        bool shown = false;
        EXPECT_EQ(AnsweredBox(shown), c.box);
        EXPECT_EQ(shown, !c.box.empty());
        EXPECT_EQ(RequestsTo(kLoginPath) - before, c.requests);
        EXPECT_TRUE(HasFocus(c.focusId ? IdEdit() : PasswordEdit()));
        EXPECT_EQ(IdEdit().GetWindowText(), c.idAfter);
        EXPECT_EQ(PasswordEdit().GetWindowText(), c.passwordAfter);
        EXPECT_TRUE(dlg->m_strPassword.empty());
        EXPECT_TRUE(dlg->IsWindowVisible());
    }
    EXPECT_TRUE(main.links.empty());
    EXPECT_EQ(ReadRegString(), L"") << "only a successful login writes the id";
}

TEST_F(LoginDialog, AServerThatIsDownGivesTheOfflineTextAndEmptyFields) {
    Open();
    // Stopped only after the dialog is open, so the login request is the one that finds no server.
    m_server->Stop();
    Enter(L"store01", L"pass01");
    probe::AnswerNextModal(ui::IDOK);
    Press(CLoginDlg::kLoginButton);
    Pump();
    bool shown = false;
    // Its empty third line draws no text.
    EXPECT_EQ(AnsweredBox(shown),
              L"알림\n인터넷이 연결되지 않았거나\n네트워크 문제일 수 있습니다.\n오프라인 모드로 전환합니다.\n확인\n");
    EXPECT_EQ(m_client->GetLastError(), "E0000");
    EXPECT_EQ(IdEdit().GetWindowText(), L"");
    EXPECT_EQ(PasswordEdit().GetWindowText(), L"");
    EXPECT_TRUE(HasFocus(IdEdit()));
    EXPECT_TRUE(main.links.empty());
}

// An answer that names no code of its own (here one that is not JSON) still tells the cashier
// that the login failed, rather than showing an empty box.
TEST_F(LoginDialog, AFailureWithoutATextOfItsOwnStillSaysSo) {
    Open();
    // The fault spoils the answer to the next login, so the client gets a reply but can read no
    // code from it.
    FailNext(kLoginPath, membership::FaultKind::NotJson);
    Enter(L"store01", L"pass01");
    probe::AnswerNextModal(ui::IDOK);
    Press(CLoginDlg::kLoginButton);
    Pump();
    bool shown = false;
    EXPECT_EQ(AnsweredBox(shown), L"알림\n로그인에 실패하였습니다.\n잠시 후 다시 시도해주세요.\n확인\n");
    EXPECT_EQ(IdEdit().GetWindowText(), L"");
    EXPECT_TRUE(main.links.empty());
}

// Two stored values work together: the id itself, and IDSave, which decides whether a new dialog
// shows it. Clearing IDSave hides the id but does not erase it.
TEST_F(LoginDialog, TheKeptIdFillsTheFieldOnlyWhileIdSaveIsSet) {
    WriteRegString(L"store01");
    WriteRegDword(L"IDSave", 1);
    Open();
    EXPECT_EQ(IdEdit().GetWindowText(), L"store01");
    EXPECT_TRUE(dlg->Button(CLoginDlg::kSaveIdButton)->m_bCheck);
    EXPECT_NE(LogText().find("Reg[IDSave]: 1"), std::string::npos);
    EXPECT_NE(LogText().find("Reg[ID]: store01"), std::string::npos);

    Press(CLoginDlg::kSaveIdButton);  // the release writes the flipped state at once
    Pump();
    EXPECT_EQ(ReadRegDword(L"IDSave"), 0u);
    // A second dialog is needed because the first has already filled its field; the new one starts
    // from the flipped value.
    Open();
    EXPECT_EQ(IdEdit().GetWindowText(), L"") << "IDSave 0 leaves the field empty";
    EXPECT_FALSE(dlg->Button(CLoginDlg::kSaveIdButton)->m_bCheck);
    EXPECT_EQ(ReadRegString(), L"store01") << "the id stays stored";
}

TEST_F(LoginDialog, EnterInThePasswordFieldLogsInAndTabMovesBetweenTheFields) {
    Open();
    IdEdit().SetFocus();
    probe::Type(L"store01");
    probe::Key(ui::VK_TAB);
    EXPECT_TRUE(HasFocus(PasswordEdit()));
    probe::Type(L"pass01");
    // No button is pressed here: Enter in the password field alone has to send the login.
    probe::Key(ui::VK_RETURN);
    Pump();
    EXPECT_EQ(main.links, (std::vector<Link>{{IDD_LOGIN_DIALOG, RV_SUCCESS}}));
    EXPECT_TRUE(dlg->IsWindowVisible()) << "Enter closes nothing: the main window decides";
    probe::Key(ui::VK_ESCAPE);
    Pump();
    EXPECT_TRUE(dlg->IsWindowVisible());
}

// A double click on the login button, or Enter pressed twice, while the server is slow: the
// second press arrives inside the first login's wait and must not start another login (nor
// show a box for a refused one).
TEST_F(LoginDialog, ASecondPressDuringALoginIsRefused) {
    Open();
    membership::Fault slow;
    slow.kind = membership::FaultKind::Slow;
    slow.delay = std::chrono::milliseconds(300);
    // Both logins of this test have to be slow, the one by mouse and the one by key. The 300 ms
    // leave the second press time to arrive while the first still waits.
    slow.count = 2;
    m_server->InjectFault(kLoginPath, slow);

    Enter(L"store01", L"pass01");
    // This single answer stays armed through both halves and is taken back at the end, so a box at
    // either double press would be noticed.
    probe::AnswerNextModal(ui::IDOK);
    ASSERT_TRUE(probe::DoubleClick(dlg->Button(CLoginDlg::kLoginButton)->m_hWnd));
    Pump();
    EXPECT_EQ(RequestsTo(kLoginPath), 1);
    EXPECT_EQ(main.links, (std::vector<Link>{{IDD_LOGIN_DIALOG, RV_SUCCESS}}));

    // A successful login empties the password field, so the fields are filled again before the
    // second half.
    Enter(L"store01", L"pass01");
    // Two key-downs with no release between them, as a held key sends. The counts then grow from 1
    // to 2 and not to 3.
    ui::input::KeyDown(ui::VK_RETURN);
    ui::input::KeyDown(ui::VK_RETURN);  // the key's repeat
    Pump();
    EXPECT_EQ(RequestsTo(kLoginPath), 2);
    EXPECT_EQ(main.links.size(), 2u);
    bool shown = true;
    AnsweredBox(shown);
    EXPECT_FALSE(shown) << "the refused press shows nothing";
    EXPECT_NE(LogText().find(text::Ansi("[Warning] 로그인을 처리하는 중이므로 무시합니다")), std::string::npos);
}

// The main window may destroy the dialog while its login waits for the server (a reset that
// closes every dialog): the handler then touches nothing of it and reports nothing.
TEST_F(LoginDialog, ADialogDestroyedDuringItsLoginIsLeftAlone) {
    Open();
    // The hook will delete the dialog, so the fixture must give up ownership first, or TearDown
    // would delete it a second time.
    CLoginDlg* raw = dlg.release();
    bool destroyed = false;
    // The client calls the hook while it waits for the answer, which puts the deletion in the
    // middle of the button's handler. The flag limits it to the first call; later calls only
    // deliver messages.
    m_client->SetIdleHook([&] {
        if (!destroyed) {
            destroyed = true;
            ui::CWnd::DestroyAndDelete(raw);
        }
        ui::DeliverWaitingMessages();
    });
    // The fields are set through the raw pointer because the fixture's helpers go through dlg,
    // which is empty by now.
    raw->m_pEdit[0].SetWindowText(L"store01");
    // A wrong password would bring up a box in a living dialog, so the missing box shows that the
    // handler noticed the deletion.
    raw->m_pEdit[1].SetWindowText(L"wrong");
    probe::AnswerNextModal(ui::IDOK);
    ASSERT_TRUE(probe::Click(raw->Button(CLoginDlg::kLoginButton)->m_hWnd));
    Pump();
    EXPECT_TRUE(destroyed);
    bool shown = true;
    AnsweredBox(shown);
    EXPECT_FALSE(shown) << "no box for a dialog that is gone";
    EXPECT_TRUE(main.links.empty());
}

TEST_F(LoginDialog, CloseAsksFirstAndCancelKeepsTheDialog) {
    Open();
    probe::AnswerNextModal(ui::IDCANCEL);
    Press(kCloseButtonId);
    Pump();
    bool shown = false;
    // The drawn texts come in order: the title, the question, then the captions of the cancel and
    // OK buttons. The title and the OK button share the same word, yet both are kept, because only
    // neighbouring repeats are dropped.
    EXPECT_EQ(AnsweredBox(shown), L"확인\n" + kExitQuestion + L"\n취소\n확인\n");
    EXPECT_TRUE(main.links.empty());
    EXPECT_TRUE(dlg->IsWindowVisible());

    probe::AnswerNextModal(ui::IDOK);
    Press(kCloseButtonId);
    Pump();
    EXPECT_EQ(main.links, (std::vector<Link>{{IDD_LOGIN_DIALOG, RV_EXIT}}));
}

class AdminLogin : public LoginDialog {
protected:
    // Stores the administrator credential that the tests log in against; it is written after the
    // base SetUp, and a failed write stops the test before its body.
    void SetUp() override {
        LoginDialog::SetUp();
        std::string error;
        ASSERT_TRUE(admin::Write(L"Admin", L"Secret1", admin::kMinIterations, &error)) << error;
    }
    void TryAdmin(const std::wstring& id, const std::wstring& password) {
        // The button is a toggle: pressing it on a second attempt would switch administrator mode
        // off again, so it is pressed only while unchecked.
        if (!dlg->Button(CLoginDlg::kAdminButton)->m_bCheck) Press(CLoginDlg::kAdminButton);
        Pump();
        ASSERT_TRUE(dlg->m_bAdminMode);
        Enter(id, password);
        probe::AnswerNextModal(ui::IDOK);
        Press(CLoginDlg::kLoginButton);
        Pump();
    }
};

TEST_F(AdminLogin, TheRightIdInCapitalsAndTheRightPasswordOpenAdministratorMode) {
    Open();
    // The stored pair is Admin and Secret1, so neither entry matches in letter case and both must
    // still be accepted.
    TryAdmin(L"ADMIN", L"secret1");
    bool shown = true;
    AnsweredBox(shown);
    EXPECT_FALSE(shown);
    EXPECT_EQ(main.links, (std::vector<Link>{{IDD_LOGIN_DIALOG, RV_ADMINMODE}}));
    EXPECT_EQ(RequestsTo(kLoginPath), 0) << "nothing goes to the server in this mode";
    EXPECT_TRUE(dlg->m_strPassword.empty());
}

TEST_F(AdminLogin, AWrongPasswordOrNoCredentialFileShowsTheMismatchAndEmptiesBoth) {
    Open();
    TryAdmin(L"admin", L"secret2");
    bool shown = false;
    EXPECT_EQ(AnsweredBox(shown), L"알림\n" + kAdminMismatch + L"\n확인\n");
    EXPECT_EQ(IdEdit().GetWindowText(), L"");
    EXPECT_EQ(PasswordEdit().GetWindowText(), L"");
    EXPECT_TRUE(HasFocus(IdEdit()));

    // The pair tried next is the one that opens the mode while the file exists, so the refusal can
    // only come from its absence.
    std::filesystem::remove(admin::CredentialPath());
    TryAdmin(L"admin", L"secret1");
    EXPECT_EQ(AnsweredBox(shown), L"알림\n" + kAdminMismatch + L"\n확인\n")
        << "without the file nobody is administrator";
    EXPECT_TRUE(main.links.empty());
    EXPECT_EQ(RequestsTo(kLoginPath), 0);
}

// The keyboard: a window of the configured class (here one of the test's own) or the
// configured program (here a copy of the test child under a name of this test alone).
class Keyboard : public LoginDialog {
protected:
    // The program runs outside the test and would outlive it, so it is ended by name first, with
    // up to 2 seconds allowed. The variables are cleared so that no later test inherits them.
    void TearDown() override {
        if (!m_program.empty())
            os::EndProcesses(std::filesystem::path(m_program).filename().string(), std::chrono::milliseconds(2000));
        unsetenv("MERVANE_OSK_COMMAND");
        unsetenv("MERVANE_OSK_CLASS");
        LoginDialog::TearDown();
    }
    // The process id in the file name keeps counting and ending by name to this run's own copy.
    // The path is quoted in the command, so a folder with spaces stays one word and "wait" remains
    // a separate argument.
    void UseProgram() {
        m_program = m_folder + "/osk-test-" + std::to_string(getpid());
        std::filesystem::copy_file(TEST_CHILD_PROGRAM, m_program);
        std::filesystem::permissions(m_program, std::filesystem::perms::owner_all);
        setenv("MERVANE_OSK_COMMAND", ("\"" + m_program + "\" wait").c_str(), 1);
    }
    int Running() const {
        int count = 0;
        // If the processes cannot be listed, the empty list stands in and the count is 0.
        for (const auto& p : os::ListProcesses().value_or(std::vector<os::ProcessEntry>{}))
            count += p.name == std::filesystem::path(m_program).filename().string() ? 1 : 0;
        return count;
    }
    // Waits for the program to be running or gone, within a second and a half.
    bool Becomes(bool running) {
        // A program starts and ends in its own time, so the state is polled instead of checked
        // once: 150 tries with 10 ms between them.
        for (int i = 0; i < 150; ++i) {
            if (osk::IsOpen() == running) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string m_program;
};

// With neither variable set there is no program to start and no class to look for, so each call
// must do nothing.
TEST_F(Keyboard, WithoutSettingsNothingStartsOrCloses) {
    EXPECT_FALSE(osk::IsOpen());
    EXPECT_FALSE(osk::Open());
    RunOsk();
    EXPECT_FALSE(osk::IsOpen());
}

TEST_F(Keyboard, ARowClickOpensTheProgramOnceAndAButtonReleaseClosesIt) {
    UseProgram();
    Open();
    probe::Click(OnDialog(40, 196));  // the id row's label
    ASSERT_TRUE(Becomes(true));
    EXPECT_TRUE(HasFocus(IdEdit()));
    probe::Click(OnDialog(40, 266));  // the password row: the keyboard is open already
    EXPECT_TRUE(HasFocus(PasswordEdit()));
    // A second program started by mistake would need a moment to appear in the process list;
    // counting at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Running(), 1) << "a second RunOsk while it is open starts nothing";

    Press(CLoginDlg::kAdminButton);  // any button's release closes it first
    Pump();
    EXPECT_TRUE(Becomes(false));
    EXPECT_EQ(Running(), 0);
}

TEST_F(Keyboard, AWindowOfTheClassCountsAsOpenAndAClickElsewhereClosesIt) {
    // Only the class is set, no command, so the open state can come from the window alone and not
    // from a running program.
    setenv("MERVANE_OSK_CLASS", "OSKMainClass", 1);
    Open();
    auto* keyboard = new ui::CWnd;
    ASSERT_TRUE(keyboard->CreateEx(0, L"OSKMainClass", L"키보드", ui::WS_POPUP | ui::WS_VISIBLE,
                                   RECT{0, 900, 400, 1080}, nullptr, 0));
    // Kept aside because the object's m_hWnd cannot be relied on once the window is destroyed,
    // while IsWindow can still be asked about the old handle.
    const HWND handle = keyboard->m_hWnd;
    EXPECT_TRUE(osk::IsOpen());
    probe::Click(OnDialog(180, 440));  // the dialog's surface, off the rows and the buttons
    Pump();
    EXPECT_FALSE(ui::IsWindow(handle)) << "WM_CLOSE reached the keyboard";
    EXPECT_FALSE(osk::IsOpen());
    // Closing destroys the window but not the C++ object, which the test made and has to delete
    // itself.
    delete keyboard;
}

}  // namespace
