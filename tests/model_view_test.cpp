// Model and view matrix operations of the rendering context; they need no
// OpenGL context.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/Kx_Timer.h"
#include "render/Kx_OpenGL.h"

namespace {

using TPoint = std::array<float, 3>;

// M applied to a point, as OpenGL reads the column-major matrix.
TPoint Apply(const TMatrix4& M, TPoint p) {
    // The fourth coordinate is taken as 1 and row 3 is never read, so the result holds only for
    // matrices without perspective.
    TPoint out{};
    for (int row = 0; row < 3; ++row)
        out[row] = M[row] * p[0] + M[4 + row] * p[1] + M[8 + row] * p[2] + M[12 + row];
    return out;
}

void ExpectNear(const TPoint& a, const TPoint& b) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << "component " << i;
}

class ModelViewTest : public ::testing::Test {
protected:
    // Must stay declared before GL: members are built in declaration order, and GL's constructor
    // takes Clock.
    TKx_Timer Clock;
    TOGL GL{0.1, 4000, 45, Clock};
};

TEST_F(ModelViewTest, TranslationsAddUp) {
    GL.ModelIdentity();
    GL.ModelTranslate(1, 2, 3);
    GL.ModelTranslate(4, 5, 6);
    EXPECT_EQ(GL.ModelMatrix[12], 5);
    EXPECT_EQ(GL.ModelMatrix[13], 7);
    EXPECT_EQ(GL.ModelMatrix[14], 9);
}

TEST_F(ModelViewTest, TheTransformComposedLastActsFirst) {
    // Relies on a new GL starting with the identity. The origin is first moved to (1, 0, 0), then
    // doubled to (2, 0, 0).
    GL.ModelScale(2, 2, 2);
    GL.ModelTranslate(1, 0, 0);
    ExpectNear(Apply(GL.ModelMatrix, {0, 0, 0}), {2, 0, 0});
    GL.ModelIdentity();
    GL.ModelTranslate(1, 0, 0);
    GL.ModelScale(2, 2, 2);
    ExpectNear(Apply(GL.ModelMatrix, {0, 0, 0}), {1, 0, 0});
}

TEST_F(ModelViewTest, RotationIsCounterClockwiseAboutAnyLengthAxis) {
    GL.ModelRotate(0, 0, 1, 90);
    EXPECT_NEAR(GL.ModelMatrix[1], 1, 1e-6f);
    EXPECT_NEAR(GL.ModelMatrix[4], -1, 1e-6f);
    EXPECT_NEAR(GL.ModelMatrix[0], 0, 1e-6f);
    EXPECT_NEAR(GL.ModelMatrix[5], 0, 1e-6f);
    ExpectNear(Apply(GL.ModelMatrix, {1, 0, 0}), {0, 1, 0});
    // Exact comparison below: axis (0, 0, 2) must normalize to the very floats of (0, 0, 1), so
    // length must not leak into the matrix.
    TMatrix4 unit = GL.ModelMatrix;
    GL.ModelIdentity();
    GL.ModelRotate(0, 0, 2, 90);
    EXPECT_EQ(GL.ModelMatrix, unit);
}

TEST_F(ModelViewTest, PushPopRestoresExactlyAndEmptyPopGivesIdentity) {
    GL.ModelRotate(1, 1, 0, 33);
    GL.ModelTranslate(0.1f, 0.2f, 0.3f);
    TMatrix4 saved = GL.ModelMatrix;
    GL.PushMatrix();
    GL.ModelScale(3, 4, 5);
    GL.ModelTranslate(7, 8, 9);
    GL.PopMatrix();
    // Compared bit for bit: undoing the scale and translation by inverse operations could leave
    // rounding errors.
    EXPECT_EQ(GL.ModelMatrix, saved);
    GL.PopMatrix();
    EXPECT_EQ(GL.ModelMatrix, IdentityMatrix);
}

TEST_F(ModelViewTest, MultiplyAfterIdentityGivesTheMatrix) {
    TMatrix4 m;
    // Sixteen different values, -3 to 4.5 in steps of 0.5, are exact in float, so a transposed or
    // misplaced element shows.
    for (int i = 0; i < 16; ++i) m[i] = i * 0.5f - 3;
    GL.ModelTranslate(1, 1, 1);
    GL.ModelIdentity();
    GL.ModelMultiply(m);
    EXPECT_EQ(GL.ModelMatrix, m);
}

TEST_F(ModelViewTest, CameraViewMovesTheWorldOppositeToTheCamera) {
    // Camera at (0, 0, 10), turned 90 degrees left (yaw), looking along -x.
    GL.ViewIdentity();
    GL.ViewRotate(1, 0, 0, 0);
    GL.ViewRotate(0, 1, 0, -90);
    GL.ViewTranslate(0, 0, -10);
    ExpectNear(Apply(GL.ViewMatrix, {0, 0, 10}), {0, 0, 0});
    // Five units ahead of the camera: the translation gives (-5, 0, 0), and the -90 degree turn
    // about y takes that to (0, 0, -5), ahead along the view's -z.
    ExpectNear(Apply(GL.ViewMatrix, {-5, 0, 10}), {0, 0, -5});
    EXPECT_EQ(GL.ModelMatrix, IdentityMatrix) << "view operations leave the model alone";
}

TEST_F(ModelViewTest, InactiveResizeOnlyStoresTheSize) {
    GL.Resize(800, 0);
    EXPECT_EQ(GL.Width, 800);
    // A height of 0 is raised to 1.
    EXPECT_EQ(GL.Height, 1);
    EXPECT_EQ(GL.ProjMatrix, IdentityMatrix);
    EXPECT_FALSE(GL.IsActive());
}

}  // namespace
