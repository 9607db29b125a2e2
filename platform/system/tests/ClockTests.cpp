#include "platform/system/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(FakeClock, AdvanceCrossesDayMonthAndYearEnds) {
    struct Case {
        os::LocalTime start;
        uint32_t advanceMs;
        os::LocalTime expected;
    };
    const Case cases[] = {
        {{2026, 12, 31, 23, 59, 59, 500, 4}, 5500, {2027, 1, 1, 0, 0, 5, 0, 5}},
        {{2024, 2, 28, 23, 0, 0, 0, 3}, 3600u * 1000u, {2024, 2, 29, 0, 0, 0, 0, 4}},
        {{2026, 6, 5, 10, 0, 0, 999, 5}, 1, {2026, 6, 5, 10, 0, 1, 0, 5}},
    };
    for (const Case& c : cases) {
        os::FakeClock clock(c.start, 100);
        clock.Advance(c.advanceMs);
        EXPECT_EQ(clock.Now(), c.expected) << c.start.year << "-" << c.start.month << "-" << c.start.day;
        EXPECT_EQ(clock.TickMs(), 100 + c.advanceMs);
    }
}

TEST(FakeClock, TickWrapsAt32Bits) {
    os::FakeClock clock;
    clock.SetTick(0xFFFFFFF0u);
    clock.Advance(0x20);
    EXPECT_EQ(clock.TickMs(), 0x10u);
}

TEST(SystemClock, TickIsMonotonicAndLocalTimeIsPlausible) {
    os::Clock& clock = os::GetSystemClock();
    uint32_t first = clock.TickMs();
    uint32_t second = os::TimeGetTime();
    EXPECT_LE(static_cast<uint32_t>(second - first), 1000u);
    os::LocalTime now = clock.Now();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
}

// The fields of the local time follow the calendar second by second, also where a thread asks
// many times within one second and then again after it changed.
TEST(SystemClock, LocalTimeIsTheCalendarOfTheSecondItIsAskedIn) {
    os::Clock& clock = os::GetSystemClock();
    int secondsSeen = 0;
    // time() reads a coarser clock that can lag a few milliseconds behind the one Now reads.
    const auto second = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    };
    time_t last = -1;
    for (int round = 0; round < 400 && secondsSeen < 3; ++round) {
        const time_t before = second();
        const os::LocalTime now = clock.Now();
        if (second() != before) continue;  // the second changed meanwhile: ask again
        tm fields{};
        localtime_r(&before, &fields);
        const os::LocalTime expected{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,  fields.tm_hour,
                                     fields.tm_min,         fields.tm_sec,     now.millisecond, fields.tm_wday};
        ASSERT_EQ(now, expected) << "at " << before;
        if (before != last) ++secondsSeen;
        last = before;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(secondsSeen, 3);
}

}  // namespace
