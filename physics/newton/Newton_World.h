#pragma once
// What stands behind the engine interface's handles: Bullet finds the
// contacts in a collision world, the soft-step solver moves the bodies, and
// bodies that rest together sleep together.
#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "physics/newton/Newton.h"
#include "physics/newton/Newton_Ahead.h"
#include "physics/newton/Newton_Islands.h"
#include "physics/newton/Newton_Solver.h"
#include "physics/newton/Newton_Tuning.h"

constexpr int DefaultGroupID = 0;

// A box, wrapped in a compound only when it sits off the body origin.
struct TShape {
    TShape(const btVector3& halfExtents, const btTransform& offset);
    btCollisionShape* get() { return compound ? static_cast<btCollisionShape*>(compound.get()) : &box; }

    btBoxShape box;
    btTransform offset;
    std::unique_ptr<btCompoundShape> compound;
};

// One handle per caller reference; bodies share the shape itself.
struct NewtonCollision {
    std::shared_ptr<TShape> shape;
};

struct NewtonMaterial {
    NewtonOnAABBOverlap aabbOverlap = nullptr;
    NewtonContactsProcess contactsProcess = nullptr;
};

struct NewtonJoint {
    const NewtonBody* body0;
    const NewtonBody* body1;
    const btPersistentManifold* manifold;
};

struct NewtonBody {
    NewtonBody(NewtonWorld& owner, std::shared_ptr<TShape> bodyShape, const btTransform& placement,
               std::uint64_t creation);
    NewtonBody(const NewtonBody&) = delete;
    NewtonBody& operator=(const NewtonBody&) = delete;

    bool IsStatic() const { return invMass == 0; }
    bool Moves() const { return !IsStatic() && !asleep; }
    void SetMass(btScalar mass, const btCollisionShape& massShape);
    void Wake();
    void Sleep();

    NewtonWorld& world;
    std::shared_ptr<TShape> shape;
    btCollisionObject object;
    btVector3 velocity{0, 0, 0};
    btVector3 omega{0, 0, 0};
    // What the force callback asked for in this update.
    btVector3 force{0, 0, 0};
    btVector3 torque{0, 0, 0};
    btScalar invMass = 0;
    btVector3 invInertia{0, 0, 0};  // about the body's own axes
    // Farthest point from the origin, and the smallest half extent.
    btScalar reach;
    btScalar thinnest;
    btScalar restingTime = 0;
    bool asleep = false;
    bool autoSleep = true;
    // Whether the body is in the collision world yet: one made inside an
    // update joins when the update ends.
    bool joined = false;
    // Destroyed inside an update: no more callbacks; gone when the update ends.
    bool destroyed = false;
    // Creation order: the order of solving, independent of addresses.
    std::uint64_t serial;
    // Position in the world's list, and in this update's solver (-1 if none).
    size_t slot = 0;
    int solverIndex = -1;
    bool touchesStatic = false;
    // The bodies whose broadphase pairs include this one (TPairCache).
    std::vector<btBroadphaseProxy*> partners;
    // The matrix last seen by the transform callback, to report only real moves.
    btTransform reported;
    void* userData = nullptr;
    NewtonApplyForceAndTorque forceCallback = nullptr;
    NewtonSetTransform transformCallback = nullptr;
    int materialID = DefaultGroupID;
};

// The body that a collision object of the world stands for.
inline NewtonBody* BodyOf(const btCollisionObject* object) {
    return static_cast<NewtonBody*>(object->getUserPointer());
}

// Lets the material callbacks veto broadphase pairs.
class TPairFilter : public btOverlapFilterCallback {
public:
    explicit TPairFilter(NewtonWorld& world) : FWorld(world) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;

private:
    NewtonWorld& FWorld;
};

// Bullet's hashed pair cache, which looks through every pair of the world to
// drop one body's pairs: each body keeps its partners, so that a body leaves
// the world in time proportional to its own pairs. The pairs are cleaned and
// removed in the order Bullet's own search would take, so the pair and
// contact arrays end up exactly as before.
class TPairCache : public btHashedOverlappingPairCache {
public:
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override;
    void* removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1,
                                btDispatcher* dispatcher) override;
    void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;

