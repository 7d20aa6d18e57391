#pragma once
// What the solver's files share about Bullet's manifold points.
#include <btBulletCollisionCommon.h>

// The separation of a missing point: far apart, so it never acts.
constexpr btScalar Apart = 1e6f;

inline btScalar InverseOrZero(btScalar k) { return k > 0 ? 1 / k : 0; }

inline btVector3 Middle(const btManifoldPoint& point) {
    return (point.m_positionWorldOnA + point.m_positionWorldOnB) * btScalar(0.5);
}

// The contact's normal is that of its deepest point.
inline int Deepest(const btPersistentManifold& manifold) {
    int deepest = 0;
    for (int i = 1; i < manifold.getNumContacts(); ++i) {
        if (manifold.getContactPoint(i).getDistance() < manifold.getContactPoint(deepest).getDistance())
            deepest = i;
    }
    return deepest;
}
