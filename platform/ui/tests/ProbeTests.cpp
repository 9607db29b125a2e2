#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Image.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"
#include "platform/ui/tests/Headless.h"
#include "platform/ui/tests/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

// Counts the calls of umask in this program (the window layer's included): the mask is the
// whole process's, so a library that sets it, even for a moment, changes the modes of files
// that other threads create meanwhile.
static std::atomic<int> g_umaskCalls{0};
extern "C" mode_t umask(mode_t mask) noexcept {
    ++g_umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace ui {
namespace {

using namespace std::chrono_literals;
using test::Watchdog;

// A dialog with a painted caption, an edit and a push button, at (200, 100).
class Form : public CDialog {
public:
    static void Register() {
        DialogTemplate t;
        t.rect = RECT{200, 100, 500, 300};
        t.title = L"주문";
        t.controls = {{ControlKind::Edit, 11, L"", RECT{10, 40, 200, 70}, 0},
                      {ControlKind::PushButton, 12, L"확인", RECT{210, 40, 290, 70}, 0}};
        RegisterDialogTemplate(9500, t);
    }
    void OnPaint() override {
        CPaintDC dc(this);
        RECT r{0, 0, 300, 30};
        dc.DrawText(L"포인트 적립", &r, DT_CENTER | DT_SINGLELINE);
    }
    BOOL OnCommand(WPARAM w, LPARAM l) override {
        if (LOWORD(w) == 12) {
            ++clicks;
            if (confirmOnClick) {
                CDialog confirm(9501, this);
                confirmResult = static_cast<int>(confirm.DoModal());
            }
        }
        return CDialog::OnCommand(w, l);
    }
    void OnOK() override {}
    int clicks = 0;
    bool confirmOnClick = false;  // the button asks in a modal dialog
    int confirmResult = 0;
};

// The modal question the form's button asks when told to.
void RegisterConfirm() {
    DialogTemplate t;
    t.rect = RECT{260, 150, 460, 250};
    t.title = L"확인창";
    t.controls = {{ControlKind::PushButton, IDOK, L"예", RECT{20, 50, 90, 80}, 0},
                  {ControlKind::PushButton, IDCANCEL, L"아니오", RECT{110, 50, 180, 80}, 0}};
    RegisterDialogTemplate(9501, t);
}

class Probing : public ::testing::Test {
protected:
    void SetUp() override {
        Form::Register();
        RegisterConfirm();
        ASSERT_TRUE(form.Create(9500, nullptr));
        form.ShowWindow(SW_SHOW);
    }
    Watchdog watchdog{"probe test"};
    Form form;
};

TEST_F(Probing, ListsWindowsWithIdsTextsAndPlaces) {
    const auto windows = probe::ListWindows();
    ASSERT_GE(windows.size(), 3u);
    const auto& top = windows.front();
    EXPECT_EQ(top.title, L"주문");
    EXPECT_EQ(top.rect.left, 200);
    EXPECT_TRUE(top.visible);
    ASSERT_EQ(top.texts.size(), 1u);
    EXPECT_EQ(top.texts[0].text, L"포인트 적립");
    const auto button = probe::FindControl(12);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->className, L"Button");
    EXPECT_EQ(button->rect.left, 410);
    EXPECT_EQ(button->parent, form.m_hWnd);
    EXPECT_EQ(probe::TextsOf(button->hwnd), L"확인");
    EXPECT_FALSE(probe::FindControl(99));
}

TEST_F(Probing, ClicksAndTypesAtControls) {
    const auto edit = probe::FindControl(11);
    const auto button = probe::FindControl(12);
    ASSERT_TRUE(edit && button);
    EXPECT_TRUE(probe::Click(edit->hwnd));
    probe::Type(L"010-1234");
    EXPECT_EQ(form.GetDlgItem(11)->GetWindowText(), L"010-1234");
    EXPECT_TRUE(probe::Click(button->hwnd));
    EXPECT_EQ(form.clicks, 1);
    probe::Key(VK_TAB);
    EXPECT_EQ(CWnd::GetFocus(), form.GetDlgItem(11)) << "Tab from the button wraps to the edit";
    EXPECT_FALSE(probe::Click(reinterpret_cast<HWND>(0x7777777)));

    probe::Drag(POINT{300, 105}, POINT{320, 125});  // no caption band: nothing moves
    RECT r;
    form.GetWindowRect(&r);
    EXPECT_EQ(r.left, 200);
}

TEST_F(Probing, AnswersTheNextModalDialogAndKeepsWhatItShowed) {
    CDialog box(9500, &form);
    probe::AnswerNextModal(IDCANCEL);
    EXPECT_EQ(box.DoModal(), IDCANCEL);
    const auto shown = probe::LastAnsweredModal();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, L"주문");
    ASSERT_FALSE(shown->texts.empty());
    EXPECT_EQ(shown->texts.back().text, L"확인") << "the box's controls' texts come with it";
    EXPECT_FALSE(probe::TakeModalAnswer(form.m_hWnd)) << "an answer is used once";
}

// A caption with a shadow one pixel down and right, as the agent's bitmap buttons draw it:
// the shadow's rectangle sticks out of the window. Repainting the whole window many times
// keeps one record per text drawn, not one more per paint (a busy shop repaints its buttons
// thousands of times a day).
TEST_F(Probing, RepaintsReplaceTextsWhoseRectangleSticksOutOfTheWindow) {
    class Shadowed : public CWnd {
    public:
        void OnPaint() override {
            CPaintDC dc(this);
            CDC memory;
            memory.CreateCompatibleDC(&dc);  // drawn through a memory context, as double buffering does
            RECT shadow{1, 1, 81, 31}, caption{0, 0, 80, 30};
            memory.DrawText(L"초기화", &shadow, DT_CENTER | DT_SINGLELINE);
            memory.DrawText(L"초기화", &caption, DT_CENTER | DT_SINGLELINE);
        }
    };
    Shadowed button;
    ASSERT_TRUE(button.CreateEx(0, L"Shadowed", L"", WS_CHILD | WS_VISIBLE, RECT{10, 80, 90, 110}, &form, 77));
    for (int paint = 0; paint < 50; ++paint) {
        button.Invalidate(1);
        ASSERT_TRUE(probe::FindControl(77));  // the pending paint is done first
    }
    const auto shown = probe::FindControl(77);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->texts.size(), 2u) << "one record for the shadow and one for the caption";
    EXPECT_EQ(probe::TextsOf(shown->hwnd), L"초기화\n초기화");
}

