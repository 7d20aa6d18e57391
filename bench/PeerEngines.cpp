/*
 * Puts three physics engines behind one interface, so that a benchmark can give them the same
 * boxes and compare the results. MakePeer picks the wrapper; the caller then adds boxes, steps,
 * and reads poses and velocities back by box number. Each wrapper appends one entry per box,
 * static ones included, which keeps the box number equal to the index in its list. Bullet's math
 * types carry the values in and out, and each wrapper converts them to its engine's own layout.
 * The order of members matters throughout, since worlds, bodies and shapes point at one another
 * during teardown.
 */
#include "bench/PeerEngines.h"

#include <btBulletDynamicsCommon.h>
#include <ode/ode.h>

#include <vector>

#include "physics/DN_Objects.h"
#include "physics/newton/Newton.h"
#include "physics/newton/Newton_Tuning.h"
#include "scenario/simulation/Tolvern_Cycle.h"

namespace {

// An acceleration along y; TInterfaceEngine multiplies it by the mass to get a weight, while the
// other two hand it to their world.
btScalar GravityOf(const TPeerSettings& settings) { return settings.gravity ? btScalar(Gravity) : 0; }

// minAxis returns the index of the smallest component, so (0.2, 3, 1) gives 0.2.
btScalar Thinnest(const btVector3& size) { return size[size.minAxis()]; }

// The engine interface as the demo drives it: the demo's solver model, the
// weight and any push applied by each body's force callback; no contact
// callbacks. The interface has no call that sets a velocity, so a body's
// start velocities come as a push in its first step.
class TInterfaceEngine : public TPeerEngine {
public:
    TInterfaceEngine(const TPeerSettings& settings, bool contactsAhead) : FSettings(settings) {
        NewtonSetSolverModel(FWorld.get(), SolverModel);
        NewtonSetContactsAhead(FWorld.get(), contactsAhead);
    }

    void AddBox(const TBoxSpec& box) override {
        NewtonCollision* shape =
            NewtonCreateBox(FWorld.get(), box.size.x(), box.size.y(), box.size.z(), 0, nullptr);
        float matrix[16];
        box.pose.getOpenGLMatrix(matrix);
        NewtonBody* body = NewtonCreateDynamicBody(FWorld.get(), shape, matrix);
        NewtonBodySetMassProperties(body, box.mass, shape);
        // Released only here because both the body and its mass properties are made from it.
        NewtonDestroyCollision(shape);
        FBodies.push_back(body);
        // A static box gets no load and no callback, so FLoads can be shorter than FBodies and the
        // two must not share an index.
        if (box.mass == 0) return;
        const btMatrix3x3& turn = box.pose.getBasis();
        // Rotates the diagonal inertia into world axes, R * diag(I) * R^T, because omega is given
        // in world axes; the product with omega is the angular momentum.
        const btMatrix3x3 inertia = turn.scaled(BoxInertia(box.size, box.mass)) * turn.transpose();
        // A force of m * v / dt lasting one step adds the velocity v: mass 2 and speed 3 at 1/60 s
        // need 360, and 360 / 2 / 60 is 3 again. The torque follows the same rule, with the box's
        // own one-time torque added.
        FLoads.push_back(std::make_unique<TLoad>(TLoad{box.mass * GravityOf(FSettings),
                                                       box.velocity * box.mass / StepSeconds,
                                                       inertia * box.omega / StepSeconds + box.torqueOnce}));
        // The body keeps a raw pointer to its load. Each load is allocated on its own, so the
        // address stays valid when the vector grows.
        NewtonBodySetUserData(body, FLoads.back().get());
        NewtonBodySetForceAndTorqueCallback(body, &Apply);
        NewtonBodySetAutoSleep(body, FSettings.sleeping ? 1 : 0);
    }

    void Step() override { NewtonUpdate(FWorld.get(), StepSeconds); }

