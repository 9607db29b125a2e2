/*
 * Drives CLog and the global LogWrite functions against real files and compares the bytes that
 * reach the disk. Each test gets a folder of its own as current folder and a clock set by hand, so
 * file names and line headers are known exactly: unless a test moves the clock, it is 2015/06/05
 * 12:34:56. A log learns its day from its first line, not from Open, so the tests of a day change
 * write one line before they move the clock. Tests that set g_pLog put it back to null before
 * their local log goes away.
 */
#include "shared/log/Log.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as it was written. A file that cannot be opened reads as an empty
// string, so a comparison with "" does not prove that the file exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits at CR LF and drops the separators: "a\r\nb\r\n" has breaks at 1 and 4, gives "a" and "b",
// and leaves start at 6, the text's size. A tail without CR LF fails the running test but is not
// returned as a line; empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

// Fills only these six fields and does not check their ranges, which lets the header test pass a
// month of 100 or a second of -1.
os::LocalTime At(int year, int month, int day, int hour, int minute, int second) {
    os::LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

// Each test runs in a fresh folder that is the current folder, as the install folder is.
class LogTest : public ::testing::Test {
protected:
    // The old folder is remembered before the change, as TearDown must go back to it. mkdtemp
    // writes the final name into pattern, so the path is taken from it only after the call.
    void SetUp() override {
        char pattern[] = "/tmp/mervane-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_oldDir = fs::current_path();
        fs::current_path(m_dir);
    }
    void TearDown() override {
        // Leaves the folder before removing it, so that the process does not stand in a deleted
        // folder when the next test asks for its current path.
        fs::current_path(m_oldDir);
        fs::remove_all(m_dir);
    }

    // Sets the local time and the tick, which a clock set by hand moves apart.
    void Move(const os::LocalTime& now, uint32_t tickMs) {
        // The local time picks the header and the day's file, while the tick measures the pause
        // between attempts to reopen. Setting them apart lets a test move one back while the other
        // runs on.
        m_clock.Set(now);
        m_clock.SetTick(tickMs);
    }

    fs::path m_dir;
    fs::path m_oldDir;
    os::FakeClock m_clock{At(2015, 6, 5, 12, 34, 56)};
};

TEST_F(LogTest, LinesCarryTheHeaderAndEndInCrLf) {
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    log.Write("");
    log.Write("[Info] %s %d", "start", 7);
    // Only the format is scanned for conversions. Text passed as an argument keeps its percent
    // signs, so both the doubled sign and the %d come out as they are.
    log.Write("%s", "100%% literal %d");

    EXPECT_EQ(ReadFile("Log_Brellix_20150605.txt"),
              "[2015/06/05 12:34:56] :: \r\n"
              "[2015/06/05 12:34:56] :: [Info] start 7\r\n"
              "[2015/06/05 12:34:56] :: 100%% literal %d\r\n");
}

// Each line, formatted by the log's own copying path or by vsnprintf, is what snprintf makes of
// the same format and arguments.
TEST_F(LogTest, MessagesAreWhatPrintfMakesOfThem) {
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    std::vector<std::string> expected;
    // Sends one format and its arguments through snprintf and the log, and keeps snprintf's result
    // as the expected line. The buffer holds 255 characters, so a case must stay shorter, or the
    // expected text is cut and the comparison fails.
    const auto check = [&](const char* format, auto... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-truncation"
        char text[256];
        const int length = std::snprintf(text, sizeof text, format, args...);
        log.Write(format, args...);
#pragma GCC diagnostic pop
        // A format that printf refuses gives an empty message.
        expected.push_back(std::string("[2015/06/05 12:34:56] :: ") + (length < 0 ? "" : text));
    };
    // A typed variable, because a bare nullptr would reach the generic lambda as std::nullptr_t
    // instead of const char*.
    const char* null = nullptr;
    check("plain text");
    check("100%% done, %%s stays");
    check("%s", "whole");
    check("%s%s", "Json ", "\xC0\xC0\xB4\xE4: {}");
    check("a%sb%sc%s", "", "-", "");
    check("%.*s", 5, "CmdMemberInfo(char*)");
    check("%.*s|", 40, "short");
    check("%.*s|", -1, "negative precision means none");
    check("%.*s|", 0, "none at all");
    check("[%s] %s", null, "a null text");
    // With glibc a null text prints as "(null)" only when the precision leaves room for all six
    // characters: precision 3 gives "|" and precision 6 gives "(null)|".
    check("%.*s|", 3, null);
    check("%.*s|", 6, null);
    check("Query: %d, Response size: %zu", 1, static_cast<size_t>(6196));
    check("%5s|%-4s|", "ab", "c");
    check("%s and %d", "mixed", -7);
    check("a lone %");
    // INT_MIN, and LONG_MIN and LLONG_MIN below, have no positive counterpart in their type, so a
    // conversion that simply negates the value would overflow on them.
    check("%d|%i|%d|%d|%d", 0, 42, -1, INT_MAX, INT_MIN);
    check("%u|%u", 0u, UINT_MAX);
    check("%ld|%ld|%lu", LONG_MAX, LONG_MIN, ULONG_MAX);
    check("%lld|%lld|%llu|%lld", LLONG_MAX, LLONG_MIN, ULLONG_MAX, 1234567890123ll);
    check("%zu|%zd|%zd", SIZE_MAX, static_cast<ssize_t>(-5), static_cast<ssize_t>(SSIZE_MAX));
    check("UserThread(%lld) %s [%d]", 140234567890123ll, "text", 9);
    // Flags, width and precision each change the digits: 7 comes out as "    7", "7  ", "007",
    // "+7", " 7" and "007".
    check("%5d|%-3d|%03d|%+d|% d|%.3d", 7, 7, 7, 7, 7, 7);
    check("%x|%ld%%|%hd|%lu", 255, 3l, static_cast<short>(-2), 4ul);
    // The hh length reduces the argument to an unsigned char, so 300 prints as 300 - 256 = 44.
    check("%jd|%hhu", static_cast<intmax_t>(-9), 300);

    EXPECT_EQ(Lines(ReadFile("Log_Brellix_20150605.txt")), expected);
}

// Field widths are minimums, as in printf: year 7 is padded to 0007, while 12345 and month 100 run
// past their usual width uncut. The -1 already fills two places and gets no zero. A header of
// fixed length would not hold these cases.
TEST_F(LogTest, TheHeaderShowsAnyClockTimeAsPrintfWould) {
    struct Case {
        os::LocalTime time;
        const char* header;
    };
    // The day of the month stays, so the file stays.
    const Case cases[] = {
        {At(2015, 6, 5, 12, 34, 56), "[2015/06/05 12:34:56] :: "},
        {At(1999, 12, 5, 23, 59, 59), "[1999/12/05 23:59:59] :: "},
        {At(7, 1, 5, 0, 4, 9), "[0007/01/05 00:04:09] :: "},
        {At(12345, 100, 5, 0, 0, -1), "[12345/100/05 00:00:-1] :: "},
    };
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        m_clock.Set(c.time);
        log.Write("line");
        expected.push_back(std::string(c.header) + "line");
    }
    EXPECT_EQ(Lines(ReadFile("Log_Brellix_20150605.txt")), expected);
}

