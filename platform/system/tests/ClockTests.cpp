#include "platform/system/Clock.h"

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

}  // namespace
