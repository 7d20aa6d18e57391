/*
 * Drives TKx_Timer with a counter moved by hand to pin down its frame time, its clamp and its
 * frame statistics. The fixture hooks its ticks and frequency into the shared performance clock;
 * each Frame advances the ticks and then lets Update read them. A timer has to be created inside
 * the test, after SetUp, so that its time base comes from this counter. The statistics close a
 * window for every 0.1 s and keep ten frame counts, newest first. TearDown resets the clock
 * because the hooks point into the fixture.
 */
#include "platform/Kx_Timer.h"
#include "platform/win32/Win32_Counter.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// A counter that moves only when the test says so.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPerformanceClock({[this] { return ticks; }, [this] { return frequency; }});
    }
    void TearDown() override { ResetPerformanceClock(); }

    void Advance(std::int64_t by) { ticks += by; }
    void Frame(TKx_Timer& timer, std::int64_t by) {
        Advance(by);
        timer.Update();
    }

    // Starts far from zero, so a timer that measured from zero instead of from its creation would
    // show a clamped 1 s.
    std::int64_t ticks = 123456789;
    std::int64_t frequency = 1000;
};

TEST_F(TimerTest, DeltaTimeIsZeroBeforeTheFirstUpdate) {
    TKx_Timer timer;
    Advance(400);
    EXPECT_EQ(0.0L, timer.DeltaTime());
    EXPECT_EQ(0.0L, timer.DeltaTime());
}

TEST_F(TimerTest, FirstUpdateMeasuresFromCreation) {
    TKx_Timer timer;
    Frame(timer, 250);
    EXPECT_EQ(0.25L, timer.DeltaTime());
}

TEST_F(TimerTest, GapsAreClampedAboveOneSecond) {
    struct Case {
        std::int64_t ticks;
        long double expected;
    };
    // 3'000'000'000 does not fit in a signed 32-bit integer, so a gap cut to that size would come
    // out negative instead of clamped.
    const Case cases[] = {
        {16, 0.016L}, {1000, 1.0L}, {1001, 1.0L}, {5000, 1.0L}, {0, 0.0L}, {3'000'000'000, 1.0L},
    };
    TKx_Timer timer;
    for (const Case& c : cases) {
        Frame(timer, c.ticks);
        EXPECT_NEAR(c.expected, timer.DeltaTime(), 1e-18L) << c.ticks << " ticks";
        EXPECT_LE(timer.DeltaTime(), 1.0L);
    }
}

TEST_F(TimerTest, SecondOfTwoQuickUpdatesSeesOnlyTheShortGap) {
    TKx_Timer timer;
    Frame(timer, 3000);  // a slow rebuild
    // The clamp shortens only the reported time: the time base still moved on by all 3000 ticks,
    // so none of them carry over.
    Frame(timer, 2);
    EXPECT_NEAR(0.002L, timer.DeltaTime(), 1e-18L);
}

TEST_F(TimerTest, DivisionKeepsExtendedPrecision) {
    // 0.5 + 2^-54 s: a double division would round it to 0.5.
    frequency = std::int64_t(1) << 54;
    TKx_Timer timer;
    // 2^53 + 1 needs 54 significant bits, one more than a double holds.
    Frame(timer, (std::int64_t(1) << 53) + 1);
    EXPECT_GT(timer.DeltaTime(), 0.5L);
    EXPECT_EQ(0.5L + 0x1p-54L, timer.DeltaTime());
}

TEST_F(TimerTest, CounterGoingBackwardsGivesANegativeTime) {
    TKx_Timer timer;
    Frame(timer, -500);
    EXPECT_EQ(-0.5L, timer.DeltaTime());
}

TEST_F(TimerTest, LongFrameClosesSeveralWindowsAtOnce) {
    TKx_Timer timer;
    for (int i = 0; i < 4; ++i) Frame(timer, 20);
    EXPECT_EQ(4, timer.FrameCount());
    // The first window to close takes all five frames and the other two get none; newest first,
    // that reads 0, 0, 5.
    Frame(timer, 250);  // 0.08 + 0.25: three windows close, 0.03 is left

    const std::array<std::int32_t, 10> expected{0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, timer.FrameHistory());
    EXPECT_EQ(0, timer.FrameCount());
    EXPECT_NEAR(0.03L, timer.StatTime(), 1e-15L);
}

TEST_F(TimerTest, HistoryCountsTheFramesOfTheLastSecond) {
    // 30 frames a second, 33333 us each, never on a window boundary.
    frequency = 1'000'000;
    TKx_Timer timer;
    for (int frame = 0; frame < 60; ++frame) {
        Frame(timer, 33333);
        ASSERT_LT(timer.StatTime(), 0.1L);
    }
    // 60 frames last 1.99998 s and close nineteen windows. The ten kept hold frames 29 to 58,
    // thirty in all.
    const auto& history = timer.FrameHistory();
    EXPECT_EQ(30, std::accumulate(history.begin(), history.end(), 0));
    for (std::int32_t count : history) EXPECT_TRUE(count == 3 || count == 4) << count;
}

TEST_F(TimerTest, HistoryDropsTheOldestWindow) {
    TKx_Timer timer;
    Advance(50);  // half a window in, so no update lands on a boundary
    // Window w gets w + 1 frames: w quick ones, then one that closes it.
    for (int w = 0; w < 12; ++w) {
        for (int i = 0; i < w; ++i) Frame(timer, 1);
        // Each round adds w + (100 - w) = 100 ticks, so the half-window offset stays. Twelve
        // windows close with 1 to 12 frames, and the counts 1 and 2 fall out.
        Frame(timer, 100 - w);
    }
    const std::array<std::int32_t, 10> expected{12, 11, 10, 9, 8, 7, 6, 5, 4, 3};
    EXPECT_EQ(expected, timer.FrameHistory());
}

TEST_F(TimerTest, ResetStatsClearsTheStatisticsButNotTheTime) {
    TKx_Timer timer;
    for (int i = 0; i < 30; ++i) Frame(timer, 17);
    timer.ResetStats();
    EXPECT_EQ(0, timer.FrameCount());
    EXPECT_EQ(0.0L, timer.StatTime());
    EXPECT_EQ((std::array<std::int32_t, 10>{}), timer.FrameHistory());
    EXPECT_EQ(0.017L, timer.DeltaTime());
}

TEST(TimerGlobal, StartsEmpty) { EXPECT_EQ(nullptr, Timer); }

}  // namespace
