#pragma once
// Contacts ahead of time: two boxes that could meet within the coming update
// get their contact points while still apart, with the gap as a positive
// separation, so that the solver lets them close the gap and no more. A box
// landing on another stops on its face instead of sinking a step's travel
// into it and being pushed back out, and one fast enough to pass through a
// moving box in one update is stopped at it.
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <btBulletCollisionCommon.h>

// Bullet's box-box test, and for boxes still apart but approaching, the same
// test on the boxes moved together along their gap's axis, its points moved
// back and their separations grown by the gap. How near counts comes from the
// bodies' velocities (btCollisionObject's interpolation velocities) and the
// update's time step (btDispatcherInfo::m_timeStep).
class TBoxBoxAhead : public btActivatingCollisionAlgorithm {
public:
    TBoxBoxAhead(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* a,
                 const btCollisionObjectWrapper* b);
    ~TBoxBoxAhead() override;
    TBoxBoxAhead(const TBoxBoxAhead&) = delete;
    TBoxBoxAhead& operator=(const TBoxBoxAhead&) = delete;

    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* result) override;
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (FManifold) manifolds.push_back(FManifold);
    }

    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* a,
                                                       const btCollisionObjectWrapper* b) override;
    };

private:
    // The plain test, unless the boxes stand as they stood at its last run:
    // then its points are still the ones it would find.
    void KeepOrFind(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                    btManifoldResult& result);
    void AddAhead(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                  const btDispatcherInfo& info, btManifoldResult& result);

    btPersistentManifold* FManifold = nullptr;
    // Bullet's own threshold for the pair, for points that touch.
    btScalar FBreakingThreshold = 0;
    // Where b stood in a's frame at the last plain test, if the points are from one.
    btTransform FTested;
    bool FPlainPoints = false;
};

// Bounds of a moving body that hold it for the whole coming update: where
// it is, stretched along its velocity and grown by how far its farthest
// point can turn, so that the pairs it may meet are found before it meets them.
class TAheadCollisionWorld : public btCollisionWorld {
public:
    using btCollisionWorld::btCollisionWorld;
    void updateAabbs() override;
};