// A paint of part of a window redraws its other texts too (clipped away); each text keeps one
// record, and one that changed is read as it is now.
TEST_F(Probing, PartialRepaintsKeepOneRecordPerText) {
    class Panel : public CWnd {
    public:
        void OnPaint() override {
            CPaintDC dc(this);
            RECT title{0, 0, 200, 30}, number{0, 40, 200, 70}, below{0, 40, 200, 70};
            dc.DrawText(L"전화번호", &title, DT_CENTER | DT_SINGLELINE);
            dc.DrawText(digits.c_str(), &number, DT_CENTER | DT_SINGLELINE);
            // Two texts of one drawing in one rectangle are both kept.
            dc.DrawText(L"입력", &below, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
        }
        std::wstring digits = L"010";
    };
    Panel panel;
    ASSERT_TRUE(panel.CreateEx(0, L"Panel", L"", WS_CHILD | WS_VISIBLE, RECT{0, 120, 200, 220}, &form, 78));
    probe::ListWindows();
    for (wchar_t digit : std::wstring(L"12345678")) {
        panel.digits += digit;
        RECT area{0, 40, 200, 50};  // the number's band only, as a typed digit invalidates it
        panel.InvalidateRect(&area, 1);
        probe::ListWindows();
    }
    EXPECT_EQ(panel.DrawnTexts().size(), 3u);
    EXPECT_EQ(probe::TextsOf(panel.m_hWnd), L"전화번호\n01012345678\n입력");
}

TEST_F(Probing, SavesAWindowAsPng) {
    const auto path = std::filesystem::temp_directory_path() / ("probe_" + std::to_string(::getpid()) + ".png");
    const auto button = probe::FindControl(12);
    ASSERT_TRUE(probe::SavePng(button->hwnd, path.string()));
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const auto picture = DecodePng(bytes.str());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 80);
    EXPECT_EQ(picture->Height(), 30);
    std::filesystem::remove(path);
}

