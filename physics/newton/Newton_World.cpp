// The body store: the world, its bodies and materials, and the changes
// asked for inside an update, made when it ends.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "physics/newton/Newton_World.h"

namespace {

// Material pairs are unordered.
std::pair<int, int> PairKey(int id0, int id1) { return {std::min(id0, id1), std::max(id0, id1)}; }

btVector3 Reciprocal(const btVector3& v) {
    const auto inverse = [](btScalar x) { return x > 0 ? 1 / x : 0; };
    return btVector3(inverse(v.x()), inverse(v.y()), inverse(v.z()));
}

}  // namespace

TShape::TShape(const btVector3& halfExtents, const btTransform& placement)
    : box(halfExtents), offset(placement) {
    if (offset == btTransform::getIdentity()) return;
    compound = std::make_unique<btCompoundShape>(false, 1);
    compound->addChildShape(offset, &box);
}

NewtonBody::NewtonBody(NewtonWorld& owner, std::shared_ptr<TShape> bodyShape, const btTransform& placement,
                       std::uint64_t creation)
    : world(owner), shape(std::move(bodyShape)), serial(creation), reported(placement) {
    object.setCollisionShape(shape->get());
    object.setWorldTransform(placement);
    object.setUserPointer(this);
    object.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    object.forceActivationState(ISLAND_SLEEPING);
    reach = shape->get()->getAngularMotionDisc();
    const btVector3 half = shape->box.getHalfExtentsWithMargin();
    thinnest = half[half.minAxis()];
}

void NewtonBody::SetMass(btScalar mass, const btCollisionShape& massShape) {
    btVector3 inertia(0, 0, 0);
    if (mass != 0) massShape.calculateLocalInertia(mass, inertia);
    invMass = mass != 0 ? 1 / mass : 0;
    invInertia = Reciprocal(inertia);
    object.setCollisionFlags(IsStatic() ? btCollisionObject::CF_STATIC_OBJECT : 0);
    if (!IsStatic()) {
        Wake();
        return;
    }
    velocity.setZero();
    omega.setZero();
    object.forceActivationState(ISLAND_SLEEPING);
}

void NewtonBody::Wake() {
    asleep = false;
    restingTime = 0;
    object.forceActivationState(ACTIVE_TAG);
}

void NewtonBody::Sleep() {
    asleep = true;
    velocity.setZero();
    omega.setZero();
    object.forceActivationState(ISLAND_SLEEPING);
    // Bullet refreshes bounds of active bodies only; this one moved in its last update.
    if (joined) world.collision.updateSingleAabb(&object);
}

NewtonWorld::NewtonWorld() {
    dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &boxBox);
    collision.getPairCache()->setOverlapFilterCallback(&filter);
    // Sleeping and static bodies keep their bounds; only moving ones need new ones.
    collision.setForceUpdateAllAabbs(false);
}

NewtonWorld::~NewtonWorld() {
    // All pairs at once, last first, where removing one moves nothing.
    const btBroadphasePairArray& all = pairs.getOverlappingPairArray();
    while (all.size() > 0)
        pairs.removeOverlappingPair(all[all.size() - 1].m_pProxy0, all[all.size() - 1].m_pProxy1,
                                    &dispatcher);
    for (auto& body : bodies) {
        if (body && body->joined) collision.removeCollisionObject(&body->object);
    }
}

// Asked for every contact pair in every update, nearly always for the same pair of groups.
NewtonMaterial* NewtonWorld::FindMaterial(int id0, int id1) {
    const std::pair<int, int> key = PairKey(id0, id1);
    if (key != lastMaterial.first) {
        const auto found = materials.find(key);
        lastMaterial = {key, found == materials.end() ? nullptr : &found->second};
    }
    return lastMaterial.second;
}

void NewtonWorld::SetMaterial(int id0, int id1, const NewtonMaterial& material) {
    const std::pair<int, int> key = PairKey(id0, id1);
    NewtonMaterial& slot = materials[key];
    slot = material;
    lastMaterial = {key, &slot};
}

void NewtonWorld::RefuseInsideUpdate(const char* call) const {
    if (FUpdating)
        throw std::logic_error(std::string(call) + ": not allowed in a callback during NewtonUpdate");
}

