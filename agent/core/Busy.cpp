/*
 * Keeps one atomic hold counter per owner and takes no lock; IsBusy reads the counters one after
 * another, so its answer is not a snapshot across owners.
 */
#include "agent/core/Busy.h"

#include <atomic>
#include <cstddef>

namespace {

std::atomic<int> g_holds[static_cast<std::size_t>(BusyOwner::kCount)];

std::atomic<int>& HoldsOf(BusyOwner owner) { return g_holds[static_cast<std::size_t>(owner)]; }

}  // namespace

void HoldBusy(BusyOwner owner) { HoldsOf(owner).fetch_add(1); }

void ReleaseBusy(BusyOwner owner) {
    std::atomic<int>& holds = HoldsOf(owner);
    int now = holds.load();
    // A failed exchange reloads now, so the zero test runs again and the count never goes
    // negative.
    while (now > 0 && !holds.compare_exchange_weak(now, now - 1)) {
    }
}

void ClearBusy(BusyOwner owner) { HoldsOf(owner).store(0); }

bool IsBusy() {
    for (const std::atomic<int>& holds : g_holds)
        if (holds.load() > 0) return true;
    return false;
}

int BusyHolds(BusyOwner owner) { return HoldsOf(owner).load(); }
