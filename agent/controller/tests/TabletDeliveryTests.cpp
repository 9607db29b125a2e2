#include "agent/controller/tests/TabletLinkFixture.h"

#include "platform/text/Text.h"
#include "shared/process/SystemCmd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace linktest {
namespace {

using text::Ansi;
using Lines = std::vector<std::string>;

const std::string kPackage = "com.orvagroup.tqx.mervane.orvatabletapp";

HTTPFILE File(const std::string& division, const std::string& datetime, const std::string& name,
              const std::string& version = "") {
    HTTPFILE file;
    file.division = division;
    file.datetime = datetime;
    file.name = name;
    file.version = version;
    // An entry with send_flag 0 is warned about and not pushed, so a test that wants that clears
    // the flag afterwards.
    file.send_flag = 1;
    return file;
}

// The tablet link with the adb stand-in installed as <root>/adb and a command runner.
class Delivery : public TabletLink {
protected:
    void SetUp() override {
        TabletLink::SetUp();
        ASSERT_EQ(::symlink(ADB_PROGRAM, (root.Root() / "adb").c_str()), 0);
        unsetenv("MERVANE_ADB_MODE");
        g_pSystemCmd = &cmd;
    }
    // The global pointer refers to a member of this fixture, so it is cleared before the fixture
    // goes away. The mode is process-wide and is unset here as well, which also covers a test that
    // an ASSERT ended early.
    void TearDown() override {
        g_pSystemCmd = nullptr;
        unsetenv("MERVANE_ADB_MODE");
        TabletLink::TearDown();
    }

    // mkdir makes one level at a time, so the parent comes first. Its results are ignored because
    // several files may share a folder that already exists.
    void Download(const HTTPFILE& file, const std::string& content) {
        const std::string folder = root.Root() / ("download/" + file.datetime);
        ::mkdir((root.Root() / "download").c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        testing_root::WriteFile(folder + "/" + file.name, content);
    }

    // Returns one entry per finished line, in the order the commands were logged. Text after the
    // last newline is dropped: "a\nb\nc" gives "a" and "b".
    Lines AdbLines() const {
        Lines lines;
        const std::string log = testing_root::ReadFile(root.Root() / "adb_commands.log");
        std::size_t start = 0;
        for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(log.substr(start, end - start));
        }
        return lines;
    }

