// The frames without a window: the same run gives the same result every time.
#include "scenario/simulation/Tolvern_Headless.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

TSettings Formation(std::int32_t Mode, std::int32_t Delay = 1000) {
    TSettings Settings;
    Settings.FirstMode = Mode;
    Settings.SwitchDelay = Delay;
    return Settings;
}

TEST(HeadlessTest, EveryFrameStepsOnceAndTheSameRunEndsInTheSameState) {
    const TRunResult First = RunHeadless(Formation(2), 120);
    EXPECT_EQ(120, First.Frames);
    EXPECT_EQ(120, First.Steps) << "frames of exactly 1/60 s";
    const TRunResult Again = RunHeadless(Formation(2), 120);
    EXPECT_EQ(First.Hash, Again.Hash);
    EXPECT_NE(First.Hash, RunHeadless(Formation(2), 121).Hash) << "one step more moves the falling boxes";
    EXPECT_NE(First.Hash, RunHeadless(Formation(3), 120).Hash);
}

TEST(HeadlessTest, TheAutomaticSwitchRebuildsOnItsDelay) {
    // A switch after every second: 3 s of frames rebuild twice (at 1 s and 2 s,
    // strictly after the delay), and a rebuild's frame takes no step of its own.
    const TRunResult Run = RunHeadless(Formation(3, 1), 180);
    EXPECT_EQ(178, Run.Steps);
    EXPECT_EQ(Run.Hash, RunHeadless(Formation(3, 1), 180).Hash);
}

TEST(HeadlessTest, ResultLineNamesFramesStepsAndTheHashInSixteenHexDigits) {
    EXPECT_EQ("frames 600 steps 598 hash 00000000000000ff", ResultLine({600, 598, 0xff}));
    const std::string Line = ResultLine(RunHeadless(Formation(0), 2));
    const std::string Start = "frames 2 steps 2 hash ";
    ASSERT_EQ(Start.size() + 16, Line.size()) << Line;
    EXPECT_EQ(0u, Line.rfind(Start, 0)) << Line;
    for (std::size_t I = Start.size(); I < Line.size(); ++I)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(Line[I])) && !std::isupper(Line[I])) << Line;
}

}  // namespace
