// The contact stages for four contacts of one colour side by side
// (Newton_Solver.h has the formulas).
#include <algorithm>
#include <cassert>
#include <cmath>

#include "physics/newton/Newton_Solver.h"
#include "physics/newton/Newton_Solver_Passes.h"
#include "physics/newton/Newton_Tuning.h"

namespace {

// x - x is 0 in every finite lane, NaN in the others.
[[maybe_unused]] bool Finite(TLanes x) {
    const TLanes zero = x - x;
    return !Any(zero != zero);
}

[[maybe_unused]] bool Finite(const TLaneVector& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

}  // namespace

TContactSolver::TBatchState TContactSolver::Load(const TBatch& batch) {
    const TBodyState* const* a = batch.a;
    const TBodyState* const* b = batch.b;
    return {Gather(a[0]->v, a[1]->v, a[2]->v, a[3]->v), Gather(a[0]->w, a[1]->w, a[2]->w, a[3]->w),
            Gather(b[0]->v, b[1]->v, b[2]->v, b[3]->v), Gather(b[0]->w, b[1]->w, b[2]->w, b[3]->w)};
}

// The bodies of one batch are all different; the still one is never written.
void TContactSolver::Save(const TBatch& batch, const TBatchState& state) const {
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

bool TContactSolver::HoldsFriction(const TLaneFriction& friction) {
    const TLanes zero = Splat(0);
    return Any((friction.tangentImpulse1 != zero) | (friction.tangentImpulse2 != zero) |
               (friction.twistImpulse != zero));
}

TContactSolver::TMeasure TContactSolver::Measure(const TBatch& batch, const TBatchState& state) {
    const TBodyState* const* a = batch.a;
    const TBodyState* const* b = batch.b;
    const TLaneVector shift =
        Gather(b[0]->dp, b[1]->dp, b[2]->dp, b[3]->dp) - Gather(a[0]->dp, a[1]->dp, a[2]->dp, a[3]->dp);
    const TLaneVector turnA = Gather(a[0]->turn, a[1]->turn, a[2]->turn, a[3]->turn);
    const TLaneVector turnB = Gather(b[0]->turn, b[1]->turn, b[2]->turn, b[3]->turn);
    // The anchors move and turn with their bodies; the normal stays.
    const TLanes offset = Dot(shift, batch.n);
    const TLanes approach = Dot(state.vB - state.vA, batch.n);
    TMeasure measure;
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        const TLanePoint& point = batch.points[j];
        measure.separation[j] = point.baseSeparation + offset + Dot(turnB, point.rnB) - Dot(turnA, point.rnA);
        measure.speed[j] = approach + Dot(state.wB, point.rnB) - Dot(state.wA, point.rnA);
    }
    return measure;
}

TLanes TContactSolver::ApplyNormalImpulses(TBatch& batch, const TLanes* impulse, const TLanes* start,
                                           TBatchState& state) {
    TLanes sum = Splat(0), pressed = Splat(0);
    TLaneVector angularA{Splat(0), Splat(0), Splat(0)}, angularB = angularA;
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        TLanePoint& point = batch.points[j];
        const TLanes applied = impulse[j] - start[j];
        point.normalImpulse = impulse[j];
        sum += applied;
        pressed += impulse[j];
        angularA = angularA + point.iA * applied;
        angularB = angularB + point.iB * applied;
    }
    state.vA = state.vA - batch.n * (batch.invMassA * sum);
    state.wA = state.wA - angularA;
    state.vB = state.vB + batch.n * (batch.invMassB * sum);
    state.wB = state.wB + angularB;
    assert(Finite(pressed));
    return pressed;
}

void TContactSolver::WarmStart(TBatch& batch) const {
    const TLaneFriction& f = batch.friction;
    TLanes pressed = Splat(0);
    for (const TLanePoint& point : batch.points) pressed += point.normalImpulse;
    // Impulses are never negative, so a sum of nil is nothing to apply: the
    // batches of contacts side by side (Colour puts them together).
    if (!Any(pressed != Splat(0)) && !HoldsFriction(f)) return;
    TBatchState state = Load(batch);
    TLaneVector angularA =
        f.slideA1 * f.tangentImpulse1 + f.slideA2 * f.tangentImpulse2 + f.twistA * f.twistImpulse;
    TLaneVector angularB =
        f.slideB1 * f.tangentImpulse1 + f.slideB2 * f.tangentImpulse2 + f.twistB * f.twistImpulse;
    for (const TLanePoint& point : batch.points) {
        angularA = angularA + point.iA * point.normalImpulse;
        angularB = angularB + point.iB * point.normalImpulse;
    }
    const TLaneVector linear =
        batch.n * pressed + batch.t1 * f.tangentImpulse1 + batch.t2 * f.tangentImpulse2;
    state.vA = state.vA - linear * batch.invMassA;
    state.wA = state.wA - angularA;
    state.vB = state.vB + linear * batch.invMassB;
    state.wB = state.wB + angularB;
    Save(batch, state);
}

