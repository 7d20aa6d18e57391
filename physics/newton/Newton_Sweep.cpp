/*
 * Answers two questions about a pair of shapes through Bullet's narrow phase. Sweep casts one
 * along its motion and yields a fraction and a normal, while Overlap sends the points of
 * BoxBoxPoints to a collector that keeps one. Solvers, detector and collector live on the stack,
 * so calls share no state.
 */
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
    // Passing at for both ends keeps still at rest. A fraction of 0 means contact at the start and
    // counts as no hit; hit is then left unwritten.
    if (!cast.calcTimeOfImpact(from, to, at, at, result) || result.m_fraction <= 0 || result.m_fraction > 1)
        return false;
    hit.fraction = result.m_fraction;
    hit.normal = result.m_normal;
    return true;
}

void BoxBoxPoints(const btBoxShape& a, const btTransform& atA, const btBoxShape& b, const btTransform& atB,
                  btDiscreteCollisionDetectorInterface::Result& result) {
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = atA;
    input.m_transformB = atB;
    btBoxBoxDetector detector(&a, &b);
    detector.getClosestPoints(input, result, nullptr);
}

namespace {

// Keeps the deepest of the points that the box-box test reports.
class TDeepestPoint : public btDiscreteCollisionDetectorInterface::Result {
public:
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3&, btScalar distance) override {
        // Distance is negative in overlap: -0.02 then -0.05 leaves depth 0.05. Among equal depths
        // the first stays.
        if (-distance <= overlap.depth) return;
        overlap.depth = -distance;
        overlap.normal = normalOnBInWorld;
    }

    // Starts below every real depth, so even a point with a gap replaces it; with no points the
    // normal stays zero.
    TOverlap overlap{-BT_LARGE_FLOAT, btVector3(0, 0, 0)};
};

}  // namespace

// Bullet's box-box test, the one that finds the contacts: unlike GJK with
// EPA it gives the right way out of deep overlaps too.
TOverlap Overlap(const btBoxShape& moving, const btTransform& movingAt, const btBoxShape& still,
                 const btTransform& stillAt) {
    TDeepestPoint deepest;
    BoxBoxPoints(moving, movingAt, still, stillAt, deepest);
    return deepest.overlap;
}
