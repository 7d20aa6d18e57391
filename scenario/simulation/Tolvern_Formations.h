#pragma once
// The five box formations as pure layout: which kind of box stands in each
// of the 1000 slots and where. Nothing here touches the physics world.
#include <cstdint>

#include "math/VectorGeometry.h"

constexpr std::int32_t FormationCount = 5;
constexpr int BoxCount = 1000;
// Formations 1 to 4 put their beams in the last four slots.
constexpr int FirstBeam = 996;

enum class TBoxKind { Small, Long, Beam };

struct TBoxShape {
    TVector3 Size;  // full edge lengths
    float Mass;
};

TBoxShape BoxShape(TBoxKind Kind);

// A beam's torque, applied in its first physics step only.
constexpr TVector3 BeamTorque{0, 20000, 0};

// The static ground slab: its top face lies at y = -4.5.
constexpr TVector3 GroundSize{1000, 1, 1000};
constexpr TVector3 GroundCentre{0, -5, 0};

// What formation Mode (0..4) shows, in a few words; "" for any other number.
const char* FormationName(std::int32_t Mode);

// Slot i (0..999) of formation Mode (0..4).
TBoxKind FormationKind(std::int32_t Mode, int i);
TVector3 FormationPosition(std::int32_t Mode, int i);
