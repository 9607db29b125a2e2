#include "agent/controller/TCPIPServer.h"

#include "agent/controller/tests/LinkTestSupport.h"
#include "agent/core/Messages.h"
#include "agent/core/records/ReceiptList.h"
#include "parser/Trevolin.h"
#include "peers/capture/CaptureSender.h"
#include "platform/text/Text.h"
#include "platform/ui/tests/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using linktest::LoggedRoot;
using linktest::PumpUntil;
using linktest::RecorderWindow;
using text::Ansi;
using ui::test::Watchdog;

// The parser stand-in of most tests: the "print data" is the JSON result itself, so each test
// states exactly what the parser answered.
void EchoParse(std::string, int, char* printText, std::string& out) { out = printText ? printText : ""; }

std::string ReadSeed(const char* name) { return testing_root::ReadFile(std::string(RECEIPT_SEEDS) + "/" + name); }

CTCPIPServer::Options Ephemeral() {
    CTCPIPServer::Options options;
    options.ephemeralPort = true;
    return options;
}

std::string Success(const std::string& members) { return "{ \"result\" : \"success\"" + members + " }"; }

// A running server on an ephemeral port, reporting to a window of the test, with a fake tick
// and a count of handled connections that tests can wait for.
class ReceiptServer : public ::testing::Test {
protected:
    void SetUp() override {
        g_pReceiptList = &receipts;
        clock.SetTick(100000);
        Start(EchoParse);
    }
    void TearDown() override {
        server.reset();
        g_pReceiptList = nullptr;
    }

    void Start(CTCPIPServer::ParseFunction parse, std::uint32_t idleMs = CTCPIPServer::kIdleTimeoutMs,
               int maxConnections = CTCPIPServer::kMaxConnections,
               std::uint32_t receiptMs = CTCPIPServer::kReceiptTimeoutMs) {
        server.reset();
        CTCPIPServer::Options options;
        options.ephemeralPort = true;
        options.hwndNotify = window.hwnd;
        options.clock = &clock;
        options.parse = std::move(parse);
        options.idleTimeoutMs = idleMs;
        options.maxConnections = maxConnections;
        options.receiptTimeoutMs = receiptMs;
        options.connectionDone = [this] {
            std::lock_guard guard(lock);
            ++handled;
            changed.notify_all();
        };
        server = std::make_unique<CTCPIPServer>(options);
        server->SetPosType(L"  QAPOS \t");
        ASSERT_EQ(server->Open(), 1);
        ASSERT_NE(server->GetPort(), 0u);
    }

    bool WaitHandled(int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return handled >= count; });
    }

    // Sends one receipt and waits until the server handled it; the notice it posted is then
    // delivered.
    void SendAndWait(const std::string& print, int pieces = 1) {
        int target;
        {
            std::lock_guard guard(lock);
            target = handled + 1;
        }
        ASSERT_TRUE(peer::SendPrint(server->GetPort(), print, pieces));
        ASSERT_TRUE(WaitHandled(target));
        ui::DeliverWaitingMessages();  // a receipt's notice is posted before its connection ends
    }

    std::vector<RECEIPT> Receipts() {
        std::lock_guard guard(receipts.Lock());
        return receipts.receipts;
    }

    Watchdog watchdog{"ReceiptServer", 60s};
    LoggedRoot root;
    RecorderWindow window;
    CReceiptList receipts;
    os::FakeClock clock;
    std::unique_ptr<CTCPIPServer> server;
    std::mutex lock;
    std::condition_variable changed;
    int handled = 0;
};

TEST_F(ReceiptServer, AParsedReceiptIsQueuedAnnouncedAndLoggedTwice) {
    Start(parsePacket);
    const std::string print = ReadSeed("qapos-receipt");
    SendAndWait(print);
    ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_LISTENMESSAGE, RV_RECEIPT) == 1; }));
    const auto list = Receipts();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].payment_amount, 13500);
    EXPECT_EQ(list[0].total_amount, 13500);
    EXPECT_EQ(list[0].menu, Ansi("아메리카노 HOT:2#카페라떼:1#"));
    EXPECT_EQ(list[0].sumPrice, L"13500");
    EXPECT_EQ(list[0].totalPrice, L"13500");
    EXPECT_EQ(root.MainLogCount("raw data: " + print), 1);
    EXPECT_NE(root.RawLog().find("raw data: " + print), std::string::npos);
    EXPECT_EQ(root.MainLogCount("\"result\" : \"success\""), 1);  // the "parse: %s" line
}