// Another process would do this: connect, send lines, read answers up to ".".
std::string Converse(const std::string& socketPath, const std::vector<std::string>& commands) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "connect failed";
    }
    std::string all;
    for (const std::string& command : commands) {
        const std::string line = command + "\n";
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        std::string answer;
        char c;
        while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, ".\n") != 0) {
            if (::recv(fd, &c, 1, 0) != 1) return all + answer + "[closed]";
            answer += c;
        }
        all += answer;
    }
    ::close(fd);
    return all;
}

TEST_F(Probing, AnotherProcessDrivesTheWindowsOverTheSocket) {
    std::string folder = (std::filesystem::temp_directory_path() / "probe_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/probe.sock";
    ::unsetenv("MERVANE_UI_PROBE");
    EXPECT_FALSE(probe::StartServerFromSetting()) << "off unless the setting names a socket";
    ::setenv("MERVANE_UI_PROBE", path.c_str(), 1);
    std::ofstream(path) << "a stale socket file";
    const int umaskCalls = g_umaskCalls.load();
    EXPECT_FALSE(probe::ServerRunning());
    ASSERT_TRUE(probe::StartServerFromSetting());
    EXPECT_TRUE(probe::ServerRunning());
    EXPECT_EQ(g_umaskCalls.load(), umaskCalls) << "the probe changed the process-wide umask";
    EXPECT_TRUE(std::filesystem::is_socket(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "probe.sock") << "a work folder was left";
    char handle[32];
    std::snprintf(handle, sizeof handle, "%#lx",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(form.GetDlgItem(12)->m_hWnd)));
    std::atomic<bool> done{false};
    std::string answers;
    std::thread client([&] {
        answers = Converse(path, {"list", std::string("click ") + handle, "nonsense"});
        done = true;
        PostMessage(form.m_hWnd, WM_NULL);  // wakes the loop below
    });
    const LoopResult r = RunMessageLoop(OnQuit::Leave, 10s, [&] { return done.load(); });
    client.join();
    probe::StopServer();
    EXPECT_FALSE(probe::ServerRunning());
    EXPECT_EQ(r.end, LoopEnd::Ended);
    EXPECT_NE(answers.find("title=\"주문\""), std::string::npos) << answers;
    EXPECT_NE(answers.find("id=12 class=\"Button\""), std::string::npos);
    EXPECT_NE(answers.find("ok\n.\n"), std::string::npos);
    EXPECT_NE(answers.find("error unknown command"), std::string::npos);
    EXPECT_EQ(form.clicks, 1);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket goes with the server";
    std::filesystem::remove(folder);
}

// The handle of the first "window" line of a list answer with this title or control id.
std::string HandleIn(const std::string& listing, const std::string& field) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("window ", 0) == 0 && line.find(field) != std::string::npos)
            return line.substr(7, line.find(' ', 7) - 7);
    }
    return {};
}

