#include "physics/newton/Newton_Ahead.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <algorithm>

#include "physics/newton/Newton_Sweep.h"
#include "physics/newton/Newton_Tuning.h"

namespace {

// Edges that are this near to parallel give no axis of their own: the face
// axes already separate such boxes.
constexpr btScalar ParallelEdges = 1e-4f;
// An edge axis must beat the best face axis by this much (m): between faces
// the test below finds whole patches, between edges one point.
constexpr btScalar FaceBias = 1e-3f;

btScalar Reach(const btVector3& half, const btMatrix3x3& basis, const btVector3& axis) {
    return half.x() * btFabs(axis.dot(basis.getColumn(0))) + half.y() * btFabs(axis.dot(basis.getColumn(1))) +
           half.z() * btFabs(axis.dot(basis.getColumn(2)));
}

// How far a body's points lie from its centre at most.
btScalar ReachOf(const btCollisionObject& object) {
    const btCollisionShape& shape = *object.getCollisionShape();
    // A box's is its half diagonal; Bullet's own answer for any shape goes
    // through its bounding box, costly in every pair of every update.
    if (shape.getShapeType() == BOX_SHAPE_PROXYTYPE)
        return static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin().length();
    return shape.getAngularMotionDisc();
}

// How far the two boxes may come together within the update along normal
// (from a to b): their approach along it, and how fast their points can
// move along it by turning, (w x r).n <= |w x n| |r|.
btScalar Approach(const btCollisionObject& a, const btCollisionObject& b, const btVector3& normal,
                  btScalar dt) {
    const btScalar closing =
        -(b.getInterpolationLinearVelocity() - a.getInterpolationLinearVelocity()).dot(normal);
    const btScalar turning = a.getInterpolationAngularVelocity().cross(normal).length() * ReachOf(a) +
                             b.getInterpolationAngularVelocity().cross(normal).length() * ReachOf(b);
    return std::min(dt * (std::max(btScalar(0), closing) + turning), AheadLimit);
}

// At most Approach along any direction.
btScalar AnyApproach(const btCollisionObject& a, const btCollisionObject& b, btScalar dt) {
    const btScalar closing =
        (b.getInterpolationLinearVelocity() - a.getInterpolationLinearVelocity()).length();
    const btScalar turning = a.getInterpolationAngularVelocity().length() * ReachOf(a) +
                             b.getInterpolationAngularVelocity().length() * ReachOf(b);
    return dt * (closing + turning);
}

// Points found on the boxes moved together, put back where the boxes are
// and kept as btManifoldResult would, except that they are matched to the
// points of the last update within Bullet's own threshold, not within the
// reach ahead: a whole face lies within that reach, and each new corner
// would replace the last.
class TMovedBack : public btDiscreteCollisionDetectorInterface::Result {
public:
    TMovedBack(btPersistentManifold& manifold, const btVector3& shift, btScalar matching)
        : FManifold(manifold), m_shift(shift), FMatching(matching) {}
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar distance) override {
        const btVector3 onB = pointOnB + m_shift;
        const btScalar apart = distance - normalOnB.dot(m_shift);
        if (apart > FManifold.getContactBreakingThreshold()) return;
        const btVector3 onA = onB + normalOnB * apart;
        btManifoldPoint point(FManifold.getBody0()->getWorldTransform().invXform(onA),
                              FManifold.getBody1()->getWorldTransform().invXform(onB), normalOnB, apart);
        point.m_positionWorldOnA = onA;
        point.m_positionWorldOnB = onB;
        const btScalar reach = FManifold.getContactBreakingThreshold();
        FManifold.setContactBreakingThreshold(FMatching);
        const int slot = FManifold.getCacheEntry(point);
        FManifold.setContactBreakingThreshold(reach);
        if (slot >= 0)
            FManifold.replaceContactPoint(point, slot);
        else
            FManifold.addManifoldPoint(point);
    }

private:
    btPersistentManifold& FManifold;
    btVector3 m_shift;
    btScalar FMatching;
};

bool Near(const btTransform& x, const btTransform& y) {
    if ((x.getOrigin() - y.getOrigin()).length2() > KeepPointsShift * KeepPointsShift) return false;
    for (int row = 0; row < 3; ++row) {
        const btVector3 apart = (x.getBasis()[row] - y.getBasis()[row]).absolute();
        if (apart[apart.maxAxis()] > KeepPointsTurn) return false;
    }
    return true;
}

const btBoxShape& BoxOf(const btCollisionObjectWrapper* wrapper) {
    return *static_cast<const btBoxShape*>(wrapper->getCollisionShape());
}

// The largest gap between two boxes over the fifteen axes that can separate
// them, and that axis from a towards b. Negative when they overlap; never
// more than the true distance.
struct TGap {
    btScalar distance;
    btVector3 normal;
};