TEST_F(ReceiptServer, PrintDataInManySmallWritesIsJoinedInOrder) {
    Start(parsePacket);
    SendAndWait(ReadSeed("qapos-receipt"), 97);
    const auto list = Receipts();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].menu, Ansi("아메리카노 HOT:2#카페라떼:1#"));
}

// The lines of what a connection had received after its reads, in log order: each line's text
// up to the next stamped line (a print holds line breaks of its own, never a stamp).
std::vector<std::string> ReceivedSoFarLines(const std::string& log, const std::string& printStart) {
    std::vector<std::string> lines;
    const std::string head = "] :: " + printStart;
    for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const std::size_t text = at + 5;
        const std::size_t next = log.find("\r\n[", text);
        lines.push_back(log.substr(text, (next == std::string::npos ? log.size() - 2 : next) - text));
    }
    return lines;
}

// A receipt in one piece: the line of what was received after its read, then the raw data line
// at the close, each the whole print.
TEST_F(ReceiptServer, AReceiptInOnePieceIsLoggedAfterItsReadAndAtTheClose) {
    const std::string print = Success(", \"sumPrice\" : \"1\"") + "\r\nTHE PRINT'S LAST LINE";
    SendAndWait(print);
    ASSERT_EQ(Receipts().size(), 1u);
    EXPECT_EQ(ReceivedSoFarLines(root.MainLog(), print.substr(0, 12)), std::vector<std::string>{print});
    EXPECT_EQ(root.MainLogCount("raw data: " + print), 1);
}

// A sender that trickles a 64 KB receipt in 16-byte pieces: the lines written after the reads
// are each what had arrived so far, and all of them together hold at most twice the receipt,
// so the log grows with the receipt, not with its square (134 MB for a line after every read).
TEST_F(ReceiptServer, AReceiptTrickledInSmallPiecesKeepsTheLogLinearInTheReceipt) {
    // The parser's answer does not repeat the print, so every copy in the log is a line of it.
    Start([](std::string, int, char*, std::string& out) { out = Success(", \"sumPrice\" : \"1\""); });
    std::string print;
    for (int line = 0; print.size() < 65536 - 64; ++line) print += "LINE " + std::to_string(line) + " OF THE PRINT\r\n";
    print += "END OF PRINT";
    const int fd = peer::OpenSilentConnection(server->GetPort());
    ASSERT_GE(fd, 0);
    for (std::size_t at = 0; at < print.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, print.size() - at);
        ASSERT_EQ(::send(fd, print.data() + at, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
        if (at % 256 == 0) std::this_thread::sleep_for(200us);  // the intake reads between the pieces
    }
    ::close(fd);
    ASSERT_TRUE(WaitHandled(1));
    ASSERT_EQ(Receipts().size(), 1u);

    const std::string log = root.MainLog();
    const std::vector<std::string> lines = ReceivedSoFarLines(log, "LINE 0 OF");
    ASSERT_GE(root.MainLogCount("FD_READ"), 100) << "the receipt did not come in many reads";
    ASSERT_GE(lines.size(), 2u);
    std::size_t logged = 0, previous = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(print.compare(0, line.size(), line), 0) << "a line is not what had arrived so far";
        EXPECT_GT(line.size(), previous);
        previous = line.size();
        logged += line.size();
    }
    EXPECT_LE(logged, 2 * print.size());
    EXPECT_EQ(root.MainLogCount("raw data: " + print), 1);
    // The reads' own short lines remain, a few for every piece.
    EXPECT_LT(log.size(), 64 * print.size());
}

