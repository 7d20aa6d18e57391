#pragma once
// The simulation side of the demo: the physics world, the ground and the
// 1000 boxes, the automatic formation switch, rebuilds and the fixed step.
// The full scenario derives from it and supplies the drawing through OnDraw.
#include <array>
#include <cstdint>
#include <functional>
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
    virtual ~TTolvernSim() = default;
    TTolvernSim(const TTolvernSim&) = delete;
    TTolvernSim& operator=(const TTolvernSim&) = delete;

    // World, ground and Settings' first formation: how every run starts.
    void StartRun();
    void CreateWorld();
    void CreateGround();
    std::unique_ptr<TDN_Cube> AddSmallCube(const TVector3& Position);
    std::unique_ptr<TDN_Cube> AddLongCube(const TVector3& Position);
    std::unique_ptr<TDN_Cube> AddBeam(const TVector3& Position);
    // Fills all FCubes for the selected formation; the previous boxes are already freed.
    void BuildFormation();
    // The formation that the next build makes.
    void SelectFormation(std::int32_t Mode) { FMode = Mode; }
    std::int32_t Mode() const { return FMode; }
    // Frees and builds the formation again at the start of the next frame.
    void RequestRebuild() { FReset = true; }
    bool RebuildRequested() const { return FReset; }
    // One frame timed by Clock: the automatic switch and a pending rebuild by
    // the last frame time, then OnDraw, then one physics step at most by the
    // time the frame's start measured, then OnPresent. Needs the world and the ground.
    void OnFrame(TKx_Timer& Clock);
    // The same timed by Timer.
    void OnFrame();
    // Every frame then adds its row to Stats.
    void WriteStatsTo(TStatsWriter* Stats) { FStats = Stats; }
    // Steps World once if a step of time is owed after FrameTime more seconds
    // (scaled by the slow motion); paused, only the step StepOnce asked for.
    // Whether it stepped.
    bool StepPhysics(NewtonWorld* World, long double FrameTime);
    // The same after Timer's last frame time.
    bool StepPhysics(NewtonWorld* World);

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
    // What an input does to the simulation: released keys' commands, picks and
    // drags. The full demo adds what it does to the view.
    virtual void ApplyInput(const TInputEvent& Event);
    // A released key's command: R, digits, P, O, H, - and =.
    void OnSimulationKey(std::uint16_t Key);
    // Simulated seconds left to the automatic switch.
    long double TimeToSwitch() const { return Settings.SwitchDelay - SwitchTime; }
    TBodyCounts CountBodies() const;
    // What each frame cost, for the status display.
    const TFrameLog& Log() const { return FLog; }
    // Mouse picking: the box the ray meets first is held by a pull until
    // released; a rebuild releases it.
    bool PickBox(const TRay& Ray) { return FPicker.Pick(FWorld.get(), FCubes, Ray); }
    void DragBox(const TRay& Ray) { FPicker.Drag(Ray); }
    void ReleaseBox() { FPicker.Release(); }
    int HeldSlot() const { return FPicker.HeldSlot(); }

    TSettings Settings;
    // Declared before the boxes and the ground, so those are freed first.
    TNewtonWorldOwner FWorld;
    // The ground slab; remade, with a new handle, by every rebuild. It goes with the world.
    NewtonBody* GroundBody = nullptr;
    // Physics time not yet stepped, at most 1 second.
    long double PhysicsTime = 0;
    // Seconds collected toward the next automatic switch.
    long double SwitchTime = 0;
    std::array<std::unique_ptr<TDN_Cube>, BoxCount> FCubes;
    std::int32_t FModeCount = FormationCount;
    // The frame's drawing. It begins by updating the frame's clock, as the
    // context's BeginFrame does; without it the frame updates the clock itself.
    std::function<void()> OnDraw;
    // Shows what OnDraw drew. It comes after the step, so that the step runs
    // while the renderer is still busy with the frame.
    std::function<void()> OnPresent;

protected:
    bool FReset = false;
    std::int32_t FMode = 0;

private:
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
    void Step(NewtonWorld* World);
    void SwitchWhenDue(long double FrameTime);
    void Rebuild(TKx_Timer& Clock);
};

// FNV-1a over the bytes of every box's matrix: equal hashes, equal states.
std::uint64_t StateHash(const TTolvernSim& Sim);
