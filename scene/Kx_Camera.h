#pragma once
// A free-flying first-person camera: a position and two angles in degrees.
// Update moves it by the held movement keys; ApplyView writes the view matrix of OGL.
#include <cstdint>
#include <memory>

#include "render/VectorGeometry.h"

class TKx_Camera {
public:
    void SetPosition(const TVector3& P) { Position = P; }
    // No clamping here; the next Turn brings it back into range.
    void SetPitch(float Angle) { Pitch = Angle; }
    // Moves towards where the camera looks by the keys held in Input, over Timer's last frame time.
    void Update();
    // Turns by mouse offsets scaled by OGL's field of view; keeps Pitch in -90..90 and Yaw near 0..360.
    void Turn(float DeltaYaw, float DeltaPitch);
    // View := Rx(Pitch) * Ry(Yaw) * T(-Position), from the identity.
    void ApplyView() const;

    float Pitch = 0;  // degrees about x; positive looks down
    float Yaw = 0;    // degrees about y; positive turns right
    TVector3 Position{0, 0, 0};
    float Speed = 500.0f;  // world units per second
    std::uint16_t KeyForward = 87;  // W
    std::uint16_t KeyBack = 83;     // S
    std::uint16_t KeyLeft = 65;     // A
    std::uint16_t KeyRight = 68;    // D
};

extern std::unique_ptr<TKx_Camera> Camera;
