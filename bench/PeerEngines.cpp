#include "bench/PeerEngines.h"

#include <btBulletDynamicsCommon.h>
#include <ode/ode.h>

#include <vector>

#include "physics/DN_Objects.h"
#include "physics/newton/Newton.h"
#include "physics/newton/Newton_Tuning.h"
#include "scenario/simulation/Tolvern_Cycle.h"

namespace {

btScalar GravityOf(const TPeerSettings& settings) { return settings.gravity ? btScalar(Gravity) : 0; }

btScalar Thinnest(const btVector3& size) { return size[size.minAxis()]; }

// The engine interface as the demo drives it: the demo's solver model, the
// weight and any push applied by each body's force callback; no contact
// callbacks. The interface has no call that sets a velocity, so a body's
// start velocities come as a push in its first step.
class TInterfaceEngine : public TPeerEngine {
public:
    TInterfaceEngine(const TPeerSettings& settings, bool contactsAhead) : m_settings(settings) {
        NewtonSetSolverModel(m_world.get(), SolverModel);
        NewtonSetContactsAhead(m_world.get(), contactsAhead);
    }

    void AddBox(const TBoxSpec& box) override {
        NewtonCollision* shape =
            NewtonCreateBox(m_world.get(), box.size.x(), box.size.y(), box.size.z(), 0, nullptr);
        float matrix[16];
        box.pose.getOpenGLMatrix(matrix);
        NewtonBody* body = NewtonCreateDynamicBody(m_world.get(), shape, matrix);
        NewtonBodySetMassProperties(body, box.mass, shape);
        NewtonDestroyCollision(shape);
        m_bodies.push_back(body);
        if (box.mass == 0) return;
        const btMatrix3x3& turn = box.pose.getBasis();
        const btMatrix3x3 inertia = turn.scaled(BoxInertia(box.size, box.mass)) * turn.transpose();
        m_loads.push_back(std::make_unique<TLoad>(TLoad{box.mass * GravityOf(m_settings),
                                                        box.velocity * box.mass / StepSeconds,
                                                        inertia * box.omega / StepSeconds + box.torqueOnce}));
        NewtonBodySetUserData(body, m_loads.back().get());
        NewtonBodySetForceAndTorqueCallback(body, &Apply);
        NewtonBodySetAutoSleep(body, m_settings.sleeping ? 1 : 0);
    }

    void Step() override { NewtonUpdate(m_world.get(), StepSeconds); }

    btTransform Pose(int box) const override {
        float matrix[16];
        NewtonBodyGetMatrix(m_bodies[size_t(box)], matrix);
        btTransform pose;
        pose.setFromOpenGLMatrix(matrix);
        return pose;
    }
    btVector3 Velocity(int box) const override {
        float velocity[3];
        NewtonBodyGetVelocity(m_bodies[size_t(box)], velocity);
        return btVector3(velocity[0], velocity[1], velocity[2]);
    }
    btVector3 Omega(int box) const override {
        float omega[3];
        NewtonBodyGetOmega(m_bodies[size_t(box)], omega);
        return btVector3(omega[0], omega[1], omega[2]);
    }

private:
    struct TLoad {
        btScalar weight;
        btVector3 pushOnce, torqueOnce;
    };

    static void Apply(const NewtonBody* body, float, int) {
        TLoad& load = *static_cast<TLoad*>(NewtonBodyGetUserData(body));
        const float force[3] = {load.pushOnce.x(), load.weight + load.pushOnce.y(), load.pushOnce.z()};
        NewtonBodyAddForce(body, force);
        const float torque[3] = {load.torqueOnce.x(), load.torqueOnce.y(), load.torqueOnce.z()};
        NewtonBodySetTorque(body, torque);
        load.pushOnce.setZero();
        load.torqueOnce.setZero();
    }

    TPeerSettings m_settings;
    std::vector<std::unique_ptr<TLoad>> m_loads;  // outlive the world that calls back with them
    TNewtonWorldOwner m_world{NewtonCreate()};
    std::vector<NewtonBody*> m_bodies;
};

// Bullet's own world and sequential-impulse solver on its defaults; with
// ccd, each body sweeps a sphere when it moves more than its thinnest half
// in a step, as Bullet's continuous collision demo sets it up.
class TBulletEngine : public TPeerEngine {
public:
    TBulletEngine(const TPeerSettings& settings, bool ccd) : m_settings(settings), m_ccd(ccd) {
        m_world.setGravity(btVector3(0, GravityOf(settings), 0));
    }
    ~TBulletEngine() override {
        for (auto& body : m_bodies) m_world.removeRigidBody(body.get());
    }
    TBulletEngine(const TBulletEngine&) = delete;
    TBulletEngine& operator=(const TBulletEngine&) = delete;

