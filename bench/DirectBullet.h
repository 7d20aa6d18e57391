#pragma once
// The demo's scene written straight against Bullet's own dynamics, without
// the engine interface or the physics objects: the baseline of the benchmarks.
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/newton/Newton_Tuning.h"
#include "scenario/simulation/Tolvern_Cycle.h"
#include "scenario/simulation/Tolvern_Formations.h"

// Bullet's own world and sequential-impulse solver as the engine interface
// set it up before it had a solver of its own: 8 iterations, friction 0.8,
// and new bodies that settle on arrival: bodies that arrive at rest on a
// static body, together with everything they touch, start asleep and wake
// when something moving hits them.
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

class TDirectBulletScene {
public:
    // The ground and the 1000 boxes of formation Mode, the beams with their
    // torque pending for the first step.
    explicit TDirectBulletScene(std::int32_t Mode);
    ~TDirectBulletScene();
    TDirectBulletScene(const TDirectBulletScene&) = delete;
    TDirectBulletScene& operator=(const TDirectBulletScene&) = delete;

    // One step of 1/60 s, as the demo hands it to the engine.
    void Step();
    // Slot i's model matrix: its body matrix with the box's size applied in
    // its own frame, column-major.
    void ModelMatrix(int i, float* Matrix) const;

private:
    void AddBody(btCollisionShape& Shape, float Mass, const btVector3& Position);

    btDefaultCollisionConfiguration FConfig{CollisionPools()};
    btCollisionDispatcher FDispatcher{&FConfig};
    btDbvtBroadphase FBroadphase;
    btSequentialImpulseConstraintSolver FSolver;
    TunedWorld FWorld{&FDispatcher, &FBroadphase, &FSolver, &FConfig};
    std::array<std::unique_ptr<btBoxShape>, 3> FShapes;  // by TBoxKind
    btBoxShape FGroundShape;
    // The ground first, then the boxes in slot order.
    std::vector<std::unique_ptr<btRigidBody>> FBodies;
    std::array<TVector3, BoxCount> FSizes;
};
