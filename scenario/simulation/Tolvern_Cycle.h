#pragma once
// The simulation side of the demo: the physics world, the ground and the
// 1000 boxes, the automatic formation switch, rebuilds and the fixed step.
// The program holds one and runs its frames, drawing between their parts.
#include <array>
#include <cstdint>
#include <memory>

#include "physics/DN_Objects.h"
#include "physics/newton/Newton.h"
#include "scenario/simulation/Tolvern_Formations.h"
#include "scenario/simulation/Tolvern_FrameLog.h"
#include "scenario/simulation/Tolvern_Input.h"
#include "scenario/simulation/Tolvern_Pick.h"
#include "scenario/simulation/Tolvern_Recording.h"
#include "scenario/simulation/Tolvern_Settings.h"

class TKx_Timer;
class TStatsWriter;

constexpr long double StepTime = 1.0L / 60;
// What the engine is handed: 0.016666668.
constexpr float StepSeconds = float(StepTime);

int OverlapCallback(const NewtonMaterial* Material, const NewtonBody* Body0, const NewtonBody* Body1,
                    int ThreadIndex);
void ContactCallback(const NewtonJoint* Contact, float TimeStep, int ThreadIndex);

// The demo's solver setting (NewtonSetSolverModel).
constexpr int SolverModel = 4;

// Slow motion runs the simulation at 1/2^n of real time, n up to this.
constexpr int MaxSlowdown = 3;

struct TBodyCounts {
    int Awake = 0;
    int Asleep = 0;
};

class TTolvernSim {
public:
    TTolvernSim() = default;
    TTolvernSim(const TTolvernSim&) = delete;
    TTolvernSim& operator=(const TTolvernSim&) = delete;

    const TSettings& Settings() const { return FSettings; }
    void SetSettings(const TSettings& Settings) { FSettings = Settings; }
    // World, ground and the settings' first formation: how every run starts.
    void StartRun();
    void CreateWorld();
    void CreateGround();
    std::unique_ptr<TDN_Cube> AddSmallCube(const TVector3& Position);
    std::unique_ptr<TDN_Cube> AddLongCube(const TVector3& Position);
    std::unique_ptr<TDN_Cube> AddBeam(const TVector3& Position);
    // Fills every slot for the selected formation; the previous boxes are already freed.
    void BuildFormation();
    // Frees the box in Slot (the slot stays empty until the next build).
    void RemoveBox(int Slot) { FCubes[std::size_t(Slot)].reset(); }
    // The formation that the next build makes.
    void SelectFormation(std::int32_t Mode) { FMode = Mode; }
    std::int32_t Mode() const { return FMode; }
    // How many formations the digit keys choose from.
    std::int32_t ModeCount() const { return FModeCount; }
    // Frees and builds the formation again at the start of the next frame.
    void RequestRebuild() { FReset = true; }
    bool RebuildRequested() const { return FReset; }

    // A frame in three parts, between which the program draws and shows it:
    // BeginFrame runs the automatic switch by Clock's last frame time and a
    // pending rebuild; StepPhysics takes at most one step by the frame time
    // measured at the frame's drawing; EndFrame logs that frame time, whether
    // it stepped, and what Watch charged to the drawing and the step.
    // Need the world and the ground.
    void BeginFrame(TKx_Timer& Clock);
    // Steps the world once if a step of time is owed after FrameTime more
    // seconds (scaled by the slow motion); paused, only the step StepOnce
    // asked for. Whether it stepped.
    bool StepPhysics(long double FrameTime);
    void EndFrame(const TFrameStopwatch& Watch);
    // The three parts with nothing drawn: Clock is updated where the drawing
    // would begin. Headless runs and tests run frames this way.
    void Frame(TKx_Timer& Clock);
    // Every frame then adds its row to Stats.
    void WriteStatsTo(TStatsWriter* Stats) { FStats = Stats; }

