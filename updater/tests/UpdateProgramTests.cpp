// The real Update program against the local update server, in a temporary install root.

#include "platform/system/NamedMutex.h"
#include "platform/text/Text.h"
#include "shared/settings/StartSwitch.h"
#include "updater/tests/UpdateRunSupport.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using updatetest::ReleaseFile;
using updatetest::UpdateRun;

const std::vector<std::string> kAgentStart{kAgentStartSwitchAnsi};

std::string Bytes(size_t size, char seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 31);
    return data;
}

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// One command to the window probe at path and its answer (up to the closing "."), or empty
// when nothing answers there.
std::string AskProbe(const std::string& path, const std::string& command) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return {};
    }
    const std::string line = command + "\n";
    std::string answer;
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        char c = 0;
        while (!answer.ends_with("\n.\n") && answer != ".\n" && ::recv(fd, &c, 1, 0) == 1) answer += c;
    }
    ::close(fd);
    return answer;
}

// The handle of the OK button of the open box captioned "Error", or empty; waits up to 20 s.
std::string AwaitErrorBoxButton(const std::string& probe) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::istringstream lines(AskProbe(probe, "list"));
        std::string box;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind, handle, parent;
            words >> kind >> handle >> parent;
            if (line.find("title=\"Error\"") != std::string::npos) box = handle;
            if (!box.empty() && parent == "parent=" + box && line.find(" id=1 ") != std::string::npos) return handle;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

class UpdateProgram : public UpdateRun {};

TEST_F(UpdateProgram, InstallsAReleaseRecordsItAndStartsTheAgent) {
    const std::string dll = Bytes(300000, 'a');
    Publish("2.0",
            {{"a.dll", dll, "C:/Mervane/bin/a.dll", "1,0,0"},
             {"b.dat", "bee", "C:/Mervane/b.dat", "2,1"},
             {"c.sys", "sea", "%SYSTEM/drivers/c.sys", "3"}},
            // A long comment first, so the Korean value lies far beyond the first chunk.
            "; " + std::string(70001, 'x') + "\r\nchannel=안정판\r\n");
    ASSERT_EQ(RunUpdate(), 0);

    EXPECT_EQ(ReadRoot("bin/a.dll"), dll);
    EXPECT_EQ(ReadRoot("b.dat"), "bee");
    EXPECT_EQ(ReadRoot("c/Windows/System32/drivers/c.sys"), "sea");
    EXPECT_EQ(ReadRoot("moduleversion.ver"), "a.dll=1.0.0\r\r\nb.dat=2.1\r\r\nc.sys=3\r\r\n");
    EXPECT_EQ(RegistryValue(L"version"), "2.0");
    EXPECT_EQ(RegistryValue(L"channel"), "안정판");
    EXPECT_EQ(RegistryValue(L"path"), "<none>");
    ASSERT_TRUE(AwaitStarts("Brellix", 1));
    EXPECT_THAT(Starts("Brellix"), ElementsAre(kAgentStart));

    // Nothing is left half-way: the temporary tree holds folders only.
    for (const auto& entry : fs::recursive_directory_iterator(Root("temp")))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("] :: \r\n[")) << "the three empty lines";
    EXPECT_THAT(log, HasSubstr("[Info] 프로그램 시작점입니다"));
    EXPECT_THAT(log, HasSubstr("Version 정보: [0.1] Build: "));
    EXPECT_THAT(log, HasSubstr("폴더 생성: " + Root("temp") + ", 결과: 1"));
    EXPECT_THAT(log, HasSubstr("폴더 생성: " + Root("temp/bin") + ", 결과: 1"));
    EXPECT_THAT(log, HasSubstr("다운로드 파일 사이즈 같음, 복사 시작"));
    EXPECT_EQ(Occurrences(log, "다운로드 파일 SHA-256 같음"), 3) << "every file checked against its digest";
    EXPECT_EQ(Occurrences(log, "[Warning] 업데이트 주소가 https가 아닙니다."), 1);
    EXPECT_THAT(log, Not(HasSubstr("[MessageBox]")));
}

