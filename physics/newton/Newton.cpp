#include "physics/newton/Newton.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "physics/newton/Newton_Tuning.h"

namespace {

constexpr int DefaultGroupID = 0;

// A box, wrapped in a compound only when it sits off the body origin.
struct Shape {
    Shape(const btVector3& halfExtents, const btTransform& offset) : box(halfExtents)
    {
        if (offset == btTransform::getIdentity())
            return;
        compound = std::make_unique<btCompoundShape>(false, 1);
        compound->addChildShape(offset, &box);
    }
    btCollisionShape* get() { return compound ? static_cast<btCollisionShape*>(compound.get()) : &box; }

    btBoxShape box;
    std::unique_ptr<btCompoundShape> compound;
};

// Material pairs are unordered.
std::pair<int, int> PairKey(int id0, int id1) { return {std::min(id0, id1), std::max(id0, id1)}; }

btTransform FromMatrix(const float* matrix)
{
    btTransform transform = btTransform::getIdentity();
    if (matrix)
        transform.setFromOpenGLMatrix(matrix);
    return transform;
}

}  // namespace

// One handle per caller reference; bodies share the shape itself.
struct NewtonCollision {
    std::shared_ptr<Shape> shape;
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
    NewtonBody(NewtonWorld& owner, std::shared_ptr<Shape> bodyShape, const btTransform& placement);
    ~NewtonBody();
    NewtonBody(const NewtonBody&) = delete;
    NewtonBody& operator=(const NewtonBody&) = delete;

    NewtonWorld& world;
    std::shared_ptr<Shape> shape;
    btRigidBody rigid;
    // The matrix last seen by the transform callback, to report only real moves.
    btTransform reported;
    void* userData = nullptr;
    NewtonApplyForceAndTorque forceCallback = nullptr;
    NewtonSetTransform transformCallback = nullptr;
    int materialID = DefaultGroupID;
    size_t index = 0;  // position in the world's body list
};

namespace {

const NewtonBody* BodyOf(const btCollisionObject* object)
{
    return static_cast<const NewtonBody*>(object->getUserPointer());
}

// The handles are const in the interface, but every body is made mutable by its world.
NewtonBody& Mutable(const NewtonBody* body) { return const_cast<NewtonBody&>(*body); }

// Lets the material callbacks veto broadphase pairs.
class PairFilter : public btOverlapFilterCallback {
public:
    explicit PairFilter(NewtonWorld& world) : m_world(world) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;

private:
    NewtonWorld& m_world;
};

// Reports touching pairs between collision detection and the solver.
class ContactWorld : public TunedWorld {
public:
    ContactWorld(NewtonWorld& world, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                 btConstraintSolver* solver, btCollisionConfiguration* config)
        : TunedWorld(dispatcher, broadphase, solver, config), m_world(world)
    {
    }
    void performDiscreteCollisionDetection() override;

private:
    NewtonWorld& m_world;
};

}  // namespace

struct NewtonWorld {
    NewtonWorld()
    {
        dynamics.getPairCache()->setOverlapFilterCallback(&filter);
    }

    // Asked for every contact pair in every step, nearly always for the same pair of groups.
    NewtonMaterial* FindMaterial(int id0, int id1)
    {
        const std::pair<int, int> key = PairKey(id0, id1);
        if (key != lastMaterial.first) {
            const auto found = materials.find(key);
            lastMaterial = {key, found == materials.end() ? nullptr : &found->second};
        }
        return lastMaterial.second;
    }
    void SetMaterial(int id0, int id1, const NewtonMaterial& material)
    {
        const std::pair<int, int> key = PairKey(id0, id1);
        NewtonMaterial& slot = materials[key];
        slot = material;
        lastMaterial = {key, &slot};
    }
    void Remove(const NewtonBody& body)
    {
        const size_t index = body.index;
        std::swap(bodies[index], bodies.back());
        bodies[index]->index = index;
        bodies.pop_back();
    }
    void ApplyForces(float timestep)
    {
        for (auto& body : bodies) {
            if (body->forceCallback && !body->rigid.isStaticObject() && body->rigid.isActive())
                body->forceCallback(body.get(), timestep, 0);
        }
    }
    void ReportMoves()
    {
        float matrix[16];
        for (auto& body : bodies) {
            const btTransform& now = body->rigid.getWorldTransform();
            if (!body->transformCallback || now == body->reported)
                continue;
            body->reported = now;
            now.getOpenGLMatrix(matrix);
            body->transformCallback(body.get(), matrix, 0);
        }
    }

