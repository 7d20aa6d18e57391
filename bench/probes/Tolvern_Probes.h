#pragma once
// What the stack tests and the physics benchmark measure of the simulation:
// the structures that stand in the formations, each on its own (a pillar of
// formation 0, the block of formation 1, a pillar of formation 2 and the two
// walls) and how far they move once woken.
#include <array>
#include <cstdint>

#include "scenario/simulation/Tolvern_Cycle.h"

struct TStructure {
    const char* Name;
    std::int32_t Mode;
    // Whether slot i of the formation belongs to the structure.
    bool (*Holds)(int i);
};

extern const std::array<TStructure, 5> Structures;

// Whether slot i of formation Mode starts on the ground or on what stands
// there, not falling from above.
bool Standing(std::int32_t Mode, int i);

// Sim's formation reduced to the structure: the world, the ground and the
// structure's boxes; every other slot is empty.
void BuildStructure(TTolvernSim& Sim, const TStructure& Structure);

// Builds the structure, lets it come to rest until every box sleeps, wakes
// every box and steps Steps updates of 1/60 s, the boxes free to fall asleep
// again; returns the largest distance a box moved from where it was woken.
float WokenDrift(const TStructure& Structure, int Steps);

// How far apart the centres of two boxes' matrices lie.
float Distance(const TMatrix4& A, const TMatrix4& B);
