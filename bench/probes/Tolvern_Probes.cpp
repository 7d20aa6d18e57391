/*
 * Measures how far a structure drifts once woken: a table entry gives a formation and a slot test,
 * BuildStructure builds the formation and removes the slots that fail the test, and WokenDrift
 * steps what is left in a simulation of its own. Slot numbers stay fixed throughout, so a removed
 * box leaves an empty entry that the loops over the cubes pass over.
 */
#include "bench/probes/Tolvern_Probes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A structure that has not come to rest by then is woken where it stands.
constexpr int MaxSettleSteps = 1200;

bool AllAsleep(const TTolvernSim& Sim) {
    return std::all_of(Sim.Cubes().begin(), Sim.Cubes().end(),
                       [](const auto& Cube) { return !Cube || NewtonBodyGetSleepState(Cube->FBody) == 1; });
}

}  // namespace

bool Standing(std::int32_t Mode, int i) {
    return FormationKind(Mode, i) != TBoxKind::Beam && FormationPosition(Mode, i).y < 100;
}

float Distance(const TMatrix4& A, const TMatrix4& B) {
    return std::hypot(A[12] - B[12], A[13] - B[13], A[14] - B[14]);
}

const std::array<TStructure, 5> Structures = {{
    {"formation 0 pillar", 0, [](int i) { return Standing(0, i) && i % 25 == 0; }},
    {"formation 1 block", 1, [](int i) { return Standing(1, i); }},
    {"formation 2 pillar", 2, [](int i) { return Standing(2, i) && i % 49 == 0; }},
    {"formation 3 wall", 3, [](int i) { return Standing(3, i); }},
    {"formation 4 wall", 4, [](int i) { return Standing(4, i); }},
}};

void BuildStructure(TTolvernSim& Sim, const TStructure& Structure) {
    Sim.CreateWorld();
    Sim.SelectFormation(Structure.Mode);
    Sim.CreateGround();
    Sim.BuildFormation();
    for (int i = 0; i < BoxCount; ++i) {
        if (!Structure.Holds(i)) Sim.RemoveBox(i);
    }
}

float WokenDrift(const TStructure& Structure, int Steps) {
    TTolvernSim Sim;
    BuildStructure(Sim, Structure);
    // The test comes before each update, so a structure already asleep is not stepped; 1200 steps
    // of 1/60 s allow it 20 s.
    for (int i = 0; i < MaxSettleSteps && !AllAsleep(Sim); ++i) NewtonUpdate(Sim.World(), StepSeconds);
    std::vector<TMatrix4> Woken;
    for (const auto& Cube : Sim.Cubes()) {
        // Empty slots get a zero matrix so that Woken[i] still belongs to slot i.
        Woken.push_back(Cube ? Cube->FMatrix : TMatrix4{});
        if (Cube) NewtonBodySetSleepState(Cube->FBody, 0);
    }
    float Largest = 0;
    for (int Step = 0; Step < Steps; ++Step) {
        NewtonUpdate(Sim.World(), StepSeconds);
        for (int i = 0; i < BoxCount; ++i) {
            // The largest distance over all steps counts, so a box that sways out and back is not
            // missed.
            if (Sim.Cubes()[i]) Largest = std::max(Largest, Distance(Sim.Cubes()[i]->FMatrix, Woken[i]));
        }
    }
    return Largest;
}