    btTransform Pose(int box) const override {
        float matrix[16];
        NewtonBodyGetMatrix(FBodies[size_t(box)], matrix);
        btTransform pose;
        pose.setFromOpenGLMatrix(matrix);
        return pose;
    }
    btVector3 Velocity(int box) const override {
        float velocity[3];
        NewtonBodyGetVelocity(FBodies[size_t(box)], velocity);
        return btVector3(velocity[0], velocity[1], velocity[2]);
    }
    btVector3 Omega(int box) const override {
        float omega[3];
        NewtonBodyGetOmega(FBodies[size_t(box)], omega);
        return btVector3(omega[0], omega[1], omega[2]);
    }

private:
    struct TLoad {
        btScalar weight;
        btVector3 pushOnce, torqueOnce;
    };

    // Runs inside NewtonUpdate and finds the load through the body's user data. The one-time parts
    // are zeroed after use, so later calls apply the weight alone.
    static void Apply(const NewtonBody* body, float, int) {
        TLoad& load = *static_cast<TLoad*>(NewtonBodyGetUserData(body));
        const float force[3] = {load.pushOnce.x(), load.weight + load.pushOnce.y(), load.pushOnce.z()};
        NewtonBodyAddForce(body, force);
        const float torque[3] = {load.torqueOnce.x(), load.torqueOnce.y(), load.torqueOnce.z()};
        NewtonBodySetTorque(body, torque);
        load.pushOnce.setZero();
        load.torqueOnce.setZero();
    }

    TPeerSettings FSettings;
    std::vector<std::unique_ptr<TLoad>> FLoads;  // outlive the world that calls back with them
    TNewtonWorldOwner FWorld{NewtonCreate()};
    std::vector<NewtonBody*> FBodies;
};

// Bullet's own world and sequential-impulse solver on its defaults; with
// ccd, each body sweeps a sphere when it moves more than its thinnest half
// in a step, as Bullet's continuous collision demo sets it up.
class TBulletEngine : public TPeerEngine {
public:
    TBulletEngine(const TPeerSettings& settings, bool ccd) : FSettings(settings), FCcd(ccd) {
        // Comes before any box is added, because a body takes over the world's gravity on entering
        // it.
        FWorld.setGravity(btVector3(0, GravityOf(settings), 0));
    }
    ~TBulletEngine() override {
        // The bodies are destroyed before the world, which would otherwise still hold pointers to
        // them.
        for (auto& body : FBodies) FWorld.removeRigidBody(body.get());
    }
    TBulletEngine(const TBulletEngine&) = delete;
    TBulletEngine& operator=(const TBulletEngine&) = delete;

    void AddBox(const TBoxSpec& box) override {
        // btBoxShape takes half extents. Bodies refer to their shape by raw pointer, so FShapes
        // has to keep it alive.
        FShapes.push_back(std::make_unique<btBoxShape>(box.size / 2));
        btRigidBody::btRigidBodyConstructionInfo info(box.mass, nullptr, FShapes.back().get(),
                                                      BoxInertia(box.size, box.mass));
        info.m_startWorldTransform = box.pose;
        // Bullet multiplies the two bodies' friction.
        info.m_friction = btSqrt(Friction);
        FBodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody& body = *FBodies.back();
        FWorld.addRigidBody(&body);
        if (box.mass > 0) {
            body.setLinearVelocity(box.velocity);
            body.setAngularVelocity(box.omega);
            // The torque waits in the body's accumulator until the first step uses and clears it.
            body.applyTorque(box.torqueOnce);
            // Bullet keeps this state through ordinary activation changes, so the body never falls
            // asleep.
            if (!FSettings.sleeping) body.setActivationState(DISABLE_DEACTIVATION);
            if (FCcd) {
                // The threshold is a distance per step: a box 0.2 thick is swept once it moves
                // more than 0.1, with a sphere of radius 0.09 that fits inside it.
                body.setCcdMotionThreshold(Thinnest(box.size) / 2);
                body.setCcdSweptSphereRadius(0.9f * Thinnest(box.size) / 2);
            }
        }
    }

