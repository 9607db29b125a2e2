// The receipt intake road, from a sender's close to the posted WM_LISTENMESSAGE (after
// parsing), for receipts of about 1 KB, with 1, 8 and 64 senders each sending its next receipt
// once its last one arrived. Beside it, the bare cost of accepting and reading the same bytes
// on loopback with plain POSIX calls. The repeat window is set aside for the measurement.
//
// Counters: receipts/s, and p50_us / p99_us of the latency from close to arrival.
//
// BM_ReadReceiptResult: the intake's reading of parsePacket's result alone, for a shop-sized
// receipt (120 menu lines, about 4 KB of print), beside BM_ParseShopReceipt, the parse that
// wrote it.

#include "agent/controller/ReceiptResult.h"
#include "agent/controller/TCPIPServer.h"
#include "agent/core/Messages.h"
#include "agent/core/records/ReceiptList.h"
#include "parser/Trevolin.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTable.h"
#include "shared/log/Log.h"
#include "testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReceiptsPerRun = 3000;

// A qapos receipt of about 1 KB whose sum is `id`, so that each arrival names its sender.
std::string Receipt(int id) {
    std::string text = text::Ansi("0카페 메르베인\r\n영수증\r\n메 뉴      수 량     금 액\r\n------------------\r\n");
    for (int i = 0; i < 24; ++i) text += text::Ansi("아메리카노 HOT ") + std::to_string(i % 3 + 1) + " 4,500\r\n";
    text += "------------------\r\n";
    text += text::Ansi("합 계 : ") + std::to_string(id) + "\r\n";
    text += text::Ansi("받은금액 20,000\r\n총 액 ") + std::to_string(id) + text::Ansi("원\r\n");
    return text;
}

bool SendAndClose(unsigned port, const std::string& data, Clock::time_point& closedAt) {
    const int fd = testsupport::ConnectLoopback(static_cast<int>(port));
    if (fd < 0) return false;
    std::size_t at = 0;
    while (at < data.size()) {
        const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    closedAt = Clock::now();
    ::close(fd);
    return at == data.size();
}

// Closed-loop senders: each sends, waits for its arrival, sends the next.
struct Road {
    Road() : closedAt(kReceiptsPerRun), arrived(kReceiptsPerRun, false), latencyUs(kReceiptsPerRun) {}

    void Arrive(int id) {
        const auto now = Clock::now();
        std::lock_guard guard(lock);
        if (id < 0 || id >= kReceiptsPerRun || arrived[id]) return;
        arrived[id] = true;
        latencyUs[id] = std::chrono::duration<double, std::micro>(now - closedAt[id]).count();
        ++count;
        changed.notify_all();
    }

    bool WaitFor(int id) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return arrived[id]; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Clock::time_point> closedAt;
    std::vector<bool> arrived;
    std::vector<double> latencyUs;
    int count = 0;
};

void Report(benchmark::State& state, Road& road, double seconds) {
    std::vector<double> latencies;
    for (int i = 1; i < kReceiptsPerRun; ++i) {  // ids start at 1
        if (road.arrived[i]) latencies.push_back(road.latencyUs[i]);
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * latencies.size()))];
    };
    state.counters["receipts/s"] = latencies.size() / seconds;
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["lost"] = kReceiptsPerRun - 1 - static_cast<double>(latencies.size());
}

void RunSenders(int senders, unsigned port, Road& road, const std::vector<std::string>& receipts) {
    std::vector<std::thread> threads;
    std::atomic<int> next{1};  // 0 is no sum the parser would report
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&] {
            for (int id; (id = next++) < kReceiptsPerRun;) {
                if (!SendAndClose(port, receipts[id], road.closedAt[id])) continue;
                road.WaitFor(id);
            }
        });
    }
    for (std::thread& t : threads) t.join();
}

// The window of the benchmark's UI thread: takes the receipts off the list as they are announced.
class Arrivals : public ui::MessageTarget {
public:
    explicit Arrivals(Road& road) : m_road(road), hwnd(ui::RegisterWindow(this)) {}
    ~Arrivals() override { ui::DestroyWindowHandle(hwnd); }
    ui::LRESULT HandleMessage(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM) override {
        if (message != WM_LISTENMESSAGE) return 0;
        std::vector<RECEIPT> taken;
        {
            std::lock_guard guard(g_pReceiptList->Lock());
            taken.swap(g_pReceiptList->receipts);
        }
        for (const RECEIPT& r : taken) m_road.Arrive(r.payment_amount);
        return 0;
    }

private:
    Road& m_road;

public:
    ui::HWND hwnd;
};