// The descriptor of this process that holds `path` open, or -1.
int DescriptorOf(const fs::path& path) {
    // Each entry here is a link named after a descriptor number and pointing at the open file. A
    // link that cannot be read gives an empty path through the error_code overload instead of an
    // exception, and so does not match.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == path) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

TEST_F(LogTest, FilesAreTheOwnersAloneAndNotInheritedByPrograms) {
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.OpenRawData("Brellix"));
    // The links in /proc/self/fd hold resolved paths, so the folder is made canonical first;
    // otherwise a symbolic link on the way to it would hide the match.
    const fs::path file = fs::canonical(m_dir) / "RawDataLog_Brellix_20150605.txt";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    int fd = DescriptorOf(file);
    ASSERT_GE(fd, 0);
    // Close-on-exec is a flag of the descriptor, not of the file, so it has to be read from the
    // very descriptor the log holds.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

// The inner scope ends the first log before the second opens the same file, as one run of a
// program follows another. Two lines at the end show that the second Open did not empty the file.
TEST_F(LogTest, OpenAppendsToTheDaysFile) {
    {
        CLog log(CLog::Layout::Agent, m_clock);
        ASSERT_TRUE(log.Open("Brellix"));
        log.Write("first run");
    }
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    log.Write("second run");
    EXPECT_EQ(Lines(ReadFile("Log_Brellix_20150605.txt")).size(), 2u);
}

TEST_F(LogTest, BothLogsBeginANewFileWhenTheDayChanges) {
    CLog main(CLog::Layout::Agent, m_clock);
    CLog raw(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(main.Open("Brellix"));
    ASSERT_TRUE(raw.OpenRawData("Brellix"));

    // These lines make day 5 the remembered day of each log. Without them the lines after midnight
    // would be the first ones, and would go to the old files without a reopen.
    m_clock.Set(At(2015, 6, 5, 23, 59, 59));
    main.Write("late");
    raw.WriteRawData("raw data: %s", "late");
    m_clock.Set(At(2015, 6, 6, 0, 0, 5));
    main.Write("early");
    raw.WriteRawData("raw data: %s", "early");

    EXPECT_EQ(ReadFile("Log_Brellix_20150605.txt"), "[2015/06/05 23:59:59] :: late\r\n");
    EXPECT_EQ(ReadFile("Log_Brellix_20150606.txt"), "[2015/06/06 00:00:05] :: early\r\n");
    EXPECT_EQ(ReadFile("RawDataLog_Brellix_20150605.txt"), "[2015/06/05 23:59:59] :: raw data: late\r\n");
    EXPECT_EQ(ReadFile("RawDataLog_Brellix_20150606.txt"), "[2015/06/06 00:00:05] :: raw data: early\r\n");
    EXPECT_EQ(main.FileName(), "Log_Brellix_20150606.txt");
}

// Open names the file after the 5th, but the day compared later is that of the first line, the
// 7th. The line of 7 July finds 7 equal to 7 and stays, so both lines end up in the file of 5
// June.
TEST_F(LogTest, OnlyTheDayOfTheMonthCounts) {
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));

    // The first line only remembers the day: it never reopens, whatever the date.
    m_clock.Set(At(2015, 6, 7, 9, 0, 0));
    log.Write("first line");
    // A month later on the same day of the month, with no line between: the same file.
    m_clock.Set(At(2015, 7, 7, 9, 0, 0));
    log.Write("a month later");

    EXPECT_EQ(Lines(ReadFile("Log_Brellix_20150605.txt")).size(), 2u);
    EXPECT_FALSE(fs::exists("Log_Brellix_20150707.txt"));
}

