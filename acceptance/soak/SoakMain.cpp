// bench_soak: a long day of a shop through the running agent and its peers. Receipts go to the
// intake as fast as the POS program can print them, while a customer types a new phone number
// on the tablet whenever a payment is announced, so that sales are saved on the membership
// server as fast as the agent's own rules let them (a receipt within 3 s of the one before is
// taken as a second copy; a saved sale's result stays shown for 5 s).
//
//   bench_soak [--receipts N]      (default 10000)
//
// Prints receipts per second, sales saved, the agent's resident size at the start and the end
// and its peak (VmHWM), and its open descriptors and threads before and after. Exits 1 when a
// goal is missed: RSS growth above 5 MB, other descriptor or thread counts at the end.

#include "acceptance/faults/Shop.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using acceptance::FiguresOf;
using acceptance::ProcessFigures;

namespace {

int Displays(const std::vector<peer::TabletMessage>& all, const char* screen) {
    int n = 0;
    for (const peer::TabletMessage& m : all)
        if (m.code == 0x13 && !m.fields.empty() && m.fields[0] == screen) ++n;
    return n;
}

void Print(const char* when, const ProcessFigures& f) {
    std::printf("%-6s RSS %ld kB, peak (VmHWM) %ld kB, %d descriptors, %d threads\n", when, f.rssKb, f.peakKb,
                f.descriptors, f.threads);
}

}  // namespace

int main(int argc, char** argv) {
    int receipts = 10000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--receipts") == 0) receipts = std::atoi(argv[i + 1]);
    if (receipts <= 0) {
        std::fprintf(stderr, "usage: bench_soak [--receipts N]\n");
        return 2;
    }

    acceptance::Shop shop;
    if (!shop.StartAgent() || !shop.Login()) {
        std::fprintf(stderr, "bench_soak: the agent did not start or log in\n");
        return 1;
    }
    const pid_t agent = shop.AgentPid();

    // The customer: a new member for every payment the tablet is told about.
    std::atomic<bool> stop{false};
    std::atomic<int> queries{0};
    std::thread customer([&] {
        int answered = 0;
        while (!stop) {
            shop.Tablet().WaitFor([&](const auto& all) { return stop || Displays(all, "0xC1") > answered; }, 500ms);
            const int shown = Displays(shop.Tablet().Received(), "0xC1");
            if (shown > answered) {
                answered = shown;
                shop.Tablet().SendQuery(acceptance::PhoneOf(1000000 + queries++));
            }
        }
    });

    // A warm-up sale, so that the start figures hold what every sale needs.
    shop.SendReceipt(12000);
    shop.Tablet().WaitForCount(0x17, 1, 20s);
    std::this_thread::sleep_for(7s);
    shop.Tablet().ClearReceived();
    const ProcessFigures start = FiguresOf(agent);
    const int parsedBefore = shop.Count("parse: ");

    const auto begin = std::chrono::steady_clock::now();
    int sent = 0;
    for (int i = 0; i < receipts; ++i) sent += shop.SendReceipt(10000 + 10 * (i % 1000)) ? 1 : 0;
    // Every receipt through the parser.
    shop.WaitForCount("parse: ", parsedBefore + sent, std::chrono::milliseconds(60000 + 10 * receipts));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const int parsed = shop.Count("parse: ") - parsedBefore;

    // The last sale's result display ends; the agent is idle again.
    std::this_thread::sleep_for(8s);
    stop = true;
    customer.join();
    const ProcessFigures end = FiguresOf(agent);
    const int sales = shop.Tablet().CountOf(0x17);

    std::printf("bench_soak: %d receipts sent, %d parsed in %.1f s: %.1f receipts/s; %d sales saved\n", sent, parsed,
                seconds, parsed / seconds, sales);
    Print("start", start);
    Print("end", end);
    const long growthKb = end.rssKb - start.rssKb;
    std::printf("RSS growth %ld kB (goal: at most 5120 kB); descriptors %d -> %d, threads %d -> %d (goal: equal)\n",
                growthKb, start.descriptors, end.descriptors, start.threads, end.threads);
    const bool met = growthKb <= 5120 && start.descriptors == end.descriptors && start.threads == end.threads &&
                     parsed == sent && sent == receipts;
    std::printf("%s\n", met ? "goals met" : "goal missed");
    return met ? 0 : 1;
}
