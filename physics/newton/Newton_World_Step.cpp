// One update of the world: contacts found, islands woken, forces applied,
// the solver run, islands put to sleep and moves reported.
#include <algorithm>
#include <tuple>

#include "physics/newton/Newton_World.h"

namespace {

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
    const TUpdating updating(FUpdating);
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

bool NewtonWorld::TTouch::operator<(const TTouch& other) const {
    // Static contacts (true) before the others.
    return std::tie(other.toStatic, first, second) < std::tie(toStatic, other.first, other.second);
}

// The touching pairs in an order that depends only on the bodies' creation,
// so that runs repeat bit for bit: contacts with static bodies first, then
// pairs of moving bodies, so that stacks built from the ground up are also
// solved from the ground up.
void NewtonWorld::FindTouching() {
    FTouching.clear();
    for (auto& body : bodies) body->touchesStatic = false;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0) continue;
        NewtonBody* a = BodyOf(manifold->getBody0());
        NewtonBody* b = BodyOf(manifold->getBody1());
        const bool toStatic = a->IsStatic() || b->IsStatic();
        a->touchesStatic = a->touchesStatic || b->IsStatic();
        b->touchesStatic = b->touchesStatic || a->IsStatic();
        FTouching.push_back(
            {toStatic, std::min(a->serial, b->serial), std::max(a->serial, b->serial), manifold, a, b});
    }
    std::sort(FTouching.begin(), FTouching.end());
}

void NewtonWorld::WakeTouchedIslands() {
    FIslands.Reset(bodies.size());
    for (const TTouch& touch : FTouching) {
        if (!touch.toStatic) FIslands.Join(touch.a->slot, touch.b->slot);
    }
    for (auto& body : bodies) {
        if (body->Moves()) FIslands.MarkAwake(body->slot);
    }
    for (auto& body : bodies) {
        if (body->asleep && !body->IsStatic() && FIslands.Awake(body->slot)) body->Wake();
    }
}

void NewtonWorld::ReportContacts(btScalar timestep) {
    for (const TTouch& touch : FTouching) {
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
    FSolver.Clear();
    FStatics.clear();
    for (auto& body : bodies) {
        body->solverIndex = -1;
        if (body->IsStatic())
            FStatics.push_back(body.get());
        else if (body->Moves())
            body->solverIndex = FSolver.AddBody(body->object.getWorldTransform(), body->velocity, body->omega,
                                                body->invMass, body->invInertia, body->force, body->torque);
    }
    MarkActiveIslands(timestep);
    for (const TTouch& touch : FTouching) {
        const NewtonBody& moving = touch.Moving();
        if (moving.solverIndex >= 0 && FIslands.Active(moving.slot))
            FSolver.AddContact(*touch.manifold, touch.a->solverIndex, touch.b->solverIndex, touch.toStatic);
    }
    FSolver.Solve(timestep, substeps);
    for (auto& body : bodies) {
        if (body->solverIndex < 0) continue;
        body->velocity = FSolver.Velocity(body->solverIndex);
        body->omega = FSolver.Omega(body->solverIndex);
        btTransform pose = FSolver.Pose(body->solverIndex);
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
    for (const TTouch& touch : FTouching) {
        const NewtonBody& moving = touch.Moving();
        if (moving.Moves() && !Inert(*touch.manifold, *touch.a, *touch.b, timestep))
            FIslands.MarkActive(moving.slot);
    }
}

void NewtonWorld::SettleIslands(btScalar timestep) {
    for (auto& body : bodies) {
        if (!body->Moves()) continue;
        const btScalar speed = body->velocity.length() + body->reach * body->omega.length();
        body->restingTime = body->autoSleep && speed <= SleepSpeed ? body->restingTime + timestep : 0;
        FIslands.MarkResting(body->slot, body->restingTime);
    }
    for (auto& body : bodies) {
        if (body->Moves() && FIslands.Rested(body->slot, TimeToSleep)) body->Sleep();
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
