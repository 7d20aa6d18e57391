#pragma once
// The Bullet settings behind the engine interface, shared with code that
// drives Bullet directly and must match it (the physics benchmark).
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

class btDiscreteDynamicsWorld;
class btRigidBody;

// Iterations of the contact solver for a solver model: 0 is the most exact.
int SolverIterations(int model);
// Solver, broadphase and sleeping settings; the world's gravity stays zero.
void TuneWorld(btDiscreteDynamicsWorld& world);
// Contact material and sleeping thresholds of one body.
void TuneBody(btRigidBody& body);

// Bullet sends a body to sleep on low speed alone; a body still gathering
// speed (a box at the start of its fall) is not at rest, so it stays awake.
struct SleepWatch {
    void Watch(btRigidBody& body, float timestep);
    btVector3 linear{0, 0, 0};
    btVector3 angular{0, 0, 0};
};

// Solves the contacts of higher bodies first, so that in one sweep the weight
// of a stack reaches the ground instead of one box per iteration.
class TopDownSolver : public btSequentialImpulseConstraintSolver {
public:
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                        int numManifolds, btTypedConstraint** constraints, int numConstraints,
                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override;
};