    // Paused, frames go on being drawn, but no step runs and the switch clock stands.
    void TogglePause();
    bool Paused() const { return FPaused; }
    // While paused: exactly one step in the next frame. Otherwise nothing.
    void StepOnce() { FStepOwed = FPaused; }
    // Slow motion, in halvings of the rate between 1 and 1/2^MaxSlowdown.
    void Slower();
    void Faster();
    int Slowdown() const { return FSlowdown; }
    // Simulated seconds per second of frame time.
    long double Rate() const { return 1.0L / (1 << FSlowdown); }
    // Held, the automatic switch waits, and its clock with it.
    void ToggleHold() { FHeld = !FHeld; }
    bool Held() const { return FHeld; }
    // Steps taken since the formation was built.
    long StepCount() const { return FSteps; }
    // Frames and steps since the start, and the boxes' state now.
    TRunResult Result() const;
    // The frame being run or last run, counted from 1.
    long FrameNumber() const { return FFrames; }
    long TotalSteps() const { return FTotalSteps; }
    // What an input does to the simulation: released keys' commands, picks
    // and drags; the view's own inputs are left to the program.
    void ApplyInput(const TInputEvent& Event);
    // A released key's command: R, digits, P, O, H, - and =.
    void OnSimulationKey(std::uint16_t Key);
    // Physics time not yet stepped, at most 1 second.
    long double OwedTime() const { return FPhysicsTime; }
    // Simulated seconds collected toward the next automatic switch, and those left.
    long double SwitchClock() const { return FSwitchTime; }
    long double TimeToSwitch() const { return FSettings.SwitchDelay - FSwitchTime; }
    TBodyCounts CountBodies() const;
    // What each frame cost, for the status display.
    const TFrameLog& Log() const { return FLog; }
    // Mouse picking: the box the ray meets first is held by a pull until
    // released; a rebuild releases it.
    bool PickBox(const TRay& Ray) { return FPicker.Pick(FWorld.get(), FCubes, Ray); }
    void DragBox(const TRay& Ray) { FPicker.Drag(Ray); }
    void ReleaseBox() { FPicker.Release(); }
    int HeldSlot() const { return FPicker.HeldSlot(); }

    NewtonWorld* World() const { return FWorld.get(); }
    // The ground slab; remade, with a new handle, by every rebuild.
    NewtonBody* Ground() const { return FGround; }
    // The boxes by slot; a slot is empty only between a rebuild's free and build.
    const std::array<std::unique_ptr<TDN_Cube>, BoxCount>& Cubes() const { return FCubes; }

private:
    TSettings FSettings;
    // Declared before the boxes and the ground, so those are freed first.
    TNewtonWorldOwner FWorld;
    // It goes with the world.
    NewtonBody* FGround = nullptr;
    long double FPhysicsTime = 0;
    long double FSwitchTime = 0;
    // What this frame's StepPhysics was given and did, for EndFrame's record.
    long double FFrameTime = 0;
    bool FStepped = false;
    std::array<std::unique_ptr<TDN_Cube>, BoxCount> FCubes;
    std::int32_t FModeCount = FormationCount;
    bool FReset = false;
    std::int32_t FMode = 0;
    bool FPaused = false;
    bool FStepOwed = false;
    bool FHeld = false;
    int FSlowdown = 0;
    long FSteps = 0;
    long FTotalSteps = 0;
    long FFrames = 0;
    TFrameLog FLog;
    TStatsWriter* FStats = nullptr;
    // After the boxes, so it lets go before they are freed.
    TPicker FPicker;

    std::unique_ptr<TDN_Cube> AddBox(TBoxKind Kind, const TVector3& Position);
    void Step();
    bool StepIfOwed(long double FrameTime);
    void SwitchWhenDue(long double FrameTime);
    void Rebuild(TKx_Timer& Clock);
};

// FNV-1a over the bytes of every box's matrix: equal hashes, equal states.
std::uint64_t StateHash(const TTolvernSim& Sim);
