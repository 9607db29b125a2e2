/*
 * Checks how socket events arrive as window messages, for a client of the layer talking to a POSIX
 * peer. The fixture leaves each test a connected socket whose FD_CONNECT and first FD_WRITE have
 * already been recorded, so expected counts start from there. A test then acts on one end, pumps
 * this thread's messages and counts what the recorder holds. Notices reach the recorder only while
 * messages are pumped, so a check that nothing comes needs a quiet pump before it.
 */
#include "platform/net/tests/NetTestSupport.h"
#include "platform/ui/tests/Watchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net::test {
namespace {

using namespace std::chrono_literals;
using ui::test::Watchdog;

constexpr long kLinkEvents = FD_READ | FD_WRITE | FD_CLOSE;  // 35, the tablet link's mask

// A selected client socket connected to a POSIX peer, as the tablet link opens it: select
// FD_CONNECT, connect, and on FD_CONNECT select read, write and close.
class AsyncLink : public ::testing::Test {
protected:
    // The reaction is in place before connect, because the final pump runs it: FD_CONNECT is
    // recorded, the reaction selects the link's events, and the FD_WRITE that follows ends the
    // wait.
    void SetUp() override {
        s = socket();
        ASSERT_NE(s, INVALID_SOCKET);
        window.react = [this](const Notice& n) {
            if (n.socket == s && n.event == FD_CONNECT && n.error == 0) {
                EXPECT_EQ(WSAAsyncSelect(s, window.hwnd, kSocketMessage, kLinkEvents), 0);
            }
        };
        ASSERT_EQ(WSAAsyncSelect(s, window.hwnd, kSocketMessage, FD_CONNECT), 0);
        ASSERT_EQ(connect(s, "127.0.0.1", listener.port), SOCKET_ERROR);
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        peer = listener.Accept();
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(PumpUntil([&] { return window.Count(s, FD_WRITE) == 1; }));
    }
    // A test that closes one end itself sets peer to -1 or s to INVALID_SOCKET, so that end is not
    // closed twice.
    void TearDown() override {
        if (peer >= 0) ::close(peer);
        if (s != INVALID_SOCKET) closesocket(s);
    }

