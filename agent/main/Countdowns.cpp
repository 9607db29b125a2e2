/*
 * Keeps a running flag and a count for each countdown kind, indexed by the enum's value, and moves
 * the running ones on by one per CountSecond call.
 */
#include "agent/main/Countdowns.h"

void Countdowns::Start(CountdownKind which, std::uint32_t now) {
    StopAll(now);
    m_items[Index(which)].running = true;
}

void Countdowns::StopAll(std::uint32_t now) {
    m_dwTickStart = now;
    m_items.fill(Item{});
}

Countdowns::Second Countdowns::CountSecond(int paymentLimit, int phoneInputLimit) {
    Second second{};
    for (int i = 0; i < kKinds; ++i) {
        Item& item = m_items[i];
        if (!item.running) continue;
        ++item.count;
        bool ended = false;
        switch (static_cast<CountdownKind>(i)) {
        // The payment countdown shows its -1 before it ends; the others end on their limit.
        case CountdownKind::Payment: ended = item.count > paymentLimit; break;
        // With a limit of 10 this ends at count 10, where payment would end at 11.
        case CountdownKind::PhoneInput: ended = item.count >= phoneInputLimit; break;
        case CountdownKind::Result:
        case CountdownKind::StatusPanel: ended = item.count >= kResultSeconds; break;
        }
        // Recorded before the item is cleared, so the caller still gets the final count.
        second[i] = Counted{true, item.count, ended};
        if (ended) item = Item{};
    }
    return second;
}
