/*
 * Runs the physics demo frame by frame. StartRun builds world, ground and formation; after it,
 * BeginFrame, StepPhysics and EndFrame follow in that order. Frame time, scaled by Rate, feeds two
 * clocks: FSwitchTime, which changes the formation, and FPhysicsTime, which pays for fixed steps.
 * Keys and the switch only set FMode and FReset; Rebuild, run from BeginFrame, acts on them, so
 * bodies are not replaced between a frame's drawing and its step.
 */
#include "scenario/simulation/Tolvern_Cycle.h"

#include <algorithm>
#include <cstring>

#include "platform/Kx_Timer.h"
#include "platform/win32/Windows.h"
#include "scenario/simulation/Tolvern_Stats.h"

namespace {

struct TShapeDeleter {
    void operator()(NewtonCollision* Shape) const { NewtonDestroyCollision(Shape); }
};

}  // namespace

// Returning 1 lets the engine go on to work out contacts for the pair; 0 would let the bodies pass
// through each other.
int OverlapCallback(const NewtonMaterial*, const NewtonBody*, const NewtonBody*, int) { return 1; }

void ContactCallback(const NewtonJoint*, float, int) {}

void TTolvernSim::StartRun() {
    FReset = false;
    CreateWorld();
    CreateGround();
    SelectFormation(FSettings.FirstMode);
    BuildFormation();
}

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
    FGround = NewtonCreateDynamicBody(FWorld.get(), shape.get(), placement.data());
    // Mass 0 makes the body static: it carries the boxes, but collisions do not move it.
    NewtonBodySetMassProperties(FGround, 0, shape.get());
    NewtonBodySetMaterialGroupID(FGround, NewtonMaterialGetDefaultGroupID(FWorld.get()));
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

// Assignment makes the new box before freeing one still in the slot, so the slots must be empty or
// old and new boxes would share the world.
void TTolvernSim::BuildFormation() {
    FModeCount = FormationCount;
    for (int i = 0; i < BoxCount; ++i)
        FCubes[i] = AddBox(FormationKind(FMode, i), FormationPosition(FMode, i));
}

void TTolvernSim::BeginFrame(TKx_Timer& Clock) {
    ++FFrames;
    // The switch comes first, so a change that falls due is built in this same frame.
    SwitchWhenDue(Clock.DeltaTime());
    if (FReset) Rebuild(Clock);
}

void TTolvernSim::EndFrame(const TFrameStopwatch& Watch) {
    FLog.Add({float(FFrameTime * 1000), Watch.DrawMs(), Watch.PhysicsMs(),
              FStepped ? float(StepTime * 1000) : 0.0f});
    if (FStats) FStats->Add(*this);
}

void TTolvernSim::Frame(TKx_Timer& Clock) {
    BeginFrame(Clock);
    TFrameStopwatch Watch;
    // BeginFrame has used the previous frame time; from here DeltaTime is the new one, which
    // StepPhysics takes.
    Clock.Update();
    Watch.LapDrawing();
    StepPhysics(Clock.DeltaTime());
    Watch.LapPhysics();
    EndFrame(Watch);
}

bool TTolvernSim::StepPhysics(long double FrameTime) {
    FFrameTime = FrameTime;
    FStepped = StepIfOwed(FrameTime);
    return FStepped;
}

bool TTolvernSim::StepIfOwed(long double FrameTime) {
    if (FPaused) {
        if (!FStepOwed) return false;
        FStepOwed = false;
        Step();
        return true;
    }
    // At most one step runs per call and the rest stays owed: 30 ms at full rate steps once and
    // keeps 13.3 ms. The cap below limits what a stall leaves behind to about 60 steps, worked off
    // over later calls.
    FPhysicsTime += FrameTime * Rate();
    if (FPhysicsTime > 1.0L) FPhysicsTime = 1.0L;
    if (FPhysicsTime < StepTime) return false;
    Step();
    FPhysicsTime -= StepTime;
    return true;
}

void TTolvernSim::Step() {
    NewtonUpdate(FWorld.get(), StepSeconds);
    ++FSteps;
    ++FTotalSteps;
}

