// The contact stages for one contact alone: the contacts that no colour
// took, and every contact when the solver is set to scalar. The same
// formulas in the same order as the lanes (Newton_Solver_Lanes.cpp), so that
// a contact alone comes out as it would in a lane.
#include <cassert>
#include <cmath>

#include "physics/newton/Newton_Solver.h"
#include "physics/newton/Newton_Solver_Passes.h"
#include "physics/newton/Newton_Tuning.h"

namespace {

// As SSE's maxps and minps, which the lanes use: the second operand unless
// the first lies beyond it, so that even the sign of a zero matches.
btScalar Max(btScalar a, btScalar b) { return a > b ? a : b; }
btScalar Min(btScalar a, btScalar b) { return a < b ? a : b; }

[[maybe_unused]] bool Finite(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

btScalar Clamp(btScalar value, btScalar limit) { return Max(-limit, Min(value, limit)); }

// Bounds the vector (x, y) to the given length.
void ClampLength(btScalar& x, btScalar& y, btScalar limit) {
    const btScalar length2 = x * x + y * y;
    if (!(length2 > limit * limit)) return;
    const btScalar scale = limit / std::sqrt(length2);
    x *= scale;
    y *= scale;
}

}  // namespace

TContactSolver::TVelocities TContactSolver::Load(const TConstraint& c) {
    return {c.a->v, c.a->w, c.b->v, c.b->w};
}

// The still body is never written.
void TContactSolver::Save(const TConstraint& c, const TVelocities& state) const {
    assert(Finite(state.vA) && Finite(state.wA) && Finite(state.vB) && Finite(state.wB));
    if (c.a != &m_still) {
        c.a->v = state.vA;
        c.a->w = state.wA;
    }
    if (c.b != &m_still) {
        c.b->v = state.vB;
        c.b->w = state.wB;
    }
}

void TContactSolver::Measure(const TConstraint& c, const TVelocities& state, btScalar* separation,
                             btScalar* speed) {
    // The anchors move and turn with their bodies; the normal stays.
    const btScalar offset = (c.b->dp - c.a->dp).dot(c.n);
    const btScalar approach = (state.vB - state.vA).dot(c.n);
    for (int j = 0; j < c.pointCount; ++j) {
        const TPoint& point = c.points[j];
        separation[j] = point.baseSeparation + offset + c.b->turn.dot(point.rnB) - c.a->turn.dot(point.rnA);
        speed[j] = approach + state.wB.dot(point.rnB) - state.wA.dot(point.rnA);
    }
}

btScalar TContactSolver::ApplyNormalImpulses(TConstraint& c, const btScalar* impulse, const btScalar* start,
                                             TVelocities& state) {
    btScalar sum = 0, pressed = 0;
    btVector3 angularA(0, 0, 0), angularB = angularA;
    for (int j = 0; j < c.pointCount; ++j) {
        TPoint& point = c.points[j];
        const btScalar applied = impulse[j] - start[j];
        point.normalImpulse = impulse[j];
        sum += applied;
        pressed += impulse[j];
        angularA = angularA + point.iA * applied;
        angularB = angularB + point.iB * applied;
    }
    state.vA = state.vA - c.n * (c.invMassA * sum);
    state.wA = state.wA - angularA;
    state.vB = state.vB + c.n * (c.invMassB * sum);
    state.wB = state.wB + angularB;
    assert(std::isfinite(pressed));
    return pressed;
}

void TContactSolver::WarmStart(TConstraint& c) const {
    TVelocities state = Load(c);
    const TFriction& f = c.friction;
    btScalar pressed = 0;
    btVector3 angularA =
        f.slideA1 * f.tangentImpulse1 + f.slideA2 * f.tangentImpulse2 + f.twistA * f.twistImpulse;
    btVector3 angularB =
        f.slideB1 * f.tangentImpulse1 + f.slideB2 * f.tangentImpulse2 + f.twistB * f.twistImpulse;
    for (int j = 0; j < c.pointCount; ++j) {
        const TPoint& point = c.points[j];
        pressed += point.normalImpulse;
        angularA = angularA + point.iA * point.normalImpulse;
        angularB = angularB + point.iB * point.normalImpulse;
    }
    const btVector3 linear = c.n * pressed + c.t1 * f.tangentImpulse1 + c.t2 * f.tangentImpulse2;
    state.vA = state.vA - linear * c.invMassA;
    state.wA = state.wA - angularA;
    state.vB = state.vB + linear * c.invMassB;
    state.wB = state.wB + angularB;
    Save(c, state);
}

// One pass of soft contacts over the points.
void TContactSolver::SolveSoft(TConstraint& c, btScalar h) const {
    TVelocities state = Load(c);
    btScalar separation[MANIFOLD_CACHE_SIZE], speed[MANIFOLD_CACHE_SIZE];
    Measure(c, state, separation, speed);
    btScalar bias[MANIFOLD_CACHE_SIZE], massScale[MANIFOLD_CACHE_SIZE], leak[MANIFOLD_CACHE_SIZE];
    bool active = false;
    for (int j = 0; j < c.pointCount; ++j) {
        const btScalar s = separation[j];
        // Still apart: close the gap in this substep, no faster.
        const bool apart = s > 0;
        bias[j] = apart ? s * (1 / h) : Max(c.massScale * c.biasRate * s, -MaxPushOutSpeed);
        massScale[j] = apart ? 1 : c.massScale;
        leak[j] = apart ? 0 : c.leak;
        active = active || c.points[j].normalImpulse != 0 || massScale[j] * speed[j] + bias[j] < 0;
    }
    if (!active) return;
    btScalar impulse[MANIFOLD_CACHE_SIZE], start[MANIFOLD_CACHE_SIZE];
    for (int j = 0; j < c.pointCount; ++j) impulse[j] = start[j] = c.points[j].normalImpulse;
    // One pass settles a contact at rest; a landing or a warm start's push
    // that an impact left needs more, else the points share it unevenly and
    // the body spins off.
    Settle(true, c.pointCount, 1, SoftTolerance, c.points, impulse, speed, [&](int j) {
        return Max(
            impulse[j] - c.points[j].normalMass * (massScale[j] * speed[j] + bias[j]) - leak[j] * start[j],
            0);
    });
    ApplyNormalImpulses(c, impulse, start, state);
    Save(c, state);
}

// Rigid contacts in passes over the points, until no impulse changes its
// point's speed by more than RelaxTolerance; then friction.
void TContactSolver::Relax(TConstraint& c, btScalar h) const {
    TVelocities state = Load(c);
    btScalar separation[MANIFOLD_CACHE_SIZE], speed[MANIFOLD_CACHE_SIZE];
    Measure(c, state, separation, speed);
    btScalar bias[MANIFOLD_CACHE_SIZE];
    bool active = false;
    for (int j = 0; j < c.pointCount; ++j) {
        const btScalar s = separation[j];
        bias[j] = s > 0 ? s * (1 / h) : 0;
        active = active || c.points[j].normalImpulse != 0 || speed[j] + bias[j] < 0;
    }
    const TFriction& f = c.friction;
    if (!active && f.tangentImpulse1 == 0 && f.tangentImpulse2 == 0 && f.twistImpulse == 0) return;
    btScalar impulse[MANIFOLD_CACHE_SIZE], start[MANIFOLD_CACHE_SIZE];
    for (int j = 0; j < c.pointCount; ++j) impulse[j] = start[j] = c.points[j].normalImpulse;
    Settle(true, c.pointCount, MinRelaxPasses, RelaxTolerance, c.points, impulse, speed,
           [&](int j) { return Max(impulse[j] - c.points[j].normalMass * (speed[j] + bias[j]), 0); });
    const btScalar pressed = ApplyNormalImpulses(c, impulse, start, state);
    RelaxFriction(c.friction, c, pressed, state);
    Save(c, state);
}

void TContactSolver::RelaxFriction(TFriction& f, const TConstraint& c, btScalar pressed, TVelocities& state) {
    const btScalar limit = Friction * pressed;
    // Sliding at the patch centre, within Coulomb's cone.
    const btVector3 dv = state.vB - state.vA;
    btScalar slide1 =
        f.tangentImpulse1 - f.tangentMass1 * (dv.dot(c.t1) + state.wB.dot(f.armB1) - state.wA.dot(f.armA1));
    btScalar slide2 =
        f.tangentImpulse2 - f.tangentMass2 * (dv.dot(c.t2) + state.wB.dot(f.armB2) - state.wA.dot(f.armA2));
    ClampLength(slide1, slide2, limit);
    const btScalar slid1 = slide1 - f.tangentImpulse1, slid2 = slide2 - f.tangentImpulse2;
    f.tangentImpulse1 = slide1;
    f.tangentImpulse2 = slide2;
    const btVector3 P = c.t1 * slid1 + c.t2 * slid2;
    state.vA = state.vA - P * c.invMassA;
    state.wA = state.wA - f.slideA1 * slid1 - f.slideA2 * slid2;
    state.vB = state.vB + P * c.invMassB;
    state.wB = state.wB + f.slideB1 * slid1 + f.slideB2 * slid2;
    // Twist about the normal, held by the same friction at the points' mean distance.
    const btScalar twist =
        Clamp(f.twistImpulse - f.twistMass * (state.wB - state.wA).dot(c.n), limit * f.twistRadius);
    const btScalar twisted = twist - f.twistImpulse;
    f.twistImpulse = twist;
    state.wA = state.wA - f.twistA * twisted;
    state.wB = state.wB + f.twistB * twisted;
    // Rolling, not carried from substep to substep: it only takes speed out.
    const btVector3 spin = state.wB - state.wA;
    btScalar roll1 = -f.rollMass1 * spin.dot(c.t1);
    btScalar roll2 = -f.rollMass2 * spin.dot(c.t2);
    ClampLength(roll1, roll2, f.rollingResistance * pressed);
    state.wA = state.wA - f.rollA1 * roll1 - f.rollA2 * roll2;
    state.wB = state.wB + f.rollB1 * roll1 + f.rollB2 * roll2;
    assert(std::isfinite(f.tangentImpulse1) && std::isfinite(f.tangentImpulse2) &&
           std::isfinite(f.twistImpulse));
}
