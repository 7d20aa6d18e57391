/*
 * Checks the vector and 4x4 matrix helpers in two ways: by comparing flat matrix elements, and by
 * sending points through Transform to see what a matrix does. Whole matrices are compared exactly
 * where the arithmetic has no rounding or both sides take the same path, and within a tolerance
 * where sines, cosines or divisions come in. The tests share no mutable state, so their order does
 * not matter.
 */
#include "math/VectorGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float Pi = 3.14159265358979f;

// Column-major: the point is transformed as M * (p, 1).
TVector3 Transform(const TMatrix4& M, const TVector3& p) {
    // The fourth row is not evaluated and nothing is divided by w, so this fits rotations, scales
    // and translations but not the projection matrices.
    return {M[0] * p.x + M[4] * p.y + M[8] * p.z + M[12], M[1] * p.x + M[5] * p.y + M[9] * p.z + M[13],
            M[2] * p.x + M[6] * p.y + M[10] * p.z + M[14]};
}

// The tolerance is absolute, which suits elements of about size 1.
void ExpectNear(const TMatrix4& expected, const TMatrix4& actual, float tolerance = 1e-6f) {
    for (int n = 0; n < 16; ++n) EXPECT_NEAR(expected[n], actual[n], tolerance) << "element " << n;
}

// EXPECT_FLOAT_EQ allows 4 units in the last place, which is next to nothing around 0; results
// with rounding noise near 0 need EXPECT_NEAR instead.
void ExpectPoint(const TVector3& expected, const TVector3& actual) {
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.z, actual.z);
}

TEST(VectorGeometry, IdentityHasOnesOnTheDiagonalOnly) {
    // In a flat 4x4 array the diagonal is 0, 5, 10 and 15, the multiples of 5.
    for (int n = 0; n < 16; ++n) EXPECT_EQ(n % 5 == 0 ? 1.0f : 0.0f, IdentityMatrix[n]) << "element " << n;
}

TEST(VectorGeometry, MakeVectorBothForms) {
    const TVector3 a = MakeVector(1.5f, -2, 3);
    // Starts with other values so that a component left unwritten would show.
    TVector3 b{9, 9, 9};
    MakeVector(b, 1.5f, -2, 3);
    ExpectPoint({1.5f, -2, 3}, a);
    ExpectPoint(a, b);
}

TEST(VectorGeometry, SquaredLengthKeepsExtendedPrecision) {
    EXPECT_EQ(14.0L, SquaredLength(MakeVector(1, 2, 3)));
    // 16777217 is not a float, so a float sum would lose the final 1.
    EXPECT_EQ(16777217.0L, SquaredLength(MakeVector(4096, 1, 0)));
}

TEST(VectorGeometry, TranslationAndScaleTouchOnlyTheirElements) {
    TMatrix4 expected = IdentityMatrix;
    expected[12] = 1, expected[13] = 2, expected[14] = 3;
    // Exact equality also proves that the other 13 elements are still those of the identity.
    EXPECT_EQ(expected, TranslationMatrix(MakeVector(1, 2, 3)));

    expected = IdentityMatrix;
    expected[0] = 2, expected[5] = 3, expected[10] = 4;
    EXPECT_EQ(expected, ScaleMatrix(MakeVector(2, 3, 4)));
}

TEST(VectorGeometry, TranslationsCompose) {
    // Offsets add up, 1 + 4 = 5 and so on; small whole numbers are exact in float, so no tolerance
    // is needed.
    EXPECT_EQ(TranslationMatrix(MakeVector(5, 7, 9)),
              MultiplyMatrix(TranslationMatrix(MakeVector(1, 2, 3)), TranslationMatrix(MakeVector(4, 5, 6))));
}

TEST(VectorGeometry, MultiplyAppliesTheFirstArgumentFirst) {
    const TMatrix4 scale = ScaleMatrix(MakeVector(2, 2, 2));
    const TMatrix4 move = TranslationMatrix(MakeVector(1, 0, 0));
    // Scaled first, x = 1 becomes 2 and then moves to 3; the other order below moves it to 2 and
    // doubles that to 4.
    ExpectPoint({3, 0, 0}, Transform(MultiplyMatrix(scale, move), {1, 0, 0}));
    ExpectPoint({4, 0, 0}, Transform(MultiplyMatrix(move, scale), {1, 0, 0}));
}

TEST(VectorGeometry, MultiplyInPlaceOverEitherArgument) {
    const TMatrix4 rotate = RotationMatrix(MakeVector(1, 2, 3), 0.7f);
    const TMatrix4 move = TranslationMatrix(MakeVector(1, -2, 5));
    const TMatrix4 expected = MultiplyMatrix(rotate, move);

    TMatrix4 a = rotate;
    a = MultiplyMatrix(a, move);
    EXPECT_EQ(expected, a);
    TMatrix4 b = move;
    b = MultiplyMatrix(rotate, b);
    EXPECT_EQ(expected, b);
}

