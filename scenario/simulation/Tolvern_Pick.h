#pragma once
// Picking a box with the mouse and dragging it: a ray from the eye through
// the cursor finds the nearest body through the physics interface; a pull on
// the picked point holds it at the picked distance along the cursor's ray,
// and letting go leaves the box its velocity, so a quick drag throws it.
#include <array>
#include <memory>

#include "math/VectorGeometry.h"
#include "physics/DN_Objects.h"

struct TRay {
    TVector3 Origin;
    TVector3 Direction;  // unit length
};

// The ray from the eye through pixel (X, Y), from the top left, of a Width x
// Height view drawn with View and Projection (a perspective one).
TRay CursorRay(const TMatrix4& View, const TMatrix4& Projection, float X, float Y, float Width, float Height);

// How far a pick looks: the far plane.
constexpr float PickReach = 4000.0f;

class TPicker {
public:
    TPicker() = default;
    TPicker(const TPicker&) = delete;
    TPicker& operator=(const TPicker&) = delete;
    ~TPicker() { Release(); }

    // Picks the box of Boxes the ray meets first; nothing when the ray meets
    // the ground or nothing at all. Whether one was picked.
    template <std::size_t N>
    bool Pick(NewtonWorld* World, const std::array<std::unique_ptr<TDN_Cube>, N>& Boxes, const TRay& Ray) {
        return Pick(World, Boxes.data(), int(N), Ray);
    }
    bool Pick(NewtonWorld* World, const std::unique_ptr<TDN_Cube>* Boxes, int Count, const TRay& Ray);
    // The cursor's ray now: the target moves to the picked distance along it.
    void Drag(const TRay& Ray);
    // Lets go; the box keeps its velocity.
    void Release();
    // The slot of the held box, or -1.
    int HeldSlot() const { return FBox ? FSlot : -1; }
    const TPull& Pull() const { return FPull; }

private:
    TDN_Cube* FBox = nullptr;
    int FSlot = -1;
    float FDistance = 0;
    TPull FPull;
};
