#include "physics/newton/Newton_World.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "physics/newton/Newton_Sweep.h"

namespace {

// Material pairs are unordered.
std::pair<int, int> PairKey(int id0, int id1) { return {std::min(id0, id1), std::max(id0, id1)}; }

NewtonBody* BodyOf(const btCollisionObject* object) {
    return static_cast<NewtonBody*>(object->getUserPointer());
}

btVector3 Reciprocal(const btVector3& v) {
    const auto inverse = [](btScalar x) { return x > 0 ? 1 / x : 0; };
    return btVector3(inverse(v.x()), inverse(v.y()), inverse(v.z()));
}

// Marks an update in progress for as long as it lives, also when a callback throws.
class TUpdating {
public:
    explicit TUpdating(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TUpdating() { m_flag = false; }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

private:
    bool& m_flag;
};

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

bool TPairFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const {
    if (!(proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) ||
        !(proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask))
        return false;
    const NewtonBody* body0 = BodyOf(static_cast<btCollisionObject*>(proxy0->m_clientObject));
    const NewtonBody* body1 = BodyOf(static_cast<btCollisionObject*>(proxy1->m_clientObject));
    NewtonMaterial* material = m_world.FindMaterial(body0->materialID, body1->materialID);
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
    m_pairs.resize(0);
    for (btBroadphaseProxy* partner : PartnersOf(proxy)) m_pairs.push_back(findPair(proxy, partner));
    // The pairs lie in one array, so their addresses give their order there.
    m_pairs.quickSort(std::less<btBroadphasePair*>());
    return m_pairs;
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

bool NewtonWorld::TTouch::operator<(const TTouch& other) const {
    // Static contacts (true) before the others.
    return std::tie(other.toStatic, first, second) < std::tie(toStatic, other.first, other.second);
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

namespace {

// Bullet's nearest hit on one object, no farther than the fraction it starts with.
struct TNearestHit : btCollisionWorld::RayResultCallback {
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
        TNearestHit hit;
        hit.m_closestHitFraction = farthest;
        btCollisionWorld::rayTestSingle(start, end, const_cast<btCollisionObject*>(&body->object),
                                        body->object.getCollisionShape(), body->object.getWorldTransform(),
                                        hit);
        if (!hit.hasHit()) continue;
        const btVector3 point = from.lerp(to, hit.m_closestHitFraction);
        const float contact[3] = {point.x(), point.y(), point.z()};
        const float normal[3] = {hit.normal.x(), hit.normal.y(), hit.normal.z()};
        farthest = filter(body.get(), contact, normal, userData, hit.m_closestHitFraction);
    }
}

void NewtonWorld::RefuseInsideUpdate(const char* call) const {
    if (m_updating)
        throw std::logic_error(std::string(call) + ": not allowed in a callback during NewtonUpdate");
}

NewtonBody* NewtonWorld::Create(std::shared_ptr<TShape> shape, const btTransform& placement) {
    auto body = std::make_unique<NewtonBody>(*this, std::move(shape), placement, m_created++);
    NewtonBody* handle = body.get();
    if (m_updating) {
        m_arrivals.push_back(std::move(body));
        m_deferred.push_back({TDeferred::TKind::Join, handle, 0, nullptr, 0});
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
    if (!m_updating) {
        Remove(body);
        return;
    }
    if (body.destroyed) return;
    body.destroyed = true;
    m_deferred.push_back({TDeferred::TKind::Destroy, &body, 0, nullptr, 0});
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
    m_holes = true;
}

void NewtonWorld::SetMass(NewtonBody& body, btScalar mass, std::shared_ptr<TShape> massShape) {
    if (m_updating && body.joined) {
        if (!body.destroyed)
            m_deferred.push_back({TDeferred::TKind::Mass, &body, mass, std::move(massShape), 0});
        return;
    }
    body.SetMass(mass, *massShape->get());
    Refile(body);
}

void NewtonWorld::SetMaterialGroup(NewtonBody& body, int id) {
    if (body.materialID == id) return;
    if (m_updating && body.joined) {
        if (!body.destroyed) m_deferred.push_back({TDeferred::TKind::Material, &body, 0, nullptr, id});
        return;
    }
    body.materialID = id;
    Refile(body);
}

void NewtonWorld::CompactBodies() {
    if (!m_holes) return;
    bodies.erase(std::remove(bodies.begin(), bodies.end(), nullptr), bodies.end());
    for (size_t i = 0; i < bodies.size(); ++i) bodies[i]->slot = i;
    m_holes = false;
}

void NewtonWorld::Update(btScalar timestep) {
    RefuseInsideUpdate("NewtonUpdate");
    try {
        Step(timestep);
    } catch (...) {
        // A callback that throws (a refused force, say) ends the update
        // before the solve or after it: what was asked of the step is dropped
        // either way, so the next update starts clean.
        for (auto& body : bodies) {
            if (body) body->force.setZero(), body->torque.setZero();
        }
        ApplyDeferred();
        throw;
    }
    ApplyDeferred();
}

void NewtonWorld::Step(btScalar timestep) {
    const TUpdating updating(m_updating);
    CompactBodies();
    FindContacts(timestep);
    FindTouching();
    WakeTouchedIslands();
    ReportContacts(timestep);
    ApplyForces(timestep);
    Solve(timestep);
    SettleIslands(timestep);
    ReportMoves();
}

// Contacts ahead of time look one update ahead at the bodies' velocities;
// without them the look-ahead is nil, whatever the velocities say, and
// Bullet's plain box-box test runs.
void NewtonWorld::FindContacts(btScalar timestep) {
    collision.getDispatchInfo().m_timeStep = contactsAhead ? timestep : 0;
    if (contactsAhead) {
        for (auto& body : bodies) {
            const bool moves = body->Moves();
            body->object.setInterpolationLinearVelocity(moves ? body->velocity : btVector3(0, 0, 0));
            body->object.setInterpolationAngularVelocity(moves ? body->omega : btVector3(0, 0, 0));
        }
    }
    collision.performDiscreteCollisionDetection();
}

// The touching pairs in an order that depends only on the bodies' creation,
// so that runs repeat bit for bit: contacts with static bodies first, then
// pairs of moving bodies, so that stacks built from the ground up are also
// solved from the ground up.
void NewtonWorld::FindTouching() {
    m_touching.clear();
    for (auto& body : bodies) body->touchesStatic = false;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0) continue;
        NewtonBody* a = BodyOf(manifold->getBody0());
        NewtonBody* b = BodyOf(manifold->getBody1());
        const bool toStatic = a->IsStatic() || b->IsStatic();
        a->touchesStatic = a->touchesStatic || b->IsStatic();
        b->touchesStatic = b->touchesStatic || a->IsStatic();
        m_touching.push_back(
            {toStatic, std::min(a->serial, b->serial), std::max(a->serial, b->serial), manifold, a, b});
    }
    std::sort(m_touching.begin(), m_touching.end());
}

void NewtonWorld::WakeTouchedIslands() {
    m_islands.Reset(bodies.size());
    for (const TTouch& touch : m_touching) {
        if (!touch.toStatic) m_islands.Join(touch.a->slot, touch.b->slot);
    }
    for (auto& body : bodies) {
        if (body->Moves()) m_islands.MarkAwake(body->slot);
    }
    for (auto& body : bodies) {
        if (body->asleep && !body->IsStatic() && m_islands.Awake(body->slot)) body->Wake();
    }
}

void NewtonWorld::ReportContacts(btScalar timestep) {
    for (const TTouch& touch : m_touching) {
        if (!touch.a->Moves() && !touch.b->Moves()) continue;
        if (touch.a->destroyed || touch.b->destroyed) continue;
        const NewtonMaterial* material = FindMaterial(touch.a->materialID, touch.b->materialID);
        if (!material || !material->contactsProcess) continue;
        const NewtonJoint joint{touch.a, touch.b, touch.manifold};
        material->contactsProcess(&joint, timestep, 0);
    }
}

void NewtonWorld::ApplyForces(btScalar timestep) {
    for (auto& body : bodies) {
        if (body->forceCallback && body->Moves() && !body->destroyed)
            body->forceCallback(body.get(), timestep, 0);
    }
}

void NewtonWorld::Solve(btScalar timestep) {
    m_solver.Clear();
    m_statics.clear();
    for (auto& body : bodies) {
        body->solverIndex = -1;
        if (body->IsStatic())
            m_statics.push_back(body.get());
        else if (body->Moves())
            body->solverIndex =
                m_solver.AddBody(body->object.getWorldTransform(), body->velocity, body->omega, body->invMass,
                                 body->invInertia, body->force, body->torque);
    }
    MarkActiveIslands(timestep);
    for (const TTouch& touch : m_touching) {
        const NewtonBody& moving = touch.Moving();
        if (moving.solverIndex >= 0 && m_islands.Active(moving.slot))
            m_solver.AddContact(*touch.manifold, touch.a->solverIndex, touch.b->solverIndex, touch.toStatic);
    }
    m_solver.Solve(timestep, substeps);
    for (auto& body : bodies) {
        if (body->solverIndex < 0) continue;
        body->velocity = m_solver.Velocity(body->solverIndex);
        body->omega = m_solver.Omega(body->solverIndex);
        btTransform pose = m_solver.Pose(body->solverIndex);
        KeepOutOfStaticBodies(*body, pose);
        body->object.setWorldTransform(pose);
        body->force.setZero();
        body->torque.setZero();
    }
}

namespace {

// How far the points of a body can move along any line within dt, from
// their speed and what the update's force and torque add to it.
btScalar Travel(const NewtonBody& body, btScalar dt) {
    const btVector3 pull = body.force * body.invMass;
    const btScalar spin = body.invInertia[body.invInertia.maxAxis()] * body.torque.length();
    return (body.velocity.length() + body.omega.length() * body.reach) * dt +
           (pull.length() + spin * body.reach) * dt * dt / 2;
}

// Moving apart, or together, as one: a contact that carried nothing in the
// last update, whose points are all apart or just touching and whose bodies
// cannot close on each other within dt. The same motion of both bodies
// cancels, so that a block of boxes falling together is such a contact.
bool Inert(const btPersistentManifold& manifold, const NewtonBody& a, const NewtonBody& b, btScalar dt) {
    btScalar nearest = BT_LARGE_FLOAT;
    for (int j = 0; j < manifold.getNumContacts(); ++j) {
        const btManifoldPoint& point = manifold.getContactPoint(j);
        if (point.m_appliedImpulse != 0 || point.m_appliedImpulseLateral1 != 0 ||
            point.m_appliedImpulseLateral2 != 0)
            return false;
        nearest = std::min(nearest, point.getDistance());
    }
    if (nearest < 0) return false;
    const btVector3 shift = (b.velocity - a.velocity) * dt;
    const btVector3 pull = (b.force * b.invMass - a.force * a.invMass) * (dt * dt / 2);
    const bool turning = !a.omega.isZero() || !b.omega.isZero() || !a.torque.isZero() || !b.torque.isZero();
    if (!turning) return (shift + pull).length() <= nearest;
    return Travel(a, dt) + Travel(b, dt) <= nearest;
}

}  // namespace

void NewtonWorld::MarkActiveIslands(btScalar timestep) {
    for (const TTouch& touch : m_touching) {
        const NewtonBody& moving = touch.Moving();
        if (moving.Moves() && !Inert(*touch.manifold, *touch.a, *touch.b, timestep))
            m_islands.MarkActive(moving.slot);
    }
}

namespace {

// The box of a body where it stands.
btTransform BoxAt(const NewtonBody& body, const btTransform& pose) { return pose * body.shape->offset; }

bool Overlapping(const btVector3& min, const btVector3& max, const NewtonBody& still) {
    btVector3 stillMin, stillMax;
    still.object.getCollisionShape()->getAabb(still.object.getWorldTransform(), stillMin, stillMax);
    return TestAabbAgainstAabb2(min, max, stillMin, stillMax);
}

}  // namespace

// A body fast enough to pass through a static body within one update, by
// moving or by turning, is kept out of it: one that touched none stops just
// inside the first on its way, and one that ends deeper than StaticDepthLimit
// inside one is put back to just inside and loses its speed into it. The next
// update's contact holds it there.
void NewtonWorld::KeepOutOfStaticBodies(NewtonBody& body, btTransform& pose) const {
    const btTransform& start = body.object.getWorldTransform();
    const btScalar shift = (pose.getOrigin() - start.getOrigin()).length();
    const btScalar turn = (pose.getRotation() * start.getRotation().inverse()).getAngleShortestPath();
    if (shift + body.reach * turn <= FastMotionFraction * body.thinnest) return;
    if (!body.touchesStatic) StopAtFirstStaticBody(body, pose);
    PushOutOfStaticBodies(body, pose);
}

void NewtonWorld::StopAtFirstStaticBody(const NewtonBody& body, btTransform& pose) const {
    const btTransform& start = body.object.getWorldTransform();
    btVector3 sweptMin, sweptMax, endMin, endMax;
    body.shape->get()->getAabb(start, sweptMin, sweptMax);
    body.shape->get()->getAabb(pose, endMin, endMax);
    sweptMin.setMin(endMin);
    sweptMax.setMax(endMax);
    TSweepHit first{1, btVector3(0, 0, 0)};
    for (const NewtonBody* still : m_statics) {
        TSweepHit hit;
        if (Overlapping(sweptMin, sweptMax, *still) &&
            Sweep(body.shape->box, BoxAt(body, start), BoxAt(body, pose), still->shape->box,
                  BoxAt(*still, still->object.getWorldTransform()), hit) &&
            hit.fraction < first.fraction)
            first = hit;
    }
    if (first.fraction >= 1) return;
    // Just inside the contact, measured along the normal.
    const btScalar approach = -(pose.getOrigin() - start.getOrigin()).dot(first.normal);
    const btScalar fraction =
        approach > 0 ? std::min(btScalar(1), first.fraction + InsideDepth / approach) : first.fraction;
    btVector3 linear, angular;
    btTransformUtil::calculateVelocity(start, pose, 1, linear, angular);
    btTransformUtil::integrateTransform(start, linear, angular, fraction, pose);
}

void NewtonWorld::PushOutOfStaticBodies(NewtonBody& body, btTransform& pose) const {
    for (const NewtonBody* still : m_statics) {
        btVector3 min, max;
        body.shape->get()->getAabb(pose, min, max);
        if (!Overlapping(min, max, *still)) continue;
        const TOverlap overlap = Overlap(body.shape->box, BoxAt(body, pose), still->shape->box,
                                         BoxAt(*still, still->object.getWorldTransform()));
        if (overlap.depth <= StaticDepthLimit) continue;
        pose.setOrigin(pose.getOrigin() + overlap.normal * (overlap.depth - InsideDepth));
        const btScalar into = body.velocity.dot(overlap.normal);
        if (into < 0) body.velocity -= overlap.normal * into;
    }
}

void NewtonWorld::SettleIslands(btScalar timestep) {
    for (auto& body : bodies) {
        if (!body->Moves()) continue;
        const btScalar speed = body->velocity.length() + body->reach * body->omega.length();
        body->restingTime = body->autoSleep && speed <= SleepSpeed ? body->restingTime + timestep : 0;
        m_islands.MarkResting(body->slot, body->restingTime);
    }
    for (auto& body : bodies) {
        if (body->Moves() && m_islands.Rested(body->slot, TimeToSleep)) body->Sleep();
    }
}

void NewtonWorld::ReportMoves() {
    float matrix[16];
    for (auto& body : bodies) {
        const btTransform& now = body->object.getWorldTransform();
        if (!body->transformCallback || body->destroyed || now == body->reported) continue;
        body->reported = now;
        now.getOpenGLMatrix(matrix);
        body->transformCallback(body.get(), matrix, 0);
    }
}

// In the order they were asked for; outside the update nothing is deferred,
// so the list stays as it is while it is applied. Bodies join in the order
// they arrived.
void NewtonWorld::ApplyDeferred() {
    size_t joined = 0;
    for (const TDeferred& change : m_deferred) {
        NewtonBody& body = *change.body;
        switch (change.kind) {
        case TDeferred::TKind::Join:
            body.slot = bodies.size();
            bodies.push_back(std::move(m_arrivals[joined++]));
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
    m_deferred.clear();
    m_arrivals.clear();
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
