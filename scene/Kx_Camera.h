#pragma once
// A free-flying first-person camera: a position and two angles in degrees.
// Update moves it by the held movement keys; ApplyView writes a context's
// view matrix. Each takes what it uses.
#include <cstdint>
#include <memory>

#include "math/VectorGeometry.h"

class TKx_Input;
class TOGL;

class TKx_Camera {
public:
    void SetPosition(const TVector3& P) { Position = P; }
    // No clamping here; the next Turn brings it back into range.
    void SetPitch(float Angle) { Pitch = Angle; }
    // Moves towards where the camera looks by the keys held in Keys, for Seconds.
    void Update(const TKx_Input& Keys, long double Seconds);
    // Turns by mouse offsets scaled by a field of view of FOV degrees; keeps
    // Pitch in -90..90 and Yaw near 0..360.
    void Turn(float DeltaYaw, float DeltaPitch, double FOV);
    // Context's view := Rx(Pitch) * Ry(Yaw) * T(-Position), from the identity.
    void ApplyView(TOGL& Context) const;

    float Pitch = 0;  // degrees about x; positive looks down
    float Yaw = 0;    // degrees about y; positive turns right
    TVector3 Position{0, 0, 0};
    float Speed = 500.0f;  // world units per second
    std::uint16_t KeyForward = 'W';
    std::uint16_t KeyBack = 'S';
    std::uint16_t KeyLeft = 'A';
    std::uint16_t KeyRight = 'D';
};

extern std::unique_ptr<TKx_Camera> Camera;
