// The bodies' own motion in a substep: velocities from the update's force
// and torque and the gyroscopic turn, then positions and turns.
#include <cassert>
#include <cmath>

#include "physics/newton/Newton_Solver.h"
#include "physics/newton/Newton_Tuning.h"

namespace {

// Cross(v) x = v x x.
btMatrix3x3 Cross(const btVector3& v) {
    return btMatrix3x3(0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0);
}

// A free body's angular momentum L, in its own axes, turns as dL/dt = L x w.
// Over a substep of h we take the implicit midpoint rule, L1 = L0 + h m x wm
// with m = (L0 + L1) / 2 and wm = I^-1 m, which keeps both |L| and the
// energy. Implicit Euler in one Newton step (Catto's, in Bullet) loses 13 %
// of the energy of a brick tumbling at 4 rad/s in a minute, 46 % at 9 rad/s,
// and scaled to keep |L| still gains up to 22 %. One Newton step from L0
// finds m well enough to keep the energy within 0.2 % over a minute, for a
// brick up to 290 rad/s and for beams and planks up to 60 rad/s, where
// iterating the rule itself converges slowly.
btVector3 Midpoint(const btVector3& momentum, const btVector3& invInertia, btScalar h) {
    const btVector3 w = invInertia * momentum;
    const btMatrix3x3 slope =
        btMatrix3x3::getIdentity() - (Cross(momentum).scaled(invInertia) - Cross(w)) * (h / 2);
    return momentum + slope.solve33((h / 2) * momentum.cross(w));
}

// v turned about half by 2 atan |half| (Cayley's rotation, as a unit
// quaternion so that nothing overflows).
btVector3 Turned(const btVector3& v, const btVector3& half) {
    const btScalar scalar = 1 / std::sqrt(1 + half.length2());
    const btVector3 axis = half * scalar;
    const btVector3 t = 2 * axis.cross(v);
    return v + scalar * t + axis.cross(t);
}

// The angular velocity w (world axes) after the substep's gyroscopic turn of
// a body whose own axes are the columns of axes. L0 turns about -wm by
// 2 atan (h |wm| / 2), as the rule has it, so |L| stays however well m was found.
btVector3 Gyroscopic(const btMatrix3x3& axes, const btVector3& inertia, const btVector3& invInertia,
                     const btVector3& w, btScalar h) {
    const btVector3 momentum = inertia * (w * axes);  // w * axes: axes^T w
    const btVector3 half = invInertia * Midpoint(momentum, invInertia, h) * (-h / 2);
    return axes * (invInertia * Turned(momentum, half));
}

}  // namespace

void TContactSolver::IntegrateVelocities(btScalar h) {
    const btScalar maxTurn2 = MaxRotationPerSubstep * MaxRotationPerSubstep;
    const btScalar minSpin2 = MinGyroscopicSpin * MinGyroscopicSpin;
    for (size_t i = 0; i < FStates.size(); ++i) {
        const TBodySim& sim = FSims[i];
        TBodyState& body = FStates[i];
        body.v += sim.dv * h;
        body.w += sim.dw * h;
        // A spin beyond the cap is cut to it before it moves the body; its turn could only overflow.
        // Below MinGyroscopicSpin the body rests on others, whose contacts outweigh the term.
        const btScalar spin2 = body.w.length2();
        if (sim.lopsided && spin2 >= minSpin2 && spin2 * h * h <= maxTurn2) {
            const btMatrix3x3 axes = btMatrix3x3(sim.dq) * sim.start.getBasis();
            body.w = Gyroscopic(axes, sim.inertia, sim.invInertia, body.w, h);
        }
        assert(Finite(body.v) && Finite(body.w));
    }
}

void TContactSolver::IntegratePositions(btScalar h) {
    const btScalar maxTurn2 = MaxRotationPerSubstep * MaxRotationPerSubstep;
    for (size_t i = 0; i < FStates.size(); ++i) {
        TBodyState& body = FStates[i];
        const btScalar turn2 = body.w.length2() * h * h;
        if (turn2 > maxTurn2) body.w *= MaxRotationPerSubstep / std::sqrt(turn2);
        body.dp += h * body.v;
        if (body.w.isZero()) continue;
        body.turn += h * body.w;
        TBodySim& sim = FSims[i];
        sim.dq += (body.w * sim.dq) * (h / 2);
        sim.dq.normalize();
        sim.turned = true;
    }
}
