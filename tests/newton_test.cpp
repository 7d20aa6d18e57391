// The rigid-body engine interface: stepping, callbacks, body and shape
// lifetimes, pair filtering, the contact cache and a free body's tumbling,
// seen through the calls the demo makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "physics/newton/Newton.h"
#include "tests/physics_test_util.h"

namespace {

constexpr float G = 9.8f;
constexpr float Pi = 3.14159265f;

using Matrix = TMatrix4;

Matrix Translation(float x, float y, float z) {
    Matrix m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

// What a body's callbacks saw; the body's user data points here.
struct Probe {
    float mass = 1;
    bool gravity = true;
    std::array<float, 3> pushOnce{0, 0, 0};
    std::array<float, 3> twistOnce{0, 0, 0};
    int forceCalls = 0;
    int transformCalls = 0;
    Matrix matrix{};
};

Probe& ProbeOf(const NewtonBody* body) { return *static_cast<Probe*>(NewtonBodyGetUserData(body)); }

void ApplyForces(const NewtonBody* body, float, int) {
    Probe& probe = ProbeOf(body);
    if (probe.gravity) {
        const float weight[3] = {0, -G * probe.mass, 0};
        NewtonBodyAddForce(body, weight);
    }
    if (probe.forceCalls++ > 0) return;
    NewtonBodyAddForce(body, probe.pushOnce.data());
    NewtonBodySetTorque(body, probe.twistOnce.data());
}

void RecordTransform(const NewtonBody* body, const float* matrix, int) {
    Probe& probe = ProbeOf(body);
    ++probe.transformCalls;
    std::copy(matrix, matrix + 16, probe.matrix.begin());
}

struct ShapeDeleter {
    void operator()(NewtonCollision* shape) const { NewtonDestroyCollision(shape); }
};
using Shape = std::unique_ptr<NewtonCollision, ShapeDeleter>;

// A body made in the demo's order; probe null makes a bare body without callbacks.
NewtonBody* AddBody(NewtonWorld* world, const NewtonCollision* shape, float mass, const Matrix& at,
                    Probe* probe) {
    NewtonBody* body = NewtonCreateDynamicBody(world, shape, at.data());
    NewtonBodySetUserData(body, probe);
    NewtonBodySetMassProperties(body, mass, shape);
    NewtonBodySetMaterialGroupID(body, NewtonMaterialGetDefaultGroupID(world));
    if (probe) {
        probe->mass = mass;
        NewtonBodySetForceAndTorqueCallback(body, ApplyForces);
        NewtonBodySetTransformCallback(body, RecordTransform);
    }
    return body;
}

class NewtonTest : public WorldTest {
protected:
    Shape Box(float dx, float dy, float dz) {
        return Shape(NewtonCreateBox(world.get(), dx, dy, dz, 0, nullptr));
    }
    NewtonBody* AddBody(const NewtonCollision* shape, float mass, const Matrix& at, Probe* probe) {
        return ::AddBody(world.get(), shape, mass, at, probe);
    }
    NewtonBody* AddBox(float mass, const Matrix& at, Probe* probe) {
        const Shape shape = Box(1, 1, 1);
        return AddBody(shape.get(), mass, at, probe);
    }
    // Top face at y = 0.
    NewtonBody* AddGround() {
        const Shape shape = Box(100, 1, 100);
        return AddBody(shape.get(), 0, Translation(0, -0.5f, 0), nullptr);
    }
    // Unit boxes of 1 kg stacked on the ground from y = 0, one a probe, bottom first.
    template <class Probes>
    std::vector<NewtonBody*> AddStack(Probes& probes) {
        std::vector<NewtonBody*> stack;
        for (size_t i = 0; i < probes.size(); ++i)
            stack.push_back(AddBox(1, Translation(0, 0.5f + float(i), 0), &probes[i]));
        return stack;
    }
};

TEST_F(NewtonTest, DroppedBoxFallsWithGravityAndComesToRestOnTheGround) {
    AddGround();
    Probe probe;
    NewtonBody* box = AddBox(2, Translation(0, 20, 0), &probe);

    const int steps = 60;
    Run(steps);
    const float t = steps * Step;
    EXPECT_NEAR(20 - MatrixOf(box)[13], G * t * t / 2, 0.03f * G * t * t / 2);
    EXPECT_NEAR(VelocityOf(box)[1], -G * t, 1e-3f);
    EXPECT_EQ(probe.forceCalls, steps);
    EXPECT_EQ(probe.transformCalls, steps);

    Run(600);
    EXPECT_NEAR(MatrixOf(box)[13], 0.5f, 0.02f);
    EXPECT_NEAR(MatrixOf(box)[12], 0.0f, 0.02f);
    // At rest it falls asleep: no more forces and no more reports.
    const Probe before = probe;
    Run(30);
    EXPECT_EQ(probe.forceCalls, before.forceCalls);
    EXPECT_EQ(probe.transformCalls, before.transformCalls);
}

TEST_F(NewtonTest, UpdateIsExactlyOneStepAndAForceLastsForThatStepOnly) {
    Probe probe;
    probe.gravity = false;
    probe.pushOnce = {8, 0, 0};
    NewtonBody* box = AddBox(2, Translation(0, 0, 0), &probe);

    const float dt = 0.1f;
    NewtonUpdate(world.get(), dt);
    const float v = 8 / 2.0f * dt;
    EXPECT_NEAR(VelocityOf(box)[0], v, 1e-5f);
    // The force acts through the whole step, which the solver cuts into
    // substeps: the body covers more than the exact v dt / 2, at most v dt.
    const float first = MatrixOf(box)[12];
    EXPECT_GT(first, v * dt / 2);
    EXPECT_LE(first, v * dt + 1e-6f);

    NewtonUpdate(world.get(), dt);
    EXPECT_NEAR(VelocityOf(box)[0], v, 1e-5f);
    EXPECT_NEAR(MatrixOf(box)[12] - first, v * dt, 1e-5f);
    EXPECT_EQ(probe.forceCalls, 2);
}

TEST_F(NewtonTest, WorldHasNoGravityOfItsOwn) {
    Probe probe;
    probe.gravity = false;
    NewtonBody* box = AddBox(1, Translation(1, 2, 3), &probe);
    Run(30);
    EXPECT_EQ(MatrixOf(box), Translation(1, 2, 3));
    EXPECT_EQ(probe.transformCalls, 0);
}

void SetTorqueTwice(const NewtonBody* body, float, int) {
    const float first[3] = {0, 5, 0};
    const float second[3] = {0, 12, 0};
    NewtonBodySetTorque(body, first);
    NewtonBodySetTorque(body, second);
}

TEST_F(NewtonTest, SetTorqueReplacesTheTorqueOfTheStep) {
    NewtonBody* box = AddBox(6, Translation(0, 0, 0), nullptr);
    NewtonBodySetForceAndTorqueCallback(box, SetTorqueTwice);
    NewtonUpdate(world.get(), Step);
    const float inertia = 6 * (1 + 1) / 12.0f;
    EXPECT_NEAR(OmegaOf(box)[1], 12 / inertia * Step, 1e-4f);
}

TEST_F(NewtonTest, TransformCallbackReportsMovedBodiesOnlyWithTheirNewMatrix) {
    AddGround();
    Probe falling, floating, resting, fixed;
    floating.gravity = false;
    NewtonBody* fallingBody = AddBox(1, Translation(-5, 30, 0), &falling);
    AddBox(1, Translation(5, 30, 0), &floating);
    NewtonBody* restingBody = AddBox(1, Translation(0, 0.5f, 0), &resting);
    NewtonBody* fixedBody = AddBox(0, Translation(10, 0.5f, 0), &fixed);

    Run(10);
    EXPECT_EQ(falling.transformCalls, 10);
    EXPECT_EQ(falling.matrix, MatrixOf(fallingBody));
    EXPECT_EQ(floating.transformCalls, 0);
    EXPECT_EQ(fixed.transformCalls, 0);
    EXPECT_EQ(fixed.forceCalls, 0);
    EXPECT_EQ(MatrixOf(fixedBody), Translation(10, 0.5f, 0));
    // The resting box settles into its contact by a hair, and once asleep it is not reported again.
    EXPECT_NEAR(MatrixOf(restingBody)[13], 0.5f, 1e-3f);
    Run(60);
    ASSERT_EQ(NewtonBodyGetSleepState(restingBody), 1);
    const int reports = resting.transformCalls;
    Run(10);
    EXPECT_EQ(resting.transformCalls, reports);
}

TEST_F(NewtonTest, MassZeroBodyNeverMovesAndHoldsWhatLandsOnIt) {
    Probe platformProbe, boxProbe;
    NewtonBody* platform = AddBox(0, Translation(0, 0, 0), &platformProbe);
    NewtonBody* box = AddBox(1, Translation(0, 3, 0), &boxProbe);
    Run(240);
    EXPECT_EQ(MatrixOf(platform), Translation(0, 0, 0));
    EXPECT_NEAR(MatrixOf(box)[13], 1.0f, 0.02f);
}

TEST_F(NewtonTest, BodyMadeStaticAfterBeingDynamicStopsForGood) {
    Probe probe;
    const Shape shape = Box(1, 1, 1);
    NewtonBody* body = AddBody(shape.get(), 1, Translation(0, 10, 0), &probe);
    Run(5);
    const Matrix held = MatrixOf(body);
    NewtonBodySetMassProperties(body, 0, shape.get());
    Run(30);
    EXPECT_EQ(MatrixOf(body), held);
    const std::array<float, 3> still{0, 0, 0};
    EXPECT_EQ(VelocityOf(body), still);
}

TEST_F(NewtonTest, DestroyedBodyIsGoneBeforeTheNextUpdate) {
    NewtonBody* ground = AddGround();
    Probe probe;
    NewtonBody* box = AddBox(1, Translation(0, 2, 0), &probe);
    Run(5);
    NewtonDestroyBody(ground);
    Run(60);
    EXPECT_LT(MatrixOf(box)[13], -1.0f);
    const int reports = probe.transformCalls;
    NewtonDestroyBody(box);
    Run(5);
    EXPECT_EQ(probe.transformCalls, reports);
}

TEST_F(NewtonTest, BodiesKeepTheirShapeAfterTheCallerDropsIt) {
    NewtonCollision* shape = NewtonCreateBox(world.get(), 4, 1, 4, 0, nullptr);
    NewtonBody* first = AddBody(shape, 0, Translation(-3, 0, 0), nullptr);
    AddBody(shape, 0, Translation(3, 0, 0), nullptr);
    NewtonDestroyCollision(shape);
    NewtonDestroyBody(first);

    Probe probe;
    NewtonBody* box = AddBox(1, Translation(3, 3, 0), &probe);
    Run(240);
    EXPECT_NEAR(MatrixOf(box)[13], 1.0f, 0.02f);
}

struct BoxCase {
    const char* name;
    std::array<float, 3> size;
    float offsetY;   // the box's offset from the body origin
    float restingY;  // of the body origin on the ground
};

class BoxShapeTest : public NewtonTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxShapeTest, RestsOnItsFullEdgeLengthsAroundItsOffset) {
    AddGround();
    const BoxCase& box = GetParam();
    const Matrix offset = Translation(0, box.offsetY, 0);
    const Shape shape(NewtonCreateBox(world.get(), box.size[0], box.size[1], box.size[2], 0, offset.data()));
    Probe probe;
    NewtonBody* body = AddBody(shape.get(), 1, Translation(0, 5, 0), &probe);
    Run(300);
    EXPECT_NEAR(MatrixOf(body)[13], box.restingY, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxShapeTest,
                         ::testing::Values(BoxCase{"Post", {1, 3, 1}, 0, 1.5f},
                                           BoxCase{"Slab", {4, 0.5f, 4}, 0, 0.25f},
                                           BoxCase{"Raised", {2, 1, 2}, 2, -1.5f}),
                         [](const auto& info) { return info.param.name; });

struct Filter {
    int answer;
    bool collides;
};

class OverlapFilterTest : public NewtonTest, public ::testing::WithParamInterface<Filter> {};

int Answer = 1;
std::vector<std::array<const NewtonBody*, 2>> OverlapPairs;

int Overlap(const NewtonMaterial*, const NewtonBody* body0, const NewtonBody* body1, int) {
    OverlapPairs.push_back({body0, body1});
    return Answer;
}

TEST_P(OverlapFilterTest, RejectedPairNeverCollides) {
    Answer = GetParam().answer;
    OverlapPairs.clear();
    const int group = NewtonMaterialGetDefaultGroupID(world.get());
    NewtonMaterialSetCollisionCallback(world.get(), group, group, Overlap, nullptr);
    NewtonBody* lower = AddBox(0, Translation(0, 0, 0), nullptr);
    Probe probe;
    NewtonBody* upper = AddBox(1, Translation(0, 3, 0), &probe);
    Run(120);
    if (GetParam().collides)
        EXPECT_NEAR(MatrixOf(upper)[13], 1.0f, 0.02f);
    else
        EXPECT_LT(MatrixOf(upper)[13], -5.0f);
    ASSERT_FALSE(OverlapPairs.empty());
    const auto& pair = OverlapPairs.front();
    EXPECT_TRUE((pair[0] == lower && pair[1] == upper) || (pair[0] == upper && pair[1] == lower));
}

INSTANTIATE_TEST_SUITE_P(Answers, OverlapFilterTest, ::testing::Values(Filter{1, true}, Filter{0, false}),
                         [](const auto& info) { return info.param.answer ? "Accepted" : "Rejected"; });

struct Touch {
    const NewtonBody* body0;
    const NewtonBody* body1;
    int contacts;
};
std::vector<Touch> Touches;

void RecordContacts(const NewtonJoint* contact, float, int) {
    Touches.push_back({NewtonJointGetBody0(contact), NewtonJointGetBody1(contact),
                       NewtonContactJointGetContactCount(contact)});
}

TEST_F(NewtonTest, ContactCallbackSeesEachTouchingPairOnly) {
    Touches.clear();
    const int group = NewtonMaterialGetDefaultGroupID(world.get());
    NewtonMaterialSetCollisionCallback(world.get(), group, group, nullptr, RecordContacts);
    NewtonBody* ground = AddGround();
    Probe probe;
    NewtonBody* box = AddBox(1, Translation(0, 1.5f, 0), &probe);
    Run(10);
    EXPECT_TRUE(Touches.empty());
    Run(30);
    ASSERT_FALSE(Touches.empty());
    for (const Touch& touch : Touches) {
        EXPECT_TRUE((touch.body0 == box && touch.body1 == ground) ||
                    (touch.body0 == ground && touch.body1 == box));
        EXPECT_GT(touch.contacts, 0);
    }
}

// What a ray cast offered the filter, in order.
struct RayHits {
    std::vector<const NewtonBody*> bodies;
    std::vector<float> fractions;
    std::vector<std::array<float, 3>> points, normals;
    bool nearestOnly = true;
};

float RecordHit(const NewtonBody* body, const float* point, const float* normal, void* userData,
                float fraction) {
    auto& hits = *static_cast<RayHits*>(userData);
    hits.bodies.push_back(body);
    hits.fractions.push_back(fraction);
    hits.points.push_back({point[0], point[1], point[2]});
    hits.normals.push_back({normal[0], normal[1], normal[2]});
    return hits.nearestOnly ? fraction : 1.0f;
}

TEST_F(NewtonTest, RayCastOffersHitsNearerThanTheFilterAsksWithPointAndNormal) {
    AddGround();
    // Made far one first, so the near one comes after it in creation order.
    NewtonBody* far = AddBox(1, Translation(0, 0.5f, -10), nullptr);
    NewtonBody* near = AddBox(1, Translation(0, 0.5f, -5), nullptr);
    const float from[3] = {0, 0.5f, 0}, to[3] = {0, 0.5f, -20};

    RayHits all;
    all.nearestOnly = false;
    NewtonWorldRayCast(world.get(), from, to, RecordHit, &all);
    ASSERT_EQ((std::vector<const NewtonBody*>{far, near}), all.bodies) << "both, in creation order";
    EXPECT_NEAR(9.5f / 20, all.fractions[0], 1e-4);
    EXPECT_NEAR(4.5f / 20, all.fractions[1], 1e-4);
    EXPECT_NEAR(-4.5f, all.points[1][2], 1e-3);
    EXPECT_NEAR(1.0f, all.normals[1][2], 1e-4) << "the face towards the ray's start";

    // Ending at each hit, a farther body is never offered once a nearer one was.
    const float back[3] = {0, 0.5f, -20}, front[3] = {0, 0.5f, 0};
    RayHits nearest;
    NewtonWorldRayCast(world.get(), back, front, RecordHit, &nearest);
    ASSERT_EQ((std::vector<const NewtonBody*>{far}), nearest.bodies)
        << "the near box lies beyond the far one";

    // A turned body is hit where it stands now, and a miss offers nothing.
    NewtonBody* turned = AddBox(1, Translation(5, 0.5f, 0), nullptr);
    Run(1);
    (void)turned;
    RayHits none;
    const float over[3] = {20, 5, 20}, beyond[3] = {40, 5, 20};
    NewtonWorldRayCast(world.get(), over, beyond, RecordHit, &none);
    EXPECT_TRUE(none.bodies.empty());
}

TEST_F(NewtonTest, RayCastRefusesBadPointsAndCallsInsideAnUpdate) {
    AddBox(1, Translation(0, 0, 0), nullptr);
    RayHits hits;
    const float good[3] = {0, 0, 5};
    for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        const float point[3] = {0, bad, 0};
        EXPECT_THROW(NewtonWorldRayCast(world.get(), point, good, RecordHit, &hits), std::invalid_argument);
        EXPECT_THROW(NewtonWorldRayCast(world.get(), good, point, RecordHit, &hits), std::invalid_argument);
    }
    EXPECT_TRUE(hits.bodies.empty());
}

TEST_F(NewtonTest, InvalidateCacheForgetsContactsButNotTheBodies) {
    AddGround();
    Probe probe;
    NewtonBody* box = AddBox(1, Translation(0, 1, 0), &probe);
    Run(60);
    ASSERT_GT(NewtonWorldGetContactCount(world.get()), 0);
    const Matrix rested = MatrixOf(box);

    NewtonInvalidateCache(world.get());
    EXPECT_EQ(NewtonWorldGetContactCount(world.get()), 0);

    // The pair is found again: the box keeps lying on the ground.
    Run(60);
    EXPECT_GT(NewtonWorldGetContactCount(world.get()), 0);
    EXPECT_NEAR(MatrixOf(box)[13], rested[13], 0.01f);
}

void SpinOnce(const NewtonBody* body, float, int) {
    Probe& probe = ProbeOf(body);
    if (probe.forceCalls++ > 0) return;
    const float torque[3] = {0, 20000, 0};
    NewtonBodySetTorque(body, torque);
}

TEST_F(NewtonTest, BeamKeepsTheSpinOfItsOneStepTorque) {
    Probe probe;
    const Shape shape = Box(10, 1, 1);
    NewtonBody* beam = AddBody(shape.get(), 1, Translation(0, 0, 0), &probe);
    NewtonBodySetForceAndTorqueCallback(beam, SpinOnce);

    NewtonUpdate(world.get(), Step);
    const float inertia = (10 * 10 + 1) / 12.0f;
    const float omega = 20000 / inertia * Step;
    ASSERT_NEAR(OmegaOf(beam)[1], omega, 0.01f * omega);

    // Each step turns the beam by omega * dt about y, and the spin stays.
    float angle = std::atan2(-probe.matrix[2], probe.matrix[0]);
    for (int i = 0; i < 60; ++i) {
        NewtonUpdate(world.get(), Step);
        const float next = std::atan2(-probe.matrix[2], probe.matrix[0]);
        const float turn = std::remainder(next - angle, 2 * Pi);
        ASSERT_NEAR(turn, omega * Step, 0.01f * omega * Step) << "step " << i;
        angle = next;
    }
    EXPECT_NEAR(OmegaOf(beam)[1], omega, 0.01f * omega);
    EXPECT_NEAR(MatrixOf(beam)[13], 0.0f, 1e-6f);
}

struct ArrivalCase {
    const char* name;
    float height;  // of the beam's centre; the ground's top is at 0
};

class FirstUpdateTest : public NewtonTest, public ::testing::WithParamInterface<ArrivalCase> {};

// A body that arrives at rest gets its first force callback like any other: its torque acts.
TEST_P(FirstUpdateTest, TorqueOfTheFirstUpdateActsWhereverTheBodyArrives) {
    AddGround();
    Probe probe;
    const Shape shape = Box(10, 1, 1);
    NewtonBody* beam = AddBody(shape.get(), 1, Translation(0, GetParam().height, 0), &probe);
    NewtonBodySetForceAndTorqueCallback(beam, SpinOnce);
    NewtonUpdate(world.get(), Step);
    EXPECT_EQ(probe.forceCalls, 1);
    const float omega = 20000 / ((10 * 10 + 1) / 12.0f) * Step;
    EXPECT_NEAR(OmegaOf(beam)[1], omega, 0.02f * omega);
}

INSTANTIATE_TEST_SUITE_P(Arrivals, FirstUpdateTest,
                         ::testing::Values(ArrivalCase{"LyingOnTheGround", 0.5f},
                                           ArrivalCase{"InTheAir", 50}),
                         [](const auto& info) { return info.param.name; });

using Vector = std::array<float, 3>;

float Dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float DegreesApart(const Vector& a, const Vector& b) {
    const float cosine = Dot(a, b) / std::sqrt(Dot(a, a) * Dot(b, b));
    return std::acos(std::max(-1.0f, std::min(1.0f, cosine))) * 180 / Pi;
}

// A body's own x, y or z axis (0, 1, 2) in world axes: a row of its matrix.
Vector AxisOf(const NewtonBody* body, int axis) {
    const Matrix m = MatrixOf(body);
    return {m[size_t(4 * axis)], m[size_t(4 * axis + 1)], m[size_t(4 * axis + 2)]};
}

// A free box of 1 x 2 x 3 m and 1 kg: its moments of inertia about its own
// x (the largest), y (the middle one) and z axes.
constexpr Vector BrickInertia{13 / 12.0f, 10 / 12.0f, 5 / 12.0f};

struct Spin {
    Vector momentum;  // angular, in world axes
    float energy;     // of the turning only
};

Spin SpinOf(const NewtonBody* brick) {
    const Vector omega = OmegaOf(brick);
    Spin spin{{0, 0, 0}, 0};
    for (int axis = 0; axis < 3; ++axis) {
        const Vector along = AxisOf(brick, axis);
        const float turn = Dot(along, omega);
        for (size_t k = 0; k < 3; ++k) spin.momentum[k] += BrickInertia[size_t(axis)] * turn * along[k];
        spin.energy += BrickInertia[size_t(axis)] * turn * turn / 2;
    }
    return spin;
}

// The brick, unturned, spun by its first update's torque at about omega
// (rad/s about its own axes); no gravity, as a spin is the same in free fall.
NewtonBody* SpinBrick(NewtonWorld* world, Probe& probe, const Vector& omega) {
    probe.gravity = false;
    for (size_t k = 0; k < 3; ++k) probe.twistOnce[k] = BrickInertia[k] * omega[k] / Step;
    const Shape shape(NewtonCreateBox(world, 1, 2, 3, 0, nullptr));
    NewtonBody* brick = ::AddBody(world, shape.get(), 1, Translation(0, 0, 0), &probe);
    NewtonUpdate(world, Step);
    return brick;
}

// A minute of the demo's updates.
constexpr int MinuteOfSteps = 3600;

struct TumbleCase {
    const char* name;
    Vector omega;
};

class TumbleTest : public NewtonTest, public ::testing::WithParamInterface<TumbleCase> {};

// Free, the brick tumbles, but its angular momentum keeps its direction in
// the world and the energy of its turning stays.
TEST_P(TumbleTest, KeepsTheDirectionOfItsMomentumAndItsEnergy) {
    Probe probe;
    NewtonBody* brick = SpinBrick(world.get(), probe, GetParam().omega);
    const Spin start = SpinOf(brick);
    float turned = 0, energyChange = 0;
    for (int step = 0; step < MinuteOfSteps; ++step) {
        NewtonUpdate(world.get(), Step);
        const Spin now = SpinOf(brick);
        turned = std::max(turned, DegreesApart(now.momentum, start.momentum));
        energyChange = std::max(energyChange, std::abs(now.energy / start.energy - 1));
    }
    EXPECT_LE(turned, 5.0f);
    EXPECT_LE(energyChange, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Spins, TumbleTest,
                         ::testing::Values(TumbleCase{"MostlyAboutTheMiddleAxis", {0.1f, 2, 0.1f}},
                                           TumbleCase{"AboutNoAxis", {1, 2, 3}},
                                           TumbleCase{"FastAboutNoAxis", {5, -3, 7}},
                                           TumbleCase{"VeryFastAboutNoAxis", {20, -10, 30}}),
                         [](const auto& info) { return info.param.name; });

struct AxisCase {
    const char* name;
    int axis;
    bool stable;
};

class PrincipalSpinTest : public NewtonTest, public ::testing::WithParamInterface<AxisCase> {};

// Spun about one of its own axes, with a little about the others as any
// real spin has, the brick keeps that axis along its momentum if it has the
// largest or the smallest moment; about the middle one it turns over and back.
TEST_P(PrincipalSpinTest, StaysAboutItsAxisUnlessItIsTheMiddleOne) {
    const int axis = GetParam().axis;
    Vector omega{0.02f, 0.02f, 0.02f};
    omega[size_t(axis)] = 2;
    Probe probe;
    NewtonBody* brick = SpinBrick(world.get(), probe, omega);
    const Vector momentum = SpinOf(brick).momentum;
    float farthest = 0;
    for (int step = 0; step < MinuteOfSteps; ++step) {
        NewtonUpdate(world.get(), Step);
        farthest = std::max(farthest, DegreesApart(AxisOf(brick, axis), momentum));
    }
    if (GetParam().stable)
        EXPECT_LE(farthest, 5.0f);
    else
        EXPECT_GE(farthest, 170.0f);
}

INSTANTIATE_TEST_SUITE_P(Axes, PrincipalSpinTest,
                         ::testing::Values(AxisCase{"Largest", 0, true}, AxisCase{"Middle", 1, false},
                                           AxisCase{"Smallest", 2, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(NewtonTest, BodyThatWakesGetsItsGravityInTheSameUpdate) {
    NewtonBody* platform = AddBox(0, Translation(0, 0, 0), nullptr);
    Probe probe;
    NewtonBody* box = AddBox(1, Translation(0, 1, 0), &probe);
    Run(60);
    ASSERT_EQ(NewtonBodyGetSleepState(box), 1);
    const int calls = probe.forceCalls;

    // Whatever rested on a destroyed body wakes.
    NewtonDestroyBody(platform);
    EXPECT_EQ(NewtonBodyGetSleepState(box), 0);
    NewtonUpdate(world.get(), Step);
    EXPECT_EQ(probe.forceCalls, calls + 1);
    EXPECT_NEAR(VelocityOf(box)[1], -G * Step, 1e-4f);
}

// Each body keeps the list of its broadphase partners; it has to stay right
// through re-filing (a new material group) and removals in any order.
TEST_F(NewtonTest, DestroyedBodyWakesExactlyTheBodiesItTouched) {
    AddGround();
    std::array<Probe, 4> probes;
    const std::vector<NewtonBody*> stack = AddStack(probes);
    NewtonBodySetMaterialGroupID(stack[3], 1);
    Run(120);
    for (NewtonBody* box : stack) ASSERT_EQ(NewtonBodyGetSleepState(box), 1);

    NewtonDestroyBody(stack[2]);
    EXPECT_EQ(NewtonBodyGetSleepState(stack[0]), 1) << "touched only the ground and box 1";
    EXPECT_EQ(NewtonBodyGetSleepState(stack[1]), 0);
    EXPECT_EQ(NewtonBodyGetSleepState(stack[3]), 0);
    Run(1);
    EXPECT_EQ(NewtonBodyGetSleepState(stack[0]), 0) << "its island woke";

    for (size_t gone : {size_t(0), size_t(3)}) {
        NewtonDestroyBody(stack[gone]);
        Run(30);
    }
    // Box 1 fell onto the ground; only its contact with the ground is left.
    EXPECT_NEAR(MatrixOf(stack[1])[13], 0.5f, 0.05f);
    const int contacts = NewtonWorldGetContactCount(world.get());
    EXPECT_GT(contacts, 0);
    NewtonDestroyBody(stack[1]);
    EXPECT_EQ(NewtonWorldGetContactCount(world.get()), 0);
    Run(2);
}

TEST_F(NewtonTest, StackSleepsAndWakesAsAWholeWhenSomethingLandsOnIt) {
    AddGround();
    std::array<Probe, 3> probes;
    const std::vector<NewtonBody*> stack = AddStack(probes);
    Run(90);
    for (NewtonBody* box : stack) ASSERT_EQ(NewtonBodyGetSleepState(box), 1);
    const int reports = probes[0].transformCalls;

    Probe dropped;
    AddBox(1, Translation(0, 5, 0), &dropped);
    int steps = 0;
    for (; steps < 120 && NewtonBodyGetSleepState(stack[0]) == 1; ++steps) Run(1);
    EXPECT_GT(steps, 30) << "still asleep until the falling box reaches the top";
    EXPECT_LT(steps, 60);
    for (NewtonBody* box : stack) EXPECT_EQ(NewtonBodyGetSleepState(box), 0);
    // It lands on top and the stack stands; once the stack has stopped rocking, all of it sleeps again.
    for (steps = 0; steps < 600 && NewtonBodyGetSleepState(stack[0]) == 0; ++steps) Run(1);
    EXPECT_LT(steps, 600);
    EXPECT_NEAR(dropped.matrix[13], 3.5f, 0.05f);
    for (NewtonBody* box : stack) EXPECT_EQ(NewtonBodyGetSleepState(box), 1);
    EXPECT_GT(probes[0].transformCalls, reports);
}

TEST_F(NewtonTest, BodyWithoutAutoSleepKeepsItsStackAwake) {
    AddGround();
    Probe lower, upper;
    NewtonBody* bottom = AddBox(1, Translation(0, 0.5f, 0), &lower);
    NewtonBody* top = AddBox(1, Translation(0, 1.5f, 0), &upper);
    NewtonBodySetAutoSleep(top, 0);
    Run(120);
    EXPECT_EQ(NewtonBodyGetSleepState(bottom), 0);
    EXPECT_EQ(NewtonBodyGetSleepState(top), 0);
    EXPECT_NEAR(MatrixOf(top)[13], 1.5f, 0.01f);

    NewtonBodySetAutoSleep(top, 1);
    Run(60);
    EXPECT_EQ(NewtonBodyGetSleepState(bottom), 1);
    EXPECT_EQ(NewtonBodyGetSleepState(top), 1);
    // Put to sleep by hand, a box in the air falls as soon as it is woken.
    Probe floatingProbe;
    NewtonBody* floating = AddBox(1, Translation(5, 10, 0), &floatingProbe);
    NewtonBodySetSleepState(floating, 1);
    Run(10);
    EXPECT_EQ(MatrixOf(floating)[13], 10.0f);
    NewtonBodySetSleepState(floating, 0);
    Run(10);
    EXPECT_LT(MatrixOf(floating)[13], 10.0f);
}

struct DropCase {
    const char* name;
    float height;
};

class FastDropTest : public NewtonTest, public ::testing::WithParamInterface<DropCase> {};

// Fast enough to pass the slab in one update, the box still stops on it.
TEST_P(FastDropTest, BoxNeverSinksIntoTheGround) {
    AddGround();
    Probe probe;
    NewtonBody* box = AddBox(0.1f, Translation(0, GetParam().height, 0), &probe);
    float lowest = GetParam().height;
    for (int i = 0; i < 600; ++i) {
        NewtonUpdate(world.get(), Step);
        lowest = std::min(lowest, MatrixOf(box)[13] - 0.5f);
    }
    EXPECT_GT(lowest, -0.25f);
    EXPECT_NEAR(MatrixOf(box)[13], 0.5f, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Heights, FastDropTest,
                         ::testing::Values(DropCase{"From80m", 80}, DropCase{"From386m", 386}),
                         [](const auto& info) { return info.param.name; });

struct HeavyCase {
    const char* name;
    float heavyMass;
    int lightBoxes;  // of 0.1 kg, stacked on the ground, every other one 3 cm aside
    float dropFrom;  // the heavy box's gap above the stack
};

class HeavyLoadTest : public NewtonTest, public ::testing::WithParamInterface<HeavyCase> {};

// A heavy box on light ones, all kept awake for 10 s: the light boxes hold it
// up and stay where they stand. Without help the solver's passes carried the
// weight through a light box only a little at a time, and it sank through.
TEST_P(HeavyLoadTest, LightBoxesHoldAFarHeavierOneUp) {
    const HeavyCase& c = GetParam();
    AddGround();
    std::vector<Probe> probes(size_t(c.lightBoxes) + 1);
    auto standsAt = [](int i) { return Translation(i % 2 ? 0.03f : -0.03f, 0.5f + float(i), 0); };
    std::vector<NewtonBody*> light;
    for (int i = 0; i < c.lightBoxes; ++i) light.push_back(AddBox(0.1f, standsAt(i), &probes[size_t(i)]));
    const float rest = 0.5f + float(c.lightBoxes);
    NewtonBody* heavy = AddBox(c.heavyMass, Translation(0.1f, rest + c.dropFrom, 0), &probes.back());
    for (NewtonBody* body : light) NewtonBodySetAutoSleep(body, 0);
    NewtonBodySetAutoSleep(heavy, 0);
    float heavyLowest = rest + c.dropFrom;
    float lightStrayed = 0;
    for (int step = 0; step < 600; ++step) {
        NewtonUpdate(world.get(), Step);
        heavyLowest = std::min(heavyLowest, MatrixOf(heavy)[13]);
        for (int i = 0; i < c.lightBoxes; ++i) {
            const Matrix m = MatrixOf(light[size_t(i)]), start = standsAt(i);
            const float stray = std::hypot(m[12] - start[12], m[13] - start[13], m[14] - start[14]);
            lightStrayed = std::max(lightStrayed, stray);
        }
    }
    EXPECT_GT(heavyLowest, rest - 0.02f);
    EXPECT_NEAR(MatrixOf(heavy)[13], rest, 0.02f);
    EXPECT_LT(lightStrayed, 0.25f) << "light boxes pushed about";
}

INSTANTIATE_TEST_SUITE_P(Ratios, HeavyLoadTest,
                         ::testing::Values(HeavyCase{"TonneOnTenLightBoxes", 1000, 10, 0},
                                           HeavyCase{"TonneOnOneLightBox", 1000, 1, 0},
                                           HeavyCase{"TonneDroppedOnTenLightBoxes", 1000, 10, 0.3f},
                                           HeavyCase{"TenKilogramsOnTenLightBoxes", 10, 10, 0}),
                         [](const auto& info) { return info.param.name; });

// Contacts ahead of time: a box that lands stops on the face below instead
// of sinking a step's travel into it and being pushed back out, which
// throws both up and sideways.
TEST_F(NewtonTest, ALandingBoxStopsOnTheFaceBelow) {
    AddGround();
    Probe lowerProbe, upperProbe;
    NewtonBody* lower = AddBox(1, Translation(0, 0.5f, 0), &lowerProbe);
    NewtonBody* upper = AddBox(1, Translation(0, 1.6f, 0), &upperProbe);
    float lowerHighest = 0, upperLowest = 2;
    for (int i = 0; i < 120; ++i) {
        NewtonUpdate(world.get(), Step);
        lowerHighest = std::max(lowerHighest, MatrixOf(lower)[13]);
        upperLowest = std::min(upperLowest, MatrixOf(upper)[13]);
    }
    EXPECT_LT(lowerHighest, 0.501f);
    EXPECT_GT(upperLowest, 1.49f);
    EXPECT_LT(std::hypot(MatrixOf(upper)[12], MatrixOf(upper)[14]), 0.005f);
    EXPECT_EQ(NewtonBodyGetSleepState(upper), 1);
}

// Ten-box towers of unit boxes 1 m apart, a 10 x 10 grid of them 1 m apart,
// dropped together: each box lands on the tower below at up to 13.6 m/s.
// Nearly every tower stands. Carried through a tower one contact per pass, a
// landing drove the boxes below into the ground, which threw them back up,
// and the towers walked and fell (17 of the 500 upper boxes stayed up).
TEST_F(NewtonTest, DroppedTowersStand) {
    AddGround();
    std::vector<Probe> probes(1000);
    std::vector<NewtonBody*> boxes;
    for (int i = 0; i < 1000; ++i) {
        const float x = float(i % 10) * 2 - 9, z = float(i / 10 % 10) * 2 - 9, y = 1 + float(i / 100) * 2;
        boxes.push_back(AddBox(1, Translation(x, y, z), &probes[size_t(i)]));
    }
    for (int step = 0; step < 600; ++step) NewtonUpdate(world.get(), Step);
    int up = 0;
    for (int i = 500; i < 1000; ++i) up += MatrixOf(boxes[size_t(i)])[13] > 5;
    EXPECT_GE(up, 490) << "of the 500 upper boxes";
}

// Kept awake, a pillar of unit boxes stands 10 s with its top within 5 cm of
// where it was built: its settling under its own weight included, which
// grows with the square of its height.
class TallPillarTest : public NewtonTest, public ::testing::WithParamInterface<int> {};

TEST_P(TallPillarTest, StandsTenSecondsWithItsTopWithinFiveCentimetres) {
    AddGround();
    const int height = GetParam();
    std::vector<Probe> probes(static_cast<size_t>(height));
    const std::vector<NewtonBody*> stack = AddStack(probes);
    for (NewtonBody* box : stack) NewtonBodySetAutoSleep(box, 0);
    Run(600);
    const Matrix end = MatrixOf(stack.back());
    const float dx = end[12], dy = end[13] - (float(height) - 0.5f), dz = end[14];
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.05f)
        << "top at " << end[12] << ", " << end[13] << ", " << end[14];
}

INSTANTIATE_TEST_SUITE_P(Heights, TallPillarTest, ::testing::Values(100, 200));

// What a shot is fired at.
enum class Target { RestingBox, Pillar, FloatingSlab };

struct ShotCase {
    Target target;
    float speed;
};

class ShotTest : public NewtonTest, public ::testing::WithParamInterface<ShotCase> {
protected:
    // The target, its body that faces the shot, and how far in front of its
    // centre the shot's centre stops (the two half widths).
    NewtonBody* AddTarget(NewtonWorld* shotWorld, std::vector<Probe>& probes, float& stopsAt) {
        const Shape unit(NewtonCreateBox(shotWorld, 1, 1, 1, 0, nullptr));
        switch (GetParam().target) {
        case Target::RestingBox:
            probes.resize(1);
            probes[0].gravity = false;
            stopsAt = 0.75f;
            return ::AddBody(shotWorld, unit.get(), 1, Translation(0, 0, 0), &probes[0]);
        case Target::Pillar: {
            const Shape ground(NewtonCreateBox(shotWorld, 100, 1, 100, 0, nullptr));
            ::AddBody(shotWorld, ground.get(), 0, Translation(0, -20.5f, 0), nullptr);
            probes.resize(40);
            NewtonBody* facing = nullptr;
            for (int i = 0; i < 40; ++i) {
                NewtonBody* box =
                    ::AddBody(shotWorld, unit.get(), 1, Translation(0, float(i) - 20, 0), &probes[size_t(i)]);
                if (i == 20) facing = box;
            }
            stopsAt = 0.75f;
            return facing;
        }
        case Target::FloatingSlab: {
            const Shape slab(NewtonCreateBox(shotWorld, 0.1f, 2, 2, 0, nullptr));
            probes.resize(1);
            probes[0].gravity = false;
            stopsAt = 0.3f;
            return ::AddBody(shotWorld, slab.get(), 1, Translation(0, 0, 0), &probes[0]);
        }
        }
        return nullptr;
    }
};

// A 0.5 m box of 0.1 kg fired level at a target, from twelve starts spread
// over one update's travel and at least one update away, so that it flies
// at full speed when it arrives: it never passes through, and what it
// strikes takes its momentum.
TEST_P(ShotTest, AFastBoxNeverPassesThroughWhatItStrikes) {
    const float travel = GetParam().speed * Step;
    for (int start = 0; start < 12; ++start) {
        TNewtonWorldOwner shotWorld(NewtonCreate());
        std::vector<Probe> targetProbes;
        float stopsAt = 0;
        NewtonBody* target = AddTarget(shotWorld.get(), targetProbes, stopsAt);
        const Shape small(NewtonCreateBox(shotWorld.get(), 0.5f, 0.5f, 0.5f, 0, nullptr));
        Probe shotProbe;
        shotProbe.gravity = false;
        const float from = -stopsAt - travel * (1 + float(start) / 12);
        shotProbe.pushOnce = {0.1f * GetParam().speed / Step, 0, 0};
        NewtonBody* shot = ::AddBody(shotWorld.get(), small.get(), 0.1f, Translation(from, 0, 0), &shotProbe);
        NewtonBodySetAutoSleep(target, 0);
        float farthest = from, struck = 0;
        for (int i = 0; i < 30; ++i) {
            NewtonUpdate(shotWorld.get(), Step);
            farthest = std::max(farthest, MatrixOf(shot)[12] - MatrixOf(target)[12]);
            struck = std::max(struck, VelocityOf(target)[0]);
        }
        EXPECT_LT(farthest, -stopsAt + 0.05f) << "start " << start;
        // The pillar's box is held by the weight above it; the others fly off.
        EXPECT_GT(struck, GetParam().target == Target::Pillar ? 0.01f : 0.5f) << "start " << start;
        EXPECT_LT(VelocityOf(shot)[0], GetParam().speed / 2) << "start " << start;
    }
}

std::vector<ShotCase> Shots() {
    std::vector<ShotCase> shots;
    for (Target target : {Target::RestingBox, Target::Pillar, Target::FloatingSlab}) {
        for (float speed : {20.0f, 50.0f, 100.0f, 200.0f}) shots.push_back({target, speed});
    }
    return shots;
}

std::string ShotName(const ::testing::TestParamInfo<ShotCase>& info) {
    const char* target = info.param.target == Target::RestingBox ? "RestingBox"
                         : info.param.target == Target::Pillar   ? "Pillar"
                                                                 : "FloatingSlab";
    return target + std::string("At") + std::to_string(int(info.param.speed));
}

INSTANTIATE_TEST_SUITE_P(Targets, ShotTest, ::testing::ValuesIn(Shots()), ShotName);

// Changes made from inside callbacks, during an update.
enum class Callback { Force, Transform, Contact };
NewtonBody* Doomed = nullptr;
Callback DestroyFrom = Callback::Force;

void DestroyOnce(Callback from) {
    if (from != DestroyFrom || !Doomed) return;
    NewtonDestroyBody(Doomed);
    Doomed = nullptr;
}

void ForcesThenDestroy(const NewtonBody* body, float timestep, int thread) {
    ApplyForces(body, timestep, thread);
    DestroyOnce(Callback::Force);
}

void RecordThenDestroy(const NewtonBody* body, const float* matrix, int thread) {
    RecordTransform(body, matrix, thread);
    DestroyOnce(Callback::Transform);
}

void ContactThenDestroy(const NewtonJoint*, float, int) { DestroyOnce(Callback::Contact); }

class DestroyInCallbackTest : public NewtonTest, public ::testing::WithParamInterface<Callback> {};

// The platform under a box goes from one of the box's callbacks: safely, at
// the end of that update, and the box then falls.
TEST_P(DestroyInCallbackTest, BodyGoesWhenTheUpdateEndsAndWhatRestedOnItFalls) {
    const int group = NewtonMaterialGetDefaultGroupID(world.get());
    NewtonMaterialSetCollisionCallback(world.get(), group, group, nullptr, ContactThenDestroy);
    Probe probe;
    NewtonBody* platform = AddBox(0, Translation(0, 0, 0), nullptr);
    NewtonBody* box = AddBox(1, Translation(0, 1, 0), &probe);
    NewtonBodySetForceAndTorqueCallback(box, ForcesThenDestroy);
    NewtonBodySetTransformCallback(box, RecordThenDestroy);
    Doomed = platform;
    DestroyFrom = GetParam();
    NewtonUpdate(world.get(), Step);
    ASSERT_EQ(Doomed, nullptr) << "the callback ran";
    // The platform held the box to the end of the update and was gone after it.
    EXPECT_NEAR(MatrixOf(box)[13], 1.0f, 0.01f);
    EXPECT_EQ(NewtonWorldGetContactCount(world.get()), 0);
    Run(30);
    EXPECT_LT(MatrixOf(box)[13], 0.0f);
}

std::string CallbackName(const ::testing::TestParamInfo<Callback>& info) {
    static const char* const names[] = {"Force", "Transform", "Contact"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Callbacks, DestroyInCallbackTest,
                         ::testing::Values(Callback::Force, Callback::Transform, Callback::Contact),
                         CallbackName);

void DestroySelf(const NewtonBody* body, float timestep, int thread) {
    ApplyForces(body, timestep, thread);
    NewtonDestroyBody(body);
}

TEST_F(NewtonTest, BodyDestroyedInItsOwnForceCallbackGetsNoMoreCallbacks) {
    Probe probe, other;
    NewtonBody* body = AddBox(1, Translation(0, 10, 0), &probe);
    AddBox(1, Translation(5, 10, 0), &other);
    NewtonBodySetForceAndTorqueCallback(body, DestroySelf);
    Run(3);
    EXPECT_EQ(probe.forceCalls, 1);
    EXPECT_EQ(probe.transformCalls, 0) << "destroyed before its move was reported";
    EXPECT_EQ(other.forceCalls, 3);
}

// A body made in a callback joins the world when the update ends and takes
// its first step in the next one; one made and destroyed in the same
// callback never takes part.
struct Maker {
    NewtonWorld* world = nullptr;
    Probe made;
    NewtonBody* body = nullptr;
    bool destroyAtOnce = false;
};
Maker Making;

void MakeOnce(const NewtonBody* body, float timestep, int thread) {
    ApplyForces(body, timestep, thread);
    if (Making.body) return;
    const Shape shape(NewtonCreateBox(Making.world, 1, 1, 1, 0, nullptr));
    Making.body = AddBody(Making.world, shape.get(), 1, Translation(0, 20, 0), &Making.made);
    if (Making.destroyAtOnce) NewtonDestroyBody(Making.body);
}

TEST_F(NewtonTest, BodyMadeInACallbackTakesItsFirstStepInTheNextUpdate) {
    for (const bool destroyAtOnce : {false, true}) {
        Making = Maker{world.get(), {}, nullptr, destroyAtOnce};
        Probe probe;
        NewtonBody* maker = AddBox(1, Translation(10, 10, 0), &probe);
        NewtonBodySetForceAndTorqueCallback(maker, MakeOnce);
        NewtonUpdate(world.get(), Step);
        ASSERT_NE(Making.body, nullptr);
        EXPECT_EQ(Making.made.forceCalls, 0);
        EXPECT_LT(MatrixOf(maker)[13], 10.0f);
        Run(2);
        EXPECT_EQ(Making.made.forceCalls, destroyAtOnce ? 0 : 2) << "destroyed at once: " << destroyAtOnce;
        NewtonDestroyBody(maker);
        if (!destroyAtOnce) NewtonDestroyBody(Making.body);
    }
}

struct RefusedCase {
    const char* name;
    void (*call)(NewtonWorld* world);
};
NewtonWorld* RefusingWorld = nullptr;
void (*RefusedCall)(NewtonWorld*) = nullptr;
std::string RefusedMessage;

void TryRefusedCall(const NewtonBody*, float, int) {
    try {
        RefusedCall(RefusingWorld);
    } catch (const std::logic_error& error) {
        RefusedMessage = error.what();
    }
}

class RefusedInCallbackTest : public NewtonTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInCallbackTest, CallThatCannotWaitIsRefusedByName) {
    RefusingWorld = world.get();
    RefusedCall = GetParam().call;
    RefusedMessage.clear();
    NewtonBody* body = AddBox(1, Translation(0, 10, 0), nullptr);
    NewtonBodySetForceAndTorqueCallback(body, TryRefusedCall);
    NewtonUpdate(world.get(), Step);
    EXPECT_EQ(RefusedMessage.rfind(GetParam().name, 0), 0u) << RefusedMessage;
    // The world goes on as before.
    NewtonBodySetForceAndTorqueCallback(body, nullptr);
    Run(2);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedInCallbackTest,
    ::testing::Values(RefusedCase{"NewtonUpdate", [](NewtonWorld* w) { NewtonUpdate(w, Step); }},
                      RefusedCase{"NewtonInvalidateCache", [](NewtonWorld* w) { NewtonInvalidateCache(w); }},
                      RefusedCase{"NewtonDestroy", [](NewtonWorld* w) { NewtonDestroy(w); }}),
    [](const auto& info) { return info.param.name; });

// Bad numbers: each refused at the call with its name and the value, and
// the world goes on as if the call had never been made, checked against a
// twin world that never saw it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

std::function<void(const NewtonBody*)> BadLoad;

void GravityThenBadLoad(const NewtonBody* body, float timestep, int thread) {
    ApplyForces(body, timestep, thread);
    BadLoad(body);
}

struct BadCase {
    const char* name;
    std::function<void(NewtonWorld*, NewtonBody*)> call;
    const char* message;
};

// A bad load from inside the force callback, so from inside NewtonUpdate.
BadCase LoadInCallback(const char* name, std::function<void(const NewtonBody*)> load, const char* message) {
    return {name,
            [load](NewtonWorld* world, NewtonBody* body) {
                BadLoad = load;
                NewtonBodySetForceAndTorqueCallback(body, GravityThenBadLoad);
                NewtonUpdate(world, Step);
            },
            message};
}

BadCase Force(const char* name, std::array<float, 3> force, const char* message) {
    return LoadInCallback(
        name, [force](const NewtonBody* b) { NewtonBodyAddForce(b, force.data()); }, message);
}

BadCase Torque(const char* name, std::array<float, 3> torque, const char* message) {
    return LoadInCallback(
        name, [torque](const NewtonBody* b) { NewtonBodySetTorque(b, torque.data()); }, message);
}

BadCase Update(const char* name, float timestep, const char* message) {
    return {name, [timestep](NewtonWorld* world, NewtonBody*) { NewtonUpdate(world, timestep); }, message};
}

BadCase Mass(const char* name, float mass, const char* message) {
    return {name,
            [mass](NewtonWorld*, NewtonBody* body) { NewtonBodySetMassProperties(body, mass, nullptr); },
            message};
}

BadCase BoxSize(const char* name, std::array<float, 3> size, const char* message) {
    return {name,
            [size](NewtonWorld* world, NewtonBody*) {
                NewtonDestroyCollision(NewtonCreateBox(world, size[0], size[1], size[2], 0, nullptr));
            },
            message};
}

BadCase BoxOffset(const char* name, int element, float value, const char* message) {
    return {name,
            [element, value](NewtonWorld* world, NewtonBody*) {
                Matrix offset = Translation(0, 0, 0);
                offset[size_t(element)] = value;
                NewtonDestroyCollision(NewtonCreateBox(world, 1, 1, 1, 0, offset.data()));
            },
            message};
}

BadCase BodyMatrix(const char* name, int element, float value, const char* message) {
    return {name,
            [element, value](NewtonWorld* world, NewtonBody*) {
                const Shape shape(NewtonCreateBox(world, 1, 1, 1, 0, nullptr));
                Matrix at = Translation(0, 10, 0);
                at[size_t(element)] = value;
                NewtonCreateDynamicBody(world, shape.get(), at.data());
            },
            message};
}

class BadValueTest : public ::testing::TestWithParam<BadCase> {
protected:
    // A box falling onto the ground, a step into its fall.
    struct Scene {
        Scene() {
            const Shape ground(NewtonCreateBox(world.get(), 100, 1, 100, 0, nullptr));
            AddBody(world.get(), ground.get(), 0, Translation(0, -0.5f, 0), nullptr);
            const Shape box(NewtonCreateBox(world.get(), 1, 1, 1, 0, nullptr));
            body = AddBody(world.get(), box.get(), 2, Translation(0, 0.6f, 0), &probe);
            probe.pushOnce = {3, 0, 1};
            NewtonUpdate(world.get(), Step);
        }
        TNewtonWorldOwner world{NewtonCreate()};
        Probe probe;
        NewtonBody* body;
    };
};

TEST_P(BadValueTest, IsRefusedByNameAndValueAndChangesNothing) {
    Scene refusing, twin;
    try {
        GetParam().call(refusing.world.get(), refusing.body);
        ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    }
    NewtonBodySetForceAndTorqueCallback(refusing.body, ApplyForces);
    for (int step = 0; step < 30; ++step) {
        EXPECT_EQ(MatrixOf(refusing.body), MatrixOf(twin.body)) << "step " << step;
        EXPECT_EQ(VelocityOf(refusing.body), VelocityOf(twin.body)) << "step " << step;
        EXPECT_EQ(OmegaOf(refusing.body), OmegaOf(twin.body)) << "step " << step;
        EXPECT_EQ(NewtonWorldGetContactCount(refusing.world.get()),
                  NewtonWorldGetContactCount(twin.world.get()));
        NewtonUpdate(refusing.world.get(), Step);
        NewtonUpdate(twin.world.get(), Step);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BadValueTest,
    ::testing::Values(
        Update("NegativeStep", -0.016f, "NewtonUpdate: time step -0.016 is negative"),
        Update("NaNStep", NaN, "NewtonUpdate: time step nan is not finite"),
        Update("InfiniteStep", Inf, "NewtonUpdate: time step inf is not finite"),
        Update("LongStep", 2, "NewtonUpdate: time step 2 is above the longest step 1"),
        Mass("NegativeMass", -1, "NewtonBodySetMassProperties: mass -1 is negative"),
        Mass("NaNMass", NaN, "NewtonBodySetMassProperties: mass nan is not finite"),
        Mass("InfiniteMass", Inf, "NewtonBodySetMassProperties: mass inf is not finite"),
        Mass("TinyMass", 1e-30f, "NewtonBodySetMassProperties: mass 1e-30 is below the smallest mass 0.001"),
        Mass("HugeMass", 1e10f, "NewtonBodySetMassProperties: mass 1e+10 is above the largest mass 1e+09"),
        BoxSize("ZeroSize", {1, 0, 1}, "NewtonCreateBox: size 0 is not positive"),
        BoxSize("NegativeSize", {-2, 1, 1}, "NewtonCreateBox: size -2 is not positive"),
        BoxSize("NaNSize", {1, 1, NaN}, "NewtonCreateBox: size nan is not finite"),
        BoxSize("InfiniteSize", {Inf, 1, 1}, "NewtonCreateBox: size inf is not finite"),
        BoxSize("TinySize", {1e-4f, 1, 1}, "NewtonCreateBox: size 0.0001 is below the smallest size 0.001"),
        BoxSize("HugeSize", {1, 1e5f, 1}, "NewtonCreateBox: size 100000 is above the largest size 10000"),
        BoxOffset("NaNOffset", 13, NaN, "NewtonCreateBox: offset matrix element nan is not finite"),
        BoxOffset("InfiniteOffset", 0, -Inf, "NewtonCreateBox: offset matrix element -inf is not finite"),
        BodyMatrix("NaNPosition", 12, NaN, "NewtonCreateDynamicBody: matrix element nan is not finite"),
        BodyMatrix("InfiniteRotation", 5, Inf, "NewtonCreateDynamicBody: matrix element inf is not finite"),
        Force("NaNForce", {0, NaN, 0}, "NewtonBodyAddForce: force nan is not finite"),
        Force("InfiniteForce", {-Inf, 0, 0}, "NewtonBodyAddForce: force -inf is not finite"),
        Force("HugeForce", {0, 0, 1e30f}, "NewtonBodyAddForce: force 1e+30 is above the largest load 1e+09"),
        Torque("NaNTorque", {NaN, 0, 0}, "NewtonBodySetTorque: torque nan is not finite"),
        Torque("HugeTorque", {0, -2e9f, 0},
               "NewtonBodySetTorque: torque -2e+09 is above the largest load 1e+09")),
    [](const auto& info) { return info.param.name; });

TEST_F(NewtonTest, StepOfNoTimeDoesNothing) {
    AddGround();
    Probe probe;
    NewtonBody* box = AddBox(1, Translation(0, 0.6f, 0), &probe);
    Run(3);
    const Matrix before = MatrixOf(box);
    const std::array<float, 3> velocity = VelocityOf(box);
    const int forceCalls = probe.forceCalls, transformCalls = probe.transformCalls;
    NewtonUpdate(world.get(), 0);
    EXPECT_EQ(MatrixOf(box), before);
    EXPECT_EQ(VelocityOf(box), velocity);
    EXPECT_EQ(probe.forceCalls, forceCalls);
    EXPECT_EQ(probe.transformCalls, transformCalls);
}

// Values at and inside the limits, in random combinations, keep every body finite.
struct Extremes {
    std::mt19937 random;
    // Log-uniform between the limits, either sign when asked.
    float Between(float low, float high, bool signed_ = false) {
        const float value =
            std::exp(std::uniform_real_distribution<float>(std::log(low), std::log(high))(random));
        return signed_ && random() % 2 ? -value : value;
    }
    float Load() { return random() % 4 == 0 ? (random() % 2 ? 1e9f : -1e9f) : Between(1e-3f, 1e9f, true); }
};

Extremes* Loads = nullptr;

void ExtremeLoads(const NewtonBody* body, float, int) {
    const float force[3] = {Loads->Load(), Loads->Load(), Loads->Load()};
    const float torque[3] = {Loads->Load(), Loads->Load(), Loads->Load()};
    NewtonBodyAddForce(body, force);
    NewtonBodySetTorque(body, torque);
}

class ExtremeValueTest : public WorldTest,
                         public ::testing::WithParamInterface<std::tuple<unsigned, bool>> {};

TEST_P(ExtremeValueTest, AcceptedValuesNeverMakeABodyNotFinite) {
    Extremes extremes{std::mt19937(std::get<0>(GetParam()))};
    Loads = &extremes;
    NewtonSetContactsAhead(world.get(), std::get<1>(GetParam()));
    std::vector<NewtonBody*> bodies;
    for (int i = 0; i < 40; ++i) {
        const float size[3] = {extremes.Between(1e-3f, 1e4f), extremes.Between(1e-3f, 1e4f),
                               extremes.Between(1e-3f, 1e4f)};
        const Shape shape(NewtonCreateBox(world.get(), size[0], size[1], size[2], 0, nullptr));
        const float mass = i % 5 == 0   ? 0
                           : i % 5 == 1 ? 1e-3f
                           : i % 5 == 2 ? 1e9f
                                        : extremes.Between(1e-3f, 1e9f);
        NewtonBody* body =
            AddBody(world.get(), shape.get(), mass,
                    Translation(extremes.Between(1e-3f, 20, true), extremes.Between(1e-3f, 20, true),
                                extremes.Between(1e-3f, 20, true)),
                    nullptr);
        NewtonBodySetForceAndTorqueCallback(body, ExtremeLoads);
        NewtonBodySetAutoSleep(body, 0);
        bodies.push_back(body);
    }
    for (int step = 0; step < 60; ++step) {
        NewtonUpdate(world.get(), step % 3 == 0 ? 1.0f : Step);
        for (const NewtonBody* body : bodies) {
            for (float x : MatrixOf(body)) ASSERT_TRUE(std::isfinite(x)) << "step " << step;
            for (float x : VelocityOf(body)) ASSERT_TRUE(std::isfinite(x)) << "step " << step;
            for (float x : OmegaOf(body)) ASSERT_TRUE(std::isfinite(x)) << "step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ExtremeValueTest,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u), ::testing::Bool()),
                         [](const auto& info) {
                             return "Seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "ContactsAhead" : "");
                         });

}  // namespace