// A file that does not match the digest the info file gives is a failed delivery: its target
// stays as it was, it is not recorded and the program the run list names for it does not run.
TEST_F(UpdateProgram, AFileNotMatchingItsDigestIsNotInstalled) {
    fs::create_directories(Root("tools"));
    std::ofstream(Root("tools/Setup")) << "old";
    const std::string program = StandInBytes();
    Publish("9.0", {{"Setup", program, "C:/Mervane/tools/Setup"}, {"ok.dll", "fine", "C:/Mervane/ok.dll"}}, "",
            "C:/Mervane/tools/Setup=/quiet\r\n");
    // Altered after the release was published: the size still matches.
    std::string altered = program;
    altered[altered.size() / 2] ^= 0x5A;
    std::ofstream(m_serverFolder.Path() + "/release/Setup", std::ios::binary | std::ios::trunc) << altered;
    ASSERT_EQ(RunUpdate(), 0);

    EXPECT_EQ(ReadRoot("tools/Setup"), "old");
    EXPECT_FALSE(RootHas("temp/tools/Setup"));
    EXPECT_EQ(ReadRoot("ok.dll"), "fine");
    EXPECT_EQ(ReadRoot("moduleversion.ver"), "ok.dll=1.0.0\r\r\n");
    EXPECT_THAT(Log(), HasSubstr("다운로드 파일 SHA-256 다름, 업데이트 실패: Setup"));
    ASSERT_TRUE(AwaitStarts("Brellix", 1));
    EXPECT_TRUE(Starts("Setup").empty());
}

