// bench_soak: a long day of a busy shop through the running agent and its peers. For every
// sale the POS program prints a receipt, the tablet announces the payment, the customer types
// a phone number of its own, the agent saves the points on the membership server and shows the
// result, and the cashier presses the reset sub-button at once (the floating window first when
// the button is not shown), so the next receipt is taken without waiting for the result's
// countdown or the intake's repeat window.
//
//   bench_soak [--sales N] [--every K] [--warmup W] [--copies] [--arena-max A] [--pause P] [--hold H]
//
//   --sales N      sales to make after the warm-up (default 10000; --receipts is the same)
//   --every K      resident figures every K sales (default 500)
//   --warmup W     sales before the start figures are taken (default 1)
//   --copies       the POS program prints every receipt twice: the second copy comes inside
//                  the intake's repeat window and must not make a sale of its own
//   --arena-max A  MALLOC_ARENA_MAX for the agent (an allocator experiment; default: unset)
//   --pause P      waits P seconds after the start figures, and
//   --hold H       keeps the shop H seconds after the end figures, so that a profiler can
//                  attach to the agent (its process id is printed) or look at it
//
// Prints sales per second, the agent's resident size (VmRSS) at the start, at every K sales
// and at the end, its peak (VmHWM), and its open descriptors and threads before and after.
// At the end the membership server's history must hold every sale once: one entry per sale
// and every member's balance equal to the points of its one sale. Exits 1 when a goal is
// missed: a sale not saved, a sale booked twice or not at all, RSS growth above 5 MB, other
// descriptor or thread counts at the end.
//
// Reading the figures: RSS counts the mapped files as far as they were touched (the program,
// its libraries, the font faces) as well as the heap, so the anonymous part is printed apart;
// a growth that keeps rising from one K-sales mark to the next is held memory, one that stops
// after the first marks is caches filling. Receipts printed by many senders at once (dozens of
// intake connections in parallel, each with its own thread and receive buffer) leave freed
// memory in the allocator's per-thread arenas; RSS stays higher after such a burst although
// nothing is held (malloc_trim in the agent gives it back), so the sales here come one after
// another, as from one till.

#include "acceptance/faults/RunningShop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using acceptance::FiguresOf;
using acceptance::ProcessFigures;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPointKey = 11;          // the seed store's point programme
constexpr int kFirstMember = 2000000;  // PhoneOf(kFirstMember + n) is sale n's customer
constexpr auto kStepLimit = 10s;       // one step of one sale

int Displays(const std::vector<peer::TabletMessage>& all, const char* screen) {
    int n = 0;
    for (const peer::TabletMessage& m : all)
        if (m.code == 0x13 && !m.fields.empty() && m.fields[0] == screen) ++n;
    return n;
}

int CountIn(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

int Amount(int sale) { return 10000 + 10 * (sale % 1000); }

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void Print(const char* when, const ProcessFigures& f) {
    std::printf("%-6s RSS %ld kB (anonymous %ld, files %ld), peak (VmHWM) %ld kB, %d descriptors, %d threads\n", when,
                f.rssKb, f.anonKb, f.fileKb, f.peakKb, f.descriptors, f.threads);
    std::fflush(stdout);
}

struct Options {
    int sales = 10000;
    int every = 500;
    int warmup = 1;
    int pause = 0;
    int hold = 0;
    bool copies = false;
    std::string arenaMax;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((a == "--sales" || a == "--receipts") && hasValue)
            o.sales = std::atoi(argv[++i]);
        else if (a == "--every" && hasValue)
            o.every = std::atoi(argv[++i]);
        else if (a == "--warmup" && hasValue)
            o.warmup = std::atoi(argv[++i]);
        else if (a == "--pause" && hasValue)
            o.pause = std::atoi(argv[++i]);
        else if (a == "--hold" && hasValue)
            o.hold = std::atoi(argv[++i]);
        else if (a == "--arena-max" && hasValue)
            o.arenaMax = argv[++i];
        else if (a == "--copies")
            o.copies = true;
        else
            return false;
    }
    return o.sales > 0 && o.every > 0 && o.warmup >= 0;
}