NewtonBody* NewtonWorld::Create(std::shared_ptr<TShape> shape, const btTransform& placement) {
    auto body = std::make_unique<NewtonBody>(*this, std::move(shape), placement, m_created++);
    NewtonBody* handle = body.get();
    if (FUpdating) {
        FArrivals.push_back(std::move(body));
        FDeferred.push_back({TDeferred::TKind::Join, handle, 0, nullptr, 0});
        return handle;
    }
    handle->slot = bodies.size();
    bodies.push_back(std::move(body));
    Join(*handle);
    return handle;
}

void NewtonWorld::Join(NewtonBody& body) {
    const bool still = body.IsStatic();
    const int group = still ? btBroadphaseProxy::StaticFilter : btBroadphaseProxy::DefaultFilter;
    const int mask =
        still ? btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter : btBroadphaseProxy::AllFilter;
    body.joined = true;
    collision.addCollisionObject(&body.object, group, mask);
}

// Re-entering the world is the only way Bullet re-files a body's broadphase
// group and re-runs the pair filter for it.
void NewtonWorld::Refile(NewtonBody& body) {
    if (!body.joined) return;
    collision.removeCollisionObject(&body.object);
    Join(body);
}

void NewtonWorld::Destroy(NewtonBody& body) {
    if (!FUpdating) {
        Remove(body);
        return;
    }
    if (body.destroyed) return;
    body.destroyed = true;
    FDeferred.push_back({TDeferred::TKind::Destroy, &body, 0, nullptr, 0});
}

// Whatever rested on the body wakes up and finds it gone.
void NewtonWorld::Remove(NewtonBody& body) {
    btManifoldArray manifolds;
    for (btBroadphaseProxy* partner : body.partners) {
        const btBroadphasePair* pair = pairs.findPair(body.object.getBroadphaseHandle(), partner);
        if (!pair || !pair->m_algorithm) continue;
        manifolds.resize(0);
        pair->m_algorithm->getAllContactManifolds(manifolds);
        NewtonBody* other = BodyOf(static_cast<const btCollisionObject*>(partner->m_clientObject));
        for (int i = 0; i < manifolds.size(); ++i) {
            if (manifolds[i]->getNumContacts() > 0 && !other->IsStatic()) other->Wake();
        }
    }
    collision.removeCollisionObject(&body.object);
    bodies[body.slot].reset();
    FHoles = true;
}

void NewtonWorld::SetMass(NewtonBody& body, btScalar mass, std::shared_ptr<TShape> massShape) {
    if (FUpdating && body.joined) {
        if (!body.destroyed)
            FDeferred.push_back({TDeferred::TKind::Mass, &body, mass, std::move(massShape), 0});
        return;
    }
    body.SetMass(mass, *massShape->get());
    Refile(body);
}

void NewtonWorld::SetMaterialGroup(NewtonBody& body, int id) {
    if (body.materialID == id) return;
    if (FUpdating && body.joined) {
        if (!body.destroyed) FDeferred.push_back({TDeferred::TKind::Material, &body, 0, nullptr, id});
        return;
    }
    body.materialID = id;
    Refile(body);
}

void NewtonWorld::CompactBodies() {
    if (!FHoles) return;
    bodies.erase(std::remove(bodies.begin(), bodies.end(), nullptr), bodies.end());
    for (size_t i = 0; i < bodies.size(); ++i) bodies[i]->slot = i;
    FHoles = false;
}

// In the order they were asked for; outside the update nothing is deferred,
// so the list stays as it is while it is applied. Bodies join in the order
// they arrived.
void NewtonWorld::ApplyDeferred() {
    size_t joined = 0;
    for (const TDeferred& change : FDeferred) {
        NewtonBody& body = *change.body;
        switch (change.kind) {
        case TDeferred::TKind::Join:
            body.slot = bodies.size();
            bodies.push_back(std::move(FArrivals[joined++]));
            Join(body);
            break;
        case TDeferred::TKind::Destroy: Remove(body); break;
        case TDeferred::TKind::Mass:
            body.SetMass(change.mass, *change.massShape->get());
            Refile(body);
            break;
        case TDeferred::TKind::Material:
            body.materialID = change.material;
            Refile(body);
            break;
        }
    }
    FDeferred.clear();
    FArrivals.clear();
}

void NewtonWorld::InvalidateCache() {
    RefuseInsideUpdate("NewtonInvalidateCache");
    btBroadphasePairArray& pairs = collision.getPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i)
        collision.getPairCache()->cleanOverlappingPair(pairs[i], &dispatcher);
    // Sleeping bodies find their contacts only when awake; without them they
    // would not know what they rest on.
    for (auto& body : bodies) {
        if (body && !body->IsStatic()) body->Wake();
    }
}
