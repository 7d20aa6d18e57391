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
        if (batch.a[lane] != &m_still) {
            batch.a[lane]->v = state.vA.Get(lane);
            batch.a[lane]->w = state.wA.Get(lane);
        }
        if (batch.b[lane] != &m_still) {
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

// The rigid normal impulses of Relax on the upper bodies alone, from nil;
// a lane takes part only if its body closes on its support faster than
// SupportSpeed, and stops when its impulses settle.
void TContactSolver::Support(TSupportBatch& batch, btScalar h) const {
    TLaneVector vU = Of(batch.upper, &TBodyState::v);
    TLaneVector wU = Of(batch.upper, &TBodyState::w);
    const TLaneVector vL = Of(batch.lower, &TBodyState::v);
    const TLaneVector wL = Of(batch.lower, &TBodyState::w);
    const TLaneVector turnU = Of(batch.upper, &TBodyState::turn);
    const TLaneVector turnL = Of(batch.lower, &TBodyState::turn);
    const TLaneVector shift = Of(batch.upper, &TBodyState::dp) - Of(batch.lower, &TBodyState::dp);
    const TLanes approach = Dot(vU - vL, batch.n);
    const TLanes offset = Dot(shift, batch.n);
    TLanes speed[MANIFOLD_CACHE_SIZE], bias[MANIFOLD_CACHE_SIZE], impulse[MANIFOLD_CACHE_SIZE];
    TMask going = TMask{0, 0, 0, 0};
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        const auto& point = batch.points[j];
        speed[j] = approach + Dot(wU, point.rnUpper) - Dot(wL, point.rnLower);
        const TLanes s =
            point.baseSeparation + offset + Dot(turnU, point.rnUpper) - Dot(turnL, point.rnLower);
        bias[j] = Gap(s, h);
        impulse[j] = Splat(0);
        going |= speed[j] + bias[j] < Splat(-SupportSpeed);
    }
    if (!Any(going)) return;
    Settle(going, MANIFOLD_CACHE_SIZE, 1, RelaxTolerance, batch.points, impulse, speed, [&](int j) {
        return Max(impulse[j] - batch.points[j].normalMass * (speed[j] + bias[j]), Splat(0));
    });
    TLanes sum = Splat(0);
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        sum += impulse[j];
        wU = wU + batch.points[j].iUpper * impulse[j];
    }
    vU = vU + batch.n * (batch.invMass * sum);
    assert(Finite(vU) && Finite(wU));
    for (int lane = 0; lane < batch.count; ++lane) {
        batch.upper[lane]->v = vU.Get(lane);
        batch.upper[lane]->w = wU.Get(lane);
    }
}
