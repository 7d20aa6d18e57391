// The formations under the real engine: pillars, columns and walls stand
// until something hits them, and the beams knock them over.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scenario/Tolvern_Cycle.h"

namespace {

const float StepSeconds = float(StepTime);

// The raised boxes of formations 0 to 2 start at y >= 196 and are still
// falling when the beams arrive; everything below stands on the ground.
bool Standing(std::int32_t mode, int i) { return FormationPosition(mode, i).y < 100; }

float Distance(const TMatrix4& a, const TMatrix4& b)
{
    return std::hypot(a[12] - b[12], a[13] - b[13], a[14] - b[14]);
}

class Formation : public ::testing::TestWithParam<std::int32_t> {
protected:
    void SetUp() override
    {
        sim.CreateWorld();
        Build(GetParam());
    }
    void Build(std::int32_t mode)
    {
        sim.FMode = mode;
        sim.CreateGround();
        sim.BuildFormation();
    }
    void LeaveOutBeams()
    {
        for (int i = FirstBeam; i < BoxCount; ++i) {
            if (FormationKind(sim.FMode, i) == TBoxKind::Beam)
                sim.FCubes[i].reset();
        }
    }
    std::vector<TMatrix4> Matrices() const
    {
        std::vector<TMatrix4> all;
        for (const auto& cube : sim.FCubes)
            all.push_back(cube ? cube->FMatrix : TMatrix4{});
        return all;
    }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            NewtonUpdate(sim.FWorld.get(), StepSeconds);
    }
    // The rebuild of a running demo: boxes and ground go, one empty step, cache forgotten.
    void Rebuild(std::int32_t mode)
    {
        for (auto& cube : sim.FCubes)
            cube.reset();
        NewtonDestroyBody(GroundBody);
        Run(1);
        NewtonInvalidateCache(sim.FWorld.get());
        Build(mode);
    }
    // Largest move of a standing box over the 4 seconds before the beams arrive.
    float LargestStandingMove()
    {
        const std::vector<TMatrix4> start = Matrices();
        Run(240);
        float largest = 0;
        for (int i = 0; i < BoxCount; ++i) {
            if (sim.FCubes[i] && Standing(sim.FMode, i))
                largest = std::max(largest, Distance(sim.FCubes[i]->FMatrix, start[i]));
        }
        return largest;
    }

    TTolvernSim sim;
};

TEST_P(Formation, StandsStillUntilHit)
{
    LeaveOutBeams();
    EXPECT_LE(LargestStandingMove(), 0.02f);
}

TEST_P(Formation, StandsAgainAfterARebuildFromTheRubble)
{
    Run(600);
    Rebuild(GetParam());
    LeaveOutBeams();
    EXPECT_LE(LargestStandingMove(), 0.02f);
}

INSTANTIATE_TEST_SUITE_P(AllFormations, Formation, ::testing::Range<std::int32_t>(0, FormationCount));

class Beams : public Formation {};

TEST_P(Beams, KnockTheFormationOver)
{
    const std::vector<TMatrix4> start = Matrices();
    Run(600);
    int thrown = 0;
    for (int i = 0; i < FirstBeam; ++i) {
        if (Standing(GetParam(), i) && Distance(sim.FCubes[i]->FMatrix, start[i]) > 2)
            ++thrown;
    }
    EXPECT_GE(thrown, 50);
    // The beams keep their full length of travel: none is stuck where it started.
    for (int i = FirstBeam; i < BoxCount; ++i)
        EXPECT_GT(Distance(sim.FCubes[i]->FMatrix, start[i]), 50.0f) << "beam " << i;
}

INSTANTIATE_TEST_SUITE_P(FormationsWithBeams, Beams, ::testing::Range<std::int32_t>(1, FormationCount));

}  // namespace
