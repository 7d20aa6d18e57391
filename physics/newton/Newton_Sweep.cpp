#include "physics/newton/Newton_Sweep.h"

#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

bool Sweep(const btConvexShape& moving, const btTransform& from, const btTransform& to,
           const btConvexShape& still, const btTransform& at, TSweepHit& hit) {
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
    btContinuousConvexCollision cast(&moving, &still, &simplex, &penetration);
    btConvexCast::CastResult result;
    if (!cast.calcTimeOfImpact(from, to, at, at, result) || result.m_fraction <= 0 || result.m_fraction > 1)
        return false;
    hit.fraction = result.m_fraction;
    hit.normal = result.m_normal;
    return true;
}

namespace {

// Keeps the deepest of the points that the box-box test reports.
class TDeepestPoint : public btDiscreteCollisionDetectorInterface::Result {
public:
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3&, btScalar distance) override {
        if (-distance <= overlap.depth) return;
        overlap.depth = -distance;
        overlap.normal = normalOnBInWorld;
    }

    TOverlap overlap{-BT_LARGE_FLOAT, btVector3(0, 0, 0)};
};

}  // namespace

// Bullet's box-box test, the one that finds the contacts: unlike GJK with
// EPA it gives the right way out of deep overlaps too.
TOverlap Overlap(const btBoxShape& moving, const btTransform& movingAt, const btBoxShape& still,
                 const btTransform& stillAt) {
    btBoxBoxDetector detector(&moving, &still);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = movingAt;
    input.m_transformB = stillAt;
    TDeepestPoint deepest;
    detector.getClosestPoints(input, deepest, nullptr);
    return deepest.overlap;
}
