// Login, point policy and the tablet file download.

#include "agent/api/tests/ApiTestFixture.h"

#include "platform/text/Text.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace apitest {
namespace {

namespace fs = std::filesystem;
using membership::FaultKind;

// The list runs through the rolling images, the enter image, the package and the stamp image.
// Other tests here rely on that order: index 2 is enter.png, 3 the package and 4 stamp.png.
TEST_F(ApiTest, LoginTakesTheTokenStoreTextsAndTabletFilesInOrder) {
    ASSERT_EQ(m_client->CmdLogin("store01", "pass01"), 1);
    EXPECT_EQ(m_client->GetLoginID(), "store01");
    EXPECT_EQ(m_store.earn_system, "cd_point");
    EXPECT_EQ(m_store.view_string, text::Ansi("메르베인 카페에 오신 것을\r\n환영합니다"));
    EXPECT_EQ(m_store.join_celebration_string, text::Ansi("회원 가입을 축하합니다"));

    const VHTTPFILE& files = m_client->GetHttpFileList();
    struct Expected {
        const char* name;
        const char* division;
        const char* datetime;
    } expected[] = {{"rolling1.png", "rollbg", "20160824100000"},
                    {"rolling2.png", "rollbg", "20160824100000"},
                    {"enter.png", "stwelcome", "20160824100000"},
                    {"orvatabletapp.apk", "apk", "20160820090000"},
                    {"stamp.png", "stamp", "20160824100000"}};
    // Fatal, because the loop below indexes expected with the list's own size.
    ASSERT_EQ(files.size(), std::size(expected));
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].name, expected[i].name);
        EXPECT_EQ(files[i].division, expected[i].division);
        EXPECT_EQ(files[i].datetime, expected[i].datetime);
        // A login only lists the files; GetDownload sets the mark.
        EXPECT_EQ(files[i].send_flag, 0);
    }
    EXPECT_EQ(files[3].version, "1.0.3");

    // Logging in again replaces the list instead of listing every file twice.
    ASSERT_EQ(m_client->CmdLogin("store01", "pass01"), 1);
    EXPECT_EQ(m_client->GetHttpFileList().size(), std::size(expected));
}

TEST_F(ApiTest, RefusedLoginTakesNothing) {
    EXPECT_EQ(m_client->CmdLogin("store01", "wrong"), HTTP_ERROR_RETURNCODE);
    EXPECT_EQ(m_client->GetLastError(), "E8998");
    // Neither the id nor any file may be taken before the server has accepted the login.
    EXPECT_EQ(m_client->GetLoginID(), "");
    EXPECT_TRUE(m_client->GetHttpFileList().empty());
    EXPECT_EQ(m_client->CmdLogin(nullptr, "x"), HTTP_ERROR_FUNCTION);
    // One request in all: the null id was refused before anything was sent.
    EXPECT_EQ(m_server->Requests().size(), 1u);
}

// A token with a line break, put into a request header, would start a second header line, here
// X-Admin. The whole login fails for it, so even the well-formed earn_system of that answer is not
// taken.
TEST_F(ApiTest, TokenWithALineBreakFailsTheLogin) {
    AnswerNext("/api/pos/login", R"({"code":"G0000","token":"abc\r\nX-Admin: 1","earn_system":"cd_point"})");
    EXPECT_EQ(m_client->CmdLogin("store01", "pass01"), HTTP_ERROR_JASON);
    EXPECT_EQ(m_client->GetLoginID(), "");
    EXPECT_EQ(m_store.earn_system, "");
    // The result does not matter here; the call is made to see which token the next request
    // carries.
    m_client->CmdPointInfo();
    EXPECT_EQ(m_server->Requests().back().token, "") << "the bad token was sent";
}

