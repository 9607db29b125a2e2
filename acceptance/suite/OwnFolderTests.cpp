// The installed agent runs from its own folder. The updater fills a fresh install folder with
// the release (the agent, the parser it loads from its own folder, its pictures); what then
// runs is that folder's, whether the build tree is out of the agent's sight or lies beside it
// with LD_LIBRARY_PATH naming its bin folder, and whoever starts the agent.

#include "acceptance/suite/AcceptanceHarness.h"

#include "platform/ui/tests/Watchdog.h"
#include "shared/settings/StartSwitch.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace acceptance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using agenttest::WaitUntil;
using ::testing::ElementsAre;

constexpr const char* kLoginShown = "CBrellixDlg::ShowLoginDialog";

// The files named libTrevolin.so that the process has mapped, each once.
std::vector<std::string> MappedParsers(pid_t pid) {
    std::vector<std::string> paths;
    std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        const std::size_t at = line.find('/');
        if (at == std::string::npos) continue;
        const std::string path = line.substr(at);
        if (fs::path(path).filename() == "libTrevolin.so" && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

// An install folder as an installation leaves it before the first update: the updater, the
// settings files and the stand-ins of adb and the capture program; the agent, its parser and
// its pictures are the release's, on a local update server, and the updater runs in a shell of
// namespaces of the test's own.
class OwnFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsolatedShell::Available()) GTEST_SKIP() << "no user, process and mount namespaces here";
        agenttest::InstallRoot& root = shop.root;
        for (const char* file : {"Brellix", "libTrevolin.so"}) fs::remove(root.File(file));
        fs::remove_all(root.File("res"));
        fs::create_directories(root.File("log"));
        fs::copy_file(Bin("Update"), root.File("Update"));
        updates = std::make_unique<UpdateServerProcess>(release.Path());
        ASSERT_GT(updates->Port(), 0);
        root.Write("server.ini", "[Update]\r\nURL=http://127.0.0.1\r\nPORT=" + std::to_string(updates->Port()) +
                                     "\r\nFOLDER=release\r\nREVISION=info.txt\r\n[Agent]\r\nIP=127.0.0.1\r\nPORT=" +
                                     shop.settings.port + "\r\nHTTPS=0\r\n");
        std::vector<std::string> env = agenttest::EnvironmentWithoutOurs();
        env.push_back("MERVANE_ROOT=" + root.Path());
        env.push_back("MERVANE_UI=headless");
        env.push_back("MERVANE_UI_PROBE=" + root.ProbeSocket());
        env.push_back("MERVANE_TABLET_PORT=" + std::to_string(shop.tablet.Port()));
        env.push_back("MERVANE_RECEIPT_PORT=" + std::to_string(root.ReceiptPort()));
        shell = std::make_unique<IsolatedShell>(root.Path(), env, root.File("shell.out"));
        ASSERT_TRUE(shell->Started());
    }

    std::string ShellOutput() const { return ReadFile(shop.root.File("shell.out")); }

    // Runs the line in the shell and waits until it printed `done`.
    bool RunUntil(const std::string& line, const std::string& done, Ms limit = 10s) {
        return shell->Run(line) && WaitUntil([&] { return ShellOutput().find(done) != std::string::npos; }, limit);
    }

    // The agent of the install folder that runs (the updater installs "Brellix.exe"); waits
    // until there is exactly one.
    pid_t Agent() {
        std::vector<pid_t> pids;
        WaitUntil([&] { return (pids = shop.root.StandInPids("Brellix.exe")).size() == 1; }, 10s);
        return pids.size() == 1 ? pids.front() : -1;
    }

    // For a failure's message: what the shell and the updater said.
    std::string Story() const {
        std::string story = ShellOutput();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(shop.root.File("log"), error))
            story += agenttest::Utf8(ReadFile(entry.path().string()));
        return story;
    }

    ui::test::Watchdog watchdog{"own folder test", 200s};
    Shop shop;
    testsupport::TempFolder release{"mervane-release"};
    std::unique_ptr<UpdateServerProcess> updates;
    std::unique_ptr<IsolatedShell> shell;
};

TEST_F(OwnFolder, TheInstalledAgentStartsLogsInAndParsesWithTheBuildOutOfSight) {
    const std::string root = shop.root.Path();
    for (const char* tree : {MERVANE_SOURCE_DIR, MERVANE_BUILD_DIR})
        if (root.rfind(std::string(tree) + "/", 0) == 0) GTEST_SKIP() << "the install folder lies in the tree " << tree;
    // Empty folders over the build tree and the sources, for everything the shell starts.
    ASSERT_TRUE(RunUntil(std::string("if mount -t tmpfs tmpfs '") + MERVANE_BUILD_DIR + "' && mount -t tmpfs tmpfs '" +
                             MERVANE_SOURCE_DIR + "' && [ ! -e '" + MERVANE_BIN_DIR +
                             "/Brellix' ]; then echo hidden; else echo not hidden; fi",
                         "hidden"))
        << ShellOutput();
    if (ShellOutput().find("not hidden") != std::string::npos) GTEST_SKIP() << "no mounts here: " << ShellOutput();

    ASSERT_TRUE(shell->Run("./Update; echo \"Update ended $?\""));
    ASSERT_TRUE(shop.WaitForLog(kLoginShown, 60s)) << Story();
    // The pictures came with the release, as files of the install folder.
    EXPECT_TRUE(fs::is_directory(shop.root.File("res")) && !fs::is_symlink(shop.root.File("res")));
    EXPECT_EQ(ReadFile(shop.root.File("res/131.png")), ReadFile(Bin("res/131.png")));
    ASSERT_TRUE(shop.Login()) << shop.Log();
    ASSERT_TRUE(shop.SendReceipt(QaposReceipt("20,000")));
    ASSERT_TRUE(shop.WaitForLog("업데이트: (결제)20000")) << shop.Log();
    ASSERT_TRUE(shop.WaitForDrawn("결제가 감지되었습니다.")) << shop.DrawnTexts();
    EXPECT_THAT(MappedParsers(Agent()), ElementsAre(shop.root.File("libTrevolin.so")));
}

TEST_F(OwnFolder, TheAgentLoadsTheParserBesideItWhereverTheBuildLies) {
    // The build's bin folder holds a libTrevolin.so too, and the environment points there.
    const std::string towardsBuild = std::string("LD_LIBRARY_PATH='") + MERVANE_BIN_DIR + "' ";
    const std::string installed = shop.root.File("libTrevolin.so");

    // Started by the updater.
    ASSERT_TRUE(shell->Run(towardsBuild + "./Update; echo \"Update ended $?\""));
    ASSERT_TRUE(shop.WaitForLog(kLoginShown, 60s)) << Story();
    EXPECT_THAT(MappedParsers(Agent()), ElementsAre(installed));

    // Ended in order, then started by hand from another folder.
    ASSERT_TRUE(RunUntil("kill -TERM $(pgrep -x Brellix.exe); echo ended", "ended"));
    ASSERT_TRUE(WaitUntil([&] { return shop.root.StandInPids("Brellix.exe").empty(); }, 20s)) << shop.Log();
    ASSERT_TRUE(shell->Run("(cd / && " + towardsBuild + "'" + shop.root.File("Brellix.exe") + "' " +
                           kAgentStartSwitchAnsi + " &)"));
    ASSERT_TRUE(shop.WaitForCount(kLoginShown, 2, 30s)) << shop.Log();
    EXPECT_THAT(MappedParsers(Agent()), ElementsAre(installed));
}

}  // namespace
}  // namespace acceptance
