#pragma once
// The passes over a contact's points that Solve, Relax and Support share,
// for one contact alone (btScalar, bool) and four side by side (TLanes, TMask).
#include "physics/newton/Newton_Lanes.h"
#include "physics/newton/Newton_Tuning.h"

// The speed that closes a gap s in a substep of h, no faster; nil for an overlap.
template <class TNumber>
TNumber Gap(TNumber s, btScalar h) {
    return Select(s > 0, s * Spread<TNumber>(1 / h), TNumber{});
}

// Gauss-Seidel over the points, each new impulse changing the other points'
// speed through its coupling, in up to RelaxPassesPerContact passes. A
// contact stops once a pass changes none of its impulses by more than
// tolerance in speed, after at least minPasses; each lane on its own, as its
// contact alone would. target(j) is the impulse point j takes at its speed
// so far; points[j] gives its normalMass and coupling.
template <class TNumber, class TTruth, class TPoint, class TTarget>
void Settle(TTruth going, int count, int minPasses, btScalar tolerance, const TPoint* points,
            TNumber* impulse, TNumber* speed, TTarget target) {
    for (int pass = 0; pass < RelaxPassesPerContact && Any(going); ++pass) {
        TTruth changed{};
        for (int j = 0; j < count; ++j) {
            const TPoint& point = points[j];
            const TNumber total = target(j);
            const TNumber delta = Select(going, total - impulse[j], TNumber{});
            changed |= Abs(delta) > tolerance * point.normalMass;
            impulse[j] = Select(going, total, impulse[j]);
            for (int k = 0; k < count; ++k) speed[k] += point.coupling[k] * delta;
        }
        if (pass + 1 >= minPasses) going &= changed;
    }
}
