#include "shared/process/ProcessUtil.h"

#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTable.h"
#include "platform/ui/tests/Watchdog.h"
#include "shared/settings/tests/LogCapture.h"

#include <functional>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_root::LogCapture;
using testing_root::ReadFile;
using testing_root::WriteFile;

void InstallChild(const LogCapture& capture, const std::string& name) {
    testing_root::CopyProgram(TEST_CHILD_PROGRAM, capture.Root() / name);
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Leaves the pump as the test found it.
class PumpScope {
public:
    explicit PumpScope(MessagePump pump) { SetMessagePump(std::move(pump)); }
    ~PumpScope() { SetMessagePump({}); }
};

TEST(ProcessUtil, ProgramsStartHiddenAreFoundByNameAndAllEnded) {
    LogCapture capture;
    // A name of this test process alone: tests and the peers' stand-ins run in parallel.
    const std::string wembo = "wembo-" + std::to_string(getpid());
    const std::wstring module = text::Utf8ToWide(wembo + ".exe");
    InstallChild(capture, wembo);
    ExecuteProcess(L"C:\\Mervane\\" + module + L" tray wait");
    ExecuteProcess(L"\"C:\\Mervane\\" + module + L"\" wait");
    ExecuteProcess(L"C:\\Mervane\\absent.exe tray");
    EXPECT_THAT(capture.NewMessages(), ElementsAre("ExecuteProcess(C:\\Mervane\\" + wembo + ".exe tray wait): Ret: 33",
                                                   "ExecuteProcess(\"C:\\Mervane\\" + wembo + ".exe\" wait): Ret: 33",
                                                   "ExecuteProcess(C:\\Mervane\\absent.exe tray): Ret: 2"));

    EXPECT_EQ(IsProcessRunning(module), 1);
    EXPECT_EQ(IsProcessRunning((wembo + ".exe").c_str()), 1) << "the service's 8-bit form";
    EXPECT_EQ(IsProcessRunning(L"absent.exe"), 0);

    ExitProcess(module);
    EXPECT_EQ(IsProcessRunning(module), 0) << "both instances ended before ExitProcess returned";
    EXPECT_THAT(capture.NewMessages(), ElementsAre("ExitProcess(" + wembo + ".exe)"));

    ExitProcess(module, ExitLog::Omit);
    EXPECT_THAT(capture.NewMessages(), ElementsAre());
}

class BatFile : public testing::Test {
protected:
    void SetUp() override {
        fifo = capture.Root() / "job.bat.in";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Ends only when something writes a line into its pipe.
        WriteFile(capture.Root() / "job.bat", "read line < \"$0.in\"\n");
    }
    // Feeds the batch file's read once it has opened its pipe: a non-blocking attempt gives
    // false before that, a blocking one waits for it.
    bool Feed(bool block = false) { return testing_root::FeedPipe(fifo, block); }

    LogCapture capture;
    std::string fifo;
};

TEST_F(BatFile, WaitsForTheEndWhileTheMessagesAreDelivered) {
    int pumped = 0;
    bool fed = false;
    PumpScope pump([&] {
        // Only a pump that keeps being called can let the batch file end.
        if (++pumped >= 3 && !fed) {
            fed = Feed();
        }
        return true;
    });
    EXPECT_EQ(RunBatFile(L"job.bat"), 0);
    EXPECT_TRUE(fed);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("RunBatFile: job.bat", "[Info] 무한루프를 돈다면 여기야!!"));
}

// A window of the test thread that feeds the batch file when its message comes up.
class Feeder : public ui::MessageTarget {
public:
    static constexpr ui::UINT kFeed = ui::WM_APP + 0x200;
    explicit Feeder(std::function<bool()> feed) : feed(std::move(feed)), hwnd(ui::RegisterWindow(this)) {}
    ~Feeder() override { ui::DestroyWindowHandle(hwnd); }
    ui::LRESULT HandleMessage(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM) override {
        if (message == kFeed) {
            fed = feed();
        }
        return 0;
    }
    std::function<bool()> feed;
    ui::HWND hwnd;
    bool fed = false;
};

TEST_F(BatFile, PostedMessagesAreDeliveredWhileItRuns) {
    ui::test::Watchdog watchdog("RunBatFile with a posted message");
    Feeder feeder([this] { return Feed(true); });
    std::thread poster([&] { ASSERT_TRUE(ui::PostMessage(feeder.hwnd, Feeder::kFeed)); });
    poster.join();
    EXPECT_EQ(RunBatFile(L"job.bat"), 0);  // ends only once the message reached the window
    EXPECT_TRUE(feeder.fed);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("RunBatFile: job.bat", "[Info] 무한루프를 돈다면 여기야!!"));
}

