// The contact stages for one contact alone: the contacts that no colour
// took, and every contact when the solver is set to scalar. What they load
// and save (Newton_Solver_Stages.h has the stages themselves).
#include <cassert>

#include "physics/newton/Newton_Solver_Stages.h"

// The still body is never written.
void TContactSolver::Save(const TConstraint& c, const TVelocitiesOf<btVector3>& state) const {
    assert(Finite(state.vA) && Finite(state.wA) && Finite(state.vB) && Finite(state.wB));
    if (c.a != &FStill) {
        c.a->v = state.vA;
        c.a->w = state.wA;
    }
    if (c.b != &FStill) {
        c.b->v = state.vB;
        c.b->w = state.wB;
    }
}

// Alone, a contact applies its warm start even when it is nil, as the
// reference always did: adding a nil impulse can turn a speed of -0 into +0.
bool TContactSolver::Idle(const TConstraint&, btScalar) { return false; }

template void TContactSolver::WarmStart(TConstraint& c) const;
template void TContactSolver::SolveSoft(TConstraint& c, btScalar h) const;
template void TContactSolver::Relax(TConstraint& c, btScalar h) const;
