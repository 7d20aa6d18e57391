#include "physics/DN_Objects.h"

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
    if (found == owners.end() || NewtonBodyGetUserData(Body) != found->second) return nullptr;
    return found->second;
}

}  // namespace

TDN_Object::TDN_Object(NewtonWorld* World)
    : FWorld(World), FMatrix(IdentityMatrix), FMaterialID(NewtonMaterialGetDefaultGroupID(World)) {}

TDN_Object::~TDN_Object() { DestroyBody(); }

void TDN_Object::CreateBody(const NewtonCollision* Shape) {
    // A second Build replaces the body rather than leaving one behind that points here.
    DestroyBody();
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
    NewtonDestroyCollision(Shape);
}

void TDN_Cube::ApplyForceAndTorque(float TimeStep, int32_t ThreadIndex) {
    TDN_Object::ApplyForceAndTorque(TimeStep, ThreadIndex);
    if (!FApplyTorque) return;
    const float Torque[3] = {FTorque.x, FTorque.y, FTorque.z};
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