// A click that opens a modal dialog is answered only when the dialog closes; "nowait" lets
// the client go on and click inside the dialog, as a person at the screen would.
TEST_F(Probing, NowaitClickOpensAModalDialogWhoseControlsAreThenDriven) {
    std::string folder = (std::filesystem::temp_directory_path() / "probe_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/probe.sock";
    ASSERT_TRUE(probe::StartServer(path));
    form.confirmOnClick = true;
    char handle[32];
    std::snprintf(handle, sizeof handle, "%#lx",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(form.GetDlgItem(12)->m_hWnd)));
    std::atomic<bool> done{false};
    std::string queued, refused, inside, after;
    std::thread client([&] {
        queued = Converse(path, {std::string("nowait click ") + handle});
        refused = Converse(path, {"nowait list", "nowait"});
        std::string yes;
        for (int i = 0; i < 100 && yes.empty(); ++i) {
            const std::string listing = Converse(path, {"list"});
            if (listing.find("title=\"확인창\"") != std::string::npos) yes = HandleIn(listing, "id=1 class");
            if (yes.empty()) std::this_thread::sleep_for(20ms);
        }
        inside = yes.empty() ? "no dialog" : Converse(path, {"click " + yes});
        after = Converse(path, {"list"});
        done = true;
        PostMessage(form.m_hWnd, WM_NULL);
    });
    const LoopResult r = RunMessageLoop(OnQuit::Leave, 10s, [&] { return done.load(); });
    client.join();
    probe::StopServer();
    std::filesystem::remove_all(folder);
    EXPECT_EQ(r.end, LoopEnd::Ended);
    EXPECT_EQ(queued, "ok\n.\n");
    EXPECT_EQ(refused, "error nowait takes an input command\n.\nerror nowait takes an input command\n.\n");
    EXPECT_EQ(inside, "ok\n.\n");
    EXPECT_EQ(form.clicks, 1);
    EXPECT_EQ(form.confirmResult, IDOK) << "the click inside the modal dialog did not answer it";
    EXPECT_EQ(after.find("확인창"), std::string::npos) << after;
}

// While the UI thread waits on outside work the probe still looks (list), but a click waits,
// answered once it ran after the wait, as the user's own click would.
TEST_F(Probing, AnOutsideWaitAnswersLookingAndHoldsTheClickUntilItEnds) {
    std::string folder = (std::filesystem::temp_directory_path() / "probe_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/probe.sock";
    ASSERT_TRUE(probe::StartServer(path));
    char handle[32];
    std::snprintf(handle, sizeof handle, "%#lx",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(form.GetDlgItem(12)->m_hWnd)));
    std::atomic<bool> waiting{false}, clickSent{false}, done{false};
    bool listedInWait = false, clickedAfterWait = false;
    std::string listed, clicked;
    std::thread client([&] {
        while (!waiting.load()) std::this_thread::sleep_for(1ms);
        listed = Converse(path, {"list"});
        listedInWait = waiting.load();
        clickSent = true;
        clicked = Converse(path, {std::string("click ") + handle});
        clickedAfterWait = !waiting.load();
        done = true;
        PostMessage(form.m_hWnd, WM_NULL);
    });
    int clicksInWait = -1;
    {
        OutsideWait wait;
        waiting = true;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::optional<std::chrono::steady_clock::time_point> sent;
        while (std::chrono::steady_clock::now() < deadline) {
            DeliverWaitingMessages();
            if (clickSent.load() && !sent) sent = std::chrono::steady_clock::now();
            if (sent && std::chrono::steady_clock::now() - *sent > 300ms) break;
            std::this_thread::sleep_for(2ms);
        }
        clicksInWait = form.clicks;
        waiting = false;
    }
    const LoopResult r = RunMessageLoop(OnQuit::Leave, 10s, [&] { return done.load(); });
    client.join();
    probe::StopServer();
    std::filesystem::remove_all(folder);
    EXPECT_EQ(r.end, LoopEnd::Ended);
    EXPECT_TRUE(listedInWait);
    EXPECT_NE(listed.find("title=\"주문\""), std::string::npos) << listed;
    EXPECT_EQ(clicksInWait, 0) << "the click ran inside the wait";
    EXPECT_EQ(clicked, "ok\n.\n");
    EXPECT_TRUE(clickedAfterWait);
    EXPECT_EQ(form.clicks, 1);
}

// A program that starts another with the same probe setting (the updater starting the agent)
// must not take the other's socket away when it stops.
TEST_F(Probing, StoppingLeavesASocketThatAnotherServerPutInItsPlace) {
    std::string folder = (std::filesystem::temp_directory_path() / "probe_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/probe.sock";
    ASSERT_TRUE(probe::StartServer(path));
    const std::string theirs = folder + "/theirs";
    std::ofstream(theirs) << "another program's socket";
    ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0);
    probe::StopServer();
    EXPECT_TRUE(std::filesystem::exists(path)) << "the stopping server removed a socket it did not make";
    ASSERT_TRUE(probe::StartServer(path));
    probe::StopServer();
    EXPECT_FALSE(std::filesystem::exists(path)) << "a server leaves its own socket behind";
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ui