void TTolvernSim::TogglePause() {
    FPaused = !FPaused;
    // A step asked for but not yet taken would otherwise wait for the next pause.
    FStepOwed = false;
}

void TTolvernSim::Slower() { FSlowdown = std::min(FSlowdown + 1, MaxSlowdown); }

void TTolvernSim::Faster() { FSlowdown = std::max(FSlowdown - 1, 0); }

TRunResult TTolvernSim::Result() const { return {FFrames, FTotalSteps, StateHash(*this)}; }

void TTolvernSim::ApplyInput(const TInputEvent& Event) {
    switch (Event.Kind) {
    case TInputKind::KeyUp: OnSimulationKey(Event.Key); break;
    case TInputKind::Pick: PickBox(Event.Ray); break;
    case TInputKind::Drag: DragBox(Event.Ray); break;
    case TInputKind::Release: ReleaseBox(); break;
    case TInputKind::KeyDown:
    case TInputKind::Turn: break;  // the view's alone
    }
}

namespace {

// '1' to '9' and the two codes after them pick a formation.
constexpr std::uint16_t FirstDigitKey = '1';
constexpr std::uint16_t LastDigitKey = '9' + 2;

}  // namespace

void TTolvernSim::OnSimulationKey(std::uint16_t Key) {
    if (Key == 'R') FReset = true;
    if (Key >= FirstDigitKey && Key <= LastDigitKey) {
        // '3' gives 51 - 49 = 2; a key past the last formation wraps round to the first ones.
        FMode = (Key - FirstDigitKey) % FModeCount;
        FReset = true;
    }
    if (Key == 'P') TogglePause();
    if (Key == 'O') StepOnce();
    if (Key == 'H') ToggleHold();
    if (Key == VK_OEM_MINUS || Key == VK_SUBTRACT) Slower();
    if (Key == VK_OEM_PLUS || Key == VK_ADD) Faster();
}

TBodyCounts TTolvernSim::CountBodies() const {
    TBodyCounts Counts;
    for (const auto& Cube : FCubes) {
        if (!Cube || !Cube->FBody) continue;
        if (NewtonBodyGetSleepState(Cube->FBody))
            ++Counts.Asleep;
        else
            ++Counts.Awake;
    }
    return Counts;
}

// FrameTime is the one measured before this frame's drawing. The clock
// counts simulated time, so slow motion shows each formation as long.
void TTolvernSim::SwitchWhenDue(long double FrameTime) {
    if (FPaused || FHeld) return;
    FSwitchTime += FrameTime * Rate();
    if (FSwitchTime <= FSettings.SwitchDelay) return;
    FReset = true;
    // From a formation picked by key that is neither of the two, this goes to FirstMode.
    FMode = FMode == FSettings.FirstMode ? FSettings.SecondMode : FSettings.FirstMode;
    // The excess carries into the next period.
    FSwitchTime -= FSettings.SwitchDelay;
}

void TTolvernSim::Rebuild(TKx_Timer& Clock) {
    FReset = false;
    // The picker must let go while its box still exists. Boxes and ground are then gone before the
    // world is updated and its cache dropped.
    FPicker.Release();
    for (auto& cube : FCubes) cube.reset();
    NewtonDestroyBody(FGround);
    NewtonUpdate(FWorld.get(), StepSeconds);
    NewtonInvalidateCache(FWorld.get());
    CreateGround();
    BuildFormation();
    // Called directly and not through Step, so StepCount starts at 0 with the new bodies already
    // updated once.
    NewtonUpdate(FWorld.get(), StepSeconds);
    FPhysicsTime = 0;
    FSteps = 0;
    // The time spent rebuilding is not frame time.
    Clock.Update();
}

std::uint64_t StateHash(const TTolvernSim& Sim) {
    std::uint64_t Hash = FnvOffset;
    for (const auto& Cube : Sim.Cubes()) {
        if (!Cube) continue;
        std::uint8_t Bytes[sizeof(TMatrix4)];
        std::memcpy(Bytes, Cube->FMatrix.data(), sizeof(Bytes));
        // Each hash seeds the next, so the order of slots matters; hashing raw bytes makes even 0
        // and -0 differ.
        Hash = Fnv1a(Bytes, sizeof(Bytes), Hash);
    }
    return Hash;
}