// One pass of soft contacts over the points.
void TContactSolver::SolveSoft(TBatch& batch, btScalar h) const {
    TBatchState state = Load(batch);
    TMeasure measure = Measure(batch, state);
    TLanes* speed = measure.speed;
    // Per point: the velocity to reach, how much of the current velocity
    // counts, and how much of the impulse so far leaks away.
    TLanes bias[MANIFOLD_CACHE_SIZE], massScale[MANIFOLD_CACHE_SIZE], leak[MANIFOLD_CACHE_SIZE];
    TMask active = TMask{0, 0, 0, 0};
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        const TLanes s = measure.separation[j];
        // Still apart: close the gap in this substep, no faster.
        const TMask apart = s > 0;
        const TLanes pushOut = Max(batch.massScale * batch.biasRate * s, Splat(-MaxPushOutSpeed));
        bias[j] = Select(apart, s * Splat(1 / h), pushOut);
        massScale[j] = Select(apart, Splat(1), batch.massScale);
        leak[j] = Select(apart, Splat(0), batch.leak);
        active |= (batch.points[j].normalImpulse != 0) | (massScale[j] * speed[j] + bias[j] < 0);
    }
    // Nothing pressed, nothing closing in: the common case of boxes side by side.
    if (!Any(active)) return;
    TLanes impulse[MANIFOLD_CACHE_SIZE], start[MANIFOLD_CACHE_SIZE];
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) impulse[j] = start[j] = batch.points[j].normalImpulse;
    // One pass settles a contact at rest; a landing or a warm start's push
    // that an impact left needs more, else the points share it unevenly and
    // the body spins off.
    Settle(~TMask{0, 0, 0, 0}, MANIFOLD_CACHE_SIZE, 1, SoftTolerance, batch.points, impulse, speed,
           [&](int j) {
               return Max(impulse[j] - batch.points[j].normalMass * (massScale[j] * speed[j] + bias[j]) -
                              leak[j] * start[j],
                          Splat(0));
           });
    ApplyNormalImpulses(batch, impulse, start, state);
    Save(batch, state);
}

// Rigid contacts in passes over the points, until no impulse changes its
// point's speed by more than RelaxTolerance; then friction.
void TContactSolver::Relax(TBatch& batch, btScalar h) const {
    TBatchState state = Load(batch);
    TMeasure measure = Measure(batch, state);
    TLanes* speed = measure.speed;
    TLanes bias[MANIFOLD_CACHE_SIZE];
    TMask active = TMask{0, 0, 0, 0};
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        const TLanes s = measure.separation[j];
        bias[j] = Select(s > 0, s * Splat(1 / h), Splat(0));
        active |= (batch.points[j].normalImpulse != 0) | (speed[j] + bias[j] < 0);
    }
    if (!Any(active) && !HoldsFriction(batch.friction)) return;
    TLanes impulse[MANIFOLD_CACHE_SIZE], start[MANIFOLD_CACHE_SIZE];
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) impulse[j] = start[j] = batch.points[j].normalImpulse;
    Settle(
        ~TMask{0, 0, 0, 0}, MANIFOLD_CACHE_SIZE, MinRelaxPasses, RelaxTolerance, batch.points, impulse, speed,
        [&](int j) { return Max(impulse[j] - batch.points[j].normalMass * (speed[j] + bias[j]), Splat(0)); });
    const TLanes pressed = ApplyNormalImpulses(batch, impulse, start, state);
    RelaxFriction(batch.friction, batch, pressed, state);
    Save(batch, state);
}

