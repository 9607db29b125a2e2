#pragma once

// The four countdowns of a sale and Thread1's second count that drives them.
//
// At most one countdown runs at a time: starting one stops the others and restarts the
// second count, so the first second of the new countdown is a whole one. Thread1 counts once
// a second (CountSecond); a countdown that reaches its limit stops itself and is reported in
// the turn's result, for Thread1 to log and post.
//
//   countdown      ends when the count          Thread1 then posts
//   payment        is above PaymentAfterTime    RV_RESET   (the tablet saw 9 ... 0, -1)
//   phone input    reaches PhoneInputTime       RV_RESET   (the tablet saw 9 ... 0)
//   result         reaches 5                    RV_RESET
//   status panel   reaches 5                    RV_HIDEMSG
//
// Not locked itself: every call but TickStart is made under the main window's timer lock
// (m_csTimer), by Thread1 for its whole second and by the UI thread to start or stop one.
// TickStart is read without it by Thread1's wait.

#include <array>
#include <atomic>
#include <cstdint>

enum class CountdownKind : int { Payment = 0, PhoneInput = 1, Result = 2, StatusPanel = 3 };

class Countdowns {
public:
    static constexpr int kKinds = 4;
    // The seconds of the result display and of the status panel.
    static constexpr int kResultSeconds = 5;

    // What one countdown did in one second.
    struct Counted {
        bool running = false;  // it ran and counted this second
        int count = 0;         // its count after this second
        bool ended = false;    // it reached its limit and stopped
    };
    using Second = std::array<Counted, kKinds>;

    // Restarts the second count at now, stops the other countdowns and starts which at 0.
    void Start(CountdownKind which, std::uint32_t now);
    // Restarts the second count at now and stops all four.
    void StopAll(std::uint32_t now);

    // One second of Thread1: every running countdown counts one more; those at their limit
    // stop. The payment and phone-input limits are the registry's seconds.
    Second CountSecond(int paymentLimit, int phoneInputLimit);

    bool Running(CountdownKind which) const { return m_items[Index(which)].running; }
    int Count(CountdownKind which) const { return m_items[Index(which)].count; }

    // The tick at which the current second began (timeGetTime).
    std::uint32_t TickStart() const { return m_dwTickStart.load(); }
    // The second count restarts at now: at Thread1's start and after each counted second.
    void SetTickStart(std::uint32_t now) { m_dwTickStart = now; }

private:
    struct Item {
        bool running = false;
        int count = 0;
    };
    static constexpr int Index(CountdownKind which) { return static_cast<int>(which); }

    std::array<Item, kKinds> m_items{};
    std::atomic<std::uint32_t> m_dwTickStart{0};
};
