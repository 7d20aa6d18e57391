#include "scene/Kx_Camera.h"

#include <algorithm>
#include <cmath>

#include "platform/Kx_Input.h"
#include "render/Kx_OpenGL.h"

std::unique_ptr<TKx_Camera> Camera;

namespace {

// +1 while only the first key is down, -1 while only the second is.
float Axis(const TKx_Input& keys, std::uint16_t plus, std::uint16_t minus) {
    return static_cast<float>(keys.IsKeyDown(plus)) - static_cast<float>(keys.IsKeyDown(minus));
}

// The mouse's offset scaled by the field of view.
float Turned(float angle, float delta, double fov) {
    return static_cast<float>(angle + delta * fov / 6.2831855);
}

}  // namespace

void TKx_Camera::Update(const TKx_Input& Keys, long double Seconds) {
    const float f = Axis(Keys, KeyForward, KeyBack);
    const float s = Axis(Keys, KeyRight, KeyLeft);
    const long double yaw = Yaw * RadiansPerDegree;
    // At exactly +-90 the rounded right angle would give tan the wrong sign;
    // the negated one lies just beyond the right angle on the correct side.
    const bool vertical = Pitch == 90.0f || Pitch == -90.0f;
    const long double pitch = (vertical ? -Pitch : Pitch) * RadiansPerDegree;

    TVector3 d = MakeVector(static_cast<float>(s * std::cos(yaw) + f * std::sin(yaw)),
                            static_cast<float>(-f * std::tan(pitch)),
                            static_cast<float>(s * std::sin(yaw) - f * std::cos(yaw)));
    const float length = static_cast<float>(std::sqrt(SquaredLength(d)));
    if (!(length > 0)) return;
    d = MakeVector(d.x / length, d.y / length, d.z / length);

    Position.x = static_cast<float>(Position.x + Seconds * (d.x * Speed));
    Position.y = static_cast<float>(Position.y + Seconds * (d.y * Speed));
    Position.z = static_cast<float>(Position.z + Seconds * (d.z * Speed));
}

void TKx_Camera::Turn(float DeltaYaw, float DeltaPitch, double FOV) {
    if (DeltaPitch != 0) Pitch = Turned(Pitch, DeltaPitch, FOV);
    if (DeltaYaw != 0) Yaw = Turned(Yaw, DeltaYaw, FOV);
    Pitch = std::max(-90.0f, std::min(Pitch, 90.0f));
    // One correction per call: a Yaw of 720 or more needs several calls.
    if (Yaw > 359) Yaw -= 360;
    if (Yaw < 0) Yaw += 360;
}

void TKx_Camera::ApplyView(TOGL& Context) const {
    Context.ViewIdentity();
    Context.ViewRotate(1, 0, 0, Pitch);
    Context.ViewRotate(0, 1, 0, Yaw);
    Context.ViewTranslate(-Position.x, -Position.y, -Position.z);
}