// A large file reaches its digest in many pieces, hashed beside the transfer: a change in its
// last byte or its first, or a transfer that breaks off near the end, still keeps it from its
// target; the same file unchanged is installed.
TEST_F(UpdateProgram, ALargeFileAlteredAtEitherEndOrCutShortIsNotInstalled) {
    struct Case {
        const char* what;
        const char* version;
        std::size_t altered;  // the byte changed on the server, or npos
        bool cut;             // the transfer breaks off 1,000 bytes before the end
        const char* log;
    };
    const std::string data = Bytes(3 * 1024 * 1024 + 4321, 'L');
    const std::string mismatch = "다운로드 파일 SHA-256 다름, 업데이트 실패: big.bin";
    const std::string sizes = "다운로드 파일 사이즈 다름, 업데이트 실패";
    const Case cases[] = {
        {"last byte altered", "5.0", data.size() - 1, false, mismatch.c_str()},
        {"first byte altered", "5.1", 0, false, mismatch.c_str()},
        {"cut short near the end", "5.2", std::string::npos, true, sizes.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(Root("big.bin"), std::ios::trunc) << "old";
        const int before = Occurrences(Log(), c.log);
        Publish(c.version, {{"big.bin", data, "C:/Mervane/big.bin"}, {"ok.dll", "fine", "C:/Mervane/ok.dll"}});
        if (c.altered != std::string::npos) {
            std::string altered = data;
            altered[c.altered] ^= 0x01;
            std::ofstream(m_serverFolder.Path() + "/release/big.bin", std::ios::binary | std::ios::trunc) << altered;
        }
        if (c.cut) m_server.CutAfter("/release/big.bin", data.size() - 1000);
        ASSERT_EQ(RunUpdate(), 0);
        EXPECT_EQ(ReadRoot("big.bin"), "old");
        EXPECT_FALSE(RootHas("temp/big.bin"));
        EXPECT_EQ(Occurrences(Log(), c.log), before + 1);
        EXPECT_EQ(ReadRoot("moduleversion.ver"), "ok.dll=1.0.0\r\r\n");
        fs::remove(Root("moduleversion.ver"));
        m_server.ClearFaults();
    }
    const int matched = Occurrences(Log(), "다운로드 파일 SHA-256 같음");
    Publish("5.3", {{"big.bin", data, "C:/Mervane/big.bin"}});
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_TRUE(ReadRoot("big.bin") == data);
    EXPECT_EQ(Occurrences(Log(), "다운로드 파일 SHA-256 같음"), matched + 1);
}

// Info files without digests are installed by size alone, as before.
TEST_F(UpdateProgram, AnInfoFileWithoutDigestsInstallsAsBefore) {
    m_publishDigests = false;
    Publish("9.1", {{"a.dll", "alpha", "C:/Mervane/a.dll"}});
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_EQ(ReadRoot("a.dll"), "alpha");
    EXPECT_EQ(RegistryValue(L"version"), "9.1");
    EXPECT_THAT(Log(), Not(HasSubstr("SHA-256")));
}

TEST_F(UpdateProgram, SameReleaseFetchesOnlyWhatIsMissingOrChanged) {
    Publish("2.0", {{"a.dll", "one", "C:/Mervane/a.dll"},
                    {"b.dll", "two", "C:/Mervane/b.dll"},
                    {"s.dat", "opt", "C:/Mervane/s.dat", "1", true}});
    ASSERT_EQ(RunUpdate(), 0);
    ASSERT_EQ(Requested("/release/a.dll"), 1);

    // Everything in place at its version: nothing is fetched, the agent starts.
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_EQ(Requested("/release/a.dll") + Requested("/release/b.dll") + Requested("/release/s.dat"), 3);
    EXPECT_THAT(Log(), HasSubstr("Version이 같습니다."));

    // One file gone, and the skippable one changed on the server but present here: only the
    // missing one comes again.
    fs::remove(Root("b.dll"));
    Publish("2.0", {{"a.dll", "one", "C:/Mervane/a.dll"},
                    {"b.dll", "two", "C:/Mervane/b.dll"},
                    {"s.dat", "new", "C:/Mervane/s.dat", "9", true}});
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_EQ(Requested("/release/a.dll"), 1);
    EXPECT_EQ(Requested("/release/b.dll"), 2);
    EXPECT_EQ(Requested("/release/s.dat"), 1);
    EXPECT_EQ(ReadRoot("b.dll"), "two");
    EXPECT_EQ(ReadRoot("s.dat"), "opt");
    ASSERT_TRUE(AwaitStarts("Brellix", 3));

    // A new release version fetches every file, present or not.
    Publish("2.1", {{"a.dll", "one", "C:/Mervane/a.dll"},
                    {"b.dll", "two", "C:/Mervane/b.dll"},
                    {"s.dat", "new", "C:/Mervane/s.dat", "9", true}});
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_EQ(Requested("/release/a.dll"), 2);
    EXPECT_EQ(ReadRoot("s.dat"), "new");
    EXPECT_EQ(RegistryValue(L"version"), "2.1");
}

TEST_F(UpdateProgram, AFailedSkippableFileCountsAsDone) {
    Publish("3.0", {{"req.dll", "need", "C:/Mervane/req.dll"}, {"opt.dat", "nice", "C:/Mervane/opt.dat", "4", true}});
    m_server.FailWith("/release/opt.dat", 404);
    ASSERT_EQ(RunUpdate(), 0);

    EXPECT_EQ(ReadRoot("req.dll"), "need");
    EXPECT_FALSE(RootHas("opt.dat"));
    EXPECT_EQ(ReadRoot("moduleversion.ver"), "req.dll=1.0.0\r\r\nopt.dat=4\r\r\n");
    EXPECT_EQ(RegistryValue(L"version"), "3.0");
    EXPECT_THAT(Log(), HasSubstr("[Error] Request 결과: opt.dat[404]"));
    EXPECT_THAT(Log(), Not(HasSubstr("[MessageBox]")));
    ASSERT_TRUE(AwaitStarts("Brellix", 1));
}

TEST_F(UpdateProgram, AFailedRequiredFileKeepsTheOldFileAndIsFetchedAloneNextTime) {
    std::ofstream(Root("req.dll")) << "old";
    Publish("3.0", {{"req.dll", "new!", "C:/Mervane/req.dll"}, {"ok.dll", "fine", "C:/Mervane/ok.dll"}},
            "channel=beta\r\n");
    m_server.FailWith("/release/req.dll", 404);
    ASSERT_EQ(RunUpdate(), 0);

    EXPECT_EQ(ReadRoot("req.dll"), "old");
    EXPECT_EQ(ReadRoot("ok.dll"), "fine");
    EXPECT_EQ(ReadRoot("moduleversion.ver"), "ok.dll=1.0.0\r\r\n");
    EXPECT_EQ(RegistryValue(L"version"), "3.0");
    EXPECT_EQ(RegistryValue(L"channel"), "beta");
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("[Error] Request 결과: req.dll[404]"));
    EXPECT_THAT(log, HasSubstr("[MessageBox] Error: 업데이트 중 공유위반이 발생하였습니다."));
    ASSERT_TRUE(AwaitStarts("Brellix", 1));

    // The next run finds the same release and fetches exactly the file that failed.
    m_server.ClearFaults();
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_THAT(Log(), HasSubstr("Version이 같습니다."));
    EXPECT_EQ(ReadRoot("req.dll"), "new!");
    EXPECT_EQ(Requested("/release/req.dll"), 2);
    EXPECT_EQ(Requested("/release/ok.dll"), 1);
    EXPECT_EQ(ReadRoot("moduleversion.ver"), "ok.dll=1.0.0\r\r\nreq.dll=1.0.0\r\r\n");
    EXPECT_EQ(RegistryValue(L"version"), "3.0");
}

