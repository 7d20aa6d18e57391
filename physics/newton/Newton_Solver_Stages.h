#pragma once
// The contact stages, written once for one contact alone (TConstraint, in
// btScalar and btVector3) and for four of one colour side by side (TBatch,
// in TLanes and TLaneVector): the same formulas in the same order
// (Newton_Solver.h has them), so that a contact alone comes out as it
// would in a lane, bit for bit.
#include <cassert>

#include "physics/newton/Newton_Solver.h"
#include "physics/newton/Newton_Solver_Passes.h"
#include "physics/newton/Newton_Tuning.h"

template <class TContactType>
TContactSolver::TVelocitiesOf<typename TContactType::TVector> TContactSolver::Load(const TContactType& c) {
    return {Of(c.a, &TBodyState::v), Of(c.a, &TBodyState::w), Of(c.b, &TBodyState::v),
            Of(c.b, &TBodyState::w)};
}

template <class TContactType>
TContactSolver::TMeasureOf<typename TContactType::TNumber> TContactSolver::Measure(
    const TContactType& c, const TVelocitiesOf<typename TContactType::TVector>& state) {
    const auto shift = Of(c.b, &TBodyState::dp) - Of(c.a, &TBodyState::dp);
    const auto turnA = Of(c.a, &TBodyState::turn);
    const auto turnB = Of(c.b, &TBodyState::turn);
    // The anchors move and turn with their bodies; the normal stays.
    const auto offset = Dot(shift, c.n);
    const auto approach = Dot(state.vB - state.vA, c.n);
    TMeasureOf<typename TContactType::TNumber> measure;
    for (int j = 0; j < PointCount(c); ++j) {
        const auto& point = c.points[j];
        measure.separation[j] = point.baseSeparation + offset + Dot(turnB, point.rnB) - Dot(turnA, point.rnA);
        measure.speed[j] = approach + Dot(state.wB, point.rnB) - Dot(state.wA, point.rnA);
    }
    return measure;
}

template <class TContactType>
TContactSolver::TImpulsesOf<typename TContactType::TNumber> TContactSolver::Impulses(const TContactType& c) {
    TImpulsesOf<typename TContactType::TNumber> impulses;
    for (int j = 0; j < PointCount(c); ++j) impulses.now[j] = impulses.start[j] = c.points[j].normalImpulse;
    return impulses;
}

template <class TContactType>
typename TContactType::TNumber TContactSolver::ApplyNormalImpulses(
    TContactType& c, const TImpulsesOf<typename TContactType::TNumber>& impulses,
    TVelocitiesOf<typename TContactType::TVector>& state) {
    using TNumber = typename TContactType::TNumber;
    TNumber sum{}, pressed{};
    auto angularA = Nil<typename TContactType::TVector>(), angularB = angularA;
    for (int j = 0; j < PointCount(c); ++j) {
        auto& point = c.points[j];
        const TNumber applied = impulses.now[j] - impulses.start[j];
        point.normalImpulse = impulses.now[j];
        sum += applied;
        pressed += impulses.now[j];
        angularA = angularA + point.iA * applied;
        angularB = angularB + point.iB * applied;
    }
    state.vA = state.vA - c.n * (c.invMassA * sum);
    state.wA = state.wA - angularA;
    state.vB = state.vB + c.n * (c.invMassB * sum);
    state.wB = state.wB + angularB;
    assert(Finite(pressed));
    return pressed;
}

template <class TContactType>
void TContactSolver::WarmStart(TContactType& c) const {
    const auto& f = c.friction;
    typename TContactType::TNumber pressed{};
    for (int j = 0; j < PointCount(c); ++j) pressed += c.points[j].normalImpulse;
    if (Idle(c, pressed)) return;
    auto state = Load(c);
    auto angularA = f.slideA1 * f.tangentImpulse1 + f.slideA2 * f.tangentImpulse2 + f.twistA * f.twistImpulse;
    auto angularB = f.slideB1 * f.tangentImpulse1 + f.slideB2 * f.tangentImpulse2 + f.twistB * f.twistImpulse;
    for (int j = 0; j < PointCount(c); ++j) {
        const auto& point = c.points[j];
        angularA = angularA + point.iA * point.normalImpulse;
        angularB = angularB + point.iB * point.normalImpulse;
    }
    const auto linear = c.n * pressed + c.t1 * f.tangentImpulse1 + c.t2 * f.tangentImpulse2;
    state.vA = state.vA - linear * c.invMassA;
    state.wA = state.wA - angularA;
    state.vB = state.vB + linear * c.invMassB;
    state.wB = state.wB + angularB;
    Save(c, state);
}

