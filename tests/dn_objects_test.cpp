// Physics objects: an object owns one body, drives it with its own gravity
// and one-time torque, and mirrors its matrix; the engine callbacks act only
// for bodies that a live object owns.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "physics/DN_Objects.h"
#include "tests/physics_test_util.h"

namespace {

TMatrix4 At(float x, float y, float z) { return TranslationMatrix(MakeVector(x, y, z)); }

class DNObjectsTest : public WorldTest {
protected:
    std::unique_ptr<TDN_Cube> Cube(float mass, const TMatrix4& at, TVector3 size = {1, 1, 1}) {
        auto cube = std::make_unique<TDN_Cube>(world.get(), mass, size, at);
        cube->Build();
        return cube;
    }
};

TEST_F(DNObjectsTest, NewObjectHasNoBodyAndTheWorldsDefaults) {
    const TDN_Cube cube(world.get(), 0.1f, {2, 1, 1}, At(1, 2, 3));
    EXPECT_EQ(cube.FWorld, world.get());
    EXPECT_EQ(cube.FBody, nullptr);
    EXPECT_EQ(cube.FMass, 0.1f);
    EXPECT_EQ(cube.FMaterialID, NewtonMaterialGetDefaultGroupID(world.get()));
    EXPECT_FALSE(cube.FApplyTorque);
    const TDN_Object bare(world.get());
    EXPECT_EQ(bare.FMass, 1.0f);
    EXPECT_EQ(bare.FMatrix, IdentityMatrix);
}

TEST_F(DNObjectsTest, GravityGivesEveryMassTheSameFall) {
    for (const float mass : {0.1f, 1.0f, 7.5f}) {
        const auto cube = Cube(mass, At(0, 100, 0));
        Run(1);
        EXPECT_NEAR(VelocityOf(cube->FBody)[1], -9.8f * Step, 1e-5f) << "mass " << mass;
    }
}

TEST_F(DNObjectsTest, MatrixIsThePlacementUntilTheEngineReportsAMove) {
    const TMatrix4 placement = At(4, 50, -2);
    auto cube = std::make_unique<TDN_Cube>(world.get(), 1.0f, TVector3{1, 1, 1}, placement);
    EXPECT_EQ(cube->FMatrix, placement);
    cube->Build();
    EXPECT_EQ(cube->FMatrix, placement);
    EXPECT_EQ(MatrixOf(cube->FBody), placement);

    Run(3);
    EXPECT_EQ(cube->FMatrix, MatrixOf(cube->FBody));
    EXPECT_LT(cube->FMatrix[13], 50.0f);
}

TEST_F(DNObjectsTest, MassZeroCubeNeverMoves) {
    const TMatrix4 placement = At(0, 3, 0);
    const auto platform = Cube(0, placement, {4, 1, 4});
    const auto box = Cube(1, At(0, 6, 0));
    Run(240);
    EXPECT_EQ(platform->FMatrix, placement);
    EXPECT_EQ(MatrixOf(platform->FBody), placement);
    EXPECT_NEAR(box->FMatrix[13], 4.0f, 0.02f);
}

TEST_F(DNObjectsTest, TorqueActsInTheFirstUpdateOnly) {
    auto beam = std::make_unique<TDN_Cube>(world.get(), 1.0f, TVector3{10, 1, 1}, At(0, 50, 0));
    beam->TorqueOnce({0, 20000, 0});
    beam->Build();
    EXPECT_TRUE(beam->FApplyTorque);

    Run(1);
    EXPECT_FALSE(beam->FApplyTorque);
    const float spin = 20000 / ((10 * 10 + 1) / 12.0f) * Step;
    EXPECT_NEAR(OmegaOf(beam->FBody)[1], spin, 0.01f * spin);

    Run(5);
    EXPECT_NEAR(OmegaOf(beam->FBody)[1], spin, 0.01f * spin);
}

TEST_F(DNObjectsTest, FreeingAnObjectDestroysItsBodyAtOnce) {
    auto platform = Cube(0, At(0, 0, 0), {4, 1, 4});
    const auto box = Cube(1, At(0, 1.5f, 0));
    Run(30);
    ASSERT_NEAR(box->FMatrix[13], 1.0f, 0.02f);

    platform.reset();
    Run(60);
    EXPECT_LT(box->FMatrix[13], -2.0f);
}

TEST_F(DNObjectsTest, FreeingAnUnbuiltObjectLeavesTheWorldAlone) {
    const auto box = Cube(1, At(0, 10, 0));
    std::make_unique<TDN_Cube>(world.get(), 1.0f, TVector3{1, 1, 1}, At(0, 0, 0)).reset();
    std::make_unique<TDN_Object>(world.get())->Build();
    Run(10);
    EXPECT_EQ(box->FMatrix, MatrixOf(box->FBody));
    EXPECT_LT(box->FMatrix[13], 10.0f);
}

TEST_F(DNObjectsTest, SecondBuildReplacesTheBody) {
    auto cube = Cube(1, At(0, 10, 0));
    cube->Build();
    // A left-over twin in the same place would shove the new body aside.
    Run(10);
    EXPECT_EQ(cube->FMatrix[12], 0.0f);
    EXPECT_EQ(cube->FMatrix[14], 0.0f);
    cube.reset();
    // No body may be left that still names the freed object.
    Run(5);
}

TEST_F(DNObjectsTest, CallbacksActOnlyForTheObjectThatOwnsTheBody) {
    const auto owner = Cube(1, At(0, 20, 0));
    const auto other = Cube(0, At(50, 0, 0));
    int notAnObject = 7;

    // A bare body whose user data is no object, or an object it does not belong to.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (void* userData :
         {static_cast<void*>(&notAnObject), static_cast<void*>(other.get()), static_cast<void*>(nullptr)}) {
        NewtonCollision* shape = NewtonCreateBox(world.get(), 1, 1, 1, 0, nullptr);
        NewtonBody* bare = NewtonCreateDynamicBody(world.get(), shape, identity);
        NewtonBodySetUserData(bare, userData);
        NewtonBodySetMassProperties(bare, 1, shape);
        NewtonBodySetForceAndTorqueCallback(bare, ForceAndTorqueCallback);
        NewtonBodySetTransformCallback(bare, TransformCallback);
        NewtonDestroyCollision(shape);
        const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 9, 9, 1};
        TransformCallback(bare, moved, 0);
        Run(5);
        EXPECT_EQ(MatrixOf(bare), At(0, 0, 0)) << "no gravity for a body without its object";
        NewtonDestroyBody(bare);
    }
    EXPECT_EQ(notAnObject, 7);
    EXPECT_EQ(other->FMatrix, At(50, 0, 0));

    // The owner's own body is driven and mirrored.
    EXPECT_LT(owner->FMatrix[13], 20.0f);
    EXPECT_EQ(owner->FMatrix, MatrixOf(owner->FBody));
}