    void Step() override { FWorld.stepSimulation(StepSeconds, 0); }

    // The bodies have no motion state, so their world transform is the current pose.
    btTransform Pose(int box) const override { return FBodies[size_t(box)]->getWorldTransform(); }
    btVector3 Velocity(int box) const override { return FBodies[size_t(box)]->getLinearVelocity(); }
    btVector3 Omega(int box) const override { return FBodies[size_t(box)]->getAngularVelocity(); }

private:
    TPeerSettings FSettings;
    bool FCcd;
    // The world is built from pointers to the four members before it, so they must be declared
    // first and thereby outlive it.
    btDefaultCollisionConfiguration FConfig;
    btCollisionDispatcher FDispatcher{&FConfig};
    btDbvtBroadphase FBroadphase;
    btSequentialImpulseConstraintSolver FSolver;
    btDiscreteDynamicsWorld FWorld{&FDispatcher, &FBroadphase, &FSolver, &FConfig};
    std::vector<std::unique_ptr<btBoxShape>> FShapes;
    std::vector<std::unique_ptr<btRigidBody>> FBodies;
};

// ODE's library state with this thread's collision data; ODE counts the
// set-ups and frees the state with the last.
struct TOdeLibrary {
    // ODE must be initialised before any other call to it. The collision data belongs to the
    // calling thread, so the engine should be stepped on the thread that made it.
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
        dWorldSetGravity(FWorld.get(), 0, GravityOf(settings), 0);
        // Sets the default that bodies take when they are created, so it has to precede the first
        // AddBox.
        dWorldSetAutoDisableFlag(FWorld.get(), settings.sleeping ? 1 : 0);
    }

    void AddBox(const TBoxSpec& box) override {
        dGeomID geom = dCreateBox(FSpace.get(), box.size.x(), box.size.y(), box.size.z());
        const btVector3& at = box.pose.getOrigin();
        const btQuaternion turn = box.pose.getRotation();
        // ODE stores w first, whereas Bullet's constructor takes it last; Pose reverses this
        // order.
        const dQuaternion quaternion = {turn.w(), turn.x(), turn.y(), turn.z()};
        dBodyID body = nullptr;
        // A static box stays a geom without a body, which ODE treats as part of the fixed
        // surroundings.
        if (box.mass > 0) {
            body = dBodyCreate(FWorld.get());
            dMass mass;
            dMassSetBoxTotal(&mass, box.mass, box.size.x(), box.size.y(), box.size.z());
            dBodySetMass(body, &mass);
            // Attached before the pose is set: placing a geom that has a body moves the body too.
            // Attached afterwards, the geom would jump to the new body's pose at the origin.
            dGeomSetBody(geom, body);
            dBodySetLinearVel(body, box.velocity.x(), box.velocity.y(), box.velocity.z());
            dBodySetAngularVel(body, box.omega.x(), box.omega.y(), box.omega.z());
            dBodyAddTorque(body, box.torqueOnce.x(), box.torqueOnce.y(), box.torqueOnce.z());
        }
        dGeomSetPosition(geom, at.x(), at.y(), at.z());
        dGeomSetQuaternion(geom, quaternion);
        FGeoms.push_back(geom);
    }

    // The order is fixed: collision creates the contact joints, the step solves them, and emptying
    // the group removes them. Without the last call, old contacts would still act in the next
    // step.
    void Step() override {
        dSpaceCollide(FSpace.get(), this, &Near);
        dWorldQuickStep(FWorld.get(), StepSeconds);
        dJointGroupEmpty(FContacts.get());
    }

