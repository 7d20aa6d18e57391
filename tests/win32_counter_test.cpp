/*
 * Reads the performance counter through its Windows calls, first on the real clock and then on one
 * installed by the test. The installed clock is global, so each test that sets it resets it before
 * ending.
 */
#include "platform/win32/Win32_Counter.h"

#include <gtest/gtest.h>

namespace {

std::int64_t Count() {
    LARGE_INTEGER value{};
    EXPECT_TRUE(QueryPerformanceCounter(&value));
    return value.QuadPart;
}

std::int64_t Frequency() {
    LARGE_INTEGER value{};
    EXPECT_TRUE(QueryPerformanceFrequency(&value));
    return value.QuadPart;
}

TEST(Win32Counter, RealCounterIncreasesAtItsFrequency) {
    ASSERT_GT(Frequency(), 0);
    const std::int64_t first = Count();
    std::int64_t last = first;
    while (last == first) last = Count();
    EXPECT_GT(last, first);
}

TEST(Win32Counter, FakeClockReplacesTheRealOneUntilReset) {
    const std::int64_t realFrequency = Frequency();
    std::int64_t now = 42;
    // The lambda refers to the local now, so the reset must come before this scope ends.
    SetPerformanceClock({[&] { return now; }, [] { return std::int64_t(1000); }});
    EXPECT_EQ(42, Count());
    // Going backwards, 42 to 7, shows the value passes through unchanged.
    now = 7;
    EXPECT_EQ(7, Count());
    EXPECT_EQ(1000, Frequency());

    ResetPerformanceClock();
    EXPECT_EQ(realFrequency, Frequency());
    EXPECT_GT(Count(), 42);
}

TEST(Win32Counter, EmptyFunctionFallsBackToTheRealClock) {
    SetPerformanceClock({[] { return std::int64_t(5); }, nullptr});
    EXPECT_EQ(5, Count());
    EXPECT_GT(Frequency(), 0);
    ResetPerformanceClock();
}

}  // namespace