TEST_F(ReceiptServer, ASenderThatTricklesIsCutOffAtTheReceiptDeadline) {
    Start(EchoParse, 1000, CTCPIPServer::kMaxConnections, 300);
    const int fd = peer::OpenSilentConnection(server->GetPort());
    ASSERT_GE(fd, 0);
    // One byte every 20 ms: never idle for the 1,000 ms limit, never done.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const std::string good = Success(", \"sumPrice\" : \"1\"");
        for (std::size_t i = 0; !stop && i < good.size(); ++i) {
            if (::send(fd, &good[i], 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto begun = std::chrono::steady_clock::now();
    const bool handled = WaitHandled(1);
    const auto took = std::chrono::steady_clock::now() - begun;
    stop = true;
    trickle.join();
    ::close(fd);
    ASSERT_TRUE(handled) << "the trickling sender kept its slot";
    EXPECT_LT(took, 5s);
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] 영수증 데이터가 제시간에 다 오지 않아 접속을 끊습니다: 300 ms")), 1);
    EXPECT_EQ(server->GetConnectionCount(), 0);
    EXPECT_TRUE(Receipts().empty());
}

TEST_F(ReceiptServer, ASenderThatClosesWithoutDataStoresNothing) {
    Start(parsePacket);
    SendAndWait("");
    EXPECT_TRUE(Receipts().empty());
    EXPECT_EQ(window.Count(WM_LISTENMESSAGE), 0);
}

TEST_F(ReceiptServer, AShorterReceiptAfterALongerOneIsParsedAsItself) {
    // What the parser is handed, and whether everything after the text up to the buffer's end
    // is zero, as the intake promises the parser.
    std::mutex seenLock;
    std::vector<std::string> seen;
    std::vector<const char*> buffers;
    bool zerosAfter = true;
    Start([&](std::string type, int reserved, char* printText, std::string& out) {
        const std::size_t length = std::strlen(printText);
        {
            std::lock_guard guard(seenLock);
            seen.emplace_back(printText, length);
            buffers.push_back(printText);
            for (std::size_t at = length; at < static_cast<std::size_t>(CByteBuffer::kCapacity); ++at)
                zerosAfter = zerosAfter && printText[at] == '\0';
        }
        parsePacket(std::move(type), reserved, printText, out);
    });
    std::string longer = ReadSeed("qapos-receipt");
    const std::string item = Ansi("카페라떼 1 4,500\r\n");
    longer.insert(longer.find(item), [&] {
        std::string more;
        for (int i = 0; i < 100; ++i) more += Ansi("바닐라 라떼 ") + std::to_string(i % 3 + 1) + " 5,000\r\n";
        return more;
    }());
    const std::string shorter = ReadSeed("qapos-receipt");
    SendAndWait(longer);
    server->ResetLastReceiptTime();
    SendAndWait(shorter);
    server->ResetLastReceiptTime();
    SendAndWait(shorter.substr(0, 40));  // no receipt: its lines are cut from the first one's

    std::lock_guard guard(seenLock);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], longer);
    EXPECT_EQ(seen[1], shorter);
    EXPECT_EQ(seen[2], shorter.substr(0, 40));
    EXPECT_TRUE(zerosAfter);
    // One after the other, the connections were served from the same buffer.
    EXPECT_EQ(buffers[1], buffers[0]);
    EXPECT_EQ(buffers[2], buffers[0]);
    const auto list = Receipts();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::count(list[0].menu.begin(), list[0].menu.end(), '#'), 102);
    EXPECT_EQ(list[1].menu, Ansi("아메리카노 HOT:2#카페라떼:1#"));
    EXPECT_EQ(list[1].payment_amount, 13500);
}

struct ResultCase {
    const char* name;
    std::string json;
    bool stored;
    int payment = -1;
    int total = -1;
    std::wstring sumText;
    std::wstring totalText;
    std::string menu;
    std::string logLine;  // CP949; empty when nothing particular is logged
};