TEST_F(UpdateProgram, AShortFileNeverReplacesItsTarget) {
    struct Case {
        const char* what;
        bool cut;  // the transfer breaks off; else the server's file is shorter than announced
    };
    for (const Case& c : {Case{"broken transfer", true}, Case{"short file", false}}) {
        SCOPED_TRACE(c.what);
        const std::string data = Bytes(200000, 'z');
        std::ofstream(Root("big.bin")) << "old";
        std::ofstream(Root("c/Windows/System32/k.sys").c_str());
        fs::create_directories(Root("c/Windows/System32"));
        std::ofstream(Root("c/Windows/System32/k.sys")) << "old-sys";
        ReleaseFile big{"big.bin", data, "C:/Mervane/big.bin"};
        ReleaseFile sys{"k.sys", data, "%SYSTEM/k.sys"};
        if (!c.cut) {
            big.sourcesize = sys.sourcesize = static_cast<long>(data.size()) + 1;
        }
        Publish("4.0", {big, sys});
        if (c.cut) {
            m_server.CutAfter("/release/big.bin", 70000);
            m_server.CutAfter("/release/k.sys", 70000);
        }
        ASSERT_EQ(RunUpdate(), 0);
        EXPECT_EQ(ReadRoot("big.bin"), "old");
        EXPECT_EQ(ReadRoot("c/Windows/System32/k.sys"), "old-sys");
        EXPECT_FALSE(RootHas("temp/big.bin"));
        EXPECT_FALSE(RootHas("temp/c/Windows/System32/k.sys"));
        EXPECT_THAT(Log(), HasSubstr("다운로드 파일 사이즈 다름, 업데이트 실패"));
        EXPECT_EQ(ReadRoot("moduleversion.ver"), "") << "neither file counts as installed";
        m_server.ClearFaults();
    }
}