TEST_F(LogTest, UpdaterLogNeedsItsFolder) {
    CLog log(CLog::Layout::Updater, m_clock);
    EXPECT_FALSE(log.Open("Update"));
    log.Write("dropped");  // neither writes nor fails
    // The empty folder shows that the failed Open did not make "log" itself. The same object can
    // then open once the folder is there.
    EXPECT_TRUE(fs::is_empty(m_dir));

    fs::create_directory("log");
    ASSERT_TRUE(log.Open("Update"));
    log.Write("kept");
    EXPECT_EQ(ReadFile("log/Log_Update_20150605.txt"), "[2015/06/05 12:34:56] :: kept\r\n");
}

TEST_F(LogTest, FailedReopenAtDayChangeIsRetriedOnLaterWrites) {
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    log.Write("day one");

    // A folder in the way of the new day's file makes its open fail.
    fs::create_directory("Log_Brellix_20150606.txt");
    // Day 6 differs from the remembered 5, so this line closes the old file, fails to open the new
    // one and records tick 0 as the last attempt.
    Move(At(2015, 6, 6, 0, 0, 1), 0);
    log.Write("lost while the file cannot open");
    EXPECT_EQ(log.FileName(), "");

    fs::remove("Log_Brellix_20150606.txt");
    // The obstacle is gone, but only 1,000 ms of the 5 s pause have passed, so no open is tried
    // and the line is dropped. At tick 59,000 the pause is over, and the line that triggers the
    // open is itself written.
    Move(At(2015, 6, 6, 0, 0, 2), 1000);
    log.Write("within the retry pause: dropped");
    Move(At(2015, 6, 6, 0, 1, 0), 59000);
    log.Write("after the pause");
    log.Write("and on");

    EXPECT_EQ(ReadFile("Log_Brellix_20150606.txt"),
              "[2015/06/06 00:01:00] :: after the pause\r\n"
              "[2015/06/06 00:01:00] :: and on\r\n");
    // Lines lost during the failure do not fall back to the old day's file, which keeps its single
    // line.
    EXPECT_EQ(Lines(ReadFile("Log_Brellix_20150605.txt")).size(), 1u);
}

TEST_F(LogTest, AClockSetBackDoesNotHoldOffTheRetry) {
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    log.Write("day one");

    fs::create_directory("Log_Brellix_20150606.txt");
    Move(At(2015, 6, 6, 2, 0, 0), 0);
    log.Write("lost while the file cannot open");
    fs::remove("Log_Brellix_20150606.txt");

    // The wall clock goes back an hour while the retry pause runs out.
    Move(At(2015, 6, 6, 1, 0, 6), 6000);
    log.Write("retried");
    EXPECT_EQ(ReadFile("Log_Brellix_20150606.txt"), "[2015/06/06 01:00:06] :: retried\r\n");
}

