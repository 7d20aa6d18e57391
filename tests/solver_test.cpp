// The contact solver through the engine interface: the four-wide lanes
// against the one-contact-at-a-time reference, the contacts that no colour
// can take, and the state each formation reaches, pinned bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/probes/Tolvern_Probes.h"
#include "scenario/simulation/Tolvern_Cycle.h"
#include "tests/physics_test_util.h"

namespace {

void Build(TTolvernSim& sim, std::int32_t mode, bool scalar) {
    sim.CreateWorld();
    NewtonSetSolverScalar(sim.World(), scalar);
    sim.SelectFormation(mode);
    sim.CreateGround();
    sim.BuildFormation();
}

void Advance(TTolvernSim& sim, int steps) {
    for (int i = 0; i < steps; ++i) NewtonUpdate(sim.World(), StepSeconds);
}

// The largest difference of two boxes' matrices, over the rotation's
// elements and the position's.
float LargestDifference(const TMatrix4& a, const TMatrix4& b) {
    float largest = 0;
    for (size_t k = 0; k < 16; ++k) largest = std::max(largest, std::abs(a[k] - b[k]));
    return largest;
}

struct ReferenceCase {
    std::int32_t formation;
    int steps;  // before the update compared
};

class LanesAgainstScalar : public ::testing::TestWithParam<ReferenceCase> {};

// Both paths take the same operations in the same order, with no
// reassociation between them, and every contact stops its passes when its
// own impulses settle, in a batch as alone: so they reach the same state bit
// for bit. A contact lost, solved twice or in the wrong lane, or passes that
// depend on a contact's neighbours in its batch, part them within an update,
// and half a second carries any difference into the poses.
constexpr int ComparedUpdates = 30;

// Two worlds in the same state, built and stepped alike on the lanes; then
// the same updates each, on the lanes and on the reference.
TEST_P(LanesAgainstScalar, UpdatesEndWhereTheReferenceDoes) {
    TTolvernSim lanes, scalar;
    Build(lanes, GetParam().formation, false);
    Build(scalar, GetParam().formation, false);
    Advance(lanes, GetParam().steps);
    Advance(scalar, GetParam().steps);
    ASSERT_EQ(StateHash(lanes), StateHash(scalar));
    NewtonSetSolverScalar(scalar.World(), 1);
    Advance(lanes, ComparedUpdates);
    Advance(scalar, ComparedUpdates);
    EXPECT_EQ(StateHash(lanes), StateHash(scalar));
}

// The wall as built, its contacts new; the block as the beams strike it; the
// pillars of formation 0 as they fall.
INSTANTIATE_TEST_SUITE_P(Formations, LanesAgainstScalar,
                         ::testing::Values(ReferenceCase{3, 0}, ReferenceCase{1, 240}, ReferenceCase{0, 420}),
                         [](const auto& info) {
                             return "Formation" + std::to_string(info.param.formation) + "After" +
                                    std::to_string(info.param.steps);
                         });

// A tray on the ground carrying more boxes than there are colours: its
// contacts past the 64th cannot be batched with any other and go one at a
// time. Every box must rest on the tray all the same, in both modes alike.
class Tray : public ::testing::TestWithParam<bool> {
protected:
    static constexpr float G = 9.8f;
    static constexpr int Side = 10;  // boxes along each edge of the tray
    static constexpr float TrayTop = 0.5f;
    static constexpr float BoxSize = 0.5f;

    struct ShapeDeleter {
        void operator()(NewtonCollision* shape) const { NewtonDestroyCollision(shape); }
    };

    static void Gravity(const NewtonBody* body, float, int) {
        const float mass = *static_cast<const float*>(NewtonBodyGetUserData(body));
        const float weight[3] = {0, -G * mass, 0};
        NewtonBodyAddForce(body, weight);
    }

    void SetUp() override {
        NewtonSetSolverScalar(world.get(), GetParam());
        Add(0, 40, 1, 40, {0, -0.5f, 0});
        Add(20, 12, TrayTop, 12, {0, TrayTop / 2, 0});
        for (int i = 0; i < Side * Side; ++i) {
            const float x = float(i % Side) - 4.5f, z = float(i / Side) - 4.5f;
            boxes.push_back(Add(1, BoxSize, BoxSize, BoxSize, {x, TrayTop + BoxSize / 2, z}));
        }
    }

    NewtonBody* Add(float mass, float dx, float dy, float dz, const std::array<float, 3>& at) {
        const std::unique_ptr<NewtonCollision, ShapeDeleter> shape(
            NewtonCreateBox(world.get(), dx, dy, dz, 0, nullptr));
        TMatrix4 matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at[0], at[1], at[2], 1};
        NewtonBody* body = NewtonCreateDynamicBody(world.get(), shape.get(), matrix.data());
        masses.push_back(std::make_unique<float>(mass));
        NewtonBodySetUserData(body, masses.back().get());
        NewtonBodySetMassProperties(body, mass, shape.get());
        NewtonBodySetForceAndTorqueCallback(body, Gravity);
        return body;
    }

    TNewtonWorldOwner world{NewtonCreate()};
    std::vector<std::unique_ptr<float>> masses;
    std::vector<NewtonBody*> boxes;
};

TEST_P(Tray, CarriesMoreBoxesThanThereAreColours) {
    std::vector<TMatrix4> start;
    for (const NewtonBody* box : boxes) start.push_back(MatrixOf(box));
    // Awake throughout: the boxes would fall asleep within a second of coming to rest.
    for (NewtonBody* box : boxes) NewtonBodySetAutoSleep(box, 0);
    for (int step = 0; step < 120; ++step) NewtonUpdate(world.get(), Step);
    for (size_t i = 0; i < boxes.size(); ++i) {
        // Soft contacts give a little under the weight: well under a millimetre here.
        EXPECT_LE(LargestDifference(MatrixOf(boxes[i]), start[i]), 0.005f) << "box " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Tray, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Scalar" : "Lanes"; });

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
    Build(sim, GetParam().formation, false);
    Advance(sim, 600);
    EXPECT_EQ(StateHash(sim), GetParam().hash) << std::hex << "got " << StateHash(sim);
}

INSTANTIATE_TEST_SUITE_P(Formations, Pinned,
                         ::testing::Values(PinnedRun{0, 0x7405bce6a18274f0}, PinnedRun{1, 0xa328e26534e66207},
                                           PinnedRun{2, 0xb58731e7d74d20ea}, PinnedRun{3, 0xad720be65b2c3f3a},
                                           PinnedRun{4, 0xe5db6b12d1c35827}),
                         [](const auto& info) { return "Formation" + std::to_string(info.param.formation); });

}  // namespace
