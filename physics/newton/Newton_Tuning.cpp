#include "physics/newton/Newton_Tuning.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

namespace {

constexpr int IterationsPerPass = 4;
constexpr int ExactIterations = 40;
constexpr float Friction = 0.8f;
// Below this change of speed per second a slow body counts as resting.
constexpr float RestingAcceleration = 2.0f;

btScalar Height(const btPersistentManifold* manifold)
{
    return std::max(manifold->getBody0()->getWorldTransform().getOrigin().y(),
                    manifold->getBody1()->getWorldTransform().getOrigin().y());
}

}  // namespace

int SolverIterations(int model) { return model <= 0 ? ExactIterations : model * IterationsPerPass; }

void TuneWorld(btDiscreteDynamicsWorld& world)
{
    world.getSolverInfo().m_numIterations = SolverIterations(0);
    // Sleeping bodies and the static ground keep their bounds; only moving ones need new ones.
    world.setForceUpdateAllAabbs(false);
}

void TuneBody(btRigidBody& body)
{
    body.setFriction(Friction);
    body.setRestitution(0);
}

void SleepWatch::Watch(btRigidBody& body, float timestep)
{
    if (!body.isActive() || body.isStaticObject())
        return;
    const btVector3 dv = body.getLinearVelocity() - linear;
    const btVector3 dw = body.getAngularVelocity() - angular;
    linear = body.getLinearVelocity();
    angular = body.getAngularVelocity();
    const float limit = RestingAcceleration * timestep;
    if (dv.length2() > limit * limit || dw.length2() > limit * limit)
        body.setDeactivationTime(0);
}

btScalar TopDownSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                   int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                   const btContactSolverInfo& info, btIDebugDraw* debugDrawer, btDispatcher* dispatcher)
{
    std::sort(manifolds, manifolds + numManifolds,
              [](const btPersistentManifold* a, const btPersistentManifold* b) { return Height(a) > Height(b); });
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                           numConstraints, info, debugDrawer, dispatcher);
}