TEST_F(ReceiptServer, ParserResultsBecomeReceiptsOrAreDroppedWithTheirLogLine) {
    const std::vector<ResultCase> cases = {
        {"currency word and separators", Success(", \"sumPrice\" : \"" + Ansi("12,000원") + "\""), true, 12000, 12000,
         L"12000", L"12000", "", ""},
        {"total only", Success(", \"totalPrice\" : \"8,500\""), true, 0, 8500, L"0", L"8500", "", ""},
        {"menu items",
         Success(", \"sumPrice\" : \"10\", \"menu\" : [ { \"name\" : \"A\", \"amount\" : \"2\", \"price\" : \"1\" },"
                 " { \"name\" : \"B\" } ]"),
         true, 10, 10, L"10", L"10", "A:2#B:#", ""},
        {"numbers as numbers", Success(", \"sumPrice\" : 700, \"totalPrice\" : 900"), true, 700, 900, L"700", L"900",
         "", ""},
        {"negative sum", Success(", \"sumPrice\" : \"-500\""), false, 0, 0, L"", L"", "",
         Ansi("[Warning] payment_amount와 total_amount의 값이 음수입니다.")},
        {"no totals", Success(""), false, 0, 0, L"", L"", "",
         Ansi("[Warning] payment_amount와 total_amount의 문자열을 구할 수 없습니다.")},
        {"not a receipt", "{ \"result\" : \"isnotreceipt\" }", false, 0, 0, L"", L"", "",
         Ansi("[Warning] 영수증 데이터가 아닙니다. 주문서일수도 있습니다.")},
        {"other result", "{ \"result\" : \"odd\" }", false, 0, 0, L"", L"", "", Ansi("[Error] 뭐지? odd")},
        {"no result", "{ \"sumPrice\" : \"1\" }", false, 0, 0, L"", L"", "", Ansi("[Error] 뭐지? ") + "\r\n"},
        {"result of the wrong type", "{ \"result\" : [ 1 ] }", false, 0, 0, L"", L"", "",
         Ansi("[Error] 뭐지? ") + "\r\n"},
        {"not JSON", "print garbage", false, 0, 0, L"", L"", "", Ansi("[Error] 파싱된 데이터가 Json이 아닙니다")},
        {"not an object", "[ 1, 2 ]", false, 0, 0, L"", L"", "", Ansi("[Error] 뭐지? ") + "\r\n"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        server->ResetLastReceiptTime();
        {
            std::lock_guard guard(receipts.Lock());
            receipts.Clear();
        }
        const int logged = c.logLine.empty() ? 0 : root.MainLogCount(c.logLine);
        const int posted = window.Count(WM_LISTENMESSAGE, RV_RECEIPT);
        SendAndWait(c.json);
        const auto list = Receipts();
        if (c.stored) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].payment_amount, c.payment);
            EXPECT_EQ(list[0].total_amount, c.total);
            EXPECT_EQ(list[0].sumPrice, c.sumText);
            EXPECT_EQ(list[0].totalPrice, c.totalText);
            EXPECT_EQ(list[0].menu, c.menu);
            EXPECT_TRUE(PumpUntil([&] { return window.Count(WM_LISTENMESSAGE, RV_RECEIPT) == posted + 1; }));
        } else {
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(window.Count(WM_LISTENMESSAGE, RV_RECEIPT), posted);
            if (!c.logLine.empty()) {
                EXPECT_EQ(root.MainLogCount(c.logLine), logged + 1);
            }
        }
    }
}

TEST_F(ReceiptServer, TheRepeatWindowDropsReceiptsUpToThreeSecondsApart) {
    const std::string good = Success(", \"sumPrice\" : \"1000\"");
    const std::string repeated = Ansi("[Warning] 연속으로 들어온 데이터라 무시합니다.");
    SendAndWait(good);  // accepted at 100000
    clock.SetTick(102000);
    SendAndWait(good);  // 2,000 ms: a repeat
    clock.SetTick(103000);
    SendAndWait(good);  // exactly 3,000 ms: still a repeat
    EXPECT_EQ(Receipts().size(), 1u);
    EXPECT_EQ(root.MainLogCount(repeated), 2);
    clock.SetTick(103001);
    SendAndWait(good);  // 3,001 ms after the accepted one
    EXPECT_EQ(Receipts().size(), 2u);

    // A receipt dropped for its totals leaves the window where it was.
    clock.SetTick(106500);
    SendAndWait(Success(""));
    clock.SetTick(107000);
    SendAndWait(good);  // 3,999 ms after the last accepted one
    EXPECT_EQ(Receipts().size(), 3u);

    // After the transaction reset the next receipt is accepted at once.
    server->ResetLastReceiptTime();
    clock.SetTick(107001);
    SendAndWait(good);
    EXPECT_EQ(Receipts().size(), 4u);
}

TEST_F(ReceiptServer, TheRepeatWindowSurvivesTheTickWrap) {
    clock.SetTick(0xFFFFFF00u);
    const std::string good = Success(", \"sumPrice\" : \"1\"");
    SendAndWait(good);
    clock.SetTick(0x00000100u);  // 512 ms later, across the wrap
    SendAndWait(good);
    EXPECT_EQ(Receipts().size(), 1u);
    clock.SetTick(0x00000100u + 3000);
    SendAndWait(good);
    EXPECT_EQ(Receipts().size(), 2u);
}