TGap Gap(const btVector3& halfA, const btTransform& a, const btVector3& halfB, const btTransform& b) {
    const btMatrix3x3& basisA = a.getBasis();
    const btMatrix3x3& basisB = b.getBasis();
    const btVector3 apart = b.getOrigin() - a.getOrigin();
    TGap best{-BT_LARGE_FLOAT, btVector3(0, 0, 0)};
    const auto consider = [&](btVector3 axis, btScalar bias) {
        const btScalar length = axis.length();
        if (length < ParallelEdges) return;
        axis /= length;
        const btScalar along = axis.dot(apart);
        const btScalar distance = btFabs(along) - Reach(halfA, basisA, axis) - Reach(halfB, basisB, axis);
        if (distance > best.distance + bias) best = {distance, along < 0 ? -axis : axis};
    };
    for (int i = 0; i < 3; ++i) consider(basisA.getColumn(i), 0);
    for (int i = 0; i < 3; ++i) consider(basisB.getColumn(i), 0);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) consider(basisA.getColumn(i).cross(basisB.getColumn(j)), FaceBias);
    }
    return best;
}

}  // namespace

TBoxBoxAhead::TBoxBoxAhead(const btCollisionAlgorithmConstructionInfo& info,
                           const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b)
    : btActivatingCollisionAlgorithm(info, a, b) {
    if (!m_dispatcher->needsCollision(a->getCollisionObject(), b->getCollisionObject())) return;
    FManifold = m_dispatcher->getNewManifold(a->getCollisionObject(), b->getCollisionObject());
    FBreakingThreshold = FManifold->getContactBreakingThreshold();
}

TBoxBoxAhead::~TBoxBoxAhead() {
    if (FManifold) m_dispatcher->releaseManifold(FManifold);
}

void TBoxBoxAhead::processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                                    const btDispatcherInfo& info, btManifoldResult* result) {
    if (!FManifold) return;
    result->setPersistentManifold(FManifold);
    FManifold->setContactBreakingThreshold(FBreakingThreshold);
    // Bodies at rest, or nearly, take the plain test: it costs less, and a
    // gap they cannot close in one update needs no contact yet.
    if (AnyApproach(*a->getCollisionObject(), *b->getCollisionObject(), info.m_timeStep) < AheadMinimum) {
        KeepOrFind(a, b, *result);
    } else {
        FPlainPoints = false;
        AddAhead(a, b, info, *result);
    }
    result->refreshContactPoints();
}

void TBoxBoxAhead::KeepOrFind(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                              btManifoldResult& result) {
    const btTransform relative = a->getWorldTransform().inverseTimes(b->getWorldTransform());
    if (FPlainPoints && Near(relative, FTested)) return;
    BoxBoxPoints(BoxOf(a), a->getWorldTransform(), BoxOf(b), b->getWorldTransform(), result);
    FTested = relative;
    FPlainPoints = true;
}

void TBoxBoxAhead::AddAhead(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                            const btDispatcherInfo& info, btManifoldResult& result) {
    const btBoxShape& boxA = BoxOf(a);
    const btBoxShape& boxB = BoxOf(b);
    const TGap gap = Gap(boxA.getHalfExtentsWithMargin(), a->getWorldTransform(),
                         boxB.getHalfExtentsWithMargin(), b->getWorldTransform());
    if (gap.distance <= 0) {
        BoxBoxPoints(boxA, a->getWorldTransform(), boxB, b->getWorldTransform(), result);
        return;
    }
    const btScalar reach =
        Approach(*a->getCollisionObject(), *b->getCollisionObject(), gap.normal, info.m_timeStep);
    // The points are kept for the manifold's bodies in its order, which is
    // the order this pair was found in.
    if (gap.distance > reach || FManifold->getBody0() != a->getCollisionObject()) return;
    FManifold->setContactBreakingThreshold(std::max(FBreakingThreshold, reach));
    // Moved into each other along the gap's axis, the boxes show the faces
    // or edges that will meet.
    const btScalar overlap = btClamped(reach - gap.distance, AheadOverlap, AheadSpread);
    const btVector3 shift = gap.normal * (gap.distance + overlap);
    btTransform together = b->getWorldTransform();
    together.getOrigin() -= shift;
    TMovedBack movedBack(*FManifold, shift, FBreakingThreshold);
    BoxBoxPoints(boxA, a->getWorldTransform(), boxB, together, movedBack);
}

btCollisionAlgorithm* TBoxBoxAhead::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* a,
    const btCollisionObjectWrapper* b) {
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(TBoxBoxAhead));
    return new (memory) TBoxBoxAhead(info, a, b);
}

void TAheadCollisionWorld::updateAabbs() {
    const btScalar dt = getDispatchInfo().m_timeStep;
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold,
                              gContactBreakingThreshold);
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btCollisionObject* object = m_collisionObjects[i];
        if (!object->isActive()) continue;
        btVector3 min, max;
        object->getCollisionShape()->getAabb(object->getWorldTransform(), min, max);
        btVector3 travel = object->getInterpolationLinearVelocity() * dt;
        travel.setMax(btVector3(-AheadLimit, -AheadLimit, -AheadLimit));
        travel.setMin(btVector3(AheadLimit, AheadLimit, AheadLimit));
        const btScalar turn =
            std::min(object->getInterpolationAngularVelocity().length() * ReachOf(*object) * dt, AheadLimit);
        const btVector3 grow = threshold + btVector3(turn, turn, turn);
        btVector3 back = travel, ahead = travel;
        back.setMin(btVector3(0, 0, 0));
        ahead.setMax(btVector3(0, 0, 0));
        min += back - grow;
        max += ahead + grow;
        m_broadphasePairCache->setAabb(object->getBroadphaseHandle(), min, max, m_dispatcher1);
    }
}
