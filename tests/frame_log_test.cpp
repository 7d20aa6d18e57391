/*
 * Feeds hand-made frame times to a TFrameLog and checks the summary of its last second and the
 * frames it keeps. LastSecond walks back from the newest frame, so the order of the Add calls
 * decides what counts. Times are medians, while the real-time factor relates simulated time to
 * elapsed time.
 */
#include "scenario/simulation/Tolvern_FrameLog.h"

#include <gtest/gtest.h>

namespace {

TFrameRecord Frame(float FrameMs, float DrawMs = 0, float PhysicsMs = 0, float SimulatedMs = 0) {
    return {FrameMs, DrawMs, PhysicsMs, SimulatedMs};
}

TEST(FrameLogTest, EmptyLogSummarisesToZero) {
    const TFrameSummary Summary = TFrameLog().LastSecond();
    EXPECT_EQ(0, Summary.Frames);
    EXPECT_EQ(0.0f, Summary.FramesPerSecond);
    EXPECT_EQ(0.0f, Summary.RealTimeFactor);
}

TEST(FrameLogTest, LastSecondTakesTheNewestFramesUpToOneSecond) {
    TFrameLog Log;
    // Old, slow frames that must not count.
    for (int I = 0; I < 10; ++I) Log.Add(Frame(500, 400, 90, 0));
    // Then 50 frames of 20 ms: exactly one second.
    for (int I = 0; I < 50; ++I) Log.Add(Frame(20, float(I % 5), 3, 1000.0f / 60));
    // The 50 new frames fill 50 * 20 = 1000 ms, so a single old frame let in would change the
    // count.
    const TFrameSummary Summary = Log.LastSecond();
    EXPECT_EQ(50, Summary.Frames);
    EXPECT_FLOAT_EQ(50.0f, Summary.FramesPerSecond);
    EXPECT_FLOAT_EQ(20.0f, Summary.FrameMs);
    EXPECT_FLOAT_EQ(2.0f, Summary.DrawMs) << "the median of 0..4 in equal numbers";
    EXPECT_FLOAT_EQ(3.0f, Summary.PhysicsMs);
    // 50 steps of 1/60 s in one second.
    EXPECT_NEAR(50.0 / 60, Summary.RealTimeFactor, 1e-5);
}

TEST(FrameLogTest, MediansIgnoreASingleSpike) {
    TFrameLog Log;
    for (int I = 0; I < 59; ++I) Log.Add(Frame(16, 10, 4, 1000.0f / 60));
    // The spike is the newest frame, so it is certain to lie inside the window.
    Log.Add(Frame(200, 150, 40, 1000.0f / 60));
    const TFrameSummary Summary = Log.LastSecond();
    EXPECT_FLOAT_EQ(16.0f, Summary.FrameMs);
    EXPECT_FLOAT_EQ(10.0f, Summary.DrawMs);
    EXPECT_FLOAT_EQ(4.0f, Summary.PhysicsMs);
}

TEST(FrameLogTest, PausedFramesAdvanceNoSimulatedTime) {
    TFrameLog Log;
    // Half of the 60 frames step 1/60 s each: 0.5 s simulated in 1 s.
    for (int I = 0; I < 60; ++I) Log.Add(Frame(1000.0f / 60, 5, 0, I % 2 ? 0.0f : 1000.0f / 60));
    EXPECT_NEAR(0.5, Log.LastSecond().RealTimeFactor, 1e-4) << "every other frame stepped";
    // Another full second of paused frames pushes the stepped ones out of the window.
    for (int I = 0; I < 60; ++I) Log.Add(Frame(1000.0f / 60, 5, 0, 0));
    EXPECT_EQ(0.0f, Log.LastSecond().RealTimeFactor);
}

TEST(FrameLogTest, KeepsTheNewestFramesWhenFull) {
    TFrameLog Log;
    for (int I = 0; I < TFrameLog::Capacity + 7; ++I) Log.Add(Frame(float(I)));
    ASSERT_EQ(TFrameLog::Capacity, Log.Count());
    EXPECT_EQ(float(TFrameLog::Capacity + 6), Log.Back(0).FrameMs);
    // Frames 0 to 6 were overwritten, so the oldest one left is number 7.
    EXPECT_EQ(7.0f, Log.Back(TFrameLog::Capacity - 1).FrameMs);
}

TEST(FrameLogTest, FramesOfZeroTimeCountAllKeptFrames) {
    TFrameLog Log;
    for (int I = 0; I < 3; ++I) Log.Add(Frame(0));
    const TFrameSummary Summary = Log.LastSecond();
    // The sum never reaches a second, and the rate must come out as 0 instead of a division by
    // zero.
    EXPECT_EQ(3, Summary.Frames);
    EXPECT_EQ(0.0f, Summary.FramesPerSecond);
}

}  // namespace