    CSystemCmd cmd;
};

// Stop, replace in place with the package's full path, start: never an uninstall, which
// would let a package of any signature in.
Lines Reinstall(const std::string& root) {
    // The folder and file name are fixed here, so a test comparing against this list has to use
    // the same datetime and name for its package.
    return {
        "shell am force-stop " + kPackage,
        "install -r " + root + "/download/20240102030405/orvatabletapp.apk",
        "shell am start -n " + kPackage + "/.MainActivity",
    };
}

TEST_F(Delivery, ANewPackageVersionReplacesTheApplicationInPlace) {
    ConnectAndGreet();  // the tablet reports 2.0.1
    const HTTPFILE apk = File("apk", "20240102030405", "orvatabletapp.apk", "2.0.2");
    Download(apk, "PK-package");
    const VHTTPFILE files = {apk};
    EXPECT_EQ(client->SendDownloadFile(&files), 0);
    EXPECT_EQ(AdbLines(), Reinstall(root.Root().Path()));
}

TEST_F(Delivery, APackageIsInstalledOnlyWhenItCanReplaceTheApplication) {
    // One package offer that must cause no adb command. A result of 0 means there was nothing to
    // do, and -1 means the package could not be used.
    struct Case {
        const char* name;
        bool greet;
        HTTPFILE apk;
        const char* content;  // null: not on disk
        int result;
    };
    const std::vector<Case> cases = {
        {"same version", true, File("apk", "20240102030405", "orvatabletapp.apk", "2.0.1"), "PK", 0},
        {"no tablet version yet", false, File("apk", "20240102030405", "orvatabletapp.apk", "2.0.2"), "PK", 0},
        {"package missing", true, File("apk", "20240102030405", "orvatabletapp.apk", "2.0.2"), nullptr, -1},
        {"package empty", true, File("apk", "20240102030405", "orvatabletapp.apk", "2.0.2"), "", -1},
        {"no version", true, File("apk", "20240102030405", "orvatabletapp.apk", ""), "PK", -1},
        {"no name", true, File("apk", "20240102030405", "", "2.0.2"), nullptr, -1},
        {"name with a blank", true, File("apk", "20240102030405", "tablet app.apk", "2.0.2"), "PK", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection is made by the first case that needs it and shared by the later ones.
        if (c.greet && client->IsConnected() == 0) ConnectAndGreet();
        CTCPIPClient unheard;  // a client that never heard the tablet's hello
        CTCPIPClient& link = c.greet ? *client : unheard;
        if (c.content) Download(c.apk, c.content);
        const VHTTPFILE files = {c.apk};
        EXPECT_EQ(link.SendDownloadFile(&files), c.result);
        // The log is not cleared between cases, so a command issued by one case also fails the
        // cases after it.
        EXPECT_TRUE(AdbLines().empty());
        // The "package missing" case uses the same path as the cases before it, so their file must
        // be gone by then.
        if (c.content) ::unlink((root.Root() / ("download/" + c.apk.datetime + "/" + c.apk.name)).c_str());
    }
}

TEST_F(Delivery, AFailedInstallKeepsTheInstalledApplicationAndIsReported) {
    ConnectAndGreet();
    const HTTPFILE apk = File("apk", "20240102030405", "orvatabletapp.apk", "2.0.2");
    Download(apk, "PK");
    const VHTTPFILE files = {apk};
    // Only the install fails; then adb fails altogether (no tablet on the line).
    for (const char* mode : {"install=fail,ok", "install=fail,fail"}) {
        SCOPED_TRACE(mode);
        ::unlink((root.Root() / "adb_commands.log").c_str());
        setenv("MERVANE_ADB_MODE", mode, 1);
        EXPECT_EQ(client->SendDownloadFile(&files), -1);
        // The log was removed at the start of the round, so it holds this round's commands alone.
        // The start command follows even when the install has failed.
        EXPECT_EQ(AdbLines(), Reinstall(root.Root().Path())) << "no uninstall; the kept application is started again";
    }
    // The main log spans both rounds, so one report per round adds up to 2.
    EXPECT_EQ(root.MainLogCount(Ansi("[Error] adb install 실패 (1)")), 2);
    EXPECT_EQ(root.MainLogCount(Ansi("[Error] 테블릿 앱 설치에 실패하여 설치되어 있던 앱을 그대로 사용합니다 "
                                     "(File Version: 2.0.2, APP Version: 2.0.1)")),
              2);
}

TEST_F(Delivery, ImagesArePushedAndAnnouncedWithTheirSize) {
    ConnectAndGreet();
    HTTPFILE welcome;
    // SetDivision turns "cd_enter" into the "stwelcome" announced below. File() stores its
    // division unchanged, which is why the "cd_logo" entry further down counts as unknown.
    welcome.SetDivision("cd_enter");
    welcome.datetime = "20240101120000";
    welcome.name = "welcome.png";
    welcome.send_flag = 1;
    const HTTPFILE rolling = File("rollbg", "20240101120001", "bg_1.png");
    Download(welcome, "12345");
    Download(rolling, "1234567");
    HTTPFILE skipped = File("stamp", "20240101120002", "stamp.png");
    skipped.send_flag = 0;
    // The two undeliverable entries sit between the good ones, showing that they neither stop the
    // list nor turn the result into a failure.
    const VHTTPFILE files = {welcome, skipped, File("cd_logo", "20240101", "logo.png"), rolling};
    EXPECT_EQ(client->SendDownloadFile(&files), 0);
    EXPECT_EQ(AdbLines(), (Lines{"push download/20240101120000/welcome.png /download/20240101120000/welcome.png",
                                 "push download/20240101120001/bg_1.png /download/20240101120001/bg_1.png"}));
    // Both announcements must have arrived before the received messages are copied.
    ASSERT_TRUE(TabletGot(0x1B, 2));
    const auto received = tablet.Received();
    std::vector<std::vector<std::string>> announced;
    for (const auto& m : received) {
        if (m.code == 0x1B) announced.push_back(m.fields);
    }
    // The fields are division, size in bytes, datetime and path on the tablet; "12345" gives 5 and
    // "1234567" gives 7.
    EXPECT_EQ(announced, (std::vector<std::vector<std::string>>{
                             {"stwelcome", "5", "20240101120000", "/download/20240101120000/welcome.png"},
                             {"rollbg", "7", "20240101120001", "/download/20240101120001/bg_1.png"}}));
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] stamp.png 다운로드를 받지 못하였거나 파일이 손상되었습니다")), 1);
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] cd_logo 알 수 없는 division")), 1);
}