TEST_F(UpdateProgram, AReplacementThatFailsIsAFailedDelivery) {
    fs::create_directories(Root("busy.dll/inside"));  // a folder where the file should go
    Publish("4.1", {{"busy.dll", "data", "C:/Mervane/busy.dll"}});
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_TRUE(fs::is_directory(Root("busy.dll/inside")));
    EXPECT_FALSE(RootHas("temp/busy.dll"));
    EXPECT_THAT(Log(), HasSubstr("[Error] busy.dll 파일을 교체하지 못하였습니다"));
    EXPECT_FALSE(RootHas("moduleversion.ver") && ReadRoot("moduleversion.ver").find("busy.dll") != std::string::npos);
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Under umask 000 the temporary tree, where programs wait before they replace their targets,
// would be open to every user; so would the folders of the install tree the update makes.
TEST_F(UpdateProgram, FoldersItMakesKeepTheirModesUnderUmask000) {
    ASSERT_EQ(::mkdir(Root("temp").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(Root("temp").c_str(), 0777), 0);  // as an earlier run left it
    Publish("4.2", {{"a.dll", "alpha", "C:/Mervane/bin/a.dll"}, {"c.sys", "sea", "%SYSTEM/drivers/c.sys"}});
    // The install folder spelt with a "." part: the temporary tree is still known as such.
    ASSERT_EQ(RunUpdate("umask 000; export MERVANE_ROOT=\"$ROOT/./\""), 0);
    ASSERT_EQ(ReadRoot("bin/a.dll"), "alpha");
    ASSERT_EQ(ReadRoot("c/Windows/System32/drivers/c.sys"), "sea");

    for (const char* folder : {"temp", "temp/bin", "temp/c", "temp/c/Windows/System32/drivers"})
        EXPECT_EQ(ModeOf(Root(folder)), 0700u) << folder;
    for (const char* folder : {"bin", "c", "c/Windows/System32/drivers"})
        EXPECT_EQ(ModeOf(Root(folder)), 0755u) << folder;
    EXPECT_EQ(ModeOf(Root("bin/a.dll")), 0644u);
}

// A link planted in the temporary tree must not redirect what the updater writes (nor what it
// removes after a failure): the file is refused, and the linked folder stays as it was.
TEST_F(UpdateProgram, ALinkInTheTemporaryTreeIsNotFollowed) {
    // Inside the install folder (a link out of it is refused as a target already).
    const std::string elsewhere = Root("shared");
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere + "/a.dll") << "precious";
    fs::create_directories(Root("temp"));
    fs::create_directory_symlink(elsewhere, Root("temp/bin"));
    fs::create_directories(Root("temp/tools"));
    fs::create_symlink(elsewhere + "/a.dll", Root("temp/tools/b.dll"));
    Publish("4.3", {{"a.dll", "alpha", "C:/Mervane/bin/a.dll"},
                    {"b.dll", "beta", "C:/Mervane/tools/b.dll"},
                    {"ok.dll", "fine", "C:/Mervane/ok.dll"}});
    ASSERT_EQ(RunUpdate(), 0);

    std::ifstream in(elsewhere + "/a.dll");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    EXPECT_FALSE(RootHas("bin/a.dll"));
    EXPECT_THAT(Log(), HasSubstr("[Error] a.dll 파일을 쓸 수 없습니다"));
    EXPECT_EQ(ReadRoot("tools/b.dll"), "beta") << "a link in place of the temporary file is replaced, not followed";
    EXPECT_EQ(ReadRoot("ok.dll"), "fine");
    EXPECT_EQ(ReadRoot("moduleversion.ver"), "b.dll=1.0.0\r\r\nok.dll=1.0.0\r\r\n");
}

// The size limit comes from the info file, which the server writes: it is held to the download
// cap, and no file may bring more than it announced.
TEST_F(UpdateProgram, AFileAnnouncedOverTheCapOrLargerThanAnnouncedIsRefused) {
    struct Case {
        const char* what;
        long sourcesize;
        std::string log;
        int requests;
    };
    const std::string data = Bytes(200000, 'q');
    const Case cases[] = {
        {"announced over the cap", 629145600, "[Error] big.bin 파일이 허용된 크기보다 큽니다: 629145600 바이트", 0},
        {"larger than announced", 100000, "다운로드 파일 사이즈 다름, 업데이트 실패", 1},
    };
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(Root("big.bin")) << "old";
        ReleaseFile big{"big.bin", data, "C:/Mervane/big.bin"};
        big.sourcesize = c.sourcesize;
        Publish("4.4", {big, {"ok.dll", "fine", "C:/Mervane/ok.dll"}});
        ASSERT_EQ(RunUpdate(), 0);
        requests += c.requests;
        EXPECT_EQ(Requested("/release/big.bin"), requests);
        EXPECT_EQ(ReadRoot("big.bin"), "old");
        EXPECT_FALSE(RootHas("temp/big.bin"));
        EXPECT_THAT(Log(), HasSubstr(c.log));
        EXPECT_EQ(ReadRoot("moduleversion.ver"), "ok.dll=1.0.0\r\r\n");
        fs::remove(Root("moduleversion.ver"));
    }
}

// A file at its recorded version is used again only when it still is the release's file.
TEST_F(UpdateProgram, SameReleaseFetchesAgainAFileChangedSinceItWasInstalled) {
    Publish("2.2", {{"a.dll", "one", "C:/Mervane/a.dll"},
                    {"b.dll", "two", "C:/Mervane/b.dll"},
                    {"c.dll", "three", "C:/Mervane/c.dll"}});
    ASSERT_EQ(RunUpdate(), 0);
    std::ofstream(Root("a.dll"), std::ios::trunc) << "ONE";     // same size: the digest tells
    std::ofstream(Root("b.dll"), std::ios::trunc) << "twotwo";  // the size tells
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_EQ(ReadRoot("a.dll"), "one");
    EXPECT_EQ(ReadRoot("b.dll"), "two");
    EXPECT_EQ(Requested("/release/a.dll"), 2);
    EXPECT_EQ(Requested("/release/b.dll"), 2);
    EXPECT_EQ(Requested("/release/c.dll"), 1);
    EXPECT_THAT(Log(), HasSubstr("a.dll 파일이 릴리스와 다르므로 다시 받습니다."));
}