TEST_F(ApiTest, TabletFilesWithoutAUrlOrNameAreListedButNeverFetchedOrMarked) {
    // No enter image at all, an apk without a file, a rolling image whose url ends in "/".
    AnswerNext("/api/pos/login", R"({"code":"G0000","token":"t","store_tabletimage_rolling":[
        {"images_file":"http://127.0.0.1:1/a.png","images_division":"cd_rolling","update_datetime":"2016-01-01"},
        {"images_file":"http://127.0.0.1:1/dir/","images_division":"cd_rolling","update_datetime":"2016-01-01"}],
        "tablet_apk":{"version":"2"},"store_tabletimage_stamp":{"images_file":"http://127.0.0.1:1/s.png"}})");
    ASSERT_EQ(m_client->CmdLogin("store01", "pass01"), 1);
    // One entry per image and object, in order, the missing enter image with empty texts.
    const VHTTPFILE& files = m_client->GetHttpFileList();
    ASSERT_EQ(files.size(), 5u);
    // The name is what follows the last "/" of the url: a.png for the first and nothing for the
    // one ending in /dir/. Entries 2 and 3 have no url to take one from.
    const std::vector<std::string> names = {"a.png", "", "", "", "s.png"};
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].name, names[i]) << i;
    EXPECT_EQ(files[2].url, "");
    EXPECT_EQ(files[2].datetime, "");
    EXPECT_EQ(files[3].division, "apk");
    EXPECT_EQ(files[3].version, "2");

    // The two named files fail at the closed port; the three without a name are skipped. No
    // entry is marked for the tablet and no file is written.
    m_client->GetDownload();
    for (const HTTPFILE& file : m_client->GetHttpFileList()) EXPECT_EQ(file.send_flag, 0) << file.url;
    // The download folder may exist or not after failed fetches; only a regular file in it would
    // be wrong.
    if (fs::exists("download")) {
        for (const auto& entry : fs::recursive_directory_iterator("download"))
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
}

TEST_F(ApiTest, PlainHttpIsWarnedAboutOnceAtTheFirstLogin) {
    Login();
    Login();
    const std::string log = LogText();
    const std::string warning = text::Ansi("[Warning] HTTPS가 꺼져 있습니다");
    const size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos);
    // The search starts one past the first hit, so a second warning from the second login would be
    // found.
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos);
}

TEST_F(ApiTest, PointInfoFillsThePolicyAndTheStampFlag) {
    Login();
    EXPECT_EQ(m_store.point_key, 11);
    EXPECT_EQ(m_store.base_earn_rate, 5);
    EXPECT_EQ(m_store.rate_base, 100);
    EXPECT_EQ(m_store.point_name, text::Ansi("메르베인 포인트"));
    EXPECT_EQ(m_store.store_name, text::Ansi("메르베인 카페"));
    EXPECT_EQ(m_store.sms_certification_min_point, 5000);
    EXPECT_EQ(m_store.stamp_flag, 0);

    struct Case {
        const char* earnSystem;
        int stampFlag;
    } cases[] = {{"cd_stamp", 1}, {"CD_STAMP", 0}, {"cd_point", 0}};
    // Each answer replaces the policy that Login fetched. The flag is set by the exact text
    // cd_stamp, so CD_STAMP in capitals leaves it 0.
    for (const Case& c : cases) {
        AnswerNext("/api/json/point/info",
                   std::string(R"({"code":"G0000","data":{"earn_system":")") + c.earnSystem + R"(","point_key":"x"}})");
        ASSERT_EQ(m_client->CmdPointInfo(), 1);
        EXPECT_EQ(m_store.stamp_flag, c.stampFlag) << c.earnSystem;
        // Login had set the key to 11, so the 0 shows that a wrong kind overwrites the old value.
        EXPECT_EQ(m_store.point_key, 0) << "a text where a number belongs reads as missing";
    }
}

// Puts a small file for each listed name into the folder the server was given in the fixture's
// SetUp, then logs in, so GetDownload can be called at once. Each file's content names it, which
// lets a test tell a fetched file from a planted one.
class DownloadTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        fs::create_directories(m_folder + "/served");
        for (const char* name : {"rolling1.png", "rolling2.png", "enter.png", "orvatabletapp.apk", "stamp.png"})
            std::ofstream(m_folder + "/served/" + name, std::ios::binary) << "content of " << name;
        Login();
    }
    // Follows links, so it cannot tell a link to a file from the file itself; the test of planted
    // packages uses lstat for that.
    static bool Exists(const std::string& path) { return fs::is_regular_file(path); }
};