TEST_F(ReceiptServer, ReceiptsArrivingTogetherPassTheRepeatWindowOnlyOnce) {
    const std::string good = Success(", \"sumPrice\" : \"1\"");
    ASSERT_EQ(peer::SendPrintsAtOnce(server->GetPort(), good, 16), 16);
    ASSERT_TRUE(WaitHandled(16));
    EXPECT_EQ(Receipts().size(), 1u);
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] 연속으로 들어온 데이터라 무시합니다.")), 15);
}

TEST_F(ReceiptServer, PrintDataBeyondTheBufferIsDroppedNotParsedWithHoles) {
    std::atomic<int> parses{0};
    Start([&](std::string type, int reserved, char* text, std::string& out) {
        ++parses;
        EchoParse(type, reserved, text, out);
    });
    std::string huge = Success(", \"sumPrice\" : \"1\"");
    huge.resize(600000, ' ');
    SendAndWait(huge, 40);
    EXPECT_EQ(parses, 0);
    EXPECT_TRUE(Receipts().empty());
    EXPECT_EQ(root.MainLogCount(Ansi("[Error] 영수증 데이터가 받는 큐보다 커서 무시합니다")), 1);

    // The largest print that fits is still a receipt.
    std::string fits = Success(", \"sumPrice\" : \"2\"");
    fits.resize(CByteBuffer::kMaxLength, ' ');
    SendAndWait(fits, 3);
    EXPECT_EQ(parses, 1);
    EXPECT_EQ(Receipts().size(), 1u);
}

TEST_F(ReceiptServer, ASilentSenderIsCutOffAfterTheIdleLimit) {
    Start(EchoParse, 100);
    const int fd = peer::OpenSilentConnection(server->GetPort());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitHandled(1));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // the server closed the connection
    ::close(fd);
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] 데이터가 오지 않아 접속을 끊습니다: 100 ms")), 1);
    EXPECT_TRUE(Receipts().empty());
}

// Polls a condition that no message announces, for at most 10 s.
bool WaitFor(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// True once the server closed its end of fd (or reset it).
bool ClosedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

bool StillOpen(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

TEST_F(ReceiptServer, AConnectionBeyondTheCapTakesThePlaceOfTheOneSilentLongest) {
    Start(EchoParse, 60000, 2);
    const int a = peer::OpenSilentConnection(server->GetPort());
    ASSERT_GE(a, 0);
    while (server->GetConnectionCount() < 1) std::this_thread::yield();
    const int b = peer::OpenSilentConnection(server->GetPort());
    ASSERT_GE(b, 0);
    while (server->GetConnectionCount() < 2) std::this_thread::yield();
    // a speaks after b connected, so b is now the one silent longest.
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(::send(a, "{", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(WaitFor([&] { return root.MainLogCount("Receiver()") >= 1; }));
    std::this_thread::sleep_for(20ms);

    // A real receipt while both places are taken: it is taken, b is cut off.
    ASSERT_TRUE(peer::SendPrint(server->GetPort(), Success(", \"sumPrice\" : \"5\"")));
    ASSERT_TRUE(WaitHandled(2));  // b and the receipt
    EXPECT_EQ(Receipts().size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return window.Count(WM_LISTENMESSAGE, RV_RECEIPT) == 1; }));
    EXPECT_TRUE(ClosedByServer(b));
    EXPECT_TRUE(StillOpen(a));
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] 접속이 너무 많아 가장 오래 멈춘 접속을 끊습니다: ")), 1);
    EXPECT_EQ(root.MainLogCount(Ansi("[Error] 접속이 너무 많아 새 접속을 끊습니다")), 0);
    for (int fd : {a, b}) ::close(fd);
}

TEST_F(ReceiptServer, ANewConnectionIsRefusedOnlyWhenEveryPlaceHoldsADeliveredReceipt) {
    // The parser holds both delivered receipts until the test lets them go.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> parsing{0};
    Start(
        [&](std::string type, int reserved, char* text, std::string& out) {
            ++parsing;
            std::unique_lock guard(gate);
            opened.wait(guard, [&] { return open; });
            EchoParse(type, reserved, text, out);
        },
        60000, 2);
    const std::string good = Success(", \"sumPrice\" : \"5\"");
    ASSERT_EQ(peer::SendPrintsAtOnce(server->GetPort(), good, 2), 2);
    while (parsing < 2) std::this_thread::yield();

    const int c = peer::OpenSilentConnection(server->GetPort());
    ASSERT_GE(c, 0);
    EXPECT_TRUE(ClosedByServer(c));
    EXPECT_EQ(root.MainLogCount(Ansi("[Error] 접속이 너무 많아 새 접속을 끊습니다: 2")), 1);
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] 접속이 너무 많아 가장 오래 멈춘 접속을 끊습니다: ")), 0);
    {
        std::lock_guard guard(gate);
        open = true;
    }
    opened.notify_all();
    ::close(c);
    ASSERT_TRUE(WaitHandled(2));
    EXPECT_EQ(Receipts().size(), 1u);  // the second is a repeat
    SendAndWait(good);                 // room again
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] 연속으로 들어온 데이터라 무시합니다.")), 2);
}

