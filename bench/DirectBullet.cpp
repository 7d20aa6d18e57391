/*
 * Steps the demo's boxes in a Bullet world that lets resting arrivals fall asleep at once. Adding
 * a body tags its second user index; the next collision pass joins the tagged bodies into groups
 * by contact, puts the supported groups to sleep and clears the tags. The scene adds the ground
 * before the boxes, so box i is body i + 1.
 */
#include "bench/DirectBullet.h"

namespace {

// What Bullet's solver ran for the demo's solver model before the interface
// had a solver of its own: two iterations per step of the model.
constexpr int BaselineIterations = 2 * SolverModel;

// Marks in a body's second user index.
constexpr int Settled = -1;
// Both marks are negative, which leaves 0 and up free for the indices arrivals carry inside
// SettleArrivals.
constexpr int Arriving = -2;

// New bodies joined by contacts; a group rests when it touches a static body
// and no body that was already moving.
class ArrivalGroups {
public:
    explicit ArrivalGroups(size_t count) : FParent(count), FGrounded(count, false), FDisturbed(count, false) {
        for (size_t i = 0; i < count; ++i) FParent[i] = i;
    }
    // Arrivals carry their index in the second user index while they settle.
    void Touch(const btCollisionObject& a, const btCollisionObject& b) {
        const int ia = a.getUserIndex2();
        const int ib = b.getUserIndex2();
        // Two arrivals merge their groups; one arrival records what it touched; a pair without
        // arrivals is ignored.
        if (ia >= 0 && ib >= 0)
            FParent[Root(size_t(ia))] = Root(size_t(ib));
        else if (ia >= 0)
            Mark(size_t(ia), b);
        else if (ib >= 0)
            Mark(size_t(ib), a);
    }
    // The first call folds the flags into the roots, so every Touch must come before it: a later
    // union would not carry its flags along.
    bool Resting(size_t i) {
        // Flags are gathered at the roots only once all unions are known.
        if (!FGathered) Gather();
        const size_t root = Root(i);
        return FGrounded[root] && !FDisturbed[root];
    }

private:
    // Path halving: each visited entry is pointed at its grandparent, so the chain 0, 1, 2, 3
    // becomes 0 to 2 and 2 to 3, and later look-ups are shorter.
    size_t Root(size_t i) {
        while (FParent[i] != i) i = FParent[i] = FParent[FParent[i]];
        return i;
    }
    // Whatever is neither static nor an arrival counts as a disturbance, kinematic bodies
    // included.
    void Mark(size_t i, const btCollisionObject& other) {
        if (other.isStaticObject())
            FGrounded[i] = true;
        else
            FDisturbed[i] = true;
    }
    void Gather() {
        for (size_t i = 0; i < FParent.size(); ++i) {
            const size_t root = Root(i);
            FGrounded[root] = FGrounded[root] || FGrounded[i];
            FDisturbed[root] = FDisturbed[root] || FDisturbed[i];
        }
        FGathered = true;
    }

    std::vector<size_t> FParent;
    std::vector<bool> FGrounded;
    std::vector<bool> FDisturbed;
    bool FGathered = false;
};

void Sleep(btRigidBody& body) {
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    body.setActivationState(ISLAND_SLEEPING);
}

void TuneBody(btRigidBody& body) {
    body.setFriction(Friction);
    body.setRestitution(0);
}

btVector3 HalfExtents(const TVector3& Size) { return btVector3(Size.x / 2, Size.y / 2, Size.z / 2); }

btVector3 ToBullet(const TVector3& V) { return btVector3(V.x, V.y, V.z); }

}  // namespace

// Gravity must be set before the first AddBody, because Bullet copies the world's value into a
// body as it is added. Boxes of one kind share a shape.
TDirectBulletScene::TDirectBulletScene(std::int32_t Mode) : FGroundShape(HalfExtents(GroundSize)) {
    // World gravity reaches each new body, as the demo's per-body force does.
    FWorld.setGravity(btVector3(0, float(Gravity), 0));
    for (TBoxKind Kind : {TBoxKind::Small, TBoxKind::Long, TBoxKind::Beam})
        FShapes[int(Kind)] = std::make_unique<btBoxShape>(HalfExtents(BoxShape(Kind).Size));
    AddBody(FGroundShape, 0, ToBullet(GroundCentre));
    for (int i = 0; i < BoxCount; ++i) {
        const TBoxKind Kind = FormationKind(Mode, i);
        FSizes[i] = BoxShape(Kind).Size;
        AddBody(*FShapes[int(Kind)], BoxShape(Kind).Mass, ToBullet(FormationPosition(Mode, i)));
        if (Kind == TBoxKind::Beam) FBodies.back()->applyTorque(ToBullet(BeamTorque));
    }
}