    void AddBox(const TBoxSpec& box) override {
        m_shapes.push_back(std::make_unique<btBoxShape>(box.size / 2));
        btRigidBody::btRigidBodyConstructionInfo info(box.mass, nullptr, m_shapes.back().get(),
                                                      BoxInertia(box.size, box.mass));
        info.m_startWorldTransform = box.pose;
        // Bullet multiplies the two bodies' friction.
        info.m_friction = btSqrt(Friction);
        m_bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody& body = *m_bodies.back();
        m_world.addRigidBody(&body);
        if (box.mass > 0) {
            body.setLinearVelocity(box.velocity);
            body.setAngularVelocity(box.omega);
            body.applyTorque(box.torqueOnce);
            if (!m_settings.sleeping) body.setActivationState(DISABLE_DEACTIVATION);
            if (m_ccd) {
                body.setCcdMotionThreshold(Thinnest(box.size) / 2);
                body.setCcdSweptSphereRadius(0.9f * Thinnest(box.size) / 2);
            }
        }
    }

    void Step() override { m_world.stepSimulation(StepSeconds, 0); }

    btTransform Pose(int box) const override { return m_bodies[size_t(box)]->getWorldTransform(); }
    btVector3 Velocity(int box) const override { return m_bodies[size_t(box)]->getLinearVelocity(); }
    btVector3 Omega(int box) const override { return m_bodies[size_t(box)]->getAngularVelocity(); }

private:
    TPeerSettings m_settings;
    bool m_ccd;
    btDefaultCollisionConfiguration m_config;
    btCollisionDispatcher m_dispatcher{&m_config};
    btDbvtBroadphase m_broadphase;
    btSequentialImpulseConstraintSolver m_solver;
    btDiscreteDynamicsWorld m_world{&m_dispatcher, &m_broadphase, &m_solver, &m_config};
    std::vector<std::unique_ptr<btBoxShape>> m_shapes;
    std::vector<std::unique_ptr<btRigidBody>> m_bodies;
};

// ODE's library state with this thread's collision data; ODE counts the
// set-ups and frees the state with the last.
struct TOdeLibrary {
    TOdeLibrary() {
        dInitODE2(0);
        dAllocateODEDataForThread(dAllocateMaskAll);
    }
    ~TOdeLibrary() { dCloseODE(); }
    TOdeLibrary(const TOdeLibrary&) = delete;
    TOdeLibrary& operator=(const TOdeLibrary&) = delete;
};

// ODE's world stepped by QuickStep on its defaults (20 iterations), a hash
// space, and up to MaxContacts contact joints per touching pair with the
// friction pyramid QuickStep is made for.
class TOdeEngine : public TPeerEngine {
public:
    explicit TOdeEngine(const TPeerSettings& settings) {
        dWorldSetGravity(m_world.get(), 0, GravityOf(settings), 0);
        dWorldSetAutoDisableFlag(m_world.get(), settings.sleeping ? 1 : 0);
    }

    void AddBox(const TBoxSpec& box) override {
        dGeomID geom = dCreateBox(m_space.get(), box.size.x(), box.size.y(), box.size.z());
        const btVector3& at = box.pose.getOrigin();
        const btQuaternion turn = box.pose.getRotation();
        const dQuaternion quaternion = {turn.w(), turn.x(), turn.y(), turn.z()};
        dBodyID body = nullptr;
        if (box.mass > 0) {
            body = dBodyCreate(m_world.get());
            dMass mass;
            dMassSetBoxTotal(&mass, box.mass, box.size.x(), box.size.y(), box.size.z());
            dBodySetMass(body, &mass);
            dGeomSetBody(geom, body);
            dBodySetLinearVel(body, box.velocity.x(), box.velocity.y(), box.velocity.z());
            dBodySetAngularVel(body, box.omega.x(), box.omega.y(), box.omega.z());
            dBodyAddTorque(body, box.torqueOnce.x(), box.torqueOnce.y(), box.torqueOnce.z());
        }
        dGeomSetPosition(geom, at.x(), at.y(), at.z());
        dGeomSetQuaternion(geom, quaternion);
        m_geoms.push_back(geom);
    }