TEST_F(ReceiptServer, APauseBetweenTwoBytesLongerThanTheIdleLimitCutsTheSenderOff) {
    Start(EchoParse, 300);
    const int fd = peer::OpenSilentConnection(server->GetPort());
    ASSERT_GE(fd, 0);
    // Bytes every 100 ms keep the connection past the limit counted from the connect ...
    const std::string good = Success(", \"sumPrice\" : \"1\"");
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(::send(fd, &good[i], 1, MSG_NOSIGNAL), 1);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(server->GetConnectionCount(), 1);
    // ... and a longer pause ends it.
    ASSERT_TRUE(WaitHandled(1));
    EXPECT_TRUE(ClosedByServer(fd));
    ::close(fd);
    EXPECT_EQ(root.MainLogCount(Ansi("[Warning] 데이터가 오지 않아 접속을 끊습니다: 300 ms")), 1);
    EXPECT_TRUE(Receipts().empty());
}

// A capture program may stream a slow print in pieces or close a while after its last byte;
// with the intake's own idle limit its receipt is heard.
TEST_F(ReceiptServer, APauseMidReceiptOrALateCloseUnderTheIdleLimitIsHeard) {
    const struct {
        const char* what;
        std::chrono::milliseconds pause;  // between the two halves
        std::chrono::milliseconds hold;   // after the last byte, before the close
    } cases[] = {
        {"a pause of 1.5 s mid-receipt", 1500ms, 0ms},
        {"the close 1.5 s after the last byte", 0ms, 1500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clock.Advance(CTCPIPServer::kRepeatWindowMs + 1);
        const std::size_t before = Receipts().size();
        int target;
        {
            std::lock_guard guard(lock);
            target = handled + 1;
        }
        ASSERT_TRUE(peer::SendPrintWithPauses(server->GetPort(), Success(", \"sumPrice\" : \"700\""), c.pause, c.hold));
        ASSERT_TRUE(WaitHandled(target));
        EXPECT_EQ(Receipts().size(), before + 1);
        EXPECT_EQ(root.MainLogCount(Ansi("[Warning] 데이터가 오지 않아 접속을 끊습니다")), 0);
    }
}

TEST_F(ReceiptServer, ClosingUnderLoadStopsEveryThreadAndFreesEveryConnection) {
    std::vector<int> silent;
    for (int i = 0; i < 4; ++i) silent.push_back(peer::OpenSilentConnection(server->GetPort()));
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    const std::string good = Success(", \"sumPrice\" : \"1\"");
    const unsigned port = server->GetPort();
    for (int i = 0; i < 8; ++i) {
        senders.emplace_back([&] {
            while (!stop) peer::SendPrint(port, good, 3);  // fails once the server is gone
        });
    }
    ASSERT_TRUE(WaitHandled(20));
    server->Close();
    EXPECT_EQ(server->GetPort(), 0u);
    EXPECT_EQ(server->GetConnectionCount(), 0);
    stop = true;
    for (std::thread& t : senders) t.join();
    for (int fd : silent) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 5000), 1);  // closed by the server
        ::close(fd);
    }
    EXPECT_FALSE(peer::SendPrint(port, good));
    server->Close();  // a second close does nothing
}