TEST_F(LogTest, OverlongTextIsCutOrDropped) {
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));

    // The longest message is 0x7FEF4 - 1 = 524,019 bytes, so of this million that many remain,
    // followed by CR LF as on a shorter line.
    std::string million(1000000, 'x');
    log.Write("%s", million.c_str());
    std::string overlongFormat(0x80000, 'y');
    log.Write(overlongFormat.c_str(), 0);  // a format that reaches the line bound is dropped
    // 524,016 characters leave room for three more, so -12345 is cut to "-12". The cut may fall
    // inside a number and is not moved to a conversion's edge.
    const std::string nearlyFull(0x7FEF4 - 4, 'z');
    log.Write("%s%d", nearlyFull.c_str(), -12345);  // an integer cut where the buffer ends

    auto lines = Lines(ReadFile("Log_Brellix_20150605.txt"));
    ASSERT_EQ(lines.size(), 2u);
    const std::string header = "[2015/06/05 12:34:56] :: ";
    EXPECT_EQ(lines[0].size(), header.size() + 0x7FEF4 - 1);
    EXPECT_EQ(lines[1], header + nearlyFull + "-12");
}

TEST_F(LogTest, ClosedLogWritesNothingAndCanReopen) {
    CLog log(CLog::Layout::Agent, m_clock);
    log.Write("before open");
    ASSERT_TRUE(log.Open("Brellix"));
    log.Close();
    log.Write("after close");
    // The file is empty although Write was called twice: once before Open and once after Close.
    // The null format below adds nothing either, which leaves "again" as the one line.
    EXPECT_EQ(ReadFile("Log_Brellix_20150605.txt"), "");
    ASSERT_TRUE(log.Open("Brellix"));
    log.Write(nullptr);
    log.Write("again");
    EXPECT_EQ(Lines(ReadFile("Log_Brellix_20150605.txt")).size(), 1u);
}

TEST_F(LogTest, LogWriteGoesToTheMainLogWhenThereIsOne) {
    LogWrite("no log yet: %d", 1);  // does nothing
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    g_pLog = &log;
    LogWrite("CSystemCmd(%s)", "void");
    // Reset before log is destroyed at the end of the test, since g_pLog is a plain pointer that
    // would otherwise be left dangling for later tests.
    g_pLog = nullptr;
    EXPECT_EQ(ReadFile("Log_Brellix_20150605.txt"), "[2015/06/05 12:34:56] :: CSystemCmd(void)\r\n");
}

TEST_F(LogTest, LogWriteUtf8TurnsOnlyTheFormatIntoCodePage949) {
    LogWriteUtf8("no log yet: %s", "한글");  // does nothing
    EXPECT_FALSE(LogEnabled());
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    g_pLog = &log;
    EXPECT_TRUE(LogEnabled());
    // The expected bytes show both halves: the Korean of the format arrives converted, while the
    // argument's two bytes pass through unchanged. Converting the finished line instead would
    // treat those bytes as UTF-8.
    LogWriteUtf8("[Error] 한글 100%% %s (%d)", "\xB1\xDB", 3);  // the argument is code page 949 already
    LogWriteUtf8("ascii %s", "\xC7\xD1");
    LogWriteUtf8(nullptr);
    g_pLog = nullptr;
    EXPECT_EQ(ReadFile("Log_Brellix_20150605.txt"),
              "[2015/06/05 12:34:56] :: [Error] \xC7\xD1\xB1\xDB 100% \xB1\xDB (3)\r\n"
              "[2015/06/05 12:34:56] :: ascii \xC7\xD1\r\n");
}

// The converted formats are kept by their text, not by where it lies: a buffer used again for
// another format gets that format's conversion.
TEST_F(LogTest, LogWriteUtf8ConvertsTheFormatItIsGivenNow) {
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    g_pLog = &log;
    char format[32];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Copied through "%s", so that the %d stays in the buffer as text for LogWriteUtf8 to use.
    std::snprintf(format, sizeof format, "%s", "한 %d");
    LogWriteUtf8(format, 1);
    LogWriteUtf8(format, 2);
    std::snprintf(format, sizeof format, "%s", "글 %d");
    LogWriteUtf8(format, 3);
#pragma GCC diagnostic pop
    LogWriteUtf8("한 %d", 4);
    g_pLog = nullptr;
    EXPECT_EQ(ReadFile("Log_Brellix_20150605.txt"),
              "[2015/06/05 12:34:56] :: \xC7\xD1 1\r\n"
              "[2015/06/05 12:34:56] :: \xC7\xD1 2\r\n"
              "[2015/06/05 12:34:56] :: \xB1\xDB 3\r\n"
              "[2015/06/05 12:34:56] :: \xC7\xD1 4\r\n");
}

