#include "platform/system/Clock.h"

#include <ctime>

namespace os {
namespace {

LocalTime FromFields(const tm& fields, int millisecond) {
    LocalTime result;
    result.year = fields.tm_year + 1900;
    result.month = fields.tm_mon + 1;
    result.day = fields.tm_mday;
    result.hour = fields.tm_hour;
    result.minute = fields.tm_min;
    result.second = fields.tm_sec;
    result.millisecond = millisecond;
    result.dayOfWeek = fields.tm_wday;
    return result;
}

}  // namespace

LocalTime SystemClock::Now() const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The calendar fields change once a second, and the C library's time zone work costs more
    // than a log line: each thread keeps the fields of the last second it asked for.
    thread_local time_t fieldsSecond = -1;
    thread_local tm fields{};
    if (now.tv_sec != fieldsSecond) {
        localtime_r(&now.tv_sec, &fields);
        fieldsSecond = now.tv_sec;
    }
    return FromFields(fields, static_cast<int>(now.tv_nsec / 1000000));
}

uint32_t SystemClock::TickMs() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

Clock& GetSystemClock() {
    static SystemClock clock;
    return clock;
}

uint32_t TimeGetTime() { return GetSystemClock().TickMs(); }

LocalTime FakeClock::Now() const {
    std::lock_guard guard(m_lock);
    return m_now;
}

uint32_t FakeClock::TickMs() const {
    std::lock_guard guard(m_lock);
    return m_tick;
}

void FakeClock::Set(const LocalTime& now) {
    std::lock_guard guard(m_lock);
    m_now = now;
}

void FakeClock::SetTick(uint32_t tick) {
    std::lock_guard guard(m_lock);
    m_tick = tick;
}

void FakeClock::Advance(uint32_t milliseconds) {
    std::lock_guard guard(m_lock);
    m_tick += milliseconds;  // wraps like the real tick

    // Calendar arithmetic in UTC, where no zone rule can shift the fields.
    int64_t totalMs = static_cast<int64_t>(m_now.millisecond) + milliseconds;
    tm fields{};
    fields.tm_year = m_now.year - 1900;
    fields.tm_mon = m_now.month - 1;
    fields.tm_mday = m_now.day;
    fields.tm_hour = m_now.hour;
    fields.tm_min = m_now.minute;
    fields.tm_sec = m_now.second;
    time_t seconds = timegm(&fields) + static_cast<time_t>(totalMs / 1000);
    tm moved{};
    gmtime_r(&seconds, &moved);
    m_now = FromFields(moved, static_cast<int>(totalMs % 1000));
}

}  // namespace os
