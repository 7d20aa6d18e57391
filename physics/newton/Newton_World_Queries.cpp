// Ray casts against the world's bodies.
#include "physics/newton/Newton_World.h"

namespace {

// Bullet's nearest hit on one object, no farther than the fraction it starts with.
struct TNearestHit : btCollisionWorld::RayResultCallback {
    // Bullet calls this for hits nearer than m_closestHitFraction, so storing the new fraction,
    // and returning it, narrows the rest of the test.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        m_closestHitFraction = result.m_hitFraction;
        m_collisionObject = result.m_collisionObject;
        normal = normalInWorldSpace
                     ? result.m_hitNormalLocal
                     : m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        return result.m_hitFraction;
    }
    btVector3 normal{0, 0, 0};
};

}  // namespace

void NewtonWorld::RayCast(const btVector3& from, const btVector3& to, NewtonWorldRayFilterCallback filter,
                          void* userData) const {
    const btTransform start(btMatrix3x3::getIdentity(), from);
    const btTransform end(btMatrix3x3::getIdentity(), to);
    btScalar farthest = 1;
    for (const auto& body : bodies) {
        if (!body || body->destroyed) continue;
        // A fresh result for each body, so that hasHit speaks of this body alone.
        TNearestHit hit;
        hit.m_closestHitFraction = farthest;
        btCollisionWorld::rayTestSingle(start, end, const_cast<btCollisionObject*>(&body->object),
                                        body->object.getCollisionShape(), body->object.getWorldTransform(),
                                        hit);
        if (!hit.hasHit()) continue;
        const btVector3 point = from.lerp(to, hit.m_closestHitFraction);
        const float contact[3] = {point.x(), point.y(), point.z()};
        const float normal[3] = {hit.normal.x(), hit.normal.y(), hit.normal.z()};
        // The filter's answer caps the bodies still to come, which are visited in list order, not
        // by distance. If it returns the fraction it was given, say 0.5, a later body at 0.7 goes
        // unreported while one at 0.3 is still offered; returning 1 puts the whole ray back in
        // play.
        farthest = filter(body.get(), contact, normal, userData, hit.m_closestHitFraction);
    }
}
