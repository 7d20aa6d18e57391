#pragma once
// The demo's scene written straight against Bullet, without the engine
// interface or the physics objects: the baseline of the benchmarks.
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/newton/Newton_Tuning.h"
#include "scenario/Tolvern_Cycle.h"
#include "scenario/Tolvern_Formations.h"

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
