// The formations under the real engine: pillars, columns and walls stand as
// built and when woken, hold a box dropped on them, fall when their support
// goes, never sink into the ground when the beams knock them over, and the
// same steps give the same state bit for bit.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/probes/Tolvern_Crossings.h"
#include "bench/probes/Tolvern_Probes.h"
#include "scenario/simulation/Tolvern_Cycle.h"

namespace {

const float GroundTop = GroundCentre.y + GroundSize.y / 2;

// The raised boxes of formations 0 to 2 start at y >= 196 and are still
// falling when the beams arrive; everything below stands on the ground
// (Standing).

std::vector<TMatrix4> Matrices(const TTolvernSim& sim) {
    std::vector<TMatrix4> all;
    for (const auto& cube : sim.Cubes()) all.push_back(cube ? cube->FMatrix : TMatrix4{});
    return all;
}

void Advance(TTolvernSim& sim, int steps) {
    for (int i = 0; i < steps; ++i) NewtonUpdate(sim.World(), StepSeconds);
}

void Build(TTolvernSim& sim, std::int32_t mode) {
    sim.SelectFormation(mode);
    sim.CreateGround();
    sim.BuildFormation();
}

// The rebuild of a running demo: boxes and ground go, one empty step, cache forgotten.
void Rebuild(TTolvernSim& sim, std::int32_t mode) {
    for (int slot = 0; slot < BoxCount; ++slot) sim.RemoveBox(slot);
    NewtonDestroyBody(sim.Ground());
    Advance(sim, 1);
    NewtonInvalidateCache(sim.World());
    Build(sim, mode);
}

// The lowest point of a box, from its matrix and edge lengths.
float Lowest(const TDN_Cube& cube) {
    const float* m = cube.FMatrix.data();
    float lowest = m[13];
    for (int corner = 0; corner < 8; ++corner) {
        const float x = (corner & 1 ? 0.5f : -0.5f) * cube.FSize.x;
        const float y = (corner & 2 ? 0.5f : -0.5f) * cube.FSize.y;
        const float z = (corner & 4 ? 0.5f : -0.5f) * cube.FSize.z;
        lowest = std::min(lowest, m[1] * x + m[5] * y + m[9] * z + m[13]);
    }
    return lowest;
}

class Formation : public ::testing::TestWithParam<std::int32_t> {
protected:
    void SetUp() override {
        sim.CreateWorld();
        Build(sim, GetParam());
    }
    void LeaveOutBeams() {
        for (int i = FirstBeam; i < BoxCount; ++i) {
            if (FormationKind(sim.Mode(), i) == TBoxKind::Beam) sim.RemoveBox(i);
        }
    }
    // Largest move of a standing box over the 4 seconds before the beams arrive.
    float LargestStandingMove() {
        const std::vector<TMatrix4> start = Matrices(sim);
        Advance(sim, 240);
        float largest = 0;
        for (int i = 0; i < BoxCount; ++i) {
            if (sim.Cubes()[i] && Standing(sim.Mode(), i))
                largest = std::max(largest, Distance(sim.Cubes()[i]->FMatrix, start[i]));
        }
        return largest;
    }

