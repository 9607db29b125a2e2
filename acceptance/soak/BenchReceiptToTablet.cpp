// bench_receipt_tablet: the time from a receipt sent on the receipt port to the tablet's
// "0x13|0xC1|" (the payment announced), through the running agent and its peers as the soak
// drives them, beside the same two loopback hops done bare in the same loop.
//
// Every iteration makes one bare round and one agent round, one right after the other, so a
// load on the machine weighs on both alike:
//   bare   a sender connects to a listening socket, writes the print and closes; the receiving
//          thread reads to the close and writes a frame of the same size as the agent's to an
//          open loopback connection, from which the measuring thread reads it.
//   agent  the same print through capture's road into the agent's intake; the time ends when
//          the tablet application's read that brought the frame returned, as the bare round's
//          ends at its read. The cashier's reset that follows (so the next receipt is a new
//          payment) is not timed.
//
// Counters: p50_us / p99_us (agent), bare_p50_us / bare_p99_us, and p50_ratio (agent / bare);
// woken_p50_us / woken_p99_us: the agent round until this thread, waiting on the tablet
// application, woke with the frame (one hand-over between threads more than the bare round has).
// The iteration time is the agent's latency (manual time).
//
//   bench_receipt_tablet [--benchmark_repetitions=3] [google benchmark flags]

#include "acceptance/faults/RunningShop.h"
#include "peers/capture/CaptureSender.h"
#include "testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kAmount = 13500;
constexpr int kFirstMember = 3000000;  // PhoneOf(kFirstMember + n) is sale n's customer

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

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

// The two hops without the agent: an intake that reads a connection to its close and passes a
// frame on over a link that stays open.
class BareHops {
public:
    explicit BareHops(std::size_t frameSize) : m_frame(frameSize, 'F') {
        unsigned linkPort = 0;
        const int linkListen = Listen(linkPort);
        m_intake = Listen(m_intakePort);
        m_tablet = testsupport::ConnectLoopback(static_cast<int>(linkPort));
        m_link = ::accept4(linkListen, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(linkListen);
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
    bool Round(const std::string& print) {
        if (!peer::SendPrint(m_intakePort, print)) return false;
        std::string got(m_frame.size(), '\0');
        std::size_t at = 0;
        while (at < got.size()) {
            const ssize_t n = ::recv(m_tablet, got.data() + at, got.size() - at, 0);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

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

void BM_ReceiptToTablet(benchmark::State& state) {
    acceptance::RunningShop* shop = TheShop();
    if (!shop) {
        state.SkipWithError("the agent did not start, log in or link the tablet");
        return;
    }
    peer::TabletApp& tablet = shop->tablet;
    const std::string print = acceptance::ReceiptPrint(kAmount);
    BareHops bare(peer::BuildTabletFrame(peer::BuildTabletPayload(0x13, {"0xC1"})).size());
    if (!bare.Ready()) {
        state.SkipWithError("the bare hops could not be set up");
        return;
    }
    static int sale = 0;
    std::vector<double> agentUs;
    std::vector<double> wokenUs;
    std::vector<double> bareUs;
    for (auto _ : state) {
        const auto bareStart = Clock::now();
        if (!bare.Round(print)) {
            state.SkipWithError("a bare round failed");
            break;
        }
        bareUs.push_back(Us(Clock::now() - bareStart));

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
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = Percentile(agentUs, 0.99);
    state.counters["woken_p50_us"] = Percentile(wokenUs, 0.50);
    state.counters["woken_p99_us"] = Percentile(wokenUs, 0.99);
    state.counters["bare_p50_us"] = bareP50;
    state.counters["bare_p99_us"] = Percentile(bareUs, 0.99);
    state.counters["p50_ratio"] = bareP50 > 0 ? p50 / bareP50 : 0;
}

BENCHMARK(BM_ReceiptToTablet)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
