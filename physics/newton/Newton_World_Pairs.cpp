// Broadphase pairs: the material callbacks' veto, and the pair cache that
// keeps each body's partners.
#include <algorithm>

#include "physics/newton/Newton_World.h"

bool TPairFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const {
    if (!(proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) ||
        !(proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask))
        return false;
    const NewtonBody* body0 = BodyOf(static_cast<btCollisionObject*>(proxy0->m_clientObject));
    const NewtonBody* body1 = BodyOf(static_cast<btCollisionObject*>(proxy1->m_clientObject));
    NewtonMaterial* material = FWorld.FindMaterial(body0->materialID, body1->materialID);
    return !material || !material->aabbOverlap || material->aabbOverlap(material, body0, body1, 0) != 0;
}

namespace {

std::vector<btBroadphaseProxy*>& PartnersOf(const btBroadphaseProxy* proxy) {
    return BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject))->partners;
}

void Forget(btBroadphaseProxy* proxy, const btBroadphaseProxy* partner) {
    std::vector<btBroadphaseProxy*>& partners = PartnersOf(proxy);
    const auto found = std::find(partners.begin(), partners.end(), partner);
    *found = partners.back();
    partners.pop_back();
}

}  // namespace

btBroadphasePair* TPairCache::addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) {
    // Bullet offers pairs it already has every step.
    const int before = getNumOverlappingPairs();
    btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(proxy0, proxy1);
    if (getNumOverlappingPairs() > before) {
        PartnersOf(proxy0).push_back(proxy1);
        PartnersOf(proxy1).push_back(proxy0);
    }
    return pair;
}

void* TPairCache::removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1,
                                        btDispatcher* dispatcher) {
    const int before = getNumOverlappingPairs();
    void* userInfo = btHashedOverlappingPairCache::removeOverlappingPair(proxy0, proxy1, dispatcher);
    if (getNumOverlappingPairs() < before) {
        Forget(proxy0, proxy1);
        Forget(proxy1, proxy0);
    }
    return userInfo;
}

btAlignedObjectArray<btBroadphasePair*>& TPairCache::PairsOf(btBroadphaseProxy* proxy) {
    FPairs.resize(0);
    for (btBroadphaseProxy* partner : PartnersOf(proxy)) FPairs.push_back(findPair(proxy, partner));
    // The pairs lie in one array, so their addresses give their order there.
    FPairs.quickSort(std::less<btBroadphasePair*>());
    return FPairs;
}

// Bullet's version cleans the pairs in array order.
void TPairCache::cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    btAlignedObjectArray<btBroadphasePair*>& found = PairsOf(proxy);
    for (int i = 0; i < found.size(); ++i) cleanOverlappingPair(*found[i], dispatcher);
}

// Bullet's version scans the array from the start and removes each pair it
// meets, where the last pair moves in: so always the first remaining pair.
void TPairCache::removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    while (!PartnersOf(proxy).empty()) {
        const btBroadphasePair* first = PairsOf(proxy)[0];
        removeOverlappingPair(first->m_pProxy0, first->m_pProxy1, dispatcher);
    }
}
