// The benchmarks' check of boxes passing through each other in one step.
#include <gtest/gtest.h>

#include "bench/probes/Tolvern_Crossings.h"

namespace {

btTransform At(btScalar x, btScalar y, btScalar z, btScalar turnAboutY = 0) {
    return btTransform(btQuaternion(btVector3(0, 1, 0), turnAboutY), btVector3(x, y, z));
}

const btVector3 UnitHalf(0.5f, 0.5f, 0.5f);

TBoxMove Still(const btTransform& pose, const btVector3& half = UnitHalf) { return {pose, pose, half}; }

struct TCrossingCase {
    const char* name;
    TBoxMove moving;
    TBoxMove other;
    int crossings;  // ordered pairs: each box's centre into the other's middle half
};

class Crossings : public ::testing::TestWithParam<TCrossingCase> {};

TEST_P(Crossings, CountsABoxWhoseCentreRunsIntoTheMiddleOfAnother) {
    const TCrossingCase& c = GetParam();
    EXPECT_EQ(CountCrossings({c.moving, c.other}), c.crossings);
    // The order of the list does not matter.
    EXPECT_EQ(CountCrossings({c.other, c.moving}), c.crossings);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, Crossings,
    ::testing::Values(
        // Straight through in one step: each centre crosses the other's middle.
        TCrossingCase{"Through", {At(-2, 0, 0), At(2, 0, 0), UnitHalf}, Still(At(0, 0, 0)), 2},
        // Stopped against the face: no centre gets inside.
        TCrossingCase{"StopsAtTheFace", {At(-2, 0, 0), At(-1.01f, 0, 0), UnitHalf}, Still(At(0, 0, 0)), 0},
        // Past the box's edge: the swept paths meet the box but not its middle.
        TCrossingCase{"PassesBeside", {At(-2, 0.8f, 0), At(2, 0.8f, 0), UnitHalf}, Still(At(0, 0, 0)), 0},
        // Already inside at the start: what the contacts push out, not a crossing.
        TCrossingCase{"StartsInside", {At(-0.4f, 0, 0), At(0, 0, 0), UnitHalf}, Still(At(0, 0, 0)), 0},
        // Side by side, moving together.
        TCrossingCase{
            "MovingTogether", {At(0, 0, 0), At(5, 0, 0), UnitHalf}, {At(1, 0, 0), At(6, 0, 0), UnitHalf}, 0},
        // A beam 8 m long turning a quarter turn sweeps its middle over a box 1.5 m from its centre;
        // the box's swept path never reaches the beam's centre.
        TCrossingCase{"TurningBeam",
                      {At(0, 0, 0, SIMD_HALF_PI), At(0, 0, 0), btVector3(4, 0.25f, 0.25f)},
                      Still(At(1.5f, 0, 0)),
                      1},
        // The same box 3 m out lies past the beam's middle half.
        TCrossingCase{"TurningBeamFarEnd",
                      {At(0, 0, 0, SIMD_HALF_PI), At(0, 0, 0), btVector3(4, 0.25f, 0.25f)},
                      Still(At(3, 0, 0)),
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