TEST_F(UpdateProgram, DeliversOverFtp) {
    const int ftpPort = m_server.StartFtp();
    ASSERT_GT(ftpPort, 0) << m_server.LastError();
    WriteServerIni("FTP://127.0.0.1", ftpPort);
    const std::string data = Bytes(150000, 'f');
    Publish("5.0", {{"f.dll", data, "C:/Mervane/bin/f.dll"}, {"g.txt", "gee", "C:/Mervane/g.txt"}});
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_EQ(ReadRoot("bin/f.dll"), data);
    EXPECT_EQ(ReadRoot("g.txt"), "gee");
    EXPECT_EQ(RegistryValue(L"version"), "5.0");
    EXPECT_THAT(Log(), HasSubstr("INTERNET_SERVICE_FTP"));
    EXPECT_EQ(Requested("/release/f.dll"), 0) << "nothing went over HTTP";
    ASSERT_TRUE(AwaitStarts("Brellix", 1));
}

TEST_F(UpdateProgram, RefusesTargetsOutsideTheInstallAndSystemFolders) {
    const std::string outside = m_serverFolder.Path() + "/outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, Root("linked"));
    Publish("6.0", {{"up.dll", "x", "C:/Mervane/../../up.dll"},
                    {"abs.dll", "x", outside + "/abs.dll"},
                    {"link.dll", "x", "C:/Mervane/linked/link.dll"},
                    {"fine.dll", "ok", "C:/Mervane/fine.dll"}});
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(fs::path(Root("")).parent_path().parent_path() / "up.dll"));
    EXPECT_EQ(ReadRoot("fine.dll"), "ok");
    const std::string log = Log();
    for (const char* name : {"up.dll", "abs.dll", "link.dll"})
        EXPECT_THAT(log, HasSubstr(std::string("[Error] ") + name + " 설치 경로가 허용되지 않습니다"));
    EXPECT_EQ(Requested("/release/up.dll") + Requested("/release/abs.dll") + Requested("/release/link.dll"), 0);
    EXPECT_EQ(ReadRoot("moduleversion.ver"), "fine.dll=1.0.0\r\r\n");
}

TEST_F(UpdateProgram, RunsDeliveredProgramsWithArgumentsAndNoShell) {
    const std::string program = StandInBytes();
    Publish("7.0", {{"Setup", program, "C:/Mervane/tools/Setup"}, {"gone.dll", "x", "C:/Mervane/gone.dll"}}, "",
            "C:/Mervane/tools/Setup=/Quiet \"$(touch pwned)\";rm\r\n"
            "C:/Mervane/gone.dll=/run\r\n");
    m_server.FailWith("/release/gone.dll", 500);
    ASSERT_EQ(RunUpdate(), 0);
    ASSERT_TRUE(AwaitStarts("Setup", 1));
    ASSERT_TRUE(AwaitStarts("Brellix", 1));
    // Once: the second entry names a file that did not arrive.
    EXPECT_THAT(Starts("Setup"), ElementsAre(std::vector<std::string>{"/quiet", "$(touch pwned);rm"}));
    EXPECT_FALSE(RootHas("tools/pwned"));
    EXPECT_FALSE(RootHas("pwned"));
}

TEST_F(UpdateProgram, AnUnreachableServerShowsItsBoxAndStartsNothing) {
    WriteServerIni("http://127.0.0.1", 1);
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_THAT(Log(), HasSubstr("[MessageBox] Error: 업데이트 서버로 접속할 수 없습니다."));
    EXPECT_FALSE(RootHas("Brellix.args"));
}

// With the window probe attached, a box waits for it instead of answering itself: the boxes of
// the dialog's start and those the worker shows at the end alike.
TEST_F(UpdateProgram, WithTheProbeAttachedBoxesWaitForItsAnswer) {
    const std::string probe = Root("probe.sock");
    ::setenv("MERVANE_UI_PROBE", probe.c_str(), 1);
    struct Case {
        const char* what;
        bool reachable;  // else the first box is the unreachable server's
        const char* box;
    };
    for (const Case& c : {Case{"worker's box", true, "업데이트 중 공유위반이 발생하였습니다."},
                          Case{"dialog's box", false, "업데이트 서버로 접속할 수 없습니다."}}) {
        SCOPED_TRACE(c.what);
        Publish("10.0", {{"req.dll", "need", "C:/Mervane/req.dll"}});
        m_server.FailWith("/release/req.dll", 404);
        WriteServerIni("http://127.0.0.1", c.reachable ? m_httpPort : 1);
        std::future<int> run = std::async(std::launch::async, [this] { return RunUpdate(); });
        const std::string button = AwaitErrorBoxButton(probe);
        ASSERT_FALSE(button.empty()) << "no box waited for the probe";
        EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
            << "the updater went on without an answer";
        EXPECT_EQ(AskProbe(probe, "click " + button), "ok\n.\n");
        EXPECT_EQ(run.get(), 0);
        EXPECT_THAT(Log(), HasSubstr(std::string("[MessageBox] Error: ") + c.box));
        m_server.ClearFaults();
    }
    ::unsetenv("MERVANE_UI_PROBE");
}

