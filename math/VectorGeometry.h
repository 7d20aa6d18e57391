#pragma once
// Vectors and 4x4 matrices in OpenGL's column-major layout, shared by the
// physics bodies, the rendering context and the shaders.
#include <array>

struct TVector3 {
    float x, y, z;
};

// Element n is column n / 4, row n % 4; a translation lives in 12, 13, 14.
using TMatrix4 = std::array<float, 16>;

extern const TMatrix4 IdentityMatrix;

TVector3 MakeVector(float X, float Y, float Z);
void MakeVector(TVector3& V, float X, float Y, float Z);
long double SquaredLength(const TVector3& V);
TMatrix4 ScaleMatrix(const TVector3& V);
TMatrix4 TranslationMatrix(const TVector3& V);
// Rotates by -Angle (radians) about Axis as OpenGL reads it; Axis need not be unit length.
TMatrix4 RotationMatrix(const TVector3& Axis, float Angle);
// Applies A first, then B (B * A in column notation); safe when the result aliases A or B.
TMatrix4 MultiplyMatrix(const TMatrix4& A, const TMatrix4& B);
TMatrix4 FrustumMatrix(float Left, float Right, float Bottom, float Top, float ZNear, float ZFar);
TMatrix4 PerspectiveMatrix(float FOV, float Aspect, float ZNear, float ZFar);
float DegreesToRadians(float D);
// The 32-bit factor that angles at the interfaces (the camera's yaw and pitch)
// are multiplied by, the product rounded to float; DegreesToRadians rounds
// D * pi / 180 instead, which can differ in the last bit.
constexpr float RadiansPerDegree = 0.017453292f;
