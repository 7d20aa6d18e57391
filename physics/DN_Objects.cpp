/*
 * Couples objects to Newton bodies in both directions. Build makes the body at FMatrix and
 * registers two callbacks: one lets the object add its forces, the other brings the engine's new
 * matrix back into FMatrix. Both find the object through one map shared by all objects, to which
 * CreateBody adds an entry and from which DestroyBody removes it. While a pull is set, a damped
 * spring force joins gravity, using the point mass that PullOn works out.
 */
#include "physics/DN_Objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

// The body each live object owns. User data is an untyped pointer, so the
// callbacks trust it only when it names the object that owns the body.
std::unordered_map<const NewtonBody*, TDN_Object*>& OwnedBodies() {
    static std::unordered_map<const NewtonBody*, TDN_Object*> owners;
    return owners;
}

TDN_Object* OwnerOf(const NewtonBody* Body) {
    const auto& owners = OwnedBodies();
    const auto found = owners.find(Body);
    // The map is searched first, so a body that no live object owns is never asked for its user
    // data.
    if (found == owners.end() || NewtonBodyGetUserData(Body) != found->second) return nullptr;
    return found->second;
}

}  // namespace

TDN_Object::TDN_Object(NewtonWorld* World)
    : FWorld(World), FMatrix(IdentityMatrix), FMaterialID(NewtonMaterialGetDefaultGroupID(World)) {}

// In a destructor a virtual call stays at this class, so an override of DestroyBody in a derived
// class would not run.
TDN_Object::~TDN_Object() { DestroyBody(); }

void TDN_Object::CreateBody(const NewtonCollision* Shape) {
    // A second Build replaces the body rather than leaving one behind that points here.
    DestroyBody();
    // SetTransform keeps FMatrix current, so a rebuilt body starts where the old one was last
    // reported. FMass is handed over only here; changing it later alters the gravity force but not
    // the mass the engine holds.
    FBody = NewtonCreateDynamicBody(FWorld, Shape, FMatrix.data());
    OwnedBodies()[FBody] = this;
    NewtonBodySetUserData(FBody, this);
    NewtonBodySetMassProperties(FBody, FMass, Shape);
    NewtonBodySetMaterialGroupID(FBody, FMaterialID);
    NewtonBodySetForceAndTorqueCallback(FBody, ForceAndTorqueCallback);
    NewtonBodySetTransformCallback(FBody, TransformCallback);
}

void TDN_Object::DestroyBody() {
    if (!FBody) return;
    OwnedBodies().erase(FBody);
    NewtonDestroyBody(FBody);
    FBody = nullptr;
}

void TDN_Object::Build() {}

void TDN_Object::ApplyForceAndTorque(float, int32_t) {
    if (FMass == 0.0f) return;
    const float Force[3] = {0.0f, static_cast<float>(FMass * Gravity), 0.0f};
    NewtonBodyAddForce(FBody, Force);
    if (FPull) ApplyPull();
}