    btDefaultCollisionConfiguration config{CollisionPools()};
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    PairFilter filter{*this};
    ContactWorld dynamics{*this, &dispatcher, &broadphase, &solver, &config};
    std::map<std::pair<int, int>, NewtonMaterial> materials;
    // Map nodes never move, so the cached answer stays right until its own pair is set.
    std::pair<std::pair<int, int>, NewtonMaterial*> lastMaterial{{DefaultGroupID, DefaultGroupID}, nullptr};
    // Last member: bodies leave the Bullet world before it goes.
    std::vector<std::unique_ptr<NewtonBody>> bodies;
};

NewtonBody::NewtonBody(NewtonWorld& owner, std::shared_ptr<Shape> bodyShape, const btTransform& placement)
    : world(owner),
      shape(std::move(bodyShape)),
      rigid(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, shape->get())),
      reported(placement)
{
    rigid.setWorldTransform(placement);
    rigid.setInterpolationWorldTransform(placement);
    rigid.setUserPointer(this);
    TuneBody(rigid);
    world.dynamics.addRigidBody(&rigid);
}

NewtonBody::~NewtonBody() { world.dynamics.removeRigidBody(&rigid); }

namespace {

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const
{
    if (!(proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) ||
        !(proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask))
        return false;
    const NewtonBody* body0 = BodyOf(static_cast<btCollisionObject*>(proxy0->m_clientObject));
    const NewtonBody* body1 = BodyOf(static_cast<btCollisionObject*>(proxy1->m_clientObject));
    NewtonMaterial* material = m_world.FindMaterial(body0->materialID, body1->materialID);
    return !material || !material->aabbOverlap || material->aabbOverlap(material, body0, body1, 0) != 0;
}

void ContactWorld::performDiscreteCollisionDetection()
{
    TunedWorld::performDiscreteCollisionDetection();
    const int count = m_dispatcher1->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold* manifold = m_dispatcher1->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        const NewtonJoint joint{BodyOf(manifold->getBody0()), BodyOf(manifold->getBody1()), manifold};
        const NewtonMaterial* material = m_world.FindMaterial(joint.body0->materialID, joint.body1->materialID);
        if (material && material->contactsProcess)
            material->contactsProcess(&joint, getDispatchInfo().m_timeStep, 0);
    }
}

// Re-entering the world is the only way Bullet re-files a body's broadphase
// group and re-runs the pair filter for it.
void Readd(NewtonBody& body)
{
    body.world.dynamics.removeRigidBody(&body.rigid);
    body.world.dynamics.addRigidBody(&body.rigid);
}

}  // namespace

NewtonWorld* NewtonCreate() { return new NewtonWorld(); }

void NewtonDestroy(NewtonWorld* world) { delete world; }

void NewtonSetSolverModel(NewtonWorld* world, int model)
{
    world->dynamics.getSolverInfo().m_numIterations = SolverIterations(model);
}

int NewtonMaterialGetDefaultGroupID(const NewtonWorld*) { return DefaultGroupID; }

void NewtonMaterialSetCollisionCallback(NewtonWorld* world, int id0, int id1, NewtonOnAABBOverlap aabbOverlap,
                                        NewtonContactsProcess contactsProcess)
{
    world->SetMaterial(id0, id1, NewtonMaterial{aabbOverlap, contactsProcess});
}

NewtonCollision* NewtonCreateBox(NewtonWorld*, float dx, float dy, float dz, int, const float* offsetMatrix)
{
    const btVector3 halfExtents(dx / 2, dy / 2, dz / 2);
    return new NewtonCollision{std::make_shared<Shape>(halfExtents, FromMatrix(offsetMatrix))};
}

void NewtonDestroyCollision(const NewtonCollision* collision) { delete collision; }