// Held off its centre, a box swings under the hand and comes to rest there,
// however far the hold is from the centre: no spin builds up.
TEST_F(DNObjectsTest, APulledBoxHangsStillUnderItsTarget) {
    struct Case {
        TVector3 Size;
        TVector3 Anchor;
    };
    for (const Case& C :
         {Case{{1, 1, 1}, {0.4f, 0.5f, 0.3f}}, Case{{10, 1, 1}, {5, 0, 0.5f}}, Case{{2, 1, 1}, {0, 0, 0}}}) {
        const auto cube = Cube(1, At(0, 10, 0), C.Size);
        TPull Pull = PullOn(cube->FMass, C.Size, C.Anchor);
        Pull.Target = {C.Anchor.x, 10 + C.Anchor.y, C.Anchor.z};
        cube->FPull = &Pull;
        Run(600);
        const TMatrix4 M = MatrixOf(cube->FBody);
        const std::array<float, 3> W = OmegaOf(cube->FBody);
        EXPECT_LT(std::fabs(W[0]) + std::fabs(W[1]) + std::fabs(W[2]), 0.05f) << "anchor x " << C.Anchor.x;
        // The centre below the anchor's target, by at most the anchor's reach and the spring's sag.
        const float Reach = std::sqrt(float(SquaredLength(C.Anchor)));
        EXPECT_NEAR(Pull.Target.x, M[12], 0.05f) << "anchor x " << C.Anchor.x;
        EXPECT_NEAR(Pull.Target.z, M[14], 0.05f) << "anchor x " << C.Anchor.x;
        EXPECT_LT(M[13], Pull.Target.y - Reach + 0.05f) << "anchor x " << C.Anchor.x;
        EXPECT_GT(M[13], Pull.Target.y - Reach - 0.3f) << "anchor x " << C.Anchor.x;
        cube->FPull = nullptr;
    }
}

}  // namespace