void BM_Intake(benchmark::State& state) {
    const int senders = static_cast<int>(state.range(0));
    std::vector<std::string> receipts;
    for (int i = 0; i < kReceiptsPerRun; ++i) receipts.push_back(Receipt(i));
    for (auto _ : state) {
        CReceiptList list;
        g_pReceiptList = &list;
        Road road;
        Arrivals window(road);
        CTCPIPServer::Options options;
        options.ephemeralPort = true;
        options.hwndNotify = window.hwnd;
        options.repeatWindowMs = 0;  // set aside for the measurement
        options.maxConnections = 128;
        CTCPIPServer server(options);
        server.SetPosType(L"qapos");
        if (server.Open() != 1) {
            state.SkipWithError("cannot open the receipt server");
            break;
        }
        const auto start = Clock::now();
        std::thread load([&] { RunSenders(senders, server.GetPort(), road, receipts); });
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            load.join();
            done = true;
            ui::PostMessage(window.hwnd, ui::WM_APP + 0x7F);  // wakes the loop below
        });
        ui::RunMessageLoop(ui::OnQuit::Take, std::chrono::minutes(2), [&] { return done.load(); });
        watcher.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        server.Close();
        g_pReceiptList = nullptr;
        Report(state, road, seconds);
    }
}

// The same senders against a server that only accepts and reads to the end of each
// connection: what any intake must pay for the bytes on loopback.
void BM_BareAcceptAndRead(benchmark::State& state) {
    const int senders = static_cast<int>(state.range(0));
    std::vector<std::string> receipts;
    for (int i = 0; i < kReceiptsPerRun; ++i) receipts.push_back(Receipt(i));
    for (auto _ : state) {
        Road road;
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 128);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        const unsigned port = ntohs(addr.sin_port);
        std::atomic<bool> stop{false};
        std::vector<std::thread> readers;  // one per connection, as the intake has
        std::thread acceptor([&] {
            while (!stop) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                readers.emplace_back([&road, fd] {
                    std::string data;
                    char buf[65536];
                    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                        data.append(buf, static_cast<std::size_t>(n));
                    ::close(fd);
                    // The id sits after the last "총 액 "; reading it stands in for any work.
                    const std::size_t at = data.rfind(' ');
                    road.Arrive(at == std::string::npos ? -1 : std::atoi(data.c_str() + at + 1));
                });
            }
        });
        const auto start = Clock::now();
        RunSenders(senders, port, road, receipts);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        stop = true;
        ::shutdown(listener, SHUT_RDWR);
        acceptor.join();
        for (std::thread& t : readers) t.join();
        ::close(listener);
        Report(state, road, seconds);
    }
}

// A shop's receipt of `items` menu lines, in code page 949.
std::string ShopReceipt(int items) { return text::Utf8ToCp949(testsupport::ShopReceiptUtf8(items)); }

std::string Parsed(const std::string& print) {
    std::vector<char> buffer(print.begin(), print.end());
    buffer.push_back('\0');
    std::string json;
    parsePacket("qapos", 0, buffer.data(), json);
    return json;
}

void BM_ParseShopReceipt(benchmark::State& state) {
    const std::string print = ShopReceipt(120);
    std::vector<char> buffer(print.size() + 1);
    for (auto _ : state) {
        std::memcpy(buffer.data(), print.c_str(), buffer.size());
        std::string json;
        parsePacket("qapos", 0, buffer.data(), json);
        benchmark::DoNotOptimize(json.data());
    }
    state.SetLabel(std::to_string(print.size()) + " B print");
}

void BM_ReadReceiptResult(benchmark::State& state) {
    const std::string json = Parsed(ShopReceipt(120));
    ReceiptResult parsed;
    if (!ReadReceiptResult(json, parsed) || parsed.result != "success") {
        state.SkipWithError("the shop receipt is no receipt to the parser");
        return;
    }
    for (auto _ : state) {
        ReceiptResult result;
        benchmark::DoNotOptimize(ReadReceiptResult(json, result));
        benchmark::DoNotOptimize(result.menu.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
    state.SetLabel(std::to_string(json.size()) + " B JSON");
}

}  // namespace

BENCHMARK(BM_ParseShopReceipt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadReceiptResult)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Intake)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareAcceptAndRead)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