// One sale on the cashier's road. Returns "" when it was saved and reset, else the step that
// did not come.
const char* Sale(acceptance::RunningShop& shop, int n, bool copies) {
    peer::TabletApp& tablet = shop.tablet;
    tablet.ClearReceived();
    const std::string print = acceptance::ReceiptPrint(Amount(n));
    if (!shop.SendReceipt(print)) return "the intake did not take the receipt";
    if (!tablet.WaitFor([](const auto& all) { return Displays(all, "0xC1") >= 1; }, kStepLimit))
        return "no payment announced on the tablet (0xC1)";
    // A second copy of the same print: inside the repeat window, so the intake drops it.
    if (copies && !shop.SendReceipt(print)) return "the intake did not take the copy";
    if (!tablet.SendQuery(acceptance::PhoneOf(kFirstMember + n))) return "the tablet link is down";
    if (!tablet.WaitForCount(0x17, 1, kStepLimit)) return "no save result on the tablet (0x17)";
    if (!shop.ClickReset()) return "the reset button could not be clicked";
    if (!tablet.WaitFor([](const auto& all) { return Displays(all, "0xC2") >= 1; }, kStepLimit))
        return "no reset on the tablet (0xC2)";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: bench_soak [--sales N] [--every K] [--warmup W] [--copies] [--arena-max A]"
                     " [--pause P] [--hold H]\n");
        return 2;
    }

    const auto launched = Clock::now();
    acceptance::RunningShop::Options shopOptions;
    if (!o.arenaMax.empty()) shopOptions.env["MALLOC_ARENA_MAX"] = o.arenaMax;
    acceptance::RunningShop shop(shopOptions);
    if (!shop.StartAgent() || !shop.Login() || !agenttest::WaitUntil([&] { return shop.tablet.Linked(); }, 10s)) {
        std::fprintf(stderr, "bench_soak: the agent did not start, log in or link the tablet\n");
        return 1;
    }
    const pid_t agent = shop.AgentPid();

    std::vector<int> saved;  // the sale numbers whose result reached the tablet
    int failures = 0;
    auto run = [&](int n) {
        const char* failed = Sale(shop, n, o.copies);
        if (*failed == 0) {
            saved.push_back(n);
            return true;
        }
        ++failures;
        std::printf("sale %d: %s\n", n, failed);
        // The cashier resets whatever is left of it before the next customer.
        shop.ClickReset();
        std::this_thread::sleep_for(500ms);
        return false;
    };

    int n = 0;
    for (; n < o.warmup; ++n) run(n);
    // The intake's connection threads of the warm-up have ended.
    std::this_thread::sleep_for(1s);
    const ProcessFigures start = FiguresOf(agent);
    Print("start", start);
    const std::size_t savedBefore = saved.size();
    if (o.pause > 0) {
        std::printf("agent %d: the sales start in %d s\n", static_cast<int>(agent), o.pause);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(o.pause));
    }

    const auto begin = Clock::now();
    auto mark = begin;
    for (int done = 0; done < o.sales && failures < 20; ++done, ++n) {
        run(n);
        if ((done + 1) % o.every == 0) {
            const ProcessFigures now = FiguresOf(agent);
            std::printf(
                "%6d sales %7.1f s (%.1f sales/s now): RSS %ld kB (%+ld; anonymous %ld, %+ld), peak %ld kB, "
                "%d fds, %d threads\n",
                done + 1, Since(begin), o.every / Since(mark), now.rssKb, now.rssKb - start.rssKb, now.anonKb,
                now.anonKb - start.anonKb, now.peakKb, now.descriptors, now.threads);
            std::fflush(stdout);
            mark = Clock::now();
        }
    }
    const double seconds = Since(begin);
    const int sales = static_cast<int>(saved.size() - savedBefore);

    // The agent is idle again; the last connection threads have ended.
    std::this_thread::sleep_for(2s);
    const ProcessFigures end = FiguresOf(agent);

    // Every sale once on the server: one history entry each, and each member (one per sale)
    // holds exactly the points of its sale.
    const int history = shop.server->HistorySize();
    int wrongBalances = 0;
    for (int sale : saved) {
        const int balance = shop.server->Balance(acceptance::PhoneOf(kFirstMember + sale), kPointKey);
        if (balance != acceptance::EarnedPoints(Amount(sale))) {
            if (++wrongBalances <= 10)
                std::printf("sale %d: balance %d, booked %d\n", sale, balance, acceptance::EarnedPoints(Amount(sale)));
        }
    }

    // The agent's own account, read once: every sale ended by the cashier's reset button, and
    // with --copies every second copy dropped by the intake.
    const std::string log = shop.Log();
    const int resets = CountIn(log, "CInitButtonDlg::OnButtonUp"),
              repeats = CountIn(log, "연속으로 들어온 데이터라 무시합니다");
    std::printf("agent log: %d reset-button clicks, %d receipt copies dropped as repeats, %zu bytes of main log\n",
                resets, repeats, log.size());

    std::printf("bench_soak: %d of %d sales saved in %.1f s: %.1f sales/s (%.1f receipts/s%s); %d failed\n", sales,
                o.sales, seconds, sales / seconds, (o.copies ? 2 : 1) * sales / seconds,
                o.copies ? ", every receipt printed twice" : "", failures);
    std::printf("server: %d history entries for %zu sales saved (warm-up included), %d wrong balances\n", history,
                saved.size(), wrongBalances);
    Print("start", start);
    Print("end", end);
    const long growthKb = end.rssKb - start.rssKb;
    std::printf("RSS growth %ld kB (goal: at most 5120 kB); descriptors %d -> %d, threads %d -> %d (goal: equal)\n",
                growthKb, start.descriptors, end.descriptors, start.threads, end.threads);
    const bool booked = history == static_cast<int>(saved.size()) && wrongBalances == 0 &&
                        resets >= static_cast<int>(saved.size()) &&
                        (!o.copies || repeats >= static_cast<int>(saved.size()));
    const bool met = sales == o.sales && booked && growthKb <= 5120 && start.descriptors == end.descriptors &&
                     start.threads == end.threads;
    std::printf("wall time %.1f s (agent start, login and warm-up included)\n", Since(launched));
    std::printf("%s\n", met ? "goals met" : "goal missed");
    if (o.hold > 0) {
        std::printf("agent %d, install folder %s: held for %d s\n", static_cast<int>(agent), shop.root.Path().c_str(),
                    o.hold);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(o.hold));
    }
    return met ? 0 : 1;
}
