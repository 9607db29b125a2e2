/*
 * Checks how socket events are recorded on an event object, how waits on that object end, and how
 * accept and bind fail. The fixture accepts one loopback client and ties the accepted socket to an
 * event; its tests act on the client or the event, wait, and enumerate what was recorded.
 * Enumerating clears both the record and the event, so a later wait succeeds only if something new
 * has happened. A fresh connection has FD_WRITE recorded already, and tests about idle waits must
 * take that out first.
 */
#include "platform/net/tests/NetTestSupport.h"
#include "platform/ui/tests/Watchdog.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

namespace net::test {
namespace {

using namespace std::chrono_literals;
using ui::test::Watchdog;

constexpr long kConnectionEvents = FD_READ | FD_WRITE | FD_CLOSE;

// Whether the thread is asleep in the kernel (state S in /proc).
bool ThreadSleeps(pid_t tid) {
    // A thread whose file cannot be read gives an empty text and so counts as not asleep.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold spaces or a ')', so the search
    // is for the last one. In "17 (a) b) S 1" that is the one after b, and the state letter is two
    // characters further on.
    const auto paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
}

// A listening socket of the layer on an ephemeral port, with one accepted, event-selected
// connection from a POSIX client: the receipt server's side of the road.
class EventConnection : public ::testing::Test {
protected:
    // Everything runs on one thread: the client's connect completes against the listen queue
    // before accept is called. Binding to port 0 lets the kernel choose, so the port has to be
    // asked for afterwards.
    void SetUp() override {
        listening = socket();
        ASSERT_EQ(SetReuseAddress(listening), 0);
        ASSERT_EQ(bind(listening, "127.0.0.1", 0), 0);
        ASSERT_EQ(listen(listening, 5), 0);
        port = GetLocalPort(listening);
        ASSERT_NE(port, 0u);
        client = testsupport::ConnectLoopback(static_cast<int>(port));
        ASSERT_GE(client, 0);
        accepted = accept(listening);
        ASSERT_NE(accepted, INVALID_SOCKET);
        event = WSACreateEvent();
        ASSERT_NE(event, WSA_INVALID_EVENT);
        ASSERT_EQ(WSAEventSelect(accepted, event, kConnectionEvents), 0);
    }
    // Also called in the middle of a test to replace the connection, with SetUp straight after it.
    // The client is skipped when the test has closed it already.
    void TearDown() override {
        if (client >= 0) ::close(client);
        closesocket(accepted);
        closesocket(listening);
        WSACloseEvent(event);
    }

    // Waits for the event, then reports and clears what was recorded.
    long WaitAndEnumerate(DWORD timeoutMs = 5000) {
        // The result -1 has every bit set and would look like all events at once, so the read
        // loops compare against it before they test single flags.
        if (WSAWaitForMultipleEvents(1, &event, 0, timeoutMs, 0) != WSA_WAIT_EVENT_0) return -1;
        WSANETWORKEVENTS events;
        EXPECT_EQ(WSAEnumNetworkEvents(accepted, event, &events), 0);
        return events.lNetworkEvents;
    }