TEST_F(Delivery, AFailedPushIsNotAnnounced) {
    ConnectAndGreet();
    const HTTPFILE missing = File("stamp", "20240101", "gone.png");  // never downloaded to disk
    const HTTPFILE present = File("stamp", "20240101", "here.png");
    Download(present, "x");
    setenv("MERVANE_ADB_MODE", "push=exit:3", 1);
    const VHTTPFILE first = {present};
    client->SendDownloadFile(&first);
    unsetenv("MERVANE_ADB_MODE");
    const VHTTPFILE second = {missing};  // the stand-in fails a push of a missing file
    client->SendDownloadFile(&second);
    // The missing image still reaches adb and fails there, unlike a missing package, which is
    // refused before any command.
    EXPECT_EQ(AdbLines().size(), 2u);
    client->SendCount(1);  // a marker behind anything that might have been sent
    ASSERT_TRUE(TabletGot(0x1E));
    EXPECT_EQ(tablet.CountOf(0x1B), 0);
    // The exit code set by the mode appears in the report. The second push ran without that mode
    // and does not add to this count.
    EXPECT_EQ(root.MainLogCount(Ansi("[Error] adb push 실패 (3)")), 1);
    // The copy the tablet did not get is gone, so the next login's download fetches it again.
    EXPECT_FALSE(std::filesystem::exists(root.Root() / "download/20240101/here.png"));
}

TEST_F(Delivery, ADeliveredImageIsKeptForTheNextLoginToSkip) {
    ConnectAndGreet();
    const HTTPFILE image = File("stamp", "20240101", "here.png");
    Download(image, "x");
    const VHTTPFILE list = {image};
    client->SendDownloadFile(&list);
    // The announcement shows that the push succeeded, so the check below covers the delivered case
    // and not the one where a failed push removes the file.
    ASSERT_TRUE(TabletGot(0x1B));
    EXPECT_TRUE(std::filesystem::exists(root.Root() / "download/20240101/here.png"));
}

TEST_F(Delivery, ServerNamesOutsideTheSafeCharactersNeverReachACommand) {
    ConnectAndGreet();
    // Folder names are held to the same rule as file names: "..", a slash and an empty folder are
    // refused, as are a leading dash, blanks and shell characters in a name.
    const std::vector<HTTPFILE> files = {
        File("stamp", "20240101", "a;rm -rf x.png"),
        File("stamp", "..", "x.png"),
        File("stamp", "20240101", "-x"),
        File("stamp", "2024/../..", "x.png"),
        File("stamp", "", "x.png"),
        File("stamp", "20240101", "$(id).png"),
    };
    for (const HTTPFILE& f : files) Download(f, "x");
    const VHTTPFILE list(files.begin(), files.end());
    client->SendDownloadFile(&list);
    EXPECT_TRUE(AdbLines().empty());
    // Six entries give six reports, so one refusal does not end the list.
    EXPECT_EQ(root.MainLogCount(Ansi("[Error] 파일 이름이나 폴더 이름에 쓸 수 없는 문자가 있습니다")), 6);
}

TEST_F(Delivery, FileInformationForAVanishedFileOrAnUnknownDivision) {
    ConnectAndGreet();
    // A known division is announced even without the file, with -1 as its size, and "cd_stamp"
    // goes out as "stamp".
    client->SendFileInfo("/download/1/x.png", "cd_stamp", "1", "download/1/x.png");  // not on disk
    client->SendFileInfo("/download/1/y.png", "logo", "1", "download/1/y.png");
    ::mkdir((root.Root() / "folder").c_str(), 0755);
    // A folder yields -1 like a missing file, with or without the trailing slash.
    EXPECT_EQ(CTCPIPClient::GetFileSize("folder"), -1);
    EXPECT_EQ(CTCPIPClient::GetFileSize("folder/"), -1);
    client->SendCount(1);
    ASSERT_TRUE(TabletGot(0x1E));
    // With the marker already received, a count of 1 shows that the call with division "logo" sent
    // nothing.
    ASSERT_EQ(tablet.CountOf(0x1B), 1);
    EXPECT_EQ(LastOf(0x1B).fields, (std::vector<std::string>{"stamp", "-1", "1", "/download/1/x.png"}));
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] 올바른 이미지 파일이 아닙니다, 테블릿 전송을 중단합니다.")), 1);
    EXPECT_EQ(root.MainLogCount("Division: logo"), 1);
}

}  // namespace
}  // namespace linktest
