#pragma once
// The Bullet set-up behind the engine interface, shared with code that drives
// Bullet directly and must behave the same (the physics benchmark).
#include <btBulletDynamicsCommon.h>

// Iterations of the contact solver for a solver model: 0 is the most exact.
int SolverIterations(int model);

// Contact material of one body.
void TuneBody(btRigidBody& body);

// Pools large enough for a collapsing formation's contacts, so steps do not
// fall back to the heap once the default 4096 manifolds are in use.
btDefaultCollisionConstructionInfo CollisionPools();

// A world without gravity whose new bodies settle on arrival: bodies that
// arrive at rest on a static body, together with everything they touch,
// start asleep and wake when something moving hits them. Tall stacks then
// stand as built; the iterative solver alone lets them sag and topple.
class TunedWorld : public btDiscreteDynamicsWorld {
public:
    TunedWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
               btCollisionConfiguration* config);

    using btDiscreteDynamicsWorld::addRigidBody;
    void addRigidBody(btRigidBody* body) override;

protected:
    void performDiscreteCollisionDetection() override;

private:
    void SettleArrivals();
};
