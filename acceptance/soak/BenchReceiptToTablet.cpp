// bench_receipt_tablet: the time from a receipt sent on the receipt port to the tablet's
// "0x13|0xC1|" (the payment announced), through the running agent and its peers as the soak
// drives them, beside the same two loopback hops done bare and beside the agent's chain of
// threads done without any work, all in the same loop.
//
// Two receipts, each a benchmark of its own: `small` is the 3-item qapos receipt of the
// parser's seeds (197 bytes); `shop` is a qapos receipt of 120 items, about 4 KB in code page
// 949, as a busy shop prints one, so the work that grows with the receipt (the logs of the
// print, the parse, the reading of its result) shows.
//
// Every iteration makes one round of each kind, one right after the other, so a load on the
// machine weighs on all alike:
//   bare   a sender connects to a listening socket, writes the print and closes; the receiving
//          thread reads to the close and writes a frame of the same size as the agent's to an
//          open loopback connection, from which the measuring thread reads it.
//   chain  the same, through the threads a receipt passes in the agent and nothing else: an
//          accept thread hands the connection to a waiting connection thread, which waits for
//          the socket's events, reads to the close and wakes a window thread (an eventfd, as
//          the window layer's queue is woken), which writes the frame.
//   agent  the same print through capture's road into the agent's intake; the time ends when
//          the tablet application's read that brought the frame returned, as the bare round's
//          ends at its read. The cashier's reset that follows (so the next receipt is a new
//          payment) is not timed.
//
// Counters: p50_us / p99_us (agent), bare_p50_us / bare_p99_us, chain_p50_us / chain_p99_us,
// p50_ratio (agent / bare), over_chain_p50_us (agent p50 less chain p50: the agent's own work
// at the median); woken_p50_us / woken_p99_us: the agent round until this thread, waiting on
// the tablet application, woke with the frame (one hand-over between threads more than the
// bare round has). print_bytes is the receipt's size. The iteration time is the
// agent's latency (manual time).
//
//   bench_receipt_tablet [--benchmark_repetitions=3] [--benchmark_filter=shop] [google benchmark flags]

#include "acceptance/faults/RunningShop.h"
#include "peers/capture/CaptureSender.h"
#include "platform/text/Text.h"
#include "testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kAmount = 13500;
constexpr int kFirstMember = 3000000;  // PhoneOf(kFirstMember + n) is sale n's customer
constexpr int kShopItems = 120;

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

// A shop's receipt of `items` menu lines, in code page 949.
std::string ShopReceiptPrint(int items) { return text::Utf8ToCp949(testsupport::ShopReceiptUtf8(items)); }

int Listen(unsigned& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
    return fd;
}

// The link that stays open, as the agent's to the tablet: link is the model's end, tablet the
// end the measuring thread reads from; both -1 when it could not be made.
void OpenLink(int& link, int& tablet) {
    unsigned port = 0;
    const int listening = Listen(port);
    tablet = listening >= 0 ? testsupport::ConnectLoopback(static_cast<int>(port)) : -1;
    link = tablet >= 0 ? ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (listening >= 0) ::close(listening);
}

