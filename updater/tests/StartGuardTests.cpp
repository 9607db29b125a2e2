// The updater's window guards, in process: a window of another program on this display makes
// the updater refuse with the log line and the box of that guard, before it touches anything.
// The window is made by the test itself with the headless window layer, which the updater's
// look-ups see as any other program's window.

#include "updater/App.h"

#include "platform/svc/tests/SvcTestSupport.h"
#include "platform/system/NamedMutex.h"
#include "platform/text/Text.h"
#include "platform/ui/Wnd.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string LogOf(const std::string& folder) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        all += text::Cp949ToUtf8(s.str());
    }
    return all;
}

TEST(UpdaterStartGuards, EachWindowGuardRefusesWithItsOwnLineAndBox) {
    ::setenv("MERVANE_UI", "headless", 1);
    struct Case {
        const wchar_t* className;
        const wchar_t* title;
        const char* line;
        const char* box;
    };
    const Case cases[] = {
        {L"Other", L"Mervane Update", "[Error] 업데이트가 이미 실행중입니다[2]", "업데이트가 이미 실행중입니다[2]"},
        {L"Mervane", L"Mervane", "[Error] 메르베인가 이미 실행중입니다[1]", "메르베인가 이미 실행중입니다[1]"},
        {L"메르베인", L"메르베인", "[Error] 메르베인가 이미 실행중입니다[2]", "메르베인가 이미 실행중입니다[2]"},
    };
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        svctest::TempRoot root;
        fs::create_directory(root / "log");
        ui::CWnd other;
        ASSERT_TRUE(other.CreateEx(0, c.className, c.title, ui::WS_POPUP, ui::RECT{0, 0, 10, 10}, nullptr, 0));
        CApp app;
        EXPECT_EQ(app.InitInstance(), 0);
        other.DestroyWindow();
        ASSERT_EQ(::chdir(cwd), 0);
        const std::string log = LogOf(root / "log");
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("[MessageBox] Update: ") + c.box), std::string::npos) << log;
        EXPECT_EQ(log.find("RunBatFile"), std::string::npos) << "the way was cleared after a refusal";
        // The refusal let go of the updater's mutex: the next updater may run.
        os::NamedMutex next("MERVANEUPDATE");
        EXPECT_EQ(next.TryAcquire(), os::NamedMutex::Result::Acquired);
    }
}

}  // namespace