    Watchdog watchdog{"EventConnection"};
    WinsockUser winsock;
    SOCKET listening = INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    unsigned port = 0;
    int client = -1;
};

TEST_F(EventConnection, DataThenCloseIsReadToTheEndAndCloseComesOnce) {
    const std::string print = "PRINT DATA\r\nTOTAL 12,000\r\n";
    ASSERT_EQ(::send(client, print.data(), print.size(), 0), (ssize_t)print.size());
    ::close(client);
    client = -1;

    std::string received;
    bool closed = false;
    // The limit of 20 turns ends the test even if events keep coming without a close.
    for (int turn = 0; turn < 20 && !closed; ++turn) {
        const long events = WaitAndEnumerate();
        ASSERT_NE(events, -1) << "no event within the limit";
        if (events & FD_READ) {
            // The small buffer forces several reads per notice: the 26 bytes come as 8, 8, 8 and
            // 2, and the next recv ends the loop.
            char buf[8];
            int n;
            while ((n = recv(accepted, buf, sizeof buf)) > 0) received.append(buf, n);
        }
        // Looked at after the read branch, so when one record holds both flags the data is taken
        // before the loop ends.
        closed = events & FD_CLOSE;
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(received, print);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 30, 0), WSA_WAIT_TIMEOUT);  // nothing after the close
}

TEST_F(EventConnection, ReadIsRecordedAgainAfterARecvThatLeftBytes) {
    ASSERT_EQ(::send(client, "0123456789", 10, 0), 10);
    // The mask drops the FD_WRITE that a fresh connection records as well.
    EXPECT_EQ(WaitAndEnumerate() & (FD_READ | FD_CLOSE), FD_READ);
    char buf[4];
    // Leaves 6 of the 10 bytes. The client sends nothing more, so the next FD_READ can only come
    // from this recv.
    ASSERT_EQ(recv(accepted, buf, sizeof buf), 4);
    EXPECT_EQ(WaitAndEnumerate() & FD_READ, FD_READ);
}

TEST_F(EventConnection, AnIdleConnectionTimesOutAndAnEnumerationWithoutEventsIsEmpty) {
    WaitAndEnumerate();  // the FD_WRITE of the fresh connection
    // FD_WRITE is not recorded again, since no send has met a full buffer.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 20, 0), WSA_WAIT_TIMEOUT);
    WSANETWORKEVENTS events;
    ASSERT_EQ(WSAEnumNetworkEvents(accepted, event, &events), 0);
    EXPECT_EQ(events.lNetworkEvents, 0);
}

TEST_F(EventConnection, SetEventWakesAWaiterFromAnotherThread) {
    // Takes out the first FD_WRITE, so that only the other thread can end the wait below.
    WaitAndEnumerate();
    // The event may be set before or after the wait begins; it stays set until it is reset, so
    // both orders work.
    std::thread waker([&] { WSASetEvent(event); });
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, WSA_INFINITE, 0), WSA_WAIT_EVENT_0);
    waker.join();
    EXPECT_TRUE(WSAResetEvent(event));
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 0, 0), WSA_WAIT_TIMEOUT);
}

// Once the peer closed, a reader that takes a little per notice is told of the rest notice by
// notice, never of bytes that are not there, and then of the close once; a peer that closes
// without sending gives the close alone.
TEST_F(EventConnection, AfterThePeerClosedEachReadNoticeHasBytesAndTheCloseComesOnce) {
    // The expected count is the length divided by 4, rounded up: ten bytes are read as "0123",
    // "4567" and "89", which makes 3 notices.
    const struct {
        const char* sent;
        int notices;  // FD_READs with one recv of 4 bytes each
    } cases[] = {{"", 0}, {"0123", 1}, {"0123456789", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // The first case uses the fixture's own connection. Each later one finds the client closed
        // by the case before it and needs a new connection.
        if (client < 0) {
            TearDown();
            SetUp();
        }
        const std::string sent = c.sent;
        if (!sent.empty()) {
            ASSERT_EQ(::send(client, sent.data(), sent.size(), 0), (ssize_t)sent.size());
        }
        ::close(client);
        client = -1;
        std::string received;
        int notices = 0;
        bool closed = false;
        for (int turn = 0; turn < 20 && !closed; ++turn) {
            const long events = WaitAndEnumerate();
            ASSERT_NE(events, -1) << "no event within the limit";
            if (events & FD_READ) {
                ++notices;
                char buf[4];
                // One recv per notice, unlike a loop that drains the socket, so each further
                // FD_READ depends on the bytes left behind.
                const int n = recv(accepted, buf, sizeof buf);
                ASSERT_GT(n, 0) << "a read notice without bytes";
                received.append(buf, n);
            }
            closed = events & FD_CLOSE;
        }
        EXPECT_TRUE(closed);
        EXPECT_EQ(received, sent);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 30, 0), WSA_WAIT_TIMEOUT);
    }
}