TEST(VectorGeometry, RotationAboutZByQuarterTurnTakesXToMinusY) {
    const TMatrix4 R = RotationMatrix(MakeVector(0, 0, 1), Pi / 2);
    // Elements 0 and 1 are where the x axis goes, here (0, -1): a positive angle turns clockwise
    // seen from +z, opposite to glRotate.
    EXPECT_NEAR(-1, R[1], 1e-6);
    EXPECT_NEAR(1, R[4], 1e-6);
    EXPECT_NEAR(0, R[0], 1e-6);
    EXPECT_NEAR(0, R[5], 1e-6);
    const TVector3 p = Transform(R, {1, 0, 0});
    EXPECT_NEAR(0, p.x, 1e-6);
    EXPECT_NEAR(-1, p.y, 1e-6);
    EXPECT_EQ(1.0f, R[15]);
}

TEST(VectorGeometry, RotationNormalisesItsAxis) {
    ExpectNear(RotationMatrix(MakeVector(0, 0, 1), 0.9f), RotationMatrix(MakeVector(0, 0, 2), 0.9f));
    // An axis about 0.0014 long must still count as a direction, not as zero.
    ExpectNear(RotationMatrix(MakeVector(1, 1, 0), 1.3f),
               RotationMatrix(MakeVector(0.001f, 0.001f, 0), 1.3f));
}

TEST(VectorGeometry, RotationAboutZeroAxisIsACosineScale) {
    const float angle = 0.6f;
    TMatrix4 expected{};
    // Without an axis, only the cosine on the diagonal is left of the rotation formula; the zero
    // length must not turn into NaN.
    expected[0] = expected[5] = expected[10] = std::cos(angle);
    expected[15] = 1;
    ExpectNear(expected, RotationMatrix(MakeVector(0, 0, 0), angle));
}

TEST(VectorGeometry, RotationKeepsLengthsAndIsUndoneByTheOppositeAngle) {
    const TVector3 axis = MakeVector(-2, 0.5f, 3);
    const TMatrix4 there = RotationMatrix(axis, 2.1f);
    const TMatrix4 back = RotationMatrix(axis, -2.1f);
    ExpectNear(IdentityMatrix, MultiplyMatrix(there, back), 1e-6f);
    const TVector3 p = Transform(there, {3, -4, 12});
    // 9 + 16 + 144 = 169. Floats near 169 are about 1.5e-5 apart, hence the wider tolerance.
    EXPECT_NEAR(169.0, double(SquaredLength(p)), 1e-4);
}

TEST(VectorGeometry, FrustumMatchesGlFrustum) {
    // An off-centre frustum, so that elements 8 and 9 are not zero: (3 - 1) / 4 and (4 - 2) / 6.
    const TMatrix4 F = FrustumMatrix(-1, 3, -2, 4, 1, 11);
    TMatrix4 expected{};
    expected[0] = 2.0f / 4;
    expected[5] = 2.0f / 6;
    expected[8] = 2.0f / 4;
    expected[9] = 2.0f / 6;
    expected[10] = -12.0f / 10;
    expected[11] = -1;
    expected[14] = -22.0f / 10;
    ExpectNear(expected, F);
}

TEST(VectorGeometry, PerspectiveOfTheRenderingContext) {
    const TMatrix4 P = PerspectiveMatrix(45, 4.0f / 3, 0.1f, 4000);
    // The cotangent of half the 45 degree field of view, about 2.414; the width is further divided
    // by the aspect ratio.
    const double f = 1 / std::tan(22.5 * M_PI / 180);
    EXPECT_FLOAT_EQ(float(f), P[5]);
    EXPECT_FLOAT_EQ(float(f / (4.0 / 3)), P[0]);
    EXPECT_FLOAT_EQ(float(-(4000 + 0.1) / (4000 - 0.1)), P[10]);
    EXPECT_FLOAT_EQ(float(-2 * 4000 * 0.1 / (4000 - 0.1)), P[14]);
    EXPECT_EQ(-1.0f, P[11]);
    // With the five elements above, this covers all 16.
    for (int n : {1, 2, 3, 4, 6, 7, 12, 13, 8, 9, 15}) EXPECT_EQ(0.0f, P[n]) << "element " << n;
}

TEST(VectorGeometry, PerspectiveClampsTheFieldOfView) {
    EXPECT_EQ(PerspectiveMatrix(179.9f, 1.5f, 0.1f, 100), PerspectiveMatrix(200, 1.5f, 0.1f, 100));
    const TMatrix4 negative = PerspectiveMatrix(-10, 1.5f, 0.1f, 100);
    const TMatrix4 zero = PerspectiveMatrix(0, 1.5f, 0.1f, 100);
    // A zero field of view divides by zero: compare element by element, infinities included.
    for (int n = 0; n < 16; ++n)
        EXPECT_TRUE(negative[n] == zero[n] || (std::isnan(negative[n]) && std::isnan(zero[n])))
            << "element " << n;
    // Shows that the clamp stops at exactly 0 and not at some small positive angle.
    EXPECT_TRUE(std::isinf(zero[0]));
}

TEST(VectorGeometry, DegreesToRadians) {
    EXPECT_FLOAT_EQ(Pi, DegreesToRadians(180));
    EXPECT_FLOAT_EQ(-Pi / 2, DegreesToRadians(-90));
    EXPECT_EQ(0.0f, DegreesToRadians(0));
}

}  // namespace
