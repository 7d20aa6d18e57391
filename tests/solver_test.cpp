// The contact solver through the engine interface: the state each formation
// reaches is pinned bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bench/probes/Tolvern_Probes.h"
#include "scenario/simulation/Tolvern_Cycle.h"

namespace {

void Build(TTolvernSim& sim, std::int32_t mode) {
    sim.CreateWorld();
    sim.SelectFormation(mode);
    sim.CreateGround();
    sim.BuildFormation();
}

struct PinnedRun {
    std::int32_t formation;
    std::uint64_t hash;
};

class Pinned : public ::testing::TestWithParam<PinnedRun> {};

// physics_bench's run: 600 steps from the build, the beams' collapse included.
// A deliberate change of the solver's arithmetic changes these; update them
// from physics_bench's output and say why in the commit. Any other change of
// a hash is a fault: the same build must repeat the same state.
TEST_P(Pinned, FormationEndsInItsPinnedState) {
    TTolvernSim sim;
    Build(sim, GetParam().formation);
    for (int step = 0; step < 600; ++step) NewtonUpdate(sim.FWorld.get(), StepSeconds);
    EXPECT_EQ(StateHash(sim), GetParam().hash) << std::hex << "got " << StateHash(sim);
}

INSTANTIATE_TEST_SUITE_P(Formations, Pinned,
                         ::testing::Values(PinnedRun{0, 0x1f1e683b77ced206}, PinnedRun{1, 0xbdcfede773f69c50},
                                           PinnedRun{2, 0xb514c4e5fe368c0e}, PinnedRun{3, 0x7f3d361faca5f84f},
                                           PinnedRun{4, 0x21d87bd4718e6ae6}),
                         [](const auto& info) { return "Formation" + std::to_string(info.param.formation); });

}  // namespace
