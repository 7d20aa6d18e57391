/*
 * Builds and multiplies 4x4 float matrices, doing the longer arithmetic in long double and
 * rounding when an element is stored. The builders for scale, translation and rotation start from
 * the identity and replace the elements they need. PerspectiveMatrix only turns its angle into the
 * bounds that FrustumMatrix takes, and that one starts from zero.
 */
#include "math/VectorGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

using Real = long double;

constexpr Real Pi = 3.14159265358979323846264338327950288L;

TMatrix4 WithDiagonal(float X, float Y, float Z) {
    TMatrix4 M = IdentityMatrix;
    M[0] = X;
    M[5] = Y;
    M[10] = Z;
    return M;
}

}  // namespace

const TMatrix4 IdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TVector3 MakeVector(float X, float Y, float Z) { return TVector3{X, Y, Z}; }

void MakeVector(TVector3& V, float X, float Y, float Z) { V = TVector3{X, Y, Z}; }

long double SquaredLength(const TVector3& V) { return Real(V.x) * V.x + Real(V.y) * V.y + Real(V.z) * V.z; }

TMatrix4 ScaleMatrix(const TVector3& V) { return WithDiagonal(V.x, V.y, V.z); }

TMatrix4 TranslationMatrix(const TVector3& V) {
    TMatrix4 M = IdentityMatrix;
    M[12] = V.x;
    M[13] = V.y;
    M[14] = V.z;
    return M;
}

// With a unit z axis and an Angle of pi/2, M[1] is -1 and M[4] is 1, so the x axis turns to -y.
TMatrix4 RotationMatrix(const TVector3& Axis, float Angle) {
    const Real s = std::sin(Real(Angle));
    const Real c = std::cos(Real(Angle));
    const Real t = 1 - c;
    const Real n = SquaredLength(Axis);
    // A zero axis degrades to a pure cos(Angle) scale instead of dividing by zero.
    const Real inv = n == 0 ? 0 : 1 / std::sqrt(n);
    const Real x = Axis.x * inv, y = Axis.y * inv, z = Axis.z * inv;

    TMatrix4 M = IdentityMatrix;
    M[0] = float(t * x * x + c);
    M[1] = float(t * x * y - z * s);
    M[2] = float(t * x * z + y * s);
    M[4] = float(t * x * y + z * s);
    M[5] = float(t * y * y + c);
    M[6] = float(t * y * z - x * s);
    M[8] = float(t * x * z - y * s);
    M[9] = float(t * y * z + x * s);
    M[10] = float(t * z * z + c);
    return M;
}

TMatrix4 MultiplyMatrix(const TMatrix4& A, const TMatrix4& B) {
    // Each run of four elements is a column, which is why A acts first: a translation by 3 along
    // x, then a scale of 2, gives R[12] = 3 * 2 = 6.
    TMatrix4 R;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            R[4 * i + j] = float(Real(A[4 * i + 0]) * B[j] + Real(A[4 * i + 1]) * B[4 + j] +
                                 Real(A[4 * i + 2]) * B[8 + j] + Real(A[4 * i + 3]) * B[12 + j]);
    return R;
}

TMatrix4 FrustumMatrix(float Left, float Right, float Bottom, float Top, float ZNear, float ZFar) {
    const Real width = Real(Right) - Left;
    const Real height = Real(Top) - Bottom;
    const Real depth = Real(ZFar) - ZNear;
    TMatrix4 M{};
    M[0] = float(2 * Real(ZNear) / width);
    M[5] = float(2 * Real(ZNear) / height);
    M[8] = float((Real(Right) + Left) / width);
    M[9] = float((Real(Top) + Bottom) / height);
    M[10] = float(-(Real(ZFar) + ZNear) / depth);
    // Puts -z into w, so the later division by w makes distant things smaller; element 15 stays 0
    // from the zero start.
    M[11] = -1;
    M[14] = float(-2 * Real(ZFar) * ZNear / depth);
    return M;
}

TMatrix4 PerspectiveMatrix(float FOV, float Aspect, float ZNear, float ZFar) {
    // The upper bound keeps half the angle under 90 degrees, where the tangent has no limit. FOV
    // is the full vertical angle: at 90 the tangent is 1, y equals ZNear and M[5] comes out as 1.
    FOV = std::min(179.9f, std::max(0.0f, FOV));
    const Real y = ZNear * std::tan(Real(DegreesToRadians(FOV)) * 0.5L);
    const Real x = y * Aspect;
    return FrustumMatrix(float(-x), float(x), float(-y), float(y), ZNear, ZFar);
}

float DegreesToRadians(float D) { return float(D * Pi / 180); }