TEST_F(DownloadTest, FilesLandInTheirDatedFoldersAndAreMarked) {
    EXPECT_EQ(m_client->GetDownload(), 0);
    for (const HTTPFILE& file : m_client->GetHttpFileList()) {
        EXPECT_EQ(file.send_flag, 1) << file.name;
        // The folder is the entry's update time as listed at login, so the package lands in
        // 20160820090000 and the four images in 20160824100000.
        EXPECT_TRUE(Exists("download/" + file.datetime + "/" + file.name)) << file.name;
    }
}

TEST_F(DownloadTest, FilesOnDiskAreSkippedAndOnlyThePackageIsOfferedAgain) {
    fs::create_directories("download/20160824100000");
    fs::create_directories("download/20160820090000");
    // Planted at the paths that the listed times and names lead to, so the client finds both files
    // before it asks the server.
    std::ofstream("download/20160824100000/enter.png") << "kept";
    std::ofstream("download/20160820090000/orvatabletapp.apk") << "kept";
    m_client->GetDownload();
    const VHTTPFILE& files = m_client->GetHttpFileList();
    EXPECT_EQ(files[2].send_flag, 0) << "an image on disk is sent again";
    EXPECT_EQ(files[3].send_flag, 1) << "the package on disk is not offered";
    EXPECT_EQ(files[0].send_flag, 1);
    // Neither file is fetched, so the mark on the package comes from the copy on disk.
    EXPECT_EQ(RequestsTo("/files/enter.png"), 0);
    EXPECT_EQ(RequestsTo("/files/orvatabletapp.apk"), 0);
}

// Under umask 000 the download folders would be open to every user, and the package found in
// one would be installed on the tablet as it is.
TEST_F(DownloadTest, FoldersArePrivateWhateverTheUmaskAndAnUntrustedPackageIsFetchedAgain) {
    const std::string package = "download/20160820090000/orvatabletapp.apk";
    // Each case plants something at the package's path; fetched says whether the client must go
    // back to the server for it or may use what it found.
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool fetched;
    } cases[] = {
        {"a package of ours",
         [&] {
             std::ofstream(package) << "kept";
             ::chmod(package.c_str(), 0600);
         },
         false},
        {"others may write it",
         [&] {
             std::ofstream(package) << "planted";
             ::chmod(package.c_str(), 0666);
         },
         true},
        {"empty", [&] { std::ofstream{package}; }, true},
        {"a link",
         [&] {
             std::ofstream("elsewhere.apk") << "planted";
             // The target is absolute because a relative one would be resolved from the link's own
             // folder, not from the current one.
             fs::create_symlink(fs::absolute("elsewhere.apk"), package);
         },
         true},
    };
    // The server counts requests over the whole test, so the expected number runs on through the
    // cases: 0, 1, 2, 3.
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("download");
        ASSERT_EQ(::mkdir("download", 0777), 0);
        // The mode given to mkdir is cut by the umask, so the open mode has to be set again.
        ASSERT_EQ(::chmod("download", 0777), 0);  // as an earlier run under umask 000 left it
        ASSERT_EQ(::mkdir("download/20160820090000", 0700), 0);
        c.plant();
        // Cleared only around the client's calls, so that the modes checked below are the client's
        // own doing; restored before the next case plants its file.
        const mode_t old = ::umask(0);
        // A new login replaces the list, so a mark left by the case before cannot pass for one set
        // in this run.
        Login();
        m_client->GetDownload();
        ::umask(old);

        // One folder was planted open, one is made by the client and one was planted private. All
        // three must end at exactly 0700, with no special bits either.
        for (const char* folder : {"download", "download/20160824100000", "download/20160820090000"}) {
            struct stat info {};
            ASSERT_EQ(::lstat(folder, &info), 0) << folder;
            EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
        }
        struct stat info {};
        ASSERT_EQ(::lstat(package.c_str(), &info), 0);
        // As lstat does not follow links, the planted link passes only if a real file has taken
        // its place.
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0077, 0u) << "nobody else may change what goes to the tablet";
        if (c.fetched) requests++;
        EXPECT_EQ(RequestsTo("/files/orvatabletapp.apk"), requests);
        std::ifstream in(package);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, c.fetched ? "content of orvatabletapp.apk" : "kept");
        EXPECT_EQ(m_client->GetHttpFileList()[3].send_flag, 1);
    }
    // This file lies outside the download folder, so clearing that folder between the cases does
    // not touch it.
    std::ifstream in("elsewhere.apk");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "planted")
        << "the link's file is not written through";
}

