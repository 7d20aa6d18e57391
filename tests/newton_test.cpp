// The rigid-body engine interface: stepping, callbacks, body and shape
// lifetimes, pair filtering and the contact cache, seen through the calls
// the demo makes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "physics/newton/Newton.h"
#include "tests/physics_test_util.h"

namespace {

constexpr float Step = 1.0f / 60;
constexpr float G = 9.8f;
constexpr float Pi = 3.14159265f;

using Matrix = TMatrix4;

Matrix Translation(float x, float y, float z)
{
    Matrix m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

// What a body's callbacks saw; the body's user data points here.
struct Probe {
    float mass = 1;
    bool gravity = true;
    std::array<float, 3> pushOnce{0, 0, 0};
    int forceCalls = 0;
    int transformCalls = 0;
    Matrix matrix{};
};

Probe& ProbeOf(const NewtonBody* body) { return *static_cast<Probe*>(NewtonBodyGetUserData(body)); }

void ApplyForces(const NewtonBody* body, float, int)
{
    Probe& probe = ProbeOf(body);
    if (probe.gravity) {
        const float weight[3] = {0, -G * probe.mass, 0};
        NewtonBodyAddForce(body, weight);
    }
    if (probe.forceCalls++ == 0)
        NewtonBodyAddForce(body, probe.pushOnce.data());
}

void RecordTransform(const NewtonBody* body, const float* matrix, int)
{
    Probe& probe = ProbeOf(body);
    ++probe.transformCalls;
    std::copy(matrix, matrix + 16, probe.matrix.begin());
}

struct ShapeDeleter {
    void operator()(NewtonCollision* shape) const { NewtonDestroyCollision(shape); }
};
using Shape = std::unique_ptr<NewtonCollision, ShapeDeleter>;

class NewtonTest : public ::testing::Test {
protected:
    Shape Box(float dx, float dy, float dz) { return Shape(NewtonCreateBox(world.get(), dx, dy, dz, 0, nullptr)); }

    // A body made in the demo's order; probe null makes a bare body without callbacks.
    NewtonBody* AddBody(const NewtonCollision* shape, float mass, const Matrix& at, Probe* probe)
    {
        NewtonBody* body = NewtonCreateDynamicBody(world.get(), shape, at.data());
        NewtonBodySetUserData(body, probe);
        NewtonBodySetMassProperties(body, mass, shape);
        NewtonBodySetMaterialGroupID(body, NewtonMaterialGetDefaultGroupID(world.get()));
        if (probe) {
            probe->mass = mass;
            NewtonBodySetForceAndTorqueCallback(body, ApplyForces);
            NewtonBodySetTransformCallback(body, RecordTransform);
        }
        return body;
    }
    NewtonBody* AddBox(float mass, const Matrix& at, Probe* probe)
    {
        const Shape shape = Box(1, 1, 1);
        return AddBody(shape.get(), mass, at, probe);
    }
    // Top face at y = 0.
    NewtonBody* AddGround()
    {
        const Shape shape = Box(100, 1, 100);
        return AddBody(shape.get(), 0, Translation(0, -0.5f, 0), nullptr);
    }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            NewtonUpdate(world.get(), Step);
    }

    std::unique_ptr<NewtonWorld, WorldDeleter> world{NewtonCreate()};
};

TEST_F(NewtonTest, DroppedBoxFallsWithGravityAndComesToRestOnTheGround)
{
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

TEST_F(NewtonTest, UpdateIsExactlyOneStepAndAForceLastsForThatStepOnly)
{
    Probe probe;
    probe.gravity = false;
    probe.pushOnce = {8, 0, 0};
    NewtonBody* box = AddBox(2, Translation(0, 0, 0), &probe);

    const float dt = 0.1f;
    NewtonUpdate(world.get(), dt);
    const float v = 8 / 2.0f * dt;
    EXPECT_NEAR(VelocityOf(box)[0], v, 1e-5f);
    EXPECT_NEAR(MatrixOf(box)[12], v * dt, 1e-5f);

    NewtonUpdate(world.get(), dt);
    EXPECT_NEAR(VelocityOf(box)[0], v, 1e-5f);
    EXPECT_NEAR(MatrixOf(box)[12], 2 * v * dt, 1e-5f);
    EXPECT_EQ(probe.forceCalls, 2);
}

TEST_F(NewtonTest, WorldHasNoGravityOfItsOwn)
{
    Probe probe;
    probe.gravity = false;
    NewtonBody* box = AddBox(1, Translation(1, 2, 3), &probe);
    Run(30);
    EXPECT_EQ(MatrixOf(box), Translation(1, 2, 3));
    EXPECT_EQ(probe.transformCalls, 0);
}

void SetTorqueTwice(const NewtonBody* body, float, int)
{
    const float first[3] = {0, 5, 0};
    const float second[3] = {0, 12, 0};
    NewtonBodySetTorque(body, first);
    NewtonBodySetTorque(body, second);
}

TEST_F(NewtonTest, SetTorqueReplacesTheTorqueOfTheStep)
{
    NewtonBody* box = AddBox(6, Translation(0, 0, 0), nullptr);
    NewtonBodySetForceAndTorqueCallback(box, SetTorqueTwice);
    NewtonUpdate(world.get(), Step);
    const float inertia = 6 * (1 + 1) / 12.0f;
    EXPECT_NEAR(OmegaOf(box)[1], 12 / inertia * Step, 1e-4f);
}

TEST_F(NewtonTest, TransformCallbackReportsMovedBodiesOnlyWithTheirNewMatrix)
{
    AddGround();
    Probe falling, floating, resting, fixed;
    floating.gravity = false;
    NewtonBody* fallingBody = AddBox(1, Translation(-5, 30, 0), &falling);
    AddBox(1, Translation(5, 30, 0), &floating);
    AddBox(1, Translation(0, 0.5f, 0), &resting);
    NewtonBody* fixedBody = AddBox(0, Translation(10, 0.5f, 0), &fixed);

    Run(10);
    EXPECT_EQ(falling.transformCalls, 10);
    EXPECT_EQ(falling.matrix, MatrixOf(fallingBody));
    EXPECT_EQ(floating.transformCalls, 0);
    EXPECT_EQ(resting.transformCalls, 0);
    EXPECT_EQ(fixed.transformCalls, 0);
    EXPECT_EQ(fixed.forceCalls, 0);
    EXPECT_EQ(MatrixOf(fixedBody), Translation(10, 0.5f, 0));
}

TEST_F(NewtonTest, MassZeroBodyNeverMovesAndHoldsWhatLandsOnIt)
{
    Probe platformProbe, boxProbe;
    NewtonBody* platform = AddBox(0, Translation(0, 0, 0), &platformProbe);
    NewtonBody* box = AddBox(1, Translation(0, 3, 0), &boxProbe);
    Run(240);
    EXPECT_EQ(MatrixOf(platform), Translation(0, 0, 0));
    EXPECT_NEAR(MatrixOf(box)[13], 1.0f, 0.02f);
}

TEST_F(NewtonTest, BodyMadeStaticAfterBeingDynamicStopsForGood)
{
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

TEST_F(NewtonTest, DestroyedBodyIsGoneBeforeTheNextUpdate)
{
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

TEST_F(NewtonTest, BodiesKeepTheirShapeAfterTheCallerDropsIt)
{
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
    float offsetY;  // the box's offset from the body origin
    float restingY;  // of the body origin on the ground
};

class BoxShapeTest : public NewtonTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxShapeTest, RestsOnItsFullEdgeLengthsAroundItsOffset)
{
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
                         ::testing::Values(BoxCase{"Post", {1, 3, 1}, 0, 1.5f}, BoxCase{"Slab", {4, 0.5f, 4}, 0, 0.25f},
                                           BoxCase{"Raised", {2, 1, 2}, 2, -1.5f}),
                         [](const auto& info) { return info.param.name; });

struct Filter {
    int answer;
    bool collides;
};

class OverlapFilterTest : public NewtonTest, public ::testing::WithParamInterface<Filter> {};

int Answer = 1;
std::vector<std::array<const NewtonBody*, 2>> OverlapPairs;

int Overlap(const NewtonMaterial*, const NewtonBody* body0, const NewtonBody* body1, int)
{
    OverlapPairs.push_back({body0, body1});
    return Answer;
}

TEST_P(OverlapFilterTest, RejectedPairNeverCollides)
{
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

INSTANTIATE_TEST_SUITE_P(Answers, OverlapFilterTest,
                         ::testing::Values(Filter{1, true}, Filter{0, false}),
                         [](const auto& info) { return info.param.answer ? "Accepted" : "Rejected"; });

struct Touch {
    const NewtonBody* body0;
    const NewtonBody* body1;
    int contacts;
};
std::vector<Touch> Touches;

void RecordContacts(const NewtonJoint* contact, float, int)
{
    Touches.push_back({NewtonJointGetBody0(contact), NewtonJointGetBody1(contact),
                       NewtonContactJointGetContactCount(contact)});
}

TEST_F(NewtonTest, ContactCallbackSeesEachTouchingPairOnly)
{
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
        EXPECT_TRUE((touch.body0 == box && touch.body1 == ground) || (touch.body0 == ground && touch.body1 == box));
        EXPECT_GT(touch.contacts, 0);
    }
}

TEST_F(NewtonTest, InvalidateCacheForgetsContactsButNotTheBodies)
{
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

void SpinOnce(const NewtonBody* body, float, int)
{
    Probe& probe = ProbeOf(body);
    if (probe.forceCalls++ > 0)
        return;
    const float torque[3] = {0, 20000, 0};
    NewtonBodySetTorque(body, torque);
}

TEST_F(NewtonTest, BeamKeepsTheSpinOfItsOneStepTorque)
{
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

}  // namespace