// No thread is started or ended on a receipt's way: the thread that read a connection waits
// for the next one. Connections open at the same time are still read by a thread each, and
// once they are handled only kSpareThreads of those threads stay.
TEST_F(ReceiptServer, AConnectionThreadServesTheNextConnectionsAndOnlyTheSparesStay) {
    std::mutex idsLock;
    std::vector<pid_t> readers;  // the thread that handled each receipt, in order
    Start([&](std::string type, int reserved, char* text, std::string& out) {
        {
            std::lock_guard guard(idsLock);
            readers.push_back(::gettid());
        }
        EchoParse(type, reserved, text, out);
    });
    auto reader = [&](std::size_t i) {
        std::lock_guard guard(idsLock);
        return i < readers.size() ? readers[i] : 0;
    };
    const std::string good = Success(", \"sumPrice\" : \"5\"");
    for (int i = 0; i < 4; ++i) {
        clock.Advance(CTCPIPServer::kRepeatWindowMs + 1);
        SendAndWait(good);
        EXPECT_EQ(server->GetThreadCount(), 1);
    }
    EXPECT_EQ(Receipts().size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(reader(i), reader(0)) << "receipt " << i;

    // Three senders at once: each connection is read by a thread of its own.
    const int spareCount = static_cast<int>(CTCPIPServer::kSpareThreads);
    std::vector<int> open;
    for (int i = 0; i < spareCount + 1; ++i) {
        open.push_back(peer::OpenSilentConnection(server->GetPort()));
        ASSERT_GE(open.back(), 0);
        while (server->GetConnectionCount() < i + 1) std::this_thread::yield();
    }
    EXPECT_EQ(server->GetThreadCount(), spareCount + 1);
    for (int fd : open) {
        ASSERT_EQ(::send(fd, good.data(), good.size(), MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));
        ::close(fd);
    }
    ASSERT_TRUE(WaitHandled(4 + spareCount + 1));
    std::vector<pid_t> together;
    for (int i = 0; i < spareCount + 1; ++i) together.push_back(reader(4 + i));
    std::sort(together.begin(), together.end());
    EXPECT_EQ(std::unique(together.begin(), together.end()), together.end());
    EXPECT_EQ(server->GetThreadCount(), spareCount);

    // The kept threads go on serving.
    clock.Advance(CTCPIPServer::kRepeatWindowMs + 1);
    SendAndWait(good);
    EXPECT_NE(std::find(together.begin(), together.end(), reader(4 + spareCount + 1)), together.end());
    EXPECT_EQ(server->GetThreadCount(), spareCount);
}

// A port held by another program: Open says so with its own result and line, nothing of the
// server runs, and once the port is free the same server opens on it.
TEST(ReceiptServerStart, APortThatCannotBeBoundIsReportedAndLeavesNothingRunning) {
    LoggedRoot root;
    auto first = std::make_unique<CTCPIPServer>(Ephemeral());
    ASSERT_EQ(first->Open(), 1);
    const unsigned port = first->GetPort();
    CTCPIPServer::Options options;
    options.port = port;
    CTCPIPServer second(options);
    EXPECT_EQ(second.PortToOpen(), port);
    EXPECT_EQ(second.Open(), CTCPIPServer::kNotListening);
    EXPECT_EQ(second.GetPort(), 0u);
    EXPECT_EQ(second.GetThreadCount(), 0);
    EXPECT_EQ(
        root.MainLogCount(Ansi("[Error] 영수증 포트를 열 수 없습니다: 127.0.0.1:") + std::to_string(port) + " (10048)"),
        1);
    second.Close();
    EXPECT_EQ(root.MainLogCount(Ansi("[CTCPIPServer] 내가 접속종료: closesocket(m_hWinSock);")), 0);

    first.reset();
    ASSERT_EQ(second.Open(), 1);
    EXPECT_EQ(second.GetPort(), port);
}

TEST(ReceiptServerStart, ThePortComesFromTheEnvironment) {
    LoggedRoot root;
    CTCPIPServer probe(Ephemeral());
    ASSERT_EQ(probe.Open(), 1);
    const unsigned port = probe.GetPort();
    probe.Close();
    setenv("MERVANE_RECEIPT_PORT", std::to_string(port).c_str(), 1);
    CTCPIPServer server;
    const int opened = server.Open();
    unsetenv("MERVANE_RECEIPT_PORT");
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(server.GetPort(), port);
}

}  // namespace
