#include "bench/DirectBullet.h"

namespace {

// The demo's solver model and step length.
constexpr int SolverModel = 4;
constexpr float StepSeconds = float(StepTime);
constexpr float Gravity = -9.8f;

btVector3 HalfExtents(const TVector3& Size) { return btVector3(Size.x / 2, Size.y / 2, Size.z / 2); }

btVector3 ToBullet(const TVector3& V) { return btVector3(V.x, V.y, V.z); }

}  // namespace

TDirectBulletScene::TDirectBulletScene(std::int32_t Mode) : FGroundShape(HalfExtents(GroundSize))
{
    FWorld.getSolverInfo().m_numIterations = SolverIterations(SolverModel);
    // World gravity reaches each new body, as the demo's per-body force does.
    FWorld.setGravity(btVector3(0, Gravity, 0));
    for (TBoxKind Kind : {TBoxKind::Small, TBoxKind::Long, TBoxKind::Beam})
        FShapes[int(Kind)] = std::make_unique<btBoxShape>(HalfExtents(BoxShape(Kind).Size));
    AddBody(FGroundShape, 0, ToBullet(GroundCentre));
    for (int i = 0; i < BoxCount; ++i) {
        const TBoxKind Kind = FormationKind(Mode, i);
        FSizes[i] = BoxShape(Kind).Size;
        AddBody(*FShapes[int(Kind)], BoxShape(Kind).Mass, ToBullet(FormationPosition(Mode, i)));
        if (Kind == TBoxKind::Beam)
            FBodies.back()->applyTorque(ToBullet(BeamTorque));
    }
}

TDirectBulletScene::~TDirectBulletScene()
{
    for (auto& Body : FBodies)
        FWorld.removeRigidBody(Body.get());
}

void TDirectBulletScene::AddBody(btCollisionShape& Shape, float Mass, const btVector3& Position)
{
    btVector3 Inertia(0, 0, 0);
    if (Mass != 0)
        Shape.calculateLocalInertia(Mass, Inertia);
    btRigidBody::btRigidBodyConstructionInfo Info(Mass, nullptr, &Shape, Inertia);
    Info.m_startWorldTransform.setIdentity();
    Info.m_startWorldTransform.setOrigin(Position);
    FBodies.push_back(std::make_unique<btRigidBody>(Info));
    TuneBody(*FBodies.back());
    FWorld.addRigidBody(FBodies.back().get());
}

void TDirectBulletScene::Step() { FWorld.stepSimulation(StepSeconds, 0); }

void TDirectBulletScene::ModelMatrix(int i, float* Matrix) const
{
    FBodies[i + 1]->getWorldTransform().getOpenGLMatrix(Matrix);
    const float Scale[3] = {FSizes[i].x, FSizes[i].y, FSizes[i].z};
    for (int Column = 0; Column < 3; ++Column)
        for (int Row = 0; Row < 3; ++Row)
            Matrix[Column * 4 + Row] *= Scale[Column];
}