// One round of a model: the print sent to intakePort, then a frame of frameSize bytes read from
// the tablet's end. False when a hop failed.
bool SendAndReadFrame(unsigned intakePort, const std::string& print, int tablet, std::size_t frameSize) {
    if (!peer::SendPrint(intakePort, print)) return false;
    std::string got(frameSize, '\0');
    std::size_t at = 0;
    while (at < got.size()) {
        const ssize_t n = ::recv(tablet, got.data() + at, got.size() - at, 0);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// The two hops without the agent: an intake that reads a connection to its close and passes a
// frame on over a link that stays open.
class BareHops {
public:
    explicit BareHops(std::size_t frameSize) : m_frame(frameSize, 'F') {
        OpenLink(m_link, m_tablet);
        m_intake = Listen(m_intakePort);
        m_thread = std::thread([this] { Serve(); });
    }
    ~BareHops() {
        m_stop = true;
        ::shutdown(m_intake, SHUT_RDWR);
        if (const int wake = testsupport::ConnectLoopback(static_cast<int>(m_intakePort)); wake >= 0) ::close(wake);
        m_thread.join();
        for (int fd : {m_intake, m_link, m_tablet}) ::close(fd);
    }
    bool Ready() const { return m_intake >= 0 && m_tablet >= 0 && m_link >= 0; }

    // One round: false when a hop failed.
    bool Round(const std::string& print) { return SendAndReadFrame(m_intakePort, print, m_tablet, m_frame.size()); }

private:
    void Serve() {
        std::vector<char> buffer(1 << 16);
        while (!m_stop) {
            const int fd = ::accept4(m_intake, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
            }
            ::close(fd);
            if (!m_stop) ::send(m_link, m_frame.data(), m_frame.size(), MSG_NOSIGNAL);
        }
    }

    std::string m_frame;
    unsigned m_intakePort = 0;
    int m_intake = -1;
    int m_link = -1;
    int m_tablet = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The agent's chain of threads with no work in it: an accept thread, a connection thread that
// was started before its connection and waits to be handed one, a window thread woken through
// an eventfd, and the frame written from there to the link that stays open.
class ThreadChain {
public:
    explicit ThreadChain(std::size_t frameSize) : m_frame(frameSize, 'F') {
        OpenLink(m_link, m_tablet);
        m_intake = Listen(m_intakePort);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_window = std::thread([this] { Window(); });
        m_connection = std::thread([this] { Connection(); });
        m_accept = std::thread([this] { Accept(); });
    }
    ~ThreadChain() {
        m_stop = true;
        ::shutdown(m_intake, SHUT_RDWR);
        if (const int wake = testsupport::ConnectLoopback(static_cast<int>(m_intakePort)); wake >= 0) ::close(wake);
        m_accept.join();
        {
            std::lock_guard guard(m_lock);
            m_handed.notify_one();
        }
        m_connection.join();
        const std::uint64_t one = 1;
        if (::write(m_wake, &one, sizeof one) < 0) std::perror("eventfd");
        m_window.join();
        for (int fd : {m_intake, m_link, m_tablet, m_wake}) ::close(fd);
    }
    bool Ready() const { return m_intake >= 0 && m_tablet >= 0 && m_link >= 0 && m_wake >= 0; }

    // One round: false when a hop failed.
    bool Round(const std::string& print) { return SendAndReadFrame(m_intakePort, print, m_tablet, m_frame.size()); }

private:
    void Accept() {
        while (!m_stop) {
            const int fd = ::accept4(m_intake, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            if (m_stop) {
                ::close(fd);
                break;
            }
            {
                std::lock_guard guard(m_lock);
                m_handedFd = fd;
            }
            m_handed.notify_one();
        }
    }
    void Connection() {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            int fd;
            {
                std::unique_lock guard(m_lock);
                m_handed.wait(guard, [&] { return m_handedFd >= 0 || m_stop; });
                if (m_handedFd < 0) return;
                fd = std::exchange(m_handedFd, -1);
            }
            for (bool open = true; open;) {
                pollfd wait{fd, POLLIN, 0};
                if (::poll(&wait, 1, 1000) <= 0) break;
                for (;;) {
                    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                    if (n > 0) continue;
                    open = n < 0 && errno == EAGAIN;
                    break;
                }
            }
            ::close(fd);
            const std::uint64_t one = 1;
            if (!m_stop && ::write(m_wake, &one, sizeof one) < 0) std::perror("eventfd");
        }
    }
    void Window() {
        for (;;) {
            pollfd wait{m_wake, POLLIN, 0};
            if (::poll(&wait, 1, -1) < 0) continue;
            std::uint64_t count = 0;
            if (::read(m_wake, &count, sizeof count) < 0) continue;
            if (m_stop) return;
            ::send(m_link, m_frame.data(), m_frame.size(), MSG_NOSIGNAL);
        }
    }

    std::string m_frame;
    unsigned m_intakePort = 0;
    int m_intake = -1;
    int m_link = -1;
    int m_tablet = -1;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_handed;
    int m_handedFd = -1;  // guarded by m_lock
    std::thread m_window;
    std::thread m_connection;
    std::thread m_accept;
};

const peer::TabletMessage* FindAnnounced(const std::vector<peer::TabletMessage>& all) {
    for (const peer::TabletMessage& m : all)
        if (m.code == 0x13 && !m.fields.empty() && m.fields[0] == "0xC1") return &m;
    return nullptr;
}

bool Announced(const std::vector<peer::TabletMessage>& all) { return FindAnnounced(all) != nullptr; }

bool Reset(const std::vector<peer::TabletMessage>& all) {
    for (const peer::TabletMessage& m : all)
        if (m.code == 0x13 && !m.fields.empty() && m.fields[0] == "0xC2") return true;
    return false;
}

acceptance::RunningShop* TheShop() {
    static std::unique_ptr<acceptance::RunningShop> shop = [] {
        auto s = std::make_unique<acceptance::RunningShop>();
        if (!s->StartAgent() || !s->Login() || !agenttest::WaitUntil([&] { return s->tablet.Linked(); }, 10s))
            return std::unique_ptr<acceptance::RunningShop>();
        return s;
    }();
    return shop.get();
}

enum class Receipt { Small, Shop };

void BM_ReceiptToTablet(benchmark::State& state, Receipt kind) {
    acceptance::RunningShop* shop = TheShop();
    if (!shop) {
        state.SkipWithError("the agent did not start, log in or link the tablet");
        return;
    }
    peer::TabletApp& tablet = shop->tablet;
    const std::string print = kind == Receipt::Small ? acceptance::ReceiptPrint(kAmount) : ShopReceiptPrint(kShopItems);
    if (kind == Receipt::Shop && (print.size() < 3584 || print.size() > 4608)) {
        state.SkipWithError("the shop's receipt is not 3.5-4.5 KB");
        return;
    }
    const std::size_t frameSize = peer::BuildTabletFrame(peer::BuildTabletPayload(0x13, {"0xC1"})).size();
    BareHops bare(frameSize);
    ThreadChain chain(frameSize);
    if (!bare.Ready() || !chain.Ready()) {
        state.SkipWithError("the bare hops or the thread chain could not be set up");
        return;
    }
    static int sale = 0;
    std::vector<double> agentUs;
    std::vector<double> wokenUs;
    std::vector<double> bareUs;
    std::vector<double> chainUs;
    for (auto _ : state) {
        const auto bareStart = Clock::now();
        if (!bare.Round(print)) {
            state.SkipWithError("a bare round failed");
            break;
        }
        bareUs.push_back(Us(Clock::now() - bareStart));
        const auto chainStart = Clock::now();
        if (!chain.Round(print)) {
            state.SkipWithError("a round of the thread chain failed");
            break;
        }
        chainUs.push_back(Us(Clock::now() - chainStart));

        tablet.ClearReceived();
        const auto start = Clock::now();
        if (!shop->SendReceipt(print) || !tablet.WaitFor(Announced, 10s)) {
            state.SkipWithError("no payment announced on the tablet (0xC1)");
            break;
        }
        const auto woken = Clock::now();
        const std::vector<peer::TabletMessage> received = tablet.Received();
        const peer::TabletMessage* announced = FindAnnounced(received);
        if (!announced) {
            state.SkipWithError("the announcement left the tablet's record");
            break;
        }
        const auto took = announced->received - start;
        agentUs.push_back(Us(took));
        wokenUs.push_back(Us(woken - start));
        state.SetIterationTime(std::chrono::duration<double>(took).count());

        // The rest of the soak's sale, untimed: the customer's number, the save, the reset.
        if (!tablet.SendQuery(acceptance::PhoneOf(kFirstMember + sale++)) || !tablet.WaitForCount(0x17, 1, 10s)) {
            state.SkipWithError("no save result on the tablet (0x17)");
            break;
        }
        if (!shop->ClickReset() || !tablet.WaitFor(Reset, 10s)) {
            state.SkipWithError("the cashier's reset did not reach the tablet (0xC2)");
            break;
        }
    }
    const double p50 = Percentile(agentUs, 0.50);
    const double bareP50 = Percentile(bareUs, 0.50);
    const double chainP50 = Percentile(chainUs, 0.50);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = Percentile(agentUs, 0.99);
    state.counters["woken_p50_us"] = Percentile(wokenUs, 0.50);
    state.counters["woken_p99_us"] = Percentile(wokenUs, 0.99);
    state.counters["bare_p50_us"] = bareP50;
    state.counters["bare_p99_us"] = Percentile(bareUs, 0.99);
    state.counters["chain_p50_us"] = chainP50;
    state.counters["chain_p99_us"] = Percentile(chainUs, 0.99);
    state.counters["p50_ratio"] = bareP50 > 0 ? p50 / bareP50 : 0;
    state.counters["over_chain_p50_us"] = p50 - chainP50;
    state.counters["print_bytes"] = static_cast<double>(print.size());
}

BENCHMARK_CAPTURE(BM_ReceiptToTablet, small, Receipt::Small)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReceiptToTablet, shop, Receipt::Shop)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