    void Step() override {
        dSpaceCollide(m_space.get(), this, &Near);
        dWorldQuickStep(m_world.get(), StepSeconds);
        dJointGroupEmpty(m_contacts.get());
    }

    btTransform Pose(int box) const override {
        const dReal* at = dGeomGetPosition(m_geoms[size_t(box)]);
        dQuaternion turn;
        dGeomGetQuaternion(m_geoms[size_t(box)], turn);
        return btTransform(
            btQuaternion(btScalar(turn[1]), btScalar(turn[2]), btScalar(turn[3]), btScalar(turn[0])),
            btVector3(btScalar(at[0]), btScalar(at[1]), btScalar(at[2])));
    }
    btVector3 Velocity(int box) const override { return Vector(dBodyGetLinearVel, box); }
    btVector3 Omega(int box) const override { return Vector(dBodyGetAngularVel, box); }

private:
    static constexpr int MaxContacts = 8;

    btVector3 Vector(const dReal* (*get)(dBodyID), int box) const {
        dBodyID body = dGeomGetBody(m_geoms[size_t(box)]);
        if (!body) return btVector3(0, 0, 0);
        const dReal* v = get(body);
        return btVector3(btScalar(v[0]), btScalar(v[1]), btScalar(v[2]));
    }

    static void Near(void* data, dGeomID a, dGeomID b) {
        TOdeEngine& self = *static_cast<TOdeEngine*>(data);
        dBodyID bodyA = dGeomGetBody(a), bodyB = dGeomGetBody(b);
        if (!bodyA && !bodyB) return;
        dContact contacts[MaxContacts]{};
        const int count = dCollide(a, b, MaxContacts, &contacts[0].geom, sizeof(dContact));
        for (int i = 0; i < count; ++i) {
            contacts[i].surface.mode = dContactApprox1;
            contacts[i].surface.mu = Friction;
            dJointID joint = dJointCreateContact(self.m_world.get(), self.m_contacts.get(), &contacts[i]);
            dJointAttach(joint, bodyA, bodyB);
        }
    }

    template <typename T, void (*Destroy)(T)>
    struct TDeleter {
        void operator()(T item) const { Destroy(item); }
    };
    TOdeLibrary m_library;  // first in, last out
    std::unique_ptr<dxWorld, TDeleter<dWorldID, dWorldDestroy>> m_world{dWorldCreate()};
    // The space destroys its geoms; the world its bodies.
    std::unique_ptr<dxSpace, TDeleter<dSpaceID, dSpaceDestroy>> m_space{dHashSpaceCreate(nullptr)};
    std::unique_ptr<dxJointGroup, TDeleter<dJointGroupID, dJointGroupDestroy>> m_contacts{
        dJointGroupCreate(0)};
    std::vector<dGeomID> m_geoms;
};

}  // namespace

btVector3 BoxInertia(const btVector3& size, btScalar mass) {
    btVector3 inertia;
    btBoxShape(size / 2).calculateLocalInertia(mass, inertia);
    return inertia;
}

const char* PeerName(TPeer peer) {
    switch (peer) {
    case TPeer::Interface: return "interface";
    case TPeer::InterfacePlain: return "plain";
    case TPeer::Bullet: return "bullet";
    case TPeer::BulletCcd: return "bullet ccd";
    case TPeer::Ode: return "ode";
    }
    return "";
}

std::unique_ptr<TPeerEngine> MakePeer(TPeer peer, const TPeerSettings& settings) {
    switch (peer) {
    case TPeer::Interface: return std::make_unique<TInterfaceEngine>(settings, true);
    case TPeer::InterfacePlain: return std::make_unique<TInterfaceEngine>(settings, false);
    case TPeer::Bullet: return std::make_unique<TBulletEngine>(settings, false);
    case TPeer::BulletCcd: return std::make_unique<TBulletEngine>(settings, true);
    case TPeer::Ode: return std::make_unique<TOdeEngine>(settings);
    }
    return nullptr;
}