    TTolvernSim sim;
};

// Built awake on soft contacts, the structures settle into them as they
// take their load: a 40-box pillar's top by about 2 cm, the touching columns
// of formation 1 lean apart by a few centimetres at the top. Then they stand.
constexpr float Settling = 0.1f;

TEST_P(Formation, StandsStillUntilHit) {
    LeaveOutBeams();
    EXPECT_LE(LargestStandingMove(), Settling);
}

TEST_P(Formation, StandsAgainAfterARebuildFromTheRubble) {
    Advance(sim, 600);
    Rebuild(sim, GetParam());
    LeaveOutBeams();
    EXPECT_LE(LargestStandingMove(), Settling);
}

INSTANTIATE_TEST_SUITE_P(AllFormations, Formation, ::testing::Range<std::int32_t>(0, FormationCount));

class Beams : public Formation {};

// Over 12 s the beams knock the formation over; no box inside the slab's
// extent ever reaches more than 0.25 m below its top face, and none passes through.
TEST_P(Beams, KnockTheFormationOverWithoutSinkingIntoTheGround) {
    const std::vector<TMatrix4> start = Matrices(sim);
    float deepest = 0;
    for (int step = 0; step < 720; ++step) {
        Advance(sim, 1);
        for (const auto& cube : sim.Cubes()) {
            if (std::abs(cube->FMatrix[12]) < GroundSize.x / 2 &&
                std::abs(cube->FMatrix[14]) < GroundSize.z / 2)
                deepest = std::max(deepest, GroundTop - Lowest(*cube));
        }
        if (step + 1 != 600) continue;
        int thrown = 0;
        for (int i = 0; i < FirstBeam; ++i) {
            if (Standing(GetParam(), i) && Distance(sim.Cubes()[i]->FMatrix, start[i]) > 2) ++thrown;
        }
        EXPECT_GE(thrown, 50);
        // The beams keep their full length of travel: none is stuck where it started.
        for (int i = FirstBeam; i < BoxCount; ++i)
            EXPECT_GT(Distance(sim.Cubes()[i]->FMatrix, start[i]), 50.0f) << "beam " << i;
    }
    EXPECT_LT(deepest, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(FormationsWithBeams, Beams, ::testing::Range<std::int32_t>(1, FormationCount));

// Every box where it stands, as the crossing probe takes it.
void Poses(const TTolvernSim& sim, std::vector<TBoxMove>& boxes, btTransform TBoxMove::*pose) {
    for (size_t i = 0; i < sim.Cubes().size(); ++i)
        (boxes[i].*pose).setFromOpenGLMatrix(sim.Cubes()[i]->FMatrix.data());
}

// Over 12 s, the raised boxes landing at up to 95 m/s and the beams' tips
// sweeping at 200 m/s: no box's centre ever runs into the middle of another
// between two steps (bench/probes/Tolvern_Crossings.h), where the contacts
// could only push it out on the far side.
TEST_P(Formation, NoBoxPassesThroughAnother) {
    std::vector<TBoxMove> boxes(sim.Cubes().size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const TVector3& size = sim.Cubes()[i]->FSize;
        boxes[i].half = btVector3(size.x, size.y, size.z) / 2;
    }
    int crossings = 0;
    for (int step = 0; step < 720; ++step) {
        Poses(sim, boxes, &TBoxMove::from);
        Advance(sim, 1);
        Poses(sim, boxes, &TBoxMove::to);
        const int now = CountCrossings(boxes);
        EXPECT_EQ(now, 0) << "step " << step;
        crossings += now;
    }
    EXPECT_EQ(crossings, 0);
}

class Structure : public ::testing::TestWithParam<TStructure> {};

std::string StructureName(const ::testing::TestParamInfo<TStructure>& info) {
    std::string name = info.param.Name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// Asleep, then woken without a push: nothing moves.
TEST_P(Structure, StandsWhenWoken) { EXPECT_LE(WokenDrift(GetParam(), 600), 0.05f); }

INSTANTIATE_TEST_SUITE_P(Structures, Structure, ::testing::ValuesIn(Structures), StructureName);

class Stack : public ::testing::TestWithParam<TStructure> {};

// No sleeping at all: the pillars stand on their contacts alone for 10 s.
TEST_P(Stack, StandsBuiltAwakeWithoutSleeping) {
    TTolvernSim sim;
    BuildStructure(sim, GetParam());
    for (const auto& cube : sim.Cubes()) {
        if (cube) NewtonBodySetAutoSleep(cube->FBody, 0);
    }
    const std::vector<TMatrix4> start = Matrices(sim);
    float largest = 0;
    for (int step = 0; step < 600; ++step) {
        Advance(sim, 1);
        for (int i = 0; i < BoxCount; ++i) {
            if (sim.Cubes()[i]) largest = std::max(largest, Distance(sim.Cubes()[i]->FMatrix, start[i]));
        }
    }
    for (const auto& cube : sim.Cubes()) {
        if (cube) {
            EXPECT_EQ(NewtonBodyGetSleepState(cube->FBody), 0);
        }
    }
    EXPECT_LE(largest, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Pillars, Stack, ::testing::Values(Structures[0], Structures[2]), StructureName);

TEST(DroppedBox, LeavesThePillarStanding) {
    TTolvernSim sim;
    BuildStructure(sim, Structures[0]);
    Advance(sim, 60);
    const std::vector<TMatrix4> start = Matrices(sim);
    // The pillar's top box is centred at y = 35; the new box's bottom is 2 m above its top.
    const auto dropped = sim.AddSmallCube({-6, 38, -6});
    Advance(sim, 180);
    int standing = 0;
    for (int i = 0; i < BoxCount; ++i) {
        if (sim.Cubes()[i] && Distance(sim.Cubes()[i]->FMatrix, start[i]) < 0.25f) ++standing;
    }
    EXPECT_GE(standing, 37);
}

struct SupportCase {
    const char* name;
    int structure;
    int support;  // the bottom box
    int above;    // the box on it
};

class Support : public ::testing::TestWithParam<SupportCase> {};

// Freed from under a settled pillar or wall column, the support leaves
// nothing hanging in mid-air.
TEST_P(Support, GivesWayWhenFreed) {
    const SupportCase& c = GetParam();
    TTolvernSim sim;
    BuildStructure(sim, Structures[size_t(c.structure)]);
    for (int step = 0; step < 600 && NewtonBodyGetSleepState(sim.Cubes()[c.above]->FBody) == 0; ++step)
        Advance(sim, 1);
    ASSERT_EQ(NewtonBodyGetSleepState(sim.Cubes()[c.above]->FBody), 1);
    const float height = sim.Cubes()[c.above]->FMatrix[13];
    sim.RemoveBox(c.support);
    Advance(sim, 60);
    EXPECT_LE(sim.Cubes()[c.above]->FMatrix[13], height - 0.9f);
}

INSTANTIATE_TEST_SUITE_P(Supports, Support,
                         ::testing::Values(SupportCase{"Pillar", 0, 0, 25},
                                           SupportCase{"WallColumn", 3, 40, 120}),
                         [](const auto& info) { return info.param.name; });

// Formation 1 from its build through the beams' arrival.
std::uint64_t HashAfterSteps(TTolvernSim& sim, int steps) {
    Advance(sim, steps);
    return StateHash(sim);
}

constexpr int RepeatSteps = 300;

std::uint64_t FreshRun() {
    TTolvernSim sim;
    sim.CreateWorld();
    Build(sim, 1);
    return HashAfterSteps(sim, RepeatSteps);
}

// Run by the test below in a process of its own.
TEST(Repeatable, DISABLED_PrintsTheHashOfAFreshRun) {
    std::printf("state hash %016llx\n", static_cast<unsigned long long>(FreshRun()));
}

TEST(Repeatable, SameStepsGiveTheSameStateInThisProcessAndAnother) {
    const std::uint64_t first = FreshRun();
    EXPECT_EQ(first, FreshRun()) << "a second world in the same process";

    // A rebuild in a world that has run before, as the demo does it.
    TTolvernSim sim;
    sim.CreateWorld();
    Build(sim, 2);
    Advance(sim, 100);
    Rebuild(sim, 1);
    EXPECT_EQ(first, HashAfterSteps(sim, RepeatSteps)) << "after a rebuild";

    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const std::string command = std::string("'") + self +
                                "' --gtest_also_run_disabled_tests "
                                "--gtest_filter=Repeatable.DISABLED_PrintsTheHashOfAFreshRun";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[256];
    unsigned long long other = 0;
    bool found = false;
    while (std::fgets(line, sizeof(line), child))
        found = found || std::sscanf(line, "state hash %llx", &other) == 1;
    EXPECT_EQ(pclose(child), 0);
    ASSERT_TRUE(found) << "the other process printed no hash";
    EXPECT_EQ(first, other) << "another process";
}

}  // namespace