NewtonBody* NewtonCreateDynamicBody(NewtonWorld* world, const NewtonCollision* collision, const float* matrix)
{
    auto body = std::make_unique<NewtonBody>(*world, collision->shape, FromMatrix(matrix));
    body->index = world->bodies.size();
    world->bodies.push_back(std::move(body));
    return world->bodies.back().get();
}

void NewtonDestroyBody(const NewtonBody* body) { body->world.Remove(*body); }

void NewtonBodySetUserData(const NewtonBody* body, void* userData) { Mutable(body).userData = userData; }

void* NewtonBodyGetUserData(const NewtonBody* body) { return body->userData; }

void NewtonBodySetMassProperties(const NewtonBody* body, float mass, const NewtonCollision* collision)
{
    NewtonBody& target = Mutable(body);
    btCollisionShape* shape = collision ? collision->shape->get() : target.shape->get();
    btVector3 inertia(0, 0, 0);
    if (mass != 0)
        shape->calculateLocalInertia(mass, inertia);
    target.rigid.setMassProps(mass, inertia);
    target.rigid.updateInertiaTensor();
    if (mass == 0) {
        target.rigid.setLinearVelocity(btVector3(0, 0, 0));
        target.rigid.setAngularVelocity(btVector3(0, 0, 0));
    }
    Readd(target);
    if (mass != 0)
        target.rigid.activate(true);
}

void NewtonBodySetMaterialGroupID(const NewtonBody* body, int id)
{
    NewtonBody& target = Mutable(body);
    if (target.materialID == id)
        return;
    target.materialID = id;
    Readd(target);
}

void NewtonBodySetForceAndTorqueCallback(const NewtonBody* body, NewtonApplyForceAndTorque callback)
{
    Mutable(body).forceCallback = callback;
}

void NewtonBodySetTransformCallback(const NewtonBody* body, NewtonSetTransform callback)
{
    Mutable(body).transformCallback = callback;
}

void NewtonBodyAddForce(const NewtonBody* body, const float* force)
{
    Mutable(body).rigid.applyCentralForce(btVector3(force[0], force[1], force[2]));
}

void NewtonBodySetTorque(const NewtonBody* body, const float* torque)
{
    btRigidBody& rigid = Mutable(body).rigid;
    rigid.applyTorque(btVector3(torque[0], torque[1], torque[2]) - rigid.getTotalTorque());
}

void NewtonBodyGetMatrix(const NewtonBody* body, float* matrix) { body->rigid.getWorldTransform().getOpenGLMatrix(matrix); }

void NewtonBodyGetVelocity(const NewtonBody* body, float* velocity)
{
    const btVector3& v = body->rigid.getLinearVelocity();
    velocity[0] = v.x(), velocity[1] = v.y(), velocity[2] = v.z();
}

void NewtonBodyGetOmega(const NewtonBody* body, float* omega)
{
    const btVector3& w = body->rigid.getAngularVelocity();
    omega[0] = w.x(), omega[1] = w.y(), omega[2] = w.z();
}

const NewtonBody* NewtonJointGetBody0(const NewtonJoint* joint) { return joint->body0; }

const NewtonBody* NewtonJointGetBody1(const NewtonJoint* joint) { return joint->body1; }

int NewtonContactJointGetContactCount(const NewtonJoint* joint) { return joint->manifold->getNumContacts(); }

int NewtonWorldGetContactCount(const NewtonWorld* world)
{
    // Bullet's manifold access is non-const only.
    btDispatcher& dispatcher = const_cast<NewtonWorld*>(world)->dispatcher;
    int count = 0;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
        count += dispatcher.getManifoldByIndexInternal(i)->getNumContacts();
    return count;
}

void NewtonUpdate(NewtonWorld* world, float timestep)
{
    world->ApplyForces(timestep);
    // No substeps and no interpolation: the bodies end exactly one step later.
    world->dynamics.stepSimulation(timestep, 0);
    world->ReportMoves();
}

void NewtonInvalidateCache(NewtonWorld* world)
{
    btOverlappingPairCache* pairs = world->broadphase.getOverlappingPairCache();
    for (auto& body : world->bodies)
        pairs->cleanProxyFromPairs(body->rigid.getBroadphaseHandle(), &world->dispatcher);
    world->solver.reset();
}
