// The solver's driver: its bodies and contacts, and the stages of an update
// in order (Newton_Solver.h).
#include "physics/newton/Newton_Solver.h"

#include <cassert>

#include "physics/newton/Newton_Solver_Points.h"

namespace {

// Gathers one update's bodies and contacts, then advances them through the stages and keeps the
// results for reading. A caller clears the solver, adds bodies, adds contacts by the indices it
// got back, calls Solve, and then reads velocities and poses. The stages share the body arrays:
// contact stages change velocities, and the integration between them turns those into the motion
// that Pose adds to the start.
const btVector3 Zero(0, 0, 0);

btMatrix3x3 WorldInverseInertia(const btMatrix3x3& rotation, const btVector3& local) {
    // scaled multiplies the columns, so this is R diag(local) R^T. With a quarter turn about z,
    // local (1, 2, 3) becomes the world diagonal (2, 1, 3).
    return rotation.scaled(local) * rotation.transpose();
}

}  // namespace

// With no inverse mass or inertia, an impulse on the still body changes none of its velocities, so
// contact formulas need no branch for a static side.
TContactSolver::TContactSolver() {
    FStill.v = FStill.w = FStill.dp = FStill.turn = Zero;
    FStillSim.start.setIdentity();
    FStillSim.invI.setValue(0, 0, 0, 0, 0, 0, 0, 0, 0);
    FStillSim.invMass = 0;
    FStillSim.inertia = FStillSim.invInertia = Zero;
    FStillSim.lopsided = false;
    FStillSim.dv = FStillSim.dw = Zero;
    FStillSim.dq = btQuaternion::getIdentity();
    FStillSim.turned = false;
}

void TContactSolver::Clear() {
    FStates.clear();
    FSims.clear();
    FContacts.clear();
}

int TContactSolver::AddBody(const btTransform& pose, const btVector3& velocity, const btVector3& omega,
                            btScalar inverseMass, const btVector3& inverseInertia, const btVector3& force,
                            const btVector3& torque) {
    assert(Finite(velocity) && Finite(omega) && Finite(force) && Finite(torque));
    TBodyState state;
    state.v = velocity;
    state.w = omega;
    state.dp = state.turn = Zero;
    TBodySim sim;
    sim.start = pose;
    sim.invI = WorldInverseInertia(pose.getBasis(), inverseInertia);
    sim.inertia.setValue(InverseOrZero(inverseInertia.x()), InverseOrZero(inverseInertia.y()),
                         InverseOrZero(inverseInertia.z()));
    sim.invInertia = inverseInertia;
    sim.lopsided = inverseInertia.x() != inverseInertia.y() || inverseInertia.y() != inverseInertia.z();
    sim.invMass = inverseMass;
    // A rate, not a step: IntegrateVelocities multiplies it by h in each substep.
    sim.dv = force * inverseMass;
    sim.dw = sim.invI * torque;
    sim.dq = btQuaternion::getIdentity();
    sim.turned = false;
    // Both arrays grow together, because one index addresses a body's state and its sim.
    FStates.push_back(state);
    FSims.push_back(sim);
    return int(FStates.size()) - 1;
}

void TContactSolver::AddContact(btPersistentManifold& manifold, int a, int b, bool toStatic) {
    // Only the pointer is kept, so the manifold must outlive Solve, which writes impulses back
    // through it.
    FContacts.push_back({&manifold, a, b, toStatic});
}

void TContactSolver::Solve(btScalar dt, int substeps) {
    // Colour reads the manifolds' impulses from the last update, so it must precede StoreImpulses.
    // StackFactor needs the levels from FindLevels.
    Colour();
    FindLevels();
    FStackFactor = StackFactor();
    substeps *= FStackFactor;
    // Divides by the raised count: 4 substeps at factor 2 make 8 steps of dt / 8. The count must
    // be positive.
    const btScalar h = dt / btScalar(substeps);
    Run(TStage::PrepareContacts, h);
    for (int i = 0; i < substeps; ++i) {
        Run(TStage::IntegrateVelocities, h);
        Run(TStage::WarmStart, h);
        Run(TStage::Solve, h);
        Run(TStage::IntegratePositions, h);
        Run(TStage::Relax, h);
        Run(TStage::Support, h);
    }
    Run(TStage::StoreImpulses, h);
}

void TContactSolver::Run(TStage stage, btScalar h) {
    switch (stage) {
    case TStage::PrepareContacts: PrepareContacts(h); break;
    case TStage::IntegrateVelocities: IntegrateVelocities(h); break;
    case TStage::WarmStart: WarmStart(); break;
    case TStage::Solve: SolveSoft(h); break;
    case TStage::IntegratePositions: IntegratePositions(h); break;
    case TStage::Relax: Relax(h); break;
    case TStage::Support: Support(h); break;
    case TStage::StoreImpulses: StoreImpulses(); break;
    }
}

void TContactSolver::WarmStart() {
    for (TBatch& batch : FBatches) WarmStart(batch);
    for (TConstraint& c : FConstraints) WarmStart(c);
}

void TContactSolver::SolveSoft(btScalar h) {
    for (TBatch& batch : FBatches) SolveSoft(batch, h);
    for (TConstraint& c : FConstraints) SolveSoft(c, h);
}

void TContactSolver::Relax(btScalar h) {
    for (TBatch& batch : FBatches) Relax(batch, h);
    for (TConstraint& c : FConstraints) Relax(c, h);
}

void TContactSolver::Support(btScalar h) {
    for (TSupportBatch& batch : FSupportBatches) Support(batch, h);
}

btTransform TContactSolver::Pose(int index) const {
    const TBodySim& sim = FSims[size_t(index)];
    btTransform pose = sim.start;
    pose.setOrigin(sim.start.getOrigin() + FStates[size_t(index)].dp);
    // The turn is in world axes, so it multiplies from the left. An unturned body skips the
    // quaternion round trip, whose rounding could alter its basis.
    if (sim.turned) pose.setRotation((sim.dq * sim.start.getRotation()).normalized());
    return pose;
}