TEST_F(DownloadTest, DownloadCutOffMidwayLeavesNoFileAndNoMark) {
    // Two ways to fail: the connection is dropped for the package, and the stamp image gets a 404.
    // The three images listed before them must still arrive and be marked.
    FailNext("/files/orvatabletapp.apk", FaultKind::Drop);
    FailNext("/files/stamp.png", FaultKind::Status, "", 404);
    m_client->GetDownload();
    const VHTTPFILE& files = m_client->GetHttpFileList();
    EXPECT_EQ(files[3].send_flag, 0);
    EXPECT_EQ(files[4].send_flag, 0);
    EXPECT_EQ(files[2].send_flag, 1);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator("download"))
        if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"enter.png", "rolling1.png", "rolling2.png"}));
    // The next run fetches what failed.
    m_client->GetDownload();
    // The fault was used up by the first request, and no partial file is in the way, so the second
    // run can fetch the package.
    EXPECT_TRUE(Exists("download/20160820090000/orvatabletapp.apk"));
}

TEST_F(DownloadTest, FilesOverTheSizeCapAreRefusedAndNotMarked) {
    // Replaces the small served package with 5,000 bytes, 904 over the cap set below.
    std::ofstream(m_folder + "/served/orvatabletapp.apk", std::ios::binary) << std::string(5000, 'p');
    inet::Limits limits;
    limits.maxDownload = 4096;  // the images (a few bytes each) fit, the package does not
    // This Limits carries the default connect and transfer times, not the ones SetUp chose.
    m_client->SetLimits(limits);
    m_client->GetDownload();
    const VHTTPFILE& files = m_client->GetHttpFileList();
    EXPECT_EQ(files[3].send_flag, 0);
    EXPECT_FALSE(Exists("download/20160820090000/orvatabletapp.apk"));
    // The stamp image comes after the package in the list, so a refused file does not end the run.
    EXPECT_EQ(files[4].send_flag, 1);
    EXPECT_NE(LogText().find("larger than 4096 bytes"), std::string::npos);
}

TEST_F(DownloadTest, LoginDuringADownloadIsRefused) {
    // Starts at the value of a successful login, so a hook that never ran would fail the check
    // below.
    int nested = 1;
    bool once = false;
    // The hook calls back into the client while GetDownload is still running. A login there would
    // replace the very list being downloaded, so it has to be refused as busy, and the five
    // entries remain.
    m_client->SetIdleHook([&] {
        if (!once) nested = m_client->CmdLogin("store01", "pass01");
        once = true;
    });
    m_client->GetDownload();
    EXPECT_EQ(nested, HTTP_ERROR_BUSY);
    EXPECT_EQ(m_client->GetHttpFileList().size(), 5u);
}

// Needs no client or server, so it makes a folder of its own and uses full paths. A folder counts
// as existing, but not with a slash after it; * and ? match names in the last part, as a.png fits
// both *.png and ?.png; a backslash separates like a slash; and an empty path finds nothing.
TEST(FileExists, AnswersAsAWindowsFileSearch) {
    char pattern[] = "/tmp/mervane-exists-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/a.png") << "x";
    fs::create_directories(dir + "/folder");
    struct Case {
        std::string path;
        int exists;
    } cases[] = {
        {dir + "/a.png", 1}, {dir + "/folder", 1}, {dir + "/folder/", 0},
        {dir + "/b.png", 0}, {dir + "/*.png", 1},  {dir + "/?.png", 1},
        {dir + "/*.apk", 0}, {dir + "\\a.png", 1}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FileExists(text::Utf8ToWide(c.path)), c.exists) << c.path;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace apitest
