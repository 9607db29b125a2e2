#pragma once

// Time as the system's code sees it: the local calendar time (log headers, the logs' day
// change) and the 32-bit millisecond tick of timeGetTime (countdowns, repeat tests).
// Code that depends on time takes a Clock so that tests can drive it with FakeClock and never
// sleep.

#include <cstdint>
#include <mutex>

namespace os {

// Local broken-down time. month is 1-12, day 1-31, dayOfWeek 0 (Sunday) to 6.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 4;

    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    // The local time now. Safe from any thread.
    virtual LocalTime Now() const = 0;
    // Milliseconds of a monotonic clock, truncated to 32 bits (wraps after about 49.7 days).
    // Safe from any thread.
    virtual uint32_t TickMs() const = 0;
};

// The real clock: local time through the C library's time zone, the tick from CLOCK_MONOTONIC.
class SystemClock final : public Clock {
public:
    LocalTime Now() const override;
    uint32_t TickMs() const override;
};

// The process-wide real clock; lives for the whole run.
Clock& GetSystemClock();

// timeGetTime: the real clock's tick.
uint32_t TimeGetTime();

// A clock for tests: holds a local time and a tick that only move when told to.
// Safe from any thread.
class FakeClock final : public Clock {
public:
    FakeClock() = default;
    explicit FakeClock(const LocalTime& now, uint32_t tick = 0) : m_now(now), m_tick(tick) {}

    LocalTime Now() const override;
    uint32_t TickMs() const override;

    void Set(const LocalTime& now);
    void SetTick(uint32_t tick);
    // Moves both the local time (across day, month and year ends) and the tick forward.
    void Advance(uint32_t milliseconds);

private:
    mutable std::mutex m_lock;
    LocalTime m_now;
    uint32_t m_tick = 0;
};

}  // namespace os