void TContactSolver::RelaxFriction(TLaneFriction& f, const TBatch& batch, TLanes pressed,
                                   TBatchState& state) {
    const TLanes limit = Splat(Friction) * pressed;
    // Sliding at the patch centre, within Coulomb's cone.
    const TLaneVector dv = state.vB - state.vA;
    TLanes slide1 = f.tangentImpulse1 -
                    f.tangentMass1 * (Dot(dv, batch.t1) + Dot(state.wB, f.armB1) - Dot(state.wA, f.armA1));
    TLanes slide2 = f.tangentImpulse2 -
                    f.tangentMass2 * (Dot(dv, batch.t2) + Dot(state.wB, f.armB2) - Dot(state.wA, f.armA2));
    ClampLength(slide1, slide2, limit);
    const TLanes slid1 = slide1 - f.tangentImpulse1, slid2 = slide2 - f.tangentImpulse2;
    f.tangentImpulse1 = slide1;
    f.tangentImpulse2 = slide2;
    const TLaneVector P = batch.t1 * slid1 + batch.t2 * slid2;
    state.vA = state.vA - P * batch.invMassA;
    state.wA = state.wA - f.slideA1 * slid1 - f.slideA2 * slid2;
    state.vB = state.vB + P * batch.invMassB;
    state.wB = state.wB + f.slideB1 * slid1 + f.slideB2 * slid2;
    // Twist about the normal, held by the same friction at the points' mean distance.
    const TLanes twist =
        Clamp(f.twistImpulse - f.twistMass * Dot(state.wB - state.wA, batch.n), limit * f.twistRadius);
    const TLanes twisted = twist - f.twistImpulse;
    f.twistImpulse = twist;
    state.wA = state.wA - f.twistA * twisted;
    state.wB = state.wB + f.twistB * twisted;
    // Rolling: a body lying flat tips over an edge only once its weight acts
    // beyond the edge by more than RollingResistance. Unlike the other
    // impulses this one is not carried from substep to substep: it only
    // takes speed out, so a rocking stack comes to rest.
    const TLaneVector spin = state.wB - state.wA;
    TLanes roll1 = -f.rollMass1 * Dot(spin, batch.t1);
    TLanes roll2 = -f.rollMass2 * Dot(spin, batch.t2);
    ClampLength(roll1, roll2, f.rollingResistance * pressed);
    state.wA = state.wA - f.rollA1 * roll1 - f.rollA2 * roll2;
    state.wB = state.wB + f.rollB1 * roll1 + f.rollB2 * roll2;
    assert(Finite(f.tangentImpulse1) && Finite(f.tangentImpulse2) && Finite(f.twistImpulse));
}

// The rigid normal impulses of Relax on the upper bodies alone, from nil;
// a lane takes part only if its body closes on its support faster than
// SupportSpeed, and stops when its impulses settle.
void TContactSolver::Support(TSupportBatch& batch, btScalar h) const {
    const TBodyState* const* up = batch.upper;
    const TBodyState* const* low = batch.lower;
    TLaneVector vU = Gather(up[0]->v, up[1]->v, up[2]->v, up[3]->v);
    TLaneVector wU = Gather(up[0]->w, up[1]->w, up[2]->w, up[3]->w);
    const TLaneVector vL = Gather(low[0]->v, low[1]->v, low[2]->v, low[3]->v);
    const TLaneVector wL = Gather(low[0]->w, low[1]->w, low[2]->w, low[3]->w);
    const TLaneVector turnU = Gather(up[0]->turn, up[1]->turn, up[2]->turn, up[3]->turn);
    const TLaneVector turnL = Gather(low[0]->turn, low[1]->turn, low[2]->turn, low[3]->turn);
    const TLaneVector shift = Gather(up[0]->dp, up[1]->dp, up[2]->dp, up[3]->dp) -
                              Gather(low[0]->dp, low[1]->dp, low[2]->dp, low[3]->dp);
    const TLanes approach = Dot(vU - vL, batch.n);
    const TLanes offset = Dot(shift, batch.n);
    TLanes speed[MANIFOLD_CACHE_SIZE], bias[MANIFOLD_CACHE_SIZE], impulse[MANIFOLD_CACHE_SIZE];
    TMask going = TMask{0, 0, 0, 0};
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        const auto& point = batch.points[j];
        speed[j] = approach + Dot(wU, point.rnUpper) - Dot(wL, point.rnLower);
        const TLanes s =
            point.baseSeparation + offset + Dot(turnU, point.rnUpper) - Dot(turnL, point.rnLower);
        bias[j] = Select(s > 0, s * Splat(1 / h), Splat(0));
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