TEST_F(UpdateProgram, AServerLostBetweenTheTwoInfoFetchesRecordsNothing) {
    Publish("8.0", {{"a.dll", "a", "C:/Mervane/a.dll"}});
    m_server.FailWith("/release/info.txt", 503, 1);
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_THAT(Log(), HasSubstr("[MessageBox] Error: 업데이트 서버로 접속할 수 없습니다."));
    EXPECT_EQ(RegistryValue(L"version"), "<none>");
    EXPECT_EQ(Requested("/release/a.dll"), 0);
    EXPECT_FALSE(RootHas("Brellix.args"));
}

TEST_F(UpdateProgram, WithoutALogFolderItEndsSilently) {
    fs::remove_all(Root("log"));
    Publish("1.0", {{"a.dll", "a", "C:/Mervane/a.dll"}});
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_FALSE(RootHas("log"));
    EXPECT_FALSE(RootHas("a.dll"));
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(UpdateProgram, RefusesBesideASecondUpdater) {
    Publish("1.0", {{"a.dll", "a", "C:/Mervane/a.dll"}});
    os::NamedMutex other("MERVANEUPDATE");
    ASSERT_EQ(other.TryAcquire(), os::NamedMutex::Result::Acquired);
    ASSERT_EQ(RunUpdate(), 0);
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("[Error] 업데이트가 이미 실행중입니다[1]"));
    EXPECT_THAT(log, HasSubstr("[MessageBox] Update: 업데이트가 이미 실행중입니다[1]"));
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_FALSE(RootHas("Brellix.args"));
}

TEST_F(UpdateProgram, RefusesWhileTheAgentRunsAndEndsNothing) {
    Publish("1.0", {{"a.dll", "a", "C:/Mervane/a.dll"}});
    std::ofstream(Root("Brellix.hold")).put('1');
    ASSERT_EQ(RunUpdate("\"$ROOT/Brellix\" & agent=$!\n"
                        "until [ -s \"$ROOT/Brellix.args\" ]; do sleep 0.01; done",
                        "kill -0 $agent && echo alive > \"$ROOT/agent.alive\"; kill $agent"),
              0);
    EXPECT_THAT(Log(), HasSubstr("[MessageBox] Update: 메르베인가 이미 실행중입니다[3]"));
    EXPECT_TRUE(RootHas("agent.alive")) << "the agent still ran after the refusal";
    EXPECT_TRUE(m_server.Requests().empty());
}

// The capture program of the install folder is ended; one of the same name that runs from
// another folder is not this installation's and stays.
TEST_F(UpdateProgram, EndsTheAgentsHelpersOfTheInstallFolderBeforeUpdating) {
    if (!Isolated()) GTEST_SKIP() << "without namespaces of its own, Update would end every wembo of the machine";
    Publish("1.0", {{"a.dll", "a", "C:/Mervane/a.dll"}});
    InstallStandIn("wembo");
    InstallStandIn("other/wembo");
    std::ofstream(Root("wembo.hold")).put('1');
    std::ofstream(Root("other/wembo.hold")).put('1');
    ASSERT_EQ(RunUpdate("\"$ROOT/wembo\" & helper=$!\n"
                        "MERVANE_ROOT=\"$ROOT/other\" \"$ROOT/other/wembo\" & namesake=$!\n"
                        "until [ -s \"$ROOT/wembo.args\" ] && [ -s \"$ROOT/other/wembo.args\" ]; do sleep 0.01; done",
                        "kill -0 $helper 2>/dev/null && echo alive > \"$ROOT/helper.alive\"\n"
                        "kill -0 $namesake 2>/dev/null && echo alive > \"$ROOT/namesake.alive\"; kill $namesake"),
              0);
    EXPECT_FALSE(RootHas("helper.alive"));
    EXPECT_TRUE(RootHas("namesake.alive"));
    EXPECT_EQ(ReadRoot("a.dll"), "a");
}

}  // namespace