// One pass of soft contacts over the points.
template <class TContactType>
void TContactSolver::SolveSoft(TContactType& c, btScalar h) const {
    using TNumber = typename TContactType::TNumber;
    auto state = Load(c);
    auto measure = Measure(c, state);
    // Per point: the velocity to reach, how much of the current velocity
    // counts, and how much of the impulse so far leaks away.
    TNumber bias[MANIFOLD_CACHE_SIZE], massScale[MANIFOLD_CACHE_SIZE], leak[MANIFOLD_CACHE_SIZE];
    typename TContactType::TTruth active{};
    for (int j = 0; j < PointCount(c); ++j) {
        const TNumber s = measure.separation[j];
        const auto apart = s > 0;
        bias[j] =
            Select(apart, Gap(s, h), Max(c.massScale * c.biasRate * s, Spread<TNumber>(-MaxPushOutSpeed)));
        massScale[j] = Select(apart, Spread<TNumber>(1), c.massScale);
        leak[j] = Select(apart, TNumber{}, c.leak);
        active |= (c.points[j].normalImpulse != 0) | (massScale[j] * measure.speed[j] + bias[j] < 0);
    }
    // Nothing pressed, nothing closing in: the common case of boxes side by side.
    if (!Any(active)) return;
    TImpulsesOf<TNumber> impulses = Impulses(c);
    TNumber* impulse = impulses.now;
    const TNumber* start = impulses.start;
    const TNumber* speed = measure.speed;
    // One pass settles a contact at rest; a landing or a warm start's push
    // that an impact left needs more, else the points share it unevenly and
    // the body spins off.
    Settle(All<decltype(active)>(), PointCount(c), 1, SoftTolerance, c.points, impulse, measure.speed,
           [&](int j) {
               const auto& point = c.points[j];
               return Max(
                   impulse[j] - point.normalMass * (massScale[j] * speed[j] + bias[j]) - leak[j] * start[j],
                   TNumber{});
           });
    ApplyNormalImpulses(c, impulses, state);
    Save(c, state);
}

// Rigid contacts in passes over the points, until no impulse changes its
// point's speed by more than RelaxTolerance; then friction.
template <class TContactType>
void TContactSolver::Relax(TContactType& c, btScalar h) const {
    auto state = Load(c);
    auto measure = Measure(c, state);
    typename TContactType::TNumber bias[MANIFOLD_CACHE_SIZE];
    for (int j = 0; j < PointCount(c); ++j) bias[j] = Gap(measure.separation[j], h);
    const auto& f = c.friction;
    auto acts = (f.tangentImpulse1 != 0) | (f.tangentImpulse2 != 0) | (f.twistImpulse != 0);
    for (int j = 0; j < PointCount(c); ++j)
        acts |= (c.points[j].normalImpulse != 0) | (measure.speed[j] + bias[j] < 0);
    if (!Any(acts)) return;
    auto impulses = Impulses(c);
    auto* impulse = impulses.now;
    const auto* speed = measure.speed;
    Settle(All<decltype(acts)>(), PointCount(c), MinRelaxPasses, RelaxTolerance, c.points, impulse,
           measure.speed, [&](int j) {
               return Max(impulse[j] - c.points[j].normalMass * (speed[j] + bias[j]),
                          typename TContactType::TNumber{});
           });
    RelaxFriction(c, ApplyNormalImpulses(c, impulses, state), state);
    Save(c, state);
}

template <class TContactType>
void TContactSolver::RelaxFriction(TContactType& c, typename TContactType::TNumber pressed,
                                   TVelocitiesOf<typename TContactType::TVector>& state) {
    using TNumber = typename TContactType::TNumber;
    auto& f = c.friction;
    const TNumber limit = Spread<TNumber>(Friction) * pressed;
    // Sliding at the patch centre, within Coulomb's cone.
    const auto dv = state.vB - state.vA;
    TNumber slide1 = f.tangentImpulse1 -
                     f.tangentMass1 * (Dot(dv, c.t1) + Dot(state.wB, f.armB1) - Dot(state.wA, f.armA1));
    TNumber slide2 = f.tangentImpulse2 -
                     f.tangentMass2 * (Dot(dv, c.t2) + Dot(state.wB, f.armB2) - Dot(state.wA, f.armA2));
    ClampLength(slide1, slide2, limit);
    const TNumber slid1 = slide1 - f.tangentImpulse1, slid2 = slide2 - f.tangentImpulse2;
    f.tangentImpulse1 = slide1;
    f.tangentImpulse2 = slide2;
    const auto P = c.t1 * slid1 + c.t2 * slid2;
    state.vA = state.vA - P * c.invMassA;
    state.wA = state.wA - f.slideA1 * slid1 - f.slideA2 * slid2;
    state.vB = state.vB + P * c.invMassB;
    state.wB = state.wB + f.slideB1 * slid1 + f.slideB2 * slid2;
    // Twist about the normal, held by the same friction at the points' mean distance.
    const TNumber twist =
        Clamp(f.twistImpulse - f.twistMass * Dot(state.wB - state.wA, c.n), limit * f.twistRadius);
    const TNumber twisted = twist - f.twistImpulse;
    f.twistImpulse = twist;
    state.wA = state.wA - f.twistA * twisted;
    state.wB = state.wB + f.twistB * twisted;
    // Rolling: a body lying flat tips over an edge only once its weight acts
    // beyond the edge by more than RollingResistance. Unlike the other
    // impulses this one is not carried from substep to substep: it only
    // takes speed out, so a rocking stack comes to rest.
    const auto spin = state.wB - state.wA;
    TNumber roll1 = -f.rollMass1 * Dot(spin, c.t1);
    TNumber roll2 = -f.rollMass2 * Dot(spin, c.t2);
    ClampLength(roll1, roll2, f.rollingResistance * pressed);
    state.wA = state.wA - f.rollA1 * roll1 - f.rollA2 * roll2;
    state.wB = state.wB + f.rollB1 * roll1 + f.rollB2 * roll2;
    assert(Finite(f.tangentImpulse1) && Finite(f.tangentImpulse2) && Finite(f.twistImpulse));
}