// FBodies is destroyed before FWorld, being declared after it, so the world must let go of the
// bodies first.
TDirectBulletScene::~TDirectBulletScene() {
    for (auto& Body : FBodies) FWorld.removeRigidBody(Body.get());
}

void TDirectBulletScene::AddBody(btCollisionShape& Shape, float Mass, const btVector3& Position) {
    btVector3 Inertia(0, 0, 0);
    if (Mass != 0) Shape.calculateLocalInertia(Mass, Inertia);
    btRigidBody::btRigidBodyConstructionInfo Info(Mass, nullptr, &Shape, Inertia);
    Info.m_startWorldTransform.setIdentity();
    Info.m_startWorldTransform.setOrigin(Position);
    FBodies.push_back(std::make_unique<btRigidBody>(Info));
    TuneBody(*FBodies.back());
    FWorld.addRigidBody(FBodies.back().get());
}

// With zero sub-steps Bullet advances by exactly the given time, without accumulating or
// interpolating.
void TDirectBulletScene::Step() { FWorld.stepSimulation(StepSeconds, 0); }

void TDirectBulletScene::ModelMatrix(int i, float* Matrix) const {
    FBodies[i + 1]->getWorldTransform().getOpenGLMatrix(Matrix);
    // Scaling whole columns applies the size in the box's own frame: a width of 2 doubles elements
    // 0 to 2. The translation in elements 12 to 14 stays as it is.
    const float Scale[3] = {FSizes[i].x, FSizes[i].y, FSizes[i].z};
    for (int Column = 0; Column < 3; ++Column)
        for (int Row = 0; Row < 3; ++Row) Matrix[Column * 4 + Row] *= Scale[Column];
}

TunedWorld::TunedWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                       btConstraintSolver* solver, btCollisionConfiguration* config)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config) {
    getSolverInfo().m_numIterations = BaselineIterations;
    // Sleeping bodies and the static ground keep their bounds; only moving ones need new ones.
    setForceUpdateAllAabbs(false);
}

// Velocities are read at this moment, so a body meant to arrive moving needs its velocity set
// before it is added.
void TunedWorld::addRigidBody(btRigidBody* body) {
    btDiscreteDynamicsWorld::addRigidBody(body);
    const bool atRest = body->getLinearVelocity().isZero() && body->getAngularVelocity().isZero();
    body->setUserIndex2(!body->isStaticOrKinematicObject() && atRest ? Arriving : Settled);
}

// The base call must come first to produce the contacts; the solver runs later in the same step
// and finds the sleepers already marked.
void TunedWorld::performDiscreteCollisionDetection() {
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
    SettleArrivals();
}

void TunedWorld::SettleArrivals() {
    std::vector<btRigidBody*> arrivals;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (body->getUserIndex2() != Arriving) continue;
        body->setUserIndex2(int(arrivals.size()));
        arrivals.push_back(body);
    }
    if (arrivals.empty()) return;
    ArrivalGroups groups(arrivals.size());
    // A manifold can exist for a pair that is merely close, so only those with contact points join
    // bodies.
    for (int i = 0; i < m_dispatcher1->getNumManifolds(); ++i) {
        const btPersistentManifold* manifold = m_dispatcher1->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() > 0) groups.Touch(*manifold->getBody0(), *manifold->getBody1());
    }
    for (size_t i = 0; i < arrivals.size(); ++i) {
        if (groups.Resting(i)) Sleep(*arrivals[i]);
    }
    // Arrivals that stay awake are cleared as well: each gets one chance, and a leftover index
    // would be taken for an arrival in a later step.
    for (btRigidBody* body : arrivals) body->setUserIndex2(Settled);
}