    // A failed ASSERT here leaves only this helper; the calling test is marked as failed but runs
    // on.
    void PeerSend(const std::string& text) {
        ASSERT_EQ(::send(peer, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size());
    }

    Watchdog watchdog{"AsyncLink"};
    // Members are destroyed in reverse order and after TearDown, so the socket is closed and the
    // window is gone before this start is given back.
    WinsockUser winsock;
    PosixListener listener;
    NoticeRecorder window;
    SOCKET s = INVALID_SOCKET;
    int peer = -1;
};

TEST_F(AsyncLink, ConnectThenWriteAreReportedOnceEach) {
    EXPECT_EQ(window.Events(s), (std::vector<unsigned>{FD_CONNECT, FD_WRITE}));
    EXPECT_EQ(window.notices[0].error, 0u);
    PumpFor(50ms);
    EXPECT_EQ(window.Events(s).size(), 2u);  // nothing more while the link is idle
}

TEST_F(AsyncLink, ReadIsReportedOnceUntilTheNextRecvThenAgainWhileDataRemains) {
    PeerSend("first");
    ASSERT_TRUE(PumpUntil([&] { return window.Count(s, FD_READ) == 1; }));
    PeerSend("second");
    PumpFor(50ms);
    EXPECT_EQ(window.Count(s, FD_READ), 1);  // not re-enabled: no recv yet

    char buf[4];
    // Of the 11 bytes sent, 4 are taken and 7 remain. This recv re-enables the notice, and since
    // bytes remain, a second one comes without any new data from the peer.
    ASSERT_EQ(recv(s, buf, sizeof buf), 4);  // leaves bytes behind
    ASSERT_TRUE(PumpUntil([&] { return window.Count(s, FD_READ) == 2; }));
    char rest[64];
    EXPECT_EQ(recv(s, rest, sizeof rest), 7);  // "t" + "second"
    PumpFor(50ms);
    EXPECT_EQ(window.Count(s, FD_READ), 2);
    // An empty but open connection must report would-block; a result of 0 would mean that the peer
    // had closed.
    EXPECT_EQ(recv(s, rest, sizeof rest), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(AsyncLink, PeerCloseIsReportedOnceAfterTheLastBytesWereRead) {
    PeerSend("bye");
    ::close(peer);
    peer = -1;
    ASSERT_TRUE(PumpUntil([&] { return window.Count(s, FD_READ) == 1; }));
    PumpFor(30ms);
    EXPECT_EQ(window.Count(s, FD_CLOSE), 0);  // data still waits

    char buf[16];
    // Taking the 3 waiting bytes empties the socket, which is what lets the held-back FD_CLOSE
    // through.
    EXPECT_EQ(recv(s, buf, sizeof buf), 3);
    ASSERT_TRUE(PumpUntil([&] { return window.Count(s, FD_CLOSE) == 1; }));
    // The 0 marks the end of the stream. Reading it must not bring a second FD_CLOSE, as the count
    // after the pump shows.
    EXPECT_EQ(recv(s, buf, sizeof buf), 0);
    PumpFor(50ms);
    EXPECT_EQ(window.Count(s, FD_CLOSE), 1);
    EXPECT_EQ(window.Events(s).back(), static_cast<unsigned>(FD_CLOSE));
}

TEST_F(AsyncLink, PeerThatVanishesWithUnreadDataStillGivesOneClose) {
    // The peer leaves without reading what we sent: its kernel answers with a reset.
    ASSERT_EQ(send(s, "unread", 6), 6);
    // Waits up to 5 seconds until the bytes have reached the peer; otherwise the close could come
    // before there was unread data.
    pollfd arrived{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
    // Linger switched on with a time of 0 makes close drop the connection with a reset instead of
    // an orderly end.
    linger hard{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(peer);
    peer = -1;
    ASSERT_TRUE(PumpUntil([&] { return window.Count(s, FD_CLOSE) == 1; }));
    // This reference points into the notices vector, so it is used only before the next pump,
    // which could append and move the storage.
    const Notice& close = window.notices.back();
    EXPECT_EQ(close.event, static_cast<unsigned>(FD_CLOSE));
    EXPECT_EQ(close.error, static_cast<unsigned>(WSAECONNRESET));
    PumpFor(50ms);
    EXPECT_EQ(window.Count(s, FD_CLOSE), 1);
}

TEST_F(AsyncLink, SendToAClosedPeerFailsWithoutSigpipe) {
    std::signal(SIGPIPE, SIG_DFL);  // a raised SIGPIPE would end the test program
    linger hard{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(peer);
    peer = -1;
    // Waiting for the notice makes sure the reset has arrived before the first send.
    ASSERT_TRUE(PumpUntil([&] { return window.Count(s, FD_CLOSE) == 1; }));
    std::string chunk(4096, 'x');
    int result = 0;
    // Stops at the first failure, so the error read below belongs to that send. At most 8 sends,
    // 32768 bytes, are tried.
    for (int i = 0; i < 8 && result != SOCKET_ERROR; ++i) result = send(s, chunk.data(), (int)chunk.size());
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(AsyncLink, WriteIsReportedAgainOnlyAfterASendThatWouldBlock) {
    std::string chunk(65536, 'x');
    // Adds up what each send accepted, which can be less than a whole chunk; the reader needs the
    // exact total to know when it is done.
    long sent = 0;
    int result;
    while ((result = send(s, chunk.data(), (int)chunk.size())) > 0) sent += result;
    ASSERT_EQ(result, SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    PumpFor(30ms);
    EXPECT_EQ(window.Count(s, FD_WRITE), 1);  // still full: no new notice

    // The peer is drained on a second thread because this one has to pump messages meanwhile. The
    // total no longer changes once the thread runs, so both may read it.
    std::thread reader([&] {
        std::string sink(65536, 0);
        long got = 0;
        while (got < sent) {
            ssize_t n = ::recv(peer, sink.data(), sink.size(), 0);
            if (n <= 0) break;
            got += n;
        }
    });
    // EXPECT rather than ASSERT: returning here would destroy a thread that is not joined, which
    // ends the program.
    EXPECT_TRUE(PumpUntil([&] { return window.Count(s, FD_WRITE) == 2; }));
    reader.join();
    PumpFor(30ms);
    EXPECT_EQ(window.Count(s, FD_WRITE), 2);
}

TEST_F(AsyncLink, NothingIsPostedAfterCloseAndHandlesAreNeverReused) {
    PeerSend("late");
    const SOCKET old = s;
    ASSERT_EQ(closesocket(s), 0);
    s = INVALID_SOCKET;
    EXPECT_EQ(closesocket(old), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(recv(old, nullptr, 0), SOCKET_ERROR);

    // Each socket is closed before the next is opened, just when a number could come round again.
    // The set starts with the old handle, so a return of that one is caught too.
    std::set<SOCKET> handles{old};
    for (int i = 0; i < 50; ++i) {
        SOCKET fresh = socket();
        ASSERT_NE(fresh, INVALID_SOCKET);
        EXPECT_TRUE(handles.insert(fresh).second) << "handle handed out twice";
        closesocket(fresh);
    }
    PumpFor(30ms);  // what was queued before the close still arrives, under the old handle
    // Counted after the pump, so notices queued before the close are not mistaken for new ones.
    const std::size_t before = window.notices.size();
    ::send(peer, "more", 4, MSG_NOSIGNAL);  // may fail: our side is gone
    ::close(peer);
    peer = -1;
    PumpFor(50ms);
    EXPECT_EQ(window.notices.size(), before) << "a notice was posted after closesocket";
    for (const Notice& notice : window.notices) EXPECT_EQ(notice.socket, old);
}

TEST(AsyncConnect, RefusedAttemptIsWouldBlockThenOneConnectErrorAndNoClose) {
    Watchdog watchdog("refused connect");
    WinsockUser winsock;
    NoticeRecorder window;
    SOCKET s = socket();
    // With all four events selected from the start, an FD_WRITE or FD_CLOSE after the failed
    // attempt would be delivered and would break the exact list below.
    ASSERT_EQ(WSAAsyncSelect(s, window.hwnd, kSocketMessage, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE), 0);
    EXPECT_EQ(connect(s, "127.0.0.1", UnusedPort()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(PumpUntil([&] { return window.Count(s, FD_CONNECT) == 1; }));
    EXPECT_EQ(window.notices[0].error, static_cast<unsigned>(WSAECONNREFUSED));
    PumpFor(50ms);
    EXPECT_EQ(window.Events(s), std::vector<unsigned>{FD_CONNECT});
    closesocket(s);
}

TEST(AsyncConnect, NoticesOfTwoLinksKeepTheirOwnHandles) {
    Watchdog watchdog("two links");
    WinsockUser winsock;
    PosixListener listener;
    NoticeRecorder window;
    SOCKET a = socket(), b = socket();
    for (SOCKET x : {a, b}) {
        ASSERT_EQ(WSAAsyncSelect(x, window.hwnd, kSocketMessage, FD_CONNECT), 0);
        connect(x, "127.0.0.1", listener.port);
    }
    // The listener's backlog holds both connections until they are accepted. Nothing here relies
    // on which descriptor belongs to which client.
    int pa = listener.Accept(), pb = listener.Accept();
    ASSERT_TRUE(PumpUntil([&] { return window.Count(a, FD_CONNECT) == 1 && window.Count(b, FD_CONNECT) == 1; }));
    // Only FD_CONNECT was selected, so two links give exactly two notices and no FD_WRITE.
    EXPECT_EQ(window.notices.size(), 2u);
    ::close(pa);
    ::close(pb);
    closesocket(a);
    closesocket(b);
}

TEST(Startup, SocketsNeedAStartAndStartsAreCounted) {
    // No other user in this test program holds a start outside a test body.
    EXPECT_EQ(socket(), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // The refused version does not count as a start. The count goes 0, 1, 2 with the next two
    // calls and back to 0 with two cleanups, so the third cleanup fails.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1)), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2)), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2)), 0);
    EXPECT_EQ(WSACleanup(), 0);
    SOCKET s = socket();  // one start is still held
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(closesocket(s), 0);  // open sockets outlive the last start
}

}  // namespace
}  // namespace net::test
