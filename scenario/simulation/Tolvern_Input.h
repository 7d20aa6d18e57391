#pragma once
// What the user does to the run, as one kind of event: live input and a
// replayed recording take the same path, so a replay repeats the run.
#include <cstdint>

#include "scenario/simulation/Tolvern_Pick.h"

enum class TInputKind : std::uint8_t {
    KeyDown,  // Key: held keys move the camera
    KeyUp,    // Key: a released key's command
    Turn,     // Yaw, Pitch: the camera turned by the mouse, in the camera's units
    Pick,     // Ray: the nearest box along it is held
    Drag,     // Ray: the held box's target moves along it
    Release,  // the held box goes
};

struct TInputEvent {
    TInputKind Kind = TInputKind::KeyDown;
    std::uint16_t Key = 0;
    float Yaw = 0;
    float Pitch = 0;
    TRay Ray{};
};