namespace {

using TVec = std::array<float, 3>;

TVec Cross(const TVec& A, const TVec& B) {
    return {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
}

// The rotation of a column-major body matrix M, and its transpose.
TVec Turn(const float* M, const TVec& V) {
    return {M[0] * V[0] + M[4] * V[1] + M[8] * V[2], M[1] * V[0] + M[5] * V[1] + M[9] * V[2],
            M[2] * V[0] + M[6] * V[1] + M[10] * V[2]};
}
TVec TurnBack(const float* M, const TVec& V) {
    return {M[0] * V[0] + M[1] * V[1] + M[2] * V[2], M[4] * V[0] + M[5] * V[1] + M[6] * V[2],
            M[8] * V[0] + M[9] * V[1] + M[10] * V[2]};
}

TVec Times(const std::array<float, 9>& A, const TVec& V) {
    return {A[0] * V[0] + A[1] * V[1] + A[2] * V[2], A[3] * V[0] + A[4] * V[1] + A[5] * V[2],
            A[6] * V[0] + A[7] * V[1] + A[8] * V[2]};
}

// The cofactors, already transposed, over the determinant, which must not be zero. PullOn's
// response meets this for a positive mass and size, being 1/m on the diagonal plus a turning part
// that never opposes the force.
std::array<float, 9> Inverse(const std::array<float, 9>& A) {
    const std::array<float, 9> Cofactors = {
        A[4] * A[8] - A[5] * A[7], A[2] * A[7] - A[1] * A[8], A[1] * A[5] - A[2] * A[4],
        A[5] * A[6] - A[3] * A[8], A[0] * A[8] - A[2] * A[6], A[2] * A[3] - A[0] * A[5],
        A[3] * A[7] - A[4] * A[6], A[1] * A[6] - A[0] * A[7], A[0] * A[4] - A[1] * A[3]};
    const float Determinant = A[0] * Cofactors[0] + A[1] * Cofactors[3] + A[2] * Cofactors[6];
    std::array<float, 9> Result;
    for (int I = 0; I < 9; ++I) Result[std::size_t(I)] = Cofactors[std::size_t(I)] / Determinant;
    return Result;
}

}  // namespace

// The spring's and the damper's acceleration for the anchor, turned into the
// force that gives it, applied at the anchor; and the turning damped.
void TDN_Object::ApplyPull() {
    constexpr float Omega = 2 * 3.14159265f * PullFrequency;
    float M[16];
    TVec V, W;
    NewtonBodyGetMatrix(FBody, M);
    NewtonBodyGetVelocity(FBody, V.data());
    NewtonBodyGetOmega(FBody, W.data());
    const TVec R = Turn(M, {FPull->LocalAnchor.x, FPull->LocalAnchor.y, FPull->LocalAnchor.z});
    const TVec Target = {FPull->Target.x, FPull->Target.y, FPull->Target.z};
    const TVec Spin = Cross(W, R);
    TVec Accel;
    float Largest = 0;
    for (int I = 0; I < 3; ++I) {
        // Damping of 2 * Omega is critical for a spring of angular frequency Omega, so the anchor
        // does not oscillate about the target. V + Spin is the velocity of the anchor, not of the
        // centre. Omega is about 25.1, so an anchor at rest 1 m away gets about 632 m/s^2.
        Accel[I] = Omega * Omega * (Target[I] - (M[12 + I] + R[I])) - 2 * Omega * (V[I] + Spin[I]);
        Largest = std::max(Largest, std::fabs(Accel[I]));
    }
    // One factor for all three components keeps the direction: a largest component of 4000 gives
    // 0.5. The floor of 1e-6 avoids a division by zero when no acceleration is needed.
    const float Limit = std::min(1.0f, MaxPullAcceleration / std::max(Largest, 1e-6f));
    for (float& A : Accel) A *= Limit;
    // PointMass holds in the body's frame, so the acceleration is turned into that frame and the
    // force back out.
    const TVec Force = Turn(M, Times(FPull->PointMass, TurnBack(M, Accel)));
    const TVec LocalW = TurnBack(M, W);
    const TVector3& I = FPull->Inertia;
    // The inertia is diagonal only in the body's frame. Scaling by it makes the turning die away
    // at the same rate about each axis, whatever the box's proportions.
    const TVec Damping = Turn(M, {I.x * LocalW[0] * PullTurnDecay, I.y * LocalW[1] * PullTurnDecay,
                                  I.z * LocalW[2] * PullTurnDecay});
    const TVec Lever = Cross(R, Force);
    const TVec Torque = {Lever[0] - Damping[0], Lever[1] - Damping[1], Lever[2] - Damping[2]};
    // The force acts at the centre, and Lever supplies the turning it would cause at the anchor.
    // It adds to the gravity already given, while the torque replaces an earlier one.
    NewtonBodyAddForce(FBody, Force.data());
    NewtonBodySetTorque(FBody, Torque.data());
}

void TDN_Object::SetTransform(const float* Matrix, int32_t) {
    std::memcpy(FMatrix.data(), Matrix, sizeof(FMatrix));
}

TDN_Cube::TDN_Cube(NewtonWorld* World, float Mass, const TVector3& Size, const TMatrix4& Matrix)
    : TDN_Object(World), FSize(Size) {
    FMass = Mass;
    FMatrix = Matrix;
}

void TDN_Cube::Build() {
    NewtonCollision* Shape = NewtonCreateBox(FWorld, FSize.x, FSize.y, FSize.z, 0, IdentityMatrix.data());
    CreateBody(Shape);
    // CreateBody passes this handle to the engine twice, so it can be released only afterwards.
    NewtonDestroyCollision(Shape);
}

void TDN_Cube::ApplyForceAndTorque(float TimeStep, int32_t ThreadIndex) {
    TDN_Object::ApplyForceAndTorque(TimeStep, ThreadIndex);
    if (!FApplyTorque) return;
    const float Torque[3] = {FTorque.x, FTorque.y, FTorque.z};
    // Setting replaces, so in this step the pending torque stands in for the pull's.
    NewtonBodySetTorque(FBody, Torque);
    FApplyTorque = false;
}

void TDN_Cube::TorqueOnce(const TVector3& Torque) {
    FTorque = Torque;
    FApplyTorque = true;
}

void ForceAndTorqueCallback(const NewtonBody* Body, float TimeStep, int ThreadIndex) {
    if (TDN_Object* Object = OwnerOf(Body)) Object->ApplyForceAndTorque(TimeStep, ThreadIndex);
}

void TransformCallback(const NewtonBody* Body, const float* Matrix, int ThreadIndex) {
    if (TDN_Object* Object = OwnerOf(Body)) Object->SetTransform(Matrix, ThreadIndex);
}

// The anchor's acceleration per force is 1/m + [r]x^T I^-1 [r]x; the point mass is its inverse.
TPull PullOn(float Mass, const TVector3& Size, const TVector3& LocalAnchor) {
    const float X = Size.x * Size.x, Y = Size.y * Size.y, Z = Size.z * Size.z;
    TPull Pull;
    Pull.LocalAnchor = LocalAnchor;
    // Moments of a solid box: mass 6 and edges of 1 give 6 * 2 / 12 = 1 about each axis.
    Pull.Inertia = {Mass * (Y + Z) / 12, Mass * (X + Z) / 12, Mass * (X + Y) / 12};
    const TVec InverseInertia = {1 / Pull.Inertia.x, 1 / Pull.Inertia.y, 1 / Pull.Inertia.z};
    const TVec R = {LocalAnchor.x, LocalAnchor.y, LocalAnchor.z};
    std::array<float, 9> Response{};
    for (int Column = 0; Column < 3; ++Column) {
        TVec Unit{0, 0, 0};
        Unit[std::size_t(Column)] = 1;
        // A unit force along the column's axis: the anchor's own and its turning acceleration.
        const TVec Torque = Cross(R, Unit);
        const TVec Turning = {Torque[0] * InverseInertia[0], Torque[1] * InverseInertia[1],
                              Torque[2] * InverseInertia[2]};
        const TVec AtAnchor = Cross(Turning, R);
        for (int Row = 0; Row < 3; ++Row)
            Response[std::size_t(Row * 3 + Column)] =
                Unit[std::size_t(Row)] / Mass + AtAnchor[std::size_t(Row)];
    }
    // For a box of mass 6 and edges of 1 held at (0.5, 0, 0), a unit force along y gives 1/6 from
    // moving and 0.25 from turning, so the point mass there is 2.4; along x nothing turns and it
    // is the full 6.
    Pull.PointMass = Inverse(Response);
    return Pull;
}