private:
    // The proxy's pairs, first in the pair array first.
    btAlignedObjectArray<btBroadphasePair*>& PairsOf(btBroadphaseProxy* proxy);
    btAlignedObjectArray<btBroadphasePair*> FPairs;
};

struct NewtonWorld {
    NewtonWorld();
    ~NewtonWorld();
    NewtonWorld(const NewtonWorld&) = delete;
    NewtonWorld& operator=(const NewtonWorld&) = delete;

    NewtonMaterial* FindMaterial(int id0, int id1);
    void SetMaterial(int id0, int id1, const NewtonMaterial& material);

    NewtonBody* Create(std::shared_ptr<TShape> shape, const btTransform& placement);
    void Destroy(NewtonBody& body);
    void SetMass(NewtonBody& body, btScalar mass, std::shared_ptr<TShape> massShape);
    void SetMaterialGroup(NewtonBody& body, int id);
    void Update(btScalar timestep);
    void InvalidateCache();
    void SetScalarSolver(bool scalar) { FSolver.SetScalar(scalar); }
    void RayCast(const btVector3& from, const btVector3& to, NewtonWorldRayFilterCallback filter,
                 void* userData) const;
    // Refuses calls that cannot be deferred while an update runs.
    void RefuseInsideUpdate(const char* call) const;

    btDefaultCollisionConfiguration config{CollisionPools()};
    TBoxBoxAhead::CreateFunc boxBox;
    btCollisionDispatcher dispatcher{&config};
    TPairCache pairs;
    btDbvtBroadphase broadphase{&pairs};
    TPairFilter filter{*this};
    TAheadCollisionWorld collision{&dispatcher, &broadphase, &config};
    int substeps = SubstepsForModel(0);
    bool contactsAhead = true;
    std::map<std::pair<int, int>, NewtonMaterial> materials;
    // Map nodes never move, so the cached answer stays right until its own pair is set.
    std::pair<std::pair<int, int>, NewtonMaterial*> lastMaterial{{DefaultGroupID, DefaultGroupID}, nullptr};
    // In creation order; a destroyed body leaves an empty slot until the next update.
    std::vector<std::unique_ptr<NewtonBody>> bodies;

private:
    // A touching pair of this update, with the key that fixes its solving order.
    struct TTouch {
        bool toStatic;
        std::uint64_t first, second;
        btPersistentManifold* manifold;
        NewtonBody* a;
        NewtonBody* b;
        bool operator<(const TTouch& other) const;
        // The body of the pair that moves, if either does.
        const NewtonBody& Moving() const { return a->Moves() ? *a : *b; }
    };
    // A change asked for inside an update, made when it ends.
    struct TDeferred {
        enum class TKind { Join, Destroy, Mass, Material } kind;
        NewtonBody* body;
        btScalar mass;
        std::shared_ptr<TShape> massShape;
        int material;
    };

    void Join(NewtonBody& body);
    void Remove(NewtonBody& body);
    void Refile(NewtonBody& body);
    void Step(btScalar timestep);
    void FindContacts(btScalar timestep);
    void CompactBodies();
    void FindTouching();
    void WakeTouchedIslands();
    void ReportContacts(btScalar timestep);
    void ApplyForces(btScalar timestep);
    void Solve(btScalar timestep);
    // Marks the islands where some contact may act within the update.
    void MarkActiveIslands(btScalar timestep);
    void KeepOutOfStaticBodies(NewtonBody& body, btTransform& pose) const;
    void StopAtFirstStaticBody(const NewtonBody& body, btTransform& pose) const;
    void PushOutOfStaticBodies(NewtonBody& body, btTransform& pose) const;
    void SettleIslands(btScalar timestep);
    void ReportMoves();
    void ApplyDeferred();

    std::uint64_t m_created = 0;
    bool FUpdating = false;
    bool FHoles = false;
    std::vector<TDeferred> FDeferred;
    std::vector<std::unique_ptr<NewtonBody>> FArrivals;
    std::vector<TTouch> FTouching;
    std::vector<NewtonBody*> FStatics;
    TIslands FIslands;
    TContactSolver FSolver;
};
