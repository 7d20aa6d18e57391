#include "scenario/simulation/Tolvern_Cycle.h"

#include "platform/Kx_Timer.h"

namespace {

struct TShapeDeleter {
    void operator()(NewtonCollision* Shape) const { NewtonDestroyCollision(Shape); }
};

}  // namespace

int OverlapCallback(const NewtonMaterial*, const NewtonBody*, const NewtonBody*, int) { return 1; }

void ContactCallback(const NewtonJoint*, float, int) {}

void TTolvernSim::CreateWorld() {
    FWorld.reset(NewtonCreate());
    NewtonSetSolverModel(FWorld.get(), SolverModel);
    const int id = NewtonMaterialGetDefaultGroupID(FWorld.get());
    NewtonMaterialSetCollisionCallback(FWorld.get(), id, id, OverlapCallback, ContactCallback);
}

void TTolvernSim::CreateGround() {
    const std::unique_ptr<NewtonCollision, TShapeDeleter> shape(
        NewtonCreateBox(FWorld.get(), GroundSize.x, GroundSize.y, GroundSize.z, 0, IdentityMatrix.data()));
    const TMatrix4 placement = TranslationMatrix(GroundCentre);
    GroundBody = NewtonCreateDynamicBody(FWorld.get(), shape.get(), placement.data());
    NewtonBodySetMassProperties(GroundBody, 0, shape.get());
    NewtonBodySetMaterialGroupID(GroundBody, NewtonMaterialGetDefaultGroupID(FWorld.get()));
}

std::unique_ptr<TDN_Cube> TTolvernSim::AddSmallCube(const TVector3& Position) {
    return AddBox(TBoxKind::Small, Position);
}

std::unique_ptr<TDN_Cube> TTolvernSim::AddLongCube(const TVector3& Position) {
    return AddBox(TBoxKind::Long, Position);
}

std::unique_ptr<TDN_Cube> TTolvernSim::AddBeam(const TVector3& Position) {
    return AddBox(TBoxKind::Beam, Position);
}

std::unique_ptr<TDN_Cube> TTolvernSim::AddBox(TBoxKind Kind, const TVector3& Position) {
    const TBoxShape shape = BoxShape(Kind);
    auto cube = std::make_unique<TDN_Cube>(FWorld.get(), shape.Mass, shape.Size, TranslationMatrix(Position));
    if (Kind == TBoxKind::Beam) cube->TorqueOnce(BeamTorque);
    cube->Build();
    return cube;
}

void TTolvernSim::BuildFormation() {
    FModeCount = FormationCount;
    for (int i = 0; i < BoxCount; ++i)
        FCubes[i] = AddBox(FormationKind(FMode, i), FormationPosition(FMode, i));
}

void TTolvernSim::OnFrame() { OnFrame(*Timer); }

void TTolvernSim::OnFrame(TKx_Timer& Clock) {
    SwitchWhenDue(Clock.DeltaTime());
    if (FReset) Rebuild(Clock);
    if (OnDraw)
        OnDraw();
    else
        Clock.Update();
    StepPhysics(FWorld.get(), Clock.DeltaTime());
}

void TTolvernSim::StepPhysics(NewtonWorld* World) { StepPhysics(World, Timer->DeltaTime()); }

void TTolvernSim::StepPhysics(NewtonWorld* World, long double FrameTime) {
    PhysicsTime += FrameTime;
    if (PhysicsTime > 1.0L) PhysicsTime = 1.0L;
    if (PhysicsTime < StepTime) return;
    NewtonUpdate(World, StepSeconds);
    PhysicsTime -= StepTime;
}

// FrameTime is the one measured before this frame's drawing.
void TTolvernSim::SwitchWhenDue(long double FrameTime) {
    SwitchTime += FrameTime;
    if (SwitchTime <= Settings.SwitchDelay) return;
    FReset = true;
    FMode = FMode == Settings.FirstMode ? Settings.SecondMode : Settings.FirstMode;
    // The excess carries into the next period.
    SwitchTime -= Settings.SwitchDelay;
}

void TTolvernSim::Rebuild(TKx_Timer& Clock) {
    FReset = false;
    for (auto& cube : FCubes) cube.reset();
    NewtonDestroyBody(GroundBody);
    NewtonUpdate(FWorld.get(), StepSeconds);
    NewtonInvalidateCache(FWorld.get());
    CreateGround();
    BuildFormation();
    NewtonUpdate(FWorld.get(), StepSeconds);
    PhysicsTime = 0;
    // The time spent rebuilding is not frame time.
    Clock.Update();
}