// Every line is in the file when Write returns: a process that ends right after (abort, a
// crash) loses none of the lines it wrote, short or longer than a stream buffer, in either log.
TEST_F(LogTest, ALineWrittenJustBeforeAnAbortIsInTheFile) {
    CLog main(CLog::Layout::Agent, m_clock);
    CLog raw(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(main.Open("Brellix"));
    ASSERT_TRUE(raw.OpenRawData("Brellix"));
    const std::string longText(20000, 'x');
    // The child inherits the open descriptors and writes to the same files. No thread has used
    // these logs before the fork, so their locks are free in the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Keeps the intended abort from leaving a core file.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        main.Write("first");
        raw.WriteRawData("raw data: %s", longText.c_str());
        g_pLog = &main;
        LogWrite("long %s", longText.c_str());
        main.Write("last before the abort");
        // abort runs no destructors and need not flush streams, so the parent finds only what each
        // Write had already handed to the system.
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Checks that the child died of its own abort and not of an earlier failure, so that the files
    // are judged after all four lines were written.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    const std::string header = "[2015/06/05 12:34:56] :: ";
    EXPECT_EQ(ReadFile("Log_Brellix_20150605.txt"),
              header + "first\r\n" + header + "long " + longText + "\r\n" + header + "last before the abort\r\n");
    EXPECT_EQ(ReadFile("RawDataLog_Brellix_20150605.txt"), header + "raw data: " + longText + "\r\n");
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
    CLog log(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(log.Open("Brellix"));
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                // Each thread repeats a letter of its own, 'a' for 0 up to 'h' for 7, over 100 to
                // 149 characters, so that a foreign piece in a line can be noticed by its letter.
                log.Write("thread %d line %d %s", t, i, std::string(100 + i % 50, 'a' + t).c_str());
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    auto lines = Lines(ReadFile("Log_Brellix_20150605.txt"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::regex shape(R"(\[2015/06/05 12:34:56\] :: thread (\d) line (\d+) ([a-h])+)");
    // The next line number expected from each thread. Threads may mix in any order, but each one's
    // numbers must run 0, 1, 2 and on without a gap or a repeat.
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "lines of one thread stay in order";
        EXPECT_EQ(line.back(), 'a' + t);
    }
}

}  // namespace

namespace {

// Two logs of one file stand for two programs that append to it. Lines longer than a stream
// buffer, from several threads of each, come out whole, each thread's in its order: every line
// goes to the file in one write.
TEST_F(LogTest, LongLinesFromTwoWritersOfOneFileComeOutWhole) {
    CLog first(CLog::Layout::Agent, m_clock);
    CLog second(CLog::Layout::Agent, m_clock);
    ASSERT_TRUE(first.Open("Brellix"));
    ASSERT_TRUE(second.Open("Brellix"));
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even threads share one log and odd threads the other. A log's lock holds back only
            // its own two threads; between the two logs, the single appending write must keep
            // lines whole.
            CLog& log = t % 2 == 0 ? first : second;
            for (int i = 0; i < kLines; ++i) {
                // The remainder is taken before the sum: i = 135 gives 4000 + 4995 = 8995
                // characters, and i = 136 gives 4000 + 32 = 4032. Lengths thus vary on both sides
                // of common stream buffer sizes.
                const std::string body(4000 + 37 * i % 5000, static_cast<char>('a' + t));
                log.Write("thread %d line %d %s", t, i, body.c_str());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto lines = Lines(ReadFile("Log_Brellix_20150605.txt"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex shape(R"(\[2015/06/05 12:34:56\] :: thread (\d) line (\d+) ([a-d]+))");
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 80);
        const int t = std::stoi(m[1]);
        const int i = std::stoi(m[2]);
        EXPECT_EQ(i, next[t]++) << "lines of one thread stay in order";
        // Rebuilds the body from the thread and line numbers read back, so a missing, extra or
        // foreign character anywhere in it fails the test, not just one at the end.
        EXPECT_EQ(m[3].str(), std::string(4000 + 37 * i % 5000, static_cast<char>('a' + t)));
    }
}

}  // namespace
