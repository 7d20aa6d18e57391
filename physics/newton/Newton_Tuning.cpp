/*
 * Turns a solver model into a substep count and sizes Bullet's contact pools.
 */
#include "physics/newton/Newton_Tuning.h"

#include <algorithm>

namespace {

constexpr int ExactSubsteps = 20;

}  // namespace

int SubstepsForModel(int model) {
    // Capping model at 9 before doubling gives at most 20 and avoids overflow.
    return model <= 0 ? ExactSubsteps : 2 * std::min(model, ExactSubsteps / 2 - 1) + 2;
}

btDefaultCollisionConstructionInfo CollisionPools() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 16384;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 16384;
    return info;
}