    btTransform Pose(int box) const override {
        // Read from the geom rather than the body, so that static boxes have a pose too.
        const dReal* at = dGeomGetPosition(FGeoms[size_t(box)]);
        dQuaternion turn;
        dGeomGetQuaternion(FGeoms[size_t(box)], turn);
        return btTransform(
            btQuaternion(btScalar(turn[1]), btScalar(turn[2]), btScalar(turn[3]), btScalar(turn[0])),
            btVector3(btScalar(at[0]), btScalar(at[1]), btScalar(at[2])));
    }
    btVector3 Velocity(int box) const override { return Vector(dBodyGetLinearVel, box); }
    btVector3 Omega(int box) const override { return Vector(dBodyGetAngularVel, box); }

private:
    static constexpr int MaxContacts = 8;

    // The shared part of Velocity and Omega: get is the ODE getter to call, and a static box,
    // having no body, yields zero.
    btVector3 Vector(const dReal* (*get)(dBodyID), int box) const {
        dBodyID body = dGeomGetBody(FGeoms[size_t(box)]);
        if (!body) return btVector3(0, 0, 0);
        const dReal* v = get(body);
        return btVector3(btScalar(v[0]), btScalar(v[1]), btScalar(v[2]));
    }

    // The space calls this for pairs whose bounding boxes overlap, so dCollide may still find no
    // contact.
    static void Near(void* data, dGeomID a, dGeomID b) {
        TOdeEngine& self = *static_cast<TOdeEngine*>(data);
        dBodyID bodyA = dGeomGetBody(a), bodyB = dGeomGetBody(b);
        if (!bodyA && !bodyB) return;
        dContact contacts[MaxContacts]{};
        // The stride of sizeof(dContact) makes dCollide write each result into the geom member of
        // the next array element, leaving the surface parts to be filled in below.
        const int count = dCollide(a, b, MaxContacts, &contacts[0].geom, sizeof(dContact));
        for (int i = 0; i < count; ++i) {
            // In this mode mu is a coefficient that scales with the normal force; without it, mu
            // would be a fixed force limit. Friction is used directly, as it already describes the
            // pair.
            contacts[i].surface.mode = dContactApprox1;
            contacts[i].surface.mu = Friction;
            dJointID joint = dJointCreateContact(self.FWorld.get(), self.FContacts.get(), &contacts[i]);
            // A null body ties the joint to the static surroundings, which is how boxes rest on
            // the ground.
            dJointAttach(joint, bodyA, bodyB);
        }
    }

    // The destroy function is a template argument, so the deleter holds no data and needs none
    // passed at construction.
    template <typename T, void (*Destroy)(T)>
    struct TDeleter {
        void operator()(T item) const { Destroy(item); }
    };
    TOdeLibrary FLibrary;  // first in, last out
    std::unique_ptr<dxWorld, TDeleter<dWorldID, dWorldDestroy>> FWorld{dWorldCreate()};
    // The space destroys its geoms; the world its bodies.
    std::unique_ptr<dxSpace, TDeleter<dSpaceID, dSpaceDestroy>> FSpace{dHashSpaceCreate(nullptr)};
    // Declared after the world and the space, so the contact joints are destroyed before either of
    // them.
    std::unique_ptr<dxJointGroup, TDeleter<dJointGroupID, dJointGroupDestroy>> FContacts{
        dJointGroupCreate(0)};
    std::vector<dGeomID> FGeoms;
};

}  // namespace

// A temporary shape does the calculation, giving mass / 12 * (y² + z²) for x and so on: size (1,
// 2, 3) with mass 12 gives (13, 10, 5). Zero mass gives zero, as a static Bullet body needs.
btVector3 BoxInertia(const btVector3& size, btScalar mass) {
    btVector3 inertia;
    btBoxShape(size / 2).calculateLocalInertia(mass, inertia);
    return inertia;
}

// A value outside the enumeration yields an empty name, not null, so the result can always be
// printed.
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

// The flag switches contacts ahead for the interface and swept spheres for Bullet. The result is
// null only for a value outside the enumeration.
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