// Set or closed by another thread while the waiter sleeps in the kernel.
TEST_F(EventConnection, AWaiterAsleepIsWokenBySetAndByCloseFromAnotherThread) {
    WaitAndEnumerate();  // the FD_WRITE of the fresh connection
    // Set comes before close, because the event cannot be used again after it is closed.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "set");
        std::atomic<pid_t> tid{0};
        // Starts as a failure, so the check passes only if the wait really returned success.
        std::atomic<DWORD> woken{WSA_WAIT_FAILED};
        // The thread publishes its id first; the test then spins until that thread is asleep, so
        // the set or close meets a waiter that is already blocked.
        std::thread waiter([&] {
            tid = ::gettid();
            woken = WSAWaitForMultipleEvents(1, &event, 0, WSA_INFINITE, 0);
        });
        while (tid == 0 || !ThreadSleeps(tid)) std::this_thread::yield();
        if (close) {
            ASSERT_TRUE(WSACloseEvent(event));
        } else {
            ASSERT_TRUE(WSASetEvent(event));
        }
        waiter.join();
        EXPECT_EQ(woken, WSA_WAIT_EVENT_0);
        if (!close) {
            // Without the reset the waiter of the next round would return at once instead of
            // sleeping.
            ASSERT_TRUE(WSAResetEvent(event));
            EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 0, 0), WSA_WAIT_TIMEOUT);
        }
    }
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 0, 0), WSA_WAIT_FAILED);  // closed
    // Keeps TearDown from closing the same handle a second time.
    event = WSA_INVALID_EVENT;
}

// Blocked in accept on a plain listening socket and on one selected for events.
TEST(Accept, ABlockedAcceptReturnsWhenItsSocketIsClosed) {
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "plain");
        Watchdog watchdog("blocked accept");
        WinsockUser winsock;
        SOCKET listening = socket();
        ASSERT_EQ(bind(listening, "127.0.0.1", 0), 0);
        ASSERT_EQ(listen(listening, 5), 0);
        const WSAEVENT event = WSACreateEvent();
        if (selected) {
            ASSERT_EQ(WSAEventSelect(listening, event, FD_ACCEPT), 0);
        }
        // The last error is kept per thread, so the acceptor has to read it itself and pass it on.
        std::atomic<int> error{0};
        std::atomic<bool> returned{false};
        std::atomic<pid_t> tid{0};
        std::thread acceptor([&] {
            tid = ::gettid();
            // No client ever connects, so only the close from the other thread can end this call.
            SOCKET s = accept(listening);
            EXPECT_EQ(s, INVALID_SOCKET);
            error = WSAGetLastError();
            returned = true;
        });
        while (tid == 0 || !ThreadSleeps(tid)) std::this_thread::yield();  // blocked in accept
        ASSERT_EQ(closesocket(listening), 0);
        acceptor.join();
        EXPECT_TRUE(returned);
        // Either code is accepted: the call was interrupted, or its socket was already gone.
        EXPECT_TRUE(error == WSAEINTR || error == WSAENOTSOCK) << error;
        WSACloseEvent(event);
    }
}

TEST(Bind, ASecondServerOnTheSamePortFailsWithAddressInUse) {
    WinsockUser winsock;
    SOCKET first = socket();
    ASSERT_EQ(bind(first, "127.0.0.1", 0), 0);
    ASSERT_EQ(listen(first, 5), 0);
    SOCKET second = socket();
    // The first socket is bound to a port the kernel chose, so the second asks for that very
    // number.
    EXPECT_EQ(bind(second, "127.0.0.1", GetLocalPort(first)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    // The failed bind left this socket unbound, so it can serve for the malformed address too.
    EXPECT_EQ(bind(second, "not an address", 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    closesocket(second);
    closesocket(first);
}

}  // namespace
}  // namespace net::test