// Input posted before the wait is held until the batch file has ended; the rest still flows.
TEST_F(BatFile, InputWaitsForItsEnd) {
    ui::test::Watchdog watchdog("RunBatFile with input waiting");
    constexpr ui::UINT kInput = ui::WM_APP + 0x201;
    ui::HoldDuringWaits(kInput);
    struct Window : ui::MessageTarget {
        std::function<bool()> feed;
        std::vector<ui::UINT> seen;
        ui::LRESULT HandleMessage(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM) override {
            seen.push_back(message);
            if (message == Feeder::kFeed) feed();
            return 0;
        }
    } window;
    window.feed = [this] { return Feed(true); };
    const ui::HWND hwnd = ui::RegisterWindow(&window);
    ui::PostMessage(hwnd, kInput);
    ui::PostMessage(hwnd, Feeder::kFeed);
    EXPECT_EQ(RunBatFile(L"job.bat"), 0);  // ends only once the feed reached the window
    EXPECT_EQ(window.seen, (std::vector<ui::UINT>{Feeder::kFeed})) << "the input ran inside the wait";
    EXPECT_EQ(ui::DeliverWaitingMessages(), ui::Delivery::Done);
    EXPECT_EQ(window.seen, (std::vector<ui::UINT>{Feeder::kFeed, kInput}));
    ui::DestroyWindowHandle(hwnd);
}

TEST_F(BatFile, AQuitEndsTheWaitAndStaysQueued) {
    ui::test::Watchdog watchdog("RunBatFile with a quit waiting");
    ui::PostQuitMessage(3);
    EXPECT_EQ(RunBatFile(L"job.bat"), 0);
    EXPECT_THAT(capture.NewMessages().back(), HasSubstr("[Warning] RunBatFile: job.bat left running"));
    auto queue = ui::MessageQueue::ForCurrentThread();
    EXPECT_TRUE(queue->QuitAtHead()) << "the loops above still see the quit";
    EXPECT_TRUE(queue->RemoveQuit());
    ASSERT_TRUE(Feed(true)) << "the batch file was left running and still reads";
}

// The shutdown's own batch file is part of quitting: the quit that began the shutdown does not
// end its wait.
TEST_F(BatFile, AWaitThatIsPartOfQuittingGoesOnToTheEndWhileTheQuitWaits) {
    ui::test::Watchdog watchdog("RunBatFile to its end with a quit waiting");
    ui::PostQuitMessage(3);
    bool fed = false;
    std::thread feeder([&] { fed = Feed(true); });  // once the batch file reads its pipe
    EXPECT_EQ(RunBatFile(L"job.bat", AtQuit::Finish), 0);
    feeder.join();
    EXPECT_TRUE(fed);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("RunBatFile: job.bat", "[Info] 무한루프를 돈다면 여기야!!"));
    auto queue = ui::MessageQueue::ForCurrentThread();
    EXPECT_TRUE(queue->RemoveQuit()) << "the loops above still see the quit";
}

TEST_F(BatFile, AStoppingPumpEndsTheWaitAndAMissingFileReturnsAtOnce) {
    int pumped = 0;
    PumpScope pump([&] { return ++pumped < 2; });
    EXPECT_EQ(RunBatFile(L"job.bat"), 0);
    EXPECT_EQ(pumped, 2);
    EXPECT_THAT(capture.NewMessages().back(), HasSubstr("[Warning] RunBatFile: job.bat left running"));
    ASSERT_TRUE(Feed(true)) << "the batch file was left running and still reads";

    pumped = 0;
    EXPECT_EQ(RunBatFile(L"missing.bat"), 0);
    EXPECT_EQ(pumped, 0);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("RunBatFile: missing.bat", "[Info] 무한루프를 돈다면 여기야!!",
                                                   "[Warning] RunBatFile: missing.bat cannot be started"));
}

TEST(ProcessUtil, EndThreadWaitsAtMostTwoSeconds) {
    LogCapture capture;
    EXPECT_EQ(EndThread(nullptr), 0u);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("EndThread(0, 2000)"));

    os::Thread quick([] {});
    EXPECT_EQ(EndThread(&quick), kWaitObject0);
    EXPECT_THAT(capture.NewMessages(), ElementsAre("EndThread(" + std::to_string(quick.Id()) + ", 2000)",
                                                   "WaitForSingleObject: WAIT_OBJECT_0"));

    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    os::Thread stuck([gate] { gate.wait(); });
    EXPECT_EQ(EndThread(&stuck), kWaitTimeout);
    EXPECT_TRUE(stuck.Running()) << "not forced to end";
    EXPECT_THAT(capture.NewMessages().back(), "WaitForSingleObject: WAIT_TIMEOUT");
    release.set_value();
}

TEST(ProcessUtil, CreateFoldersMakesEveryLevel) {
    LogCapture capture;
    const std::string& root = capture.Root().Path();
    CreateFolders("download/20150605123456/");
    EXPECT_TRUE(IsFolder(root + "/download/20150605123456"));
    CreateFolders("C:\\Mervane\\a\\b\\c");
    EXPECT_TRUE(IsFolder(root + "/a/b/c"));
    CreateFolders("download/20150605123456/");  // again: the folders exist, nothing fails
    EXPECT_TRUE(IsFolder(root + "/download/20150605123456"));

    const std::string longName(300, 'y');
    CreateFolders(("long/" + longName).c_str());
    EXPECT_TRUE(IsFolder(root + "/long/" + std::string(259 - 5, 'y'))) << "cut at 259 characters";
    CreateFolders(nullptr);
}

}  // namespace
