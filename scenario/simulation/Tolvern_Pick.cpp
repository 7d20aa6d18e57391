#include "scenario/simulation/Tolvern_Pick.h"

#include <cmath>

namespace {

TVector3 Along(const TRay& Ray, float Distance) {
    return {Ray.Origin.x + Ray.Direction.x * Distance, Ray.Origin.y + Ray.Direction.y * Distance,
            Ray.Origin.z + Ray.Direction.z * Distance};
}

TVector3 Normalized(const TVector3& V) {
    const float Length = std::sqrt(float(SquaredLength(V)));
    return {V.x / Length, V.y / Length, V.z / Length};
}

// Row I of the view's rotation is the view's axis I in the world.
TVector3 ToWorld(const TMatrix4& View, const TVector3& V) {
    return {View[0] * V.x + View[1] * V.y + View[2] * V.z, View[4] * V.x + View[5] * V.y + View[6] * V.z,
            View[8] * V.x + View[9] * V.y + View[10] * V.z};
}

// World point P in the frame of the body whose matrix is M (a rotation and a translation).
TVector3 ToBody(const float* M, const float* P) {
    const float D[3] = {P[0] - M[12], P[1] - M[13], P[2] - M[14]};
    return {M[0] * D[0] + M[1] * D[1] + M[2] * D[2], M[4] * D[0] + M[5] * D[1] + M[6] * D[2],
            M[8] * D[0] + M[9] * D[1] + M[10] * D[2]};
}

struct TNearest {
    const NewtonBody* Body = nullptr;
    float Point[3] = {};
    float Fraction = 1;
};

float KeepNearest(const NewtonBody* Body, const float* Contact, const float*, void* UserData,
                  float Fraction) {
    auto& Nearest = *static_cast<TNearest*>(UserData);
    Nearest.Body = Body;
    for (int I = 0; I < 3; ++I) Nearest.Point[I] = Contact[I];
    Nearest.Fraction = Fraction;
    return Fraction;
}

}  // namespace

TRay CursorRay(const TMatrix4& View, const TMatrix4& Projection, float X, float Y, float Width,
               float Height) {
    // The pixel's centre in normalized device coordinates, y up.
    const float NdcX = 2 * (X + 0.5f) / Width - 1;
    const float NdcY = 1 - 2 * (Y + 0.5f) / Height;
    const TVector3 InView{NdcX / Projection[0], NdcY / Projection[5], -1};
    // The eye: the view's translation taken back through its rotation.
    const TVector3 Eye = ToWorld(View, {-View[12], -View[13], -View[14]});
    return {Eye, Normalized(ToWorld(View, InView))};
}

bool TPicker::Pick(NewtonWorld* World, const std::unique_ptr<TDN_Cube>* Boxes, int Count, const TRay& Ray) {
    Release();
    const TVector3 End = Along(Ray, PickReach);
    const float From[3] = {Ray.Origin.x, Ray.Origin.y, Ray.Origin.z};
    const float To[3] = {End.x, End.y, End.z};
    TNearest Nearest;
    NewtonWorldRayCast(World, From, To, KeepNearest, &Nearest);
    if (!Nearest.Body) return false;
    for (int Slot = 0; Slot < Count; ++Slot) {
        TDN_Cube* Box = Boxes[Slot].get();
        if (!Box || Box->FBody != Nearest.Body) continue;
        float M[16];
        NewtonBodyGetMatrix(Box->FBody, M);
        FPull = PullOn(Box->FMass, Box->FSize, ToBody(M, Nearest.Point));
        FPull.Target = {Nearest.Point[0], Nearest.Point[1], Nearest.Point[2]};
        FDistance = Nearest.Fraction * PickReach;
        FBox = Box;
        FSlot = Slot;
        FBox->FPull = &FPull;
        NewtonBodySetSleepState(FBox->FBody, 0);
        return true;
    }
    return false;  // the ground
}

void TPicker::Drag(const TRay& Ray) {
    if (!FBox) return;
    FPull.Target = Along(Ray, FDistance);
    // A body that fell asleep while held still follows.
    NewtonBodySetSleepState(FBox->FBody, 0);
}

void TPicker::Release() {
    if (FBox) FBox->FPull = nullptr;
    FBox = nullptr;
    FSlot = -1;
}
