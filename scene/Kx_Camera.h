#pragma once
// A free-flying first-person camera: a position and two angles in degrees.
// Update moves it by the held movement keys; ApplyView writes a context's
// view matrix. Each takes what it uses; the forms without arguments use
// the global Input, Timer and OGL.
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
    // The same by Input's keys over Timer's last frame time.
    void Update();
    // Turns by mouse offsets scaled by a field of view of FOV degrees; keeps
    // Pitch in -90..90 and Yaw near 0..360.
    void Turn(float DeltaYaw, float DeltaPitch, double FOV);
    // The same with OGL's field of view.
    void Turn(float DeltaYaw, float DeltaPitch);
    // Context's view := Rx(Pitch) * Ry(Yaw) * T(-Position), from the identity.
    void ApplyView(TOGL& Context) const;
    // The same for OGL.
    void ApplyView() const;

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
