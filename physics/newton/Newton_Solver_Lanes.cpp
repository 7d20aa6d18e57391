// The contact stages for four contacts of one colour side by side: what
// they load and save (Newton_Solver_Stages.h has the stages themselves).
#include <cassert>

#include "physics/newton/Newton_Solver_Stages.h"

TLaneVector TContactSolver::Of(const TBodyState* const* bodies, btVector3 TBodyState::*field) {
    return Gather(bodies[0]->*field, bodies[1]->*field, bodies[2]->*field, bodies[3]->*field);
}

// The bodies of one batch are all different; the still one is never written.
void TContactSolver::Save(const TBatch& batch, const TVelocitiesOf<TLaneVector>& state) const {
    assert(Finite(state.vA) && Finite(state.wA) && Finite(state.vB) && Finite(state.wB));
    for (int lane = 0; lane < batch.count; ++lane) {
        if (batch.a[lane] != &FStill) {
            batch.a[lane]->v = state.vA.Get(lane);
            batch.a[lane]->w = state.wA.Get(lane);
        }
        if (batch.b[lane] != &FStill) {
            batch.b[lane]->v = state.vB.Get(lane);
            batch.b[lane]->w = state.wB.Get(lane);
        }
    }
}

// Impulses are never negative, so a sum of nil is nothing to apply: the
// batches of contacts side by side (Colour puts them together).
bool TContactSolver::Idle(const TBatch& batch, TLanes pressed) {
    const auto& f = batch.friction;
    const TMask holds = (f.tangentImpulse1 != 0) | (f.tangentImpulse2 != 0) | (f.twistImpulse != 0);
    return !Any(pressed != 0) && !Any(holds);
}

template void TContactSolver::WarmStart(TBatch& batch) const;
template void TContactSolver::SolveSoft(TBatch& batch, btScalar h) const;
template void TContactSolver::Relax(TBatch& batch, btScalar h) const;
