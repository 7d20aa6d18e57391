/*
 * Tests of a formation simulation that advances in fixed steps of 1/60 s, driven frame by frame
 * with made-up time. The fixture puts a fake tick counter behind the timer, and a test lengthens a
 * frame by adding ticks, so step counts and owed time can be checked exactly. A falling probe box
 * in the same world counts the engine's steps, and comparing its count at drawing, at showing and
 * at the end of a frame proves the order of work. Later tests build on that fixture to pick, drag
 * and throw a box, while the cursor ray and two simulations side by side are tested without it.
 */
#include "scenario/simulation/Tolvern_Cycle.h"

#include "platform/Kx_Timer.h"
#include "platform/win32/Win32_Counter.h"
#include "scenario/simulation/Tolvern_Settings.h"
#include "scenario/simulation/Tolvern_Status.h"
#include "tests/pixel_of.h"
#include "tests/saved_globals.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// A box far off the ground that falls for ever, so it is awake in every
// update and its force callback counts the engine's steps.
class TStepProbe : public TDN_Cube {
public:
    explicit TStepProbe(NewtonWorld* World) : TDN_Cube(World, 1, {1, 1, 1}, TranslationMatrix({2000, 0, 0})) {
        Build();
    }
    // The engine calls this once per update for an awake body, so one call stands for one physics
    // step. The call goes on to the base class so that the probe keeps getting its normal force;
    // without that it could come to rest, fall asleep and stop counting.
    void ApplyForceAndTorque(float TimeStep, int32_t ThreadIndex) override {
        ++Steps;
        LastTimeStep = TimeStep;
        TDN_Cube::ApplyForceAndTorque(TimeStep, ThreadIndex);
    }

    int Steps = 0;
    float LastTimeStep = 0;
};

// Bodies seen touching, recorded by a contact callback that replaces the demo's.
std::set<const NewtonBody*> Touching;

// Both bodies of the joint are stored. A pair that stays in contact is reported step after step,
// and the set drops the repeats.
void RecordContact(const NewtonJoint* Contact, float, int) {
    Touching.insert(NewtonJointGetBody0(Contact));
    Touching.insert(NewtonJointGetBody1(Contact));
}

// Elements 12 to 14 hold the translation of the matrix.
TVector3 Position(const TMatrix4& M) { return {M[12], M[13], M[14]}; }

class CycleTest : public GlobalsTest {
protected:
    // 1/60 s is exactly 100 ticks.
    static constexpr std::int64_t Frequency = 6000;
    // Ticks in one physics step: 6000 / 60 = 100. Frame lengths written in whole ticks keep the
    // tests free of rounding in their input.
    static constexpr std::int64_t OneStep = 100;

    void SetUp() override {
        // The fake counter has to be in place before the timer is made, and the world before the
        // probe, which is a body in it. The lambda reads the member each time it is called, so
        // adding to it moves the clock at once.
        SetPerformanceClock({[this] { return ticks; }, [] { return Frequency; }});
        Timer = std::make_unique<TKx_Timer>();
        sim.CreateWorld();
        probe = std::make_unique<TStepProbe>(sim.World());
    }

    // What the start-up does before the first frame.
    void Start(std::int32_t mode) {
        // The boxes are built from the mode selected last, so the selection comes before the
        // build. The closing timer update reads a frame time of 0, because no ticks have passed
        // since the timer was made.
        sim.CreateGround();
        sim.SelectFormation(mode);
        sim.BuildFormation();
        Timer->Update();
    }

    // One frame that took `length` ticks, run as the demo runs it: the drawing
    // begins with a timer update, the step follows, then the frame is shown.
    // Returns the physics steps it made.
    int Frame(std::int64_t length) {
        // A requested rebuild and the automatic switch both happen in BeginFrame. It runs before
        // the timer update and so sees the length of the previous frame, while StepPhysics gets
        // the length of this one. The probe is read at three points: after the update for drawing,
        // after showing, and at the end for the result, which includes any steps a rebuild made.
        ticks += length;
        const int before = probe->Steps;
        sim.BeginFrame(*Timer);
        TFrameStopwatch watch;
        Timer->Update();
        stepsAtDraw = probe->Steps;
        watch.LapDrawing();
        sim.StepPhysics(Timer->DeltaTime());
        watch.LapPhysics();
        if (present) present();
        stepsAtPresent = probe->Steps;
        watch.LapDrawing();
        sim.EndFrame(watch);
        return probe->Steps - before;
    }

    // Changes the delay alone by writing back a copy of the current settings, so the two modes
    // stay as they were.
    void SetDelay(std::int32_t delay) {
        TSettings settings = sim.Settings();
        settings.SwitchDelay = delay;
        sim.SetSettings(settings);
    }

    // The fake counter. Time stands still unless a test adds to it, so work done within a frame
    // takes no timer time.
    std::int64_t ticks = 1'000'000;
    TTolvernSim sim;
    // Declared after the simulation so that it is destroyed first, while the world its body lives
    // in still exists.
    std::unique_ptr<TStepProbe> probe;
    int stepsAtDraw = 0;
    int stepsAtPresent = 0;
    // Stands in for showing the finished frame; left empty, it is skipped.
    std::function<void()> present;
};

// Checks the links in both directions: the slot's box knows its body, and the body's user data
// leads back to the same box. Collecting the bodies in a set shows that no two slots share one and
// that none of them is the ground.
TEST_F(CycleTest, FormationFillsEverySlotWithALiveBox) {
    Start(1);
    EXPECT_EQ(5, sim.ModeCount());
    std::set<const NewtonBody*> bodies;
    for (int i = 0; i < BoxCount; ++i) {
        const auto& cube = sim.Cubes()[i];
        ASSERT_TRUE(cube) << "slot " << i;
        ASSERT_NE(nullptr, cube->FBody) << "slot " << i;
        EXPECT_EQ(cube.get(), NewtonBodyGetUserData(cube->FBody)) << "slot " << i;
        EXPECT_EQ(TranslationMatrix(FormationPosition(1, i)), cube->FMatrix) << "slot " << i;
        bodies.insert(cube->FBody);
    }
    EXPECT_EQ(std::size_t(BoxCount), bodies.size());
    EXPECT_EQ(0u, bodies.count(sim.Ground()));
}

TEST_F(CycleTest, BoxesHaveTheSizeAndMassOfTheirKind) {
    for (std::int32_t mode : {0, 4}) {
        // Every slot is emptied before the next build. On the first pass nothing has been built
        // yet, so this also runs RemoveBox before there is a formation.
        for (int slot = 0; slot < BoxCount; ++slot) sim.RemoveBox(slot);
        sim.SelectFormation(mode);
        sim.BuildFormation();
        for (int i = 0; i < BoxCount; ++i) {
            const TDN_Cube& cube = *sim.Cubes()[i];
            const TBoxShape shape = BoxShape(FormationKind(mode, i));
            EXPECT_EQ(shape.Size.x, cube.FSize.x) << "formation " << mode << ", slot " << i;
            EXPECT_EQ(shape.Size.y, cube.FSize.y);
            EXPECT_EQ(shape.Mass, cube.FMass);
            EXPECT_EQ(FormationKind(mode, i) == TBoxKind::Beam, cube.FApplyTorque);
        }
    }
    EXPECT_EQ(2.0f, sim.Cubes()[0]->FSize.x);  // formation 4 is built of long boxes
}

// Calls the engine directly rather than through Frame, so exactly two steps run whatever the
// clocks say. The flag must be cleared by the first one: a second push of the same torque would
// roughly double the spin, far outside the 5 percent allowed here.
TEST_F(CycleTest, BeamsGetTheirTorqueInTheFirstStepOnly) {
    Start(3);
    for (int i = FirstBeam; i < BoxCount; ++i) {
        const TDN_Cube& beam = *sim.Cubes()[i];
        EXPECT_EQ(10.0f, beam.FSize.x);
        EXPECT_EQ(1.0f, beam.FMass);
        EXPECT_EQ(20000.0f, beam.FTorque.y);
        EXPECT_TRUE(beam.FApplyTorque);
    }
    const NewtonBody* beam = sim.Cubes()[FirstBeam]->FBody;
    float spin[2][3];
    NewtonUpdate(sim.World(), float(StepTime));
    NewtonBodyGetOmega(beam, spin[0]);
    NewtonUpdate(sim.World(), float(StepTime));
    NewtonBodyGetOmega(beam, spin[1]);

    EXPECT_FALSE(sim.Cubes()[FirstBeam]->FApplyTorque);
    EXPECT_GT(spin[0][1], 10.0f) << "spins about the vertical axis";
    EXPECT_NEAR(spin[0][1], spin[1][1], 0.05f * spin[0][1]) << "keeps its spin, gets no second push";
}

TEST_F(CycleTest, GroundIsABareStaticSlab) {
    Start(0);
    ASSERT_NE(nullptr, sim.Ground());
    EXPECT_EQ(nullptr, NewtonBodyGetUserData(sim.Ground()));
    // Half a second of steps, time enough for a ground that could move, or pillars without
    // support, to show it.
    for (int i = 0; i < 30; ++i) Frame(OneStep);
    TMatrix4 ground;
    NewtonBodyGetMatrix(sim.Ground(), ground.data());
    EXPECT_EQ(TranslationMatrix(GroundCentre), ground);
    // The pillars stand on it instead of falling through.
    EXPECT_NEAR(-4.0f, sim.Cubes()[0]->FMatrix[13], 0.02f);
}

// Three seconds are cut to one owed second, and the step made in the same frame leaves 59/60 s.
// Frames of no length then pay that back one step at a time, 59 in all, give or take one for
// rounding in the repeated subtraction.
TEST_F(CycleTest, AtMostOneStepPerFrameAndAtMostOneSecondOwed) {
    Start(3);
    EXPECT_EQ(1, Frame(3 * Frequency)) << "a 3-second frame";
    EXPECT_EQ(1.0L - StepTime, sim.OwedTime());
    int backlog = 0;
    while (Frame(0) == 1) ++backlog;
    EXPECT_NEAR(59, backlog, 1) << "one step a frame until less than a step is owed";
    EXPECT_LT(sim.OwedTime(), StepTime);
    EXPECT_EQ(0, Frame(0));
    EXPECT_EQ(float(StepTime), probe->LastTimeStep);
    EXPECT_EQ(0.016666668f, probe->LastTimeStep);
}

// The boundary case: a step is due when the owed time equals the step, not only when it exceeds
// it.
TEST_F(CycleTest, ExactlyOneStepOwedStepsAndLeavesZero) {
    Start(3);
    EXPECT_EQ(1, Frame(OneStep));
    EXPECT_EQ(0.0L, sim.OwedTime());
}

TEST_F(CycleTest, WithoutDrawingTheFrameTimesItselfOnTheClockItIsGiven) {
    Start(3);
    TKx_Timer clock;  // on the same fake counter
    // With the fixture's timer gone, the simulation's own Frame has only the clock passed to it.
    // Two half steps add up to one, so the remainder is kept between calls here too.
    Timer.reset();    // nothing global is read
    const auto frame = [&](std::int64_t length) {
        ticks += length;
        const int before = probe->Steps;
        sim.Frame(clock);
        return probe->Steps - before;
    };
    EXPECT_EQ(1, frame(OneStep));
    EXPECT_EQ(0, frame(OneStep / 2));
    EXPECT_EQ(1, frame(OneStep / 2));
}

TEST_F(CycleTest, ShortFramesStepOnceTheOwedTimeReachesAStep) {
    Start(3);
    struct Case {
        std::int64_t length;
        int steps;
        std::int64_t owed;  // ticks owed after the frame
    };
    // The owed ticks run 40, 80, 120 less 100 = 20, then 20 + 90 = 110 less 100 = 10, then 60,
    // then 110 less 100 = 10. What is left after a step carries over, so short frames lose no
    // time.
    const Case frames[] = {{40, 0, 40}, {40, 0, 80}, {40, 1, 20}, {90, 1, 10}, {50, 0, 60}, {50, 1, 10}};
    for (const Case& c : frames) {
        EXPECT_EQ(c.steps, Frame(c.length)) << c.length << " ticks";
        EXPECT_NEAR(double(c.owed) / Frequency, double(sim.OwedTime()), 1e-12) << c.length << " ticks";
    }
}

TEST_F(CycleTest, SwitchesOnlyStrictlyAfterTheDelayAndCarriesTheExcess) {
    Start(sim.Settings().FirstMode);
    // Frames of 1 s; each reads the length of the frame before it, and the
    // frame after a rebuild reads 0 since the rebuild restarts the timer.
    std::vector<int> switchFrames;
    std::int32_t mode = sim.Mode();
    // Frame 1 reads 0, so frame n holds n - 1 seconds: 7 at frame 8 and 8 at frame 9, which
    // switches and keeps 1. Frame 10 reads 0 and still holds 1, frame 11 holds 2, and frame 17
    // reaches 8 and switches again. Frames 18 to 20 then bring the clock to 1, 2 and 3.
    for (int frame = 1; frame <= 20; ++frame) {
        Frame(Frequency);
        if (sim.Mode() != mode) switchFrames.push_back(frame);
        mode = sim.Mode();
    }
    // At frame 8 the clock holds exactly 7: no switch yet.
    EXPECT_EQ((std::vector<int>{9, 17}), switchFrames);
    EXPECT_EQ(sim.Settings().FirstMode, sim.Mode());

    EXPECT_EQ(3.0L, sim.SwitchClock()) << "a second after the switch's own frame, which read 0";
    // The clock goes from 3 to 4 here. The next four frames each add 0.75 and bring it to exactly
    // 7; the one after makes 7.75 and is the first to pass the delay. Quarters are exact in
    // binary, so the comparisons need no tolerance.
    Frame(3 * Frequency / 4);  // reads the last frame's whole second
    for (int frame = 0; frame < 4; ++frame) Frame(3 * Frequency / 4);
    EXPECT_EQ(7.0L, sim.SwitchClock());
    EXPECT_EQ(sim.Settings().FirstMode, sim.Mode()) << "exactly the delay: no switch yet";
    Frame(3 * Frequency / 4);
    EXPECT_EQ(sim.Settings().SecondMode, sim.Mode());
    EXPECT_EQ(0.75L, sim.SwitchClock()) << "7.75 s leaves 0.75 s toward the next switch";
}

TEST_F(CycleTest, SwitchGoesToTheOtherModeOrElseToTheFirst) {
    struct Case {
        std::int32_t from;
        std::int32_t to;
    };
    Start(3);
    SetDelay(0);
    Frame(OneStep);  // the timer's first frame time was 0
    // With a delay of 0 the switch takes nothing off the clock, so the time already counted stays
    // above 0. That lets every later frame switch, though the timer restarted by the rebuild gives
    // it 0. Modes 4 and 0 belong to neither setting and lead to the first mode.
    for (const Case& c : {Case{3, 2}, Case{2, 3}, Case{4, 3}, Case{0, 3}}) {
        sim.SelectFormation(c.from);
        Frame(OneStep);
        EXPECT_EQ(c.to, sim.Mode()) << "from formation " << c.from;
    }
}

TEST_F(CycleTest, DelayOfZeroOrLessRebuildsEveryFrameAlternating) {
    Start(3);
    for (std::int32_t delay : {0, -5}) {
        SetDelay(delay);
        // Gives the timer a frame time above 0, so that the frames checked below all start with
        // time on the switch clock.
        Frame(OneStep);
        for (int frame = 0; frame < 4; ++frame) {
            const std::int32_t expected = sim.Mode() == 3 ? 2 : 3;
            EXPECT_EQ(2, Frame(OneStep)) << "delay " << delay << ": the rebuild's two steps, no more";
            EXPECT_EQ(expected, sim.Mode()) << "delay " << delay;
            EXPECT_FALSE(sim.RebuildRequested());
        }
    }
}

TEST_F(CycleTest, RebuildStepsTwiceBeforeDrawingThenNotAgain) {
    Start(0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(1, Frame(OneStep));
    // Half a step is left owing on purpose; otherwise the check for nothing owed after the rebuild
    // would prove nothing.
    EXPECT_EQ(0, Frame(OneStep / 2));
    ASSERT_GT(sim.OwedTime(), 0.0L);
    const int before = probe->Steps;
    sim.RequestRebuild();
    EXPECT_EQ(2, Frame(OneStep));
    EXPECT_EQ(before + 2, stepsAtDraw) << "both steps come before the drawing";
    EXPECT_EQ(0.0L, sim.OwedTime()) << "nothing owed after a rebuild";
    EXPECT_EQ(0.0L, Timer->DeltaTime()) << "the rebuild's time is not frame time";
    EXPECT_EQ(sim.Mode(), 0);

    // An ordinary frame draws first, steps, and then shows what it drew.
    const int atStart = probe->Steps;
    EXPECT_EQ(1, Frame(OneStep));
    EXPECT_EQ(atStart, stepsAtDraw);
    EXPECT_EQ(atStart + 1, stepsAtPresent);
}

TEST_F(CycleTest, RebuildReplacesEveryBoxAndTheGround) {
    Start(0);
    // Let the cross fall for a second, well away from its start.
    for (int i = 0; i < 60; ++i) Frame(OneStep);
    ASSERT_LT(Position(sim.Cubes()[2]->FMatrix).y, 193.0f);
    // Kept only to word a failure message. A freed body's address may be handed out again, so the
    // new ground having the same handle would not be an error.
    const NewtonBody* oldGround = sim.Ground();

    sim.RequestRebuild();
    Frame(OneStep);
    EXPECT_NE(nullptr, sim.Ground());
    EXPECT_FALSE(sim.RebuildRequested());
    // The bodies that may exist after the rebuild, ground included. A total of BoxCount + 1 shows
    // that they are all distinct.
    std::set<const NewtonBody*> live{sim.Ground()};
    for (int i = 0; i < BoxCount; ++i) {
        const TVector3 start = FormationPosition(0, i);
        const TVector3 now = Position(sim.Cubes()[i]->FMatrix);
        // Not compared exactly, because the rebuild's two steps have already let the box move a
        // little.
        ASSERT_NEAR(start.y, now.y, 0.01f) << "slot " << i << " is a fresh box";
        live.insert(sim.Cubes()[i]->FBody);
    }
    ASSERT_EQ(std::size_t(BoxCount + 1), live.size());

    // Anything left of the old formation or the old ground would touch the new one.
    Touching.clear();
    const int id = NewtonMaterialGetDefaultGroupID(sim.World());
    // The recording replaces the callback for the default material against itself. Clearing the
    // set first limits it to contacts of the ten frames that follow.
    NewtonMaterialSetCollisionCallback(sim.World(), id, id, OverlapCallback, RecordContact);
    for (int i = 0; i < 10; ++i) Frame(OneStep);
    EXPECT_TRUE(Touching.count(sim.Ground())) << "the pillars stand on the new ground";
    for (const NewtonBody* body : Touching)
        EXPECT_TRUE(live.count(body)) << "a body not of the new formation: " << body
                                      << (body == oldGround ? " (the old ground's handle)" : "");
}

TEST_F(CycleTest, PausedFramesStepNothingAndStopTheSwitchClock) {
    Start(3);
    Frame(OneStep);
    sim.TogglePause();
    const long double Switch = sim.SwitchClock();
    const long double Owed = sim.OwedTime();
    // 600 frames are ten seconds, longer than the switch delay, so a clock that ran on during the
    // pause would have changed the mode.
    for (int I = 0; I < 600; ++I) ASSERT_EQ(0, Frame(OneStep)) << "frame " << I;
    EXPECT_EQ(Switch, sim.SwitchClock());
    EXPECT_EQ(Owed, sim.OwedTime()) << "no time piles up to be stepped after the pause";
    EXPECT_EQ(3, sim.Mode()) << "ten seconds paused, no switch";
    sim.TogglePause();
    EXPECT_EQ(1, Frame(OneStep));
    // Half a frame is too little for a step by itself. Any paused time that had been added to the
    // owed time would show up here as an extra step.
    EXPECT_EQ(0, Frame(OneStep / 2)) << "back to the clock's pace, no backlog";
}

TEST_F(CycleTest, APauseDuringARebuildStillRebuildsThenHolds) {
    Start(3);
    Frame(OneStep);
    // The rebuild is still pending when the pause begins. It must run in the next frame all the
    // same, with its two steps, and use the mode selected here; after that only StepOnce moves the
    // simulation.
    sim.SelectFormation(1);
    sim.RequestRebuild();
    sim.TogglePause();
    EXPECT_EQ(2, Frame(OneStep)) << "the rebuild's own two steps";
    EXPECT_EQ(1, sim.Mode());
    EXPECT_FALSE(sim.RebuildRequested());
    EXPECT_EQ(0, Frame(OneStep));
    sim.StepOnce();
    EXPECT_EQ(1, Frame(OneStep));
}

TEST_F(CycleTest, SingleStepRunsExactlyOneStepAndOnlyWhilePaused) {
    Start(3);
    Frame(OneStep);
    sim.StepOnce();
    EXPECT_EQ(0, Frame(OneStep / 4)) << "not paused: O does nothing";
    sim.TogglePause();
    const long Steps = sim.StepCount();
    sim.StepOnce();
    // The second request does not add up with the first: the frame makes one step and the next
    // frame none.
    sim.StepOnce();
    EXPECT_EQ(1, Frame(3 * Frequency)) << "one step however long the frame, however often asked";
    EXPECT_EQ(float(StepTime), probe->LastTimeStep);
    EXPECT_EQ(0, Frame(OneStep));
    EXPECT_EQ(Steps + 1, sim.StepCount());
    sim.StepOnce();
    sim.TogglePause();
    // A frame of no length adds no owed time, so only a request left over from the pause could
    // cause a step.
    EXPECT_EQ(0, Frame(0)) << "a step asked for before resuming is dropped";
}

TEST_F(CycleTest, SlowMotionStepsOncePerHalvedTimeBetweenOneAndAnEighth) {
    struct Case {
        int Slower;  // presses of '-' from full speed
        int Faster;  // then presses of '='
        int Slowdown;
        int FramesPerStep;
    };
    // Slowdown is a power of two held between 0 and 3: five presses slower stop at 3, and nine
    // faster stop at 0. Three slower and one faster give 2, a rate of 1/4.
    const Case Cases[] = {{0, 0, 0, 1}, {1, 0, 1, 2}, {2, 0, 2, 4}, {3, 0, 3, 8},
                          {5, 0, 3, 8}, {3, 1, 2, 4}, {3, 9, 0, 1}, {0, 2, 0, 1}};
    for (const Case& C : Cases) {
        TTolvernSim Fresh;
        for (int I = 0; I < C.Slower; ++I) Fresh.Slower();
        for (int I = 0; I < C.Faster; ++I) Fresh.Faster();
        EXPECT_EQ(C.Slowdown, Fresh.Slowdown()) << C.Slower << " slower, " << C.Faster << " faster";
        EXPECT_EQ(1.0L / (1 << C.Slowdown), Fresh.Rate());
    }
    Start(3);
    for (int Slowdown = 0; Slowdown <= MaxSlowdown; ++Slowdown) {
        while (sim.Slowdown() < Slowdown) sim.Slower();
        while (sim.Slowdown() > Slowdown) sim.Faster();
        // The steps are counted from an owed time of exactly 0; a remainder from the previous rate
        // could shift the count by one.
        sim.RequestRebuild();  // nothing owed from the last rate
        Frame(OneStep);
        ASSERT_EQ(0.0L, sim.OwedTime());
        int Steps = 0;
        // At slowdown 3 each frame adds an eighth of a step, so 32 frames give 32 >> 3 = 4 steps.
        // The step itself keeps its length, so slow motion changes how often the engine runs and
        // not how it computes.
        for (int I = 0; I < 8 * 4; ++I) Steps += Frame(OneStep);
        EXPECT_EQ(32 >> Slowdown, Steps)
            << "slowdown " << Slowdown << ": one step each " << (1 << Slowdown) << " frames, each of 1/60 s";
        EXPECT_EQ(float(StepTime), probe->LastTimeStep);
    }
}

TEST_F(CycleTest, SlowMotionSlowsTheSwitchClockWithTheSimulation) {
    Start(sim.Settings().FirstMode);
    sim.Slower();
    // This frame's switch clock reads 0 and only the next one reads a whole second, so two frames
    // are needed to count one second, halved by the rate.
    Frame(Frequency);
    Frame(Frequency);
    EXPECT_EQ(0.5L, sim.SwitchClock()) << "a second of frame time is half a second simulated";
    EXPECT_EQ(sim.Settings().SwitchDelay - 0.5L, sim.TimeToSwitch());
}

TEST_F(CycleTest, HoldKeepsAChosenFormationUntilReleased) {
    Start(sim.Settings().FirstMode);
    sim.ToggleHold();
    sim.SelectFormation(4);
    sim.RequestRebuild();
    // Three delays' worth of one-second frames, enough for several switches if the hold did not
    // stop them.
    for (int Second = 0; Second < 3 * sim.Settings().SwitchDelay; ++Second) Frame(Frequency);
    EXPECT_EQ(4, sim.Mode());
    EXPECT_TRUE(sim.Held());
    sim.ToggleHold();
    // Delay + 2 frames. Even if the clock starts from 0 and the first frame reads 0, the last one
    // holds delay + 1 seconds, which is strictly more than the delay.
    for (int Second = 0; Second <= sim.Settings().SwitchDelay + 1; ++Second) Frame(Frequency);
    EXPECT_NE(4, sim.Mode()) << "released, the switch comes back";
}

TEST_F(CycleTest, StepCountRestartsWithEveryBuild) {
    Start(3);
    for (int I = 0; I < 10; ++I) Frame(OneStep);
    EXPECT_EQ(10, sim.StepCount());
    sim.RequestRebuild();
    Frame(OneStep);
    EXPECT_EQ(0, sim.StepCount()) << "the rebuild's own two steps are not the formation's";
    Frame(OneStep);
    EXPECT_EQ(1, sim.StepCount());
}

TEST_F(CycleTest, EveryFrameIsLoggedWithItsSimulatedTime) {
    Start(3);
    Frame(OneStep);
    sim.TogglePause();
    Frame(OneStep);
    // Back(0) is the newest entry and Back(1) the one before, here the paused frame and the
    // running one.
    ASSERT_GE(sim.Log().Count(), 2);
    EXPECT_NEAR(1000.0 / 60, sim.Log().Back(1).FrameMs, 1e-3);
    EXPECT_NEAR(1000.0 / 60, sim.Log().Back(1).SimulatedMs, 1e-3);
    EXPECT_EQ(0.0f, sim.Log().Back(0).SimulatedMs) << "paused";
    EXPECT_GE(sim.Log().Back(0).DrawMs, 0.0f);
}

TEST_F(CycleTest, ShowingTheFrameCountsAsDrawingNotAsTheStep) {
    Start(3);
    // The fake ticks do not move while a frame is shown, and yet the logged times must. They come
    // from a real clock, so the callback has to use up real time.
    constexpr auto Showing = std::chrono::milliseconds(20);
    present = [&] {
        const auto Until = std::chrono::steady_clock::now() + Showing;
        while (std::chrono::steady_clock::now() < Until) {
        }
    };
    sim.TogglePause();  // no step: all the frame's time is the drawing's
    Frame(OneStep);
    EXPECT_GE(sim.Log().Back(0).DrawMs, 20.0f);
    EXPECT_LT(sim.Log().Back(0).PhysicsMs, 20.0f);
}

TEST_F(CycleTest, BodiesAreCountedAwakeOrAsleep) {
    Start(3);
    // The counts cover the formation only: the probe and the ground are in the same world but are
    // not included in BoxCount.
    TBodyCounts Counts = sim.CountBodies();
    EXPECT_EQ(BoxCount, Counts.Awake + Counts.Asleep);
    // Stops at the first sleeping box, with ten seconds as the limit.
    for (int I = 0; I < 600 && sim.CountBodies().Asleep == 0; ++I) Frame(OneStep);
    Counts = sim.CountBodies();
    EXPECT_GT(Counts.Asleep, 0) << "the wall settles";
    EXPECT_EQ(BoxCount, Counts.Awake + Counts.Asleep);
}

TEST_F(CycleTest, StatusTextSaysWhatRunsAndWhatTheFramesMeasured) {
    Start(2);
    for (int I = 0; I < 60; ++I) Frame(OneStep);
    TStatusText Text;
    Text.Build(sim);
    // The text numbers formations from 1, so mode 2 reads as formation 3.
    EXPECT_STREQ("formation 3: 7 x 7 pattern", Text.Line(0));
    EXPECT_STREQ("simulated 1.00 s, 60 steps", Text.Line(1));
    EXPECT_STREQ("real-time factor 1.00, 60.0 frames/s", Text.Line(2));
    const TBodyCounts Bodies = sim.CountBodies();
    const std::string BodiesLine = "bodies " + std::to_string(Bodies.Awake) + " awake, " +
                                   std::to_string(Bodies.Asleep) + " asleep, 1000 in all; " +
                                   std::to_string(NewtonWorldGetContactCount(sim.World())) + " contacts";
    EXPECT_EQ(BodiesLine, Text.Line(4));
    // The first of the 60 frames read 0, so the switch clock stands at 59/60 s and 7 - 0.98 = 6.02
    // s remain.
    EXPECT_STREQ("automatic switch in 6.0 s", Text.Line(5));
    EXPECT_STREQ("running at full speed", Text.Line(6));

    struct Case {
        std::function<void()> Change;
        int Line;
        const char* Text;
    };
    const Case Cases[] = {
        {[this] { sim.Slower(); }, 6, "slow motion 1/2"},
        // At a quarter of the speed, the 6.02 simulated seconds left take 24.07.
        {[this] { sim.Slower(); }, 5, "automatic switch in 24.1 s"},
        {[this] { sim.Slower(); }, 6, "slow motion 1/8"},
        {[this] { sim.TogglePause(); }, 6, "paused (P resumes, O steps once)"},
        {[this] { sim.ToggleHold(); }, 5, "automatic switch held (H releases)"},
        {[this] { sim.SelectFormation(4); }, 0, "formation 5: brick wall"},
    };
    for (const Case& C : Cases) {
        C.Change();
        Text.Build(sim);
        EXPECT_STREQ(C.Text, Text.Line(C.Line));
    }
}

// A round trip: CursorRay turns a pixel into a ray, and PixelOf projects a point 30 units along it
// back to the screen. The view moves the eye to the origin first, then applies yaw, then pitch.
// Pixel (639.5, 359.5) is the middle of a 1280 x 720 picture, since pixels count from 0 to 1279
// and 0 to 719.
TEST(CursorRayTest, EveryPixelsRayRunsFromTheEyeThroughThatPixel) {
    const TMatrix4 Projection = PerspectiveMatrix(45, 1280.0f / 720, 0.1f, 4000);
    struct Case {
        TVector3 Eye;
        float Pitch, Yaw;  // degrees, as the camera turns
    };
    for (const Case& C : {Case{{0, 50, 100}, 15, 0}, Case{{-30, 5, 12}, -40, 135}, Case{{0, 0, 0}, 0, 0}}) {
        const TMatrix4 View =
            MultiplyMatrix(TranslationMatrix({-C.Eye.x, -C.Eye.y, -C.Eye.z}),
                           MultiplyMatrix(RotationMatrix({0, 1, 0}, DegreesToRadians(C.Yaw)),
                                          RotationMatrix({1, 0, 0}, DegreesToRadians(C.Pitch))));
        for (const std::array<float, 2> Pixel :
             {std::array<float, 2>{639.5f, 359.5f}, {0, 0}, {1279, 719}, {100, 600}}) {
            const TRay Ray = CursorRay(View, Projection, Pixel[0], Pixel[1], 1280, 720);
            EXPECT_NEAR(C.Eye.x, Ray.Origin.x, 1e-3);
            EXPECT_NEAR(C.Eye.y, Ray.Origin.y, 1e-3);
            EXPECT_NEAR(C.Eye.z, Ray.Origin.z, 1e-3);
            EXPECT_NEAR(1.0, double(SquaredLength(Ray.Direction)), 1e-5);
            const TVector3 Far{Ray.Origin.x + 30 * Ray.Direction.x, Ray.Origin.y + 30 * Ray.Direction.y,
                               Ray.Origin.z + 30 * Ray.Direction.z};
            const std::array<float, 2> Back = PixelOf(View, Projection, Far, 1280, 720);
            EXPECT_NEAR(Pixel[0], Back[0], 0.05) << "pitch " << C.Pitch << " yaw " << C.Yaw;
            EXPECT_NEAR(Pixel[1], Back[1], 0.05) << "pitch " << C.Pitch << " yaw " << C.Yaw;
        }
    }
}

class PickTest : public CycleTest {
protected:
    // Finds the highest box of the wall by start position, leaving out the slots from FirstBeam
    // on; among equals the first one wins. The ray starts 20 above its centre and points straight
    // down, so that box is the first thing it meets.
    void SetUp() override {
        CycleTest::SetUp();
        Start(3);
        // The top box of the wall, picked from straight above it.
        for (int I = 0; I < FirstBeam; ++I)
            if (Top < 0 || FormationPosition(3, I).y > FormationPosition(3, Top).y) Top = I;
        const TVector3 Centre = FormationPosition(3, Top);
        FromAbove = {{Centre.x, Centre.y + 20, Centre.z}, {0, -1, 0}};
    }

    TVector3 Centre(int Slot) const { return Position(sim.Cubes()[std::size_t(Slot)]->FMatrix); }
    // Shifts the origin and keeps the direction, so the point under the ray moves by the same
    // amount. The ray is passed by value and the caller's own stays unchanged.
    static TRay Moved(TRay Ray, const TVector3& By) {
        Ray.Origin = {Ray.Origin.x + By.x, Ray.Origin.y + By.y, Ray.Origin.z + By.z};
        return Ray;
    }

    // Slot of the top box; -1 means none found yet and makes the first comparison succeed.
    int Top = -1;
    TRay FromAbove{};
};

TEST_F(PickTest, TheNearestBoxIsPickedAndNeitherGroundNorSky) {
    EXPECT_TRUE(sim.PickBox(FromAbove));
    EXPECT_EQ(Top, sim.HeldSlot());
    EXPECT_NE(nullptr, sim.Cubes()[std::size_t(Top)]->FPull);
    struct Case {
        const char* Name;
        TRay Ray;
    };
    // The successful pick above comes first on purpose: a pick that hits nothing must also let go
    // of the box held until then, and no box may keep a pull.
    const Case Misses[] = {{"ground", {{300, 50, 300}, {0, -1, 0}}},
                           {"sky", {{0, 100, 0}, {0, 1, 0}}},
                           {"past the wall", {{0, 300, 100}, {0, 0.6f, -0.8f}}}};
    for (const Case& C : Misses) {
        EXPECT_FALSE(sim.PickBox(C.Ray)) << C.Name;
        EXPECT_EQ(-1, sim.HeldSlot()) << C.Name;
        for (const auto& Box : sim.Cubes())
            ASSERT_EQ(nullptr, Box->FPull) << C.Name << ": the last pick let go";
    }
}

TEST_F(PickTest, ADragMovesTheBoxByAboutTheDragAndReleaseLetsItRest) {
    const TVector3 Before = Centre(Top);
    ASSERT_TRUE(sim.PickBox(FromAbove));
    // Out of the wall, which runs along x.
    sim.DragBox(Moved(FromAbove, {0, 0, 3}));
    // Two seconds for the box to reach the dragged point and settle there. The ray moved only
    // along z, so x and height should stay near their old values.
    for (int I = 0; I < 120; ++I) Frame(OneStep);
    const TVector3 Held = Centre(Top);
    EXPECT_NEAR(Before.x, Held.x, 0.25);
    EXPECT_NEAR(Before.z + 3, Held.z, 0.25);
    EXPECT_NEAR(Before.y, Held.y, 0.25) << "held at the picked point's height";
    sim.ReleaseBox();
    EXPECT_EQ(nullptr, sim.Cubes()[std::size_t(Top)]->FPull);
    for (int I = 0; I < 120; ++I) Frame(OneStep);
    EXPECT_LT(Centre(Top).y, Held.y - 0.3f) << "let go, it falls";
}

TEST_F(PickTest, AQuickDragThrowsTheBox) {
    ASSERT_TRUE(sim.PickBox(FromAbove));
    // 0.5 m a step sideways and up: 30 m/s.
    for (int I = 1; I <= 12; ++I) {
        // One drag per step, so the target moves steadily and the box gains speed instead of being
        // pulled to a single far point.
        sim.DragBox(Moved(FromAbove, {0.5f * float(I), 0.5f * float(I), 0}));
        Frame(OneStep);
    }
    sim.ReleaseBox();
    float Velocity[3];
    NewtonBodyGetVelocity(sim.Cubes()[std::size_t(Top)]->FBody, Velocity);
    EXPECT_GT(Velocity[0], 15.0f) << "it leaves with the hand's speed";
    const float AtRelease = Centre(Top).x;
    // Half a second of free flight. At the 15 m/s demanded above, that makes 7.5 m, hence the 7
    // asked for here.
    for (int I = 0; I < 30; ++I) Frame(OneStep);
    EXPECT_GT(Centre(Top).x, AtRelease + 7) << "and flies on";
}

// The held box is destroyed by the rebuild, so the hold must end with it; a held slot that
// survived would refer to a box the user never picked.
TEST_F(PickTest, ARebuildEndsThePick) {
    ASSERT_TRUE(sim.PickBox(FromAbove));
    sim.DragBox(Moved(FromAbove, {1, 0, 0}));
    sim.RequestRebuild();
    Frame(OneStep);
    EXPECT_EQ(-1, sim.HeldSlot());
    for (const auto& Box : sim.Cubes()) ASSERT_EQ(nullptr, Box->FPull);
    sim.DragBox(Moved(FromAbove, {2, 0, 0}));  // a drag after it: nothing held, nothing happens
    Frame(OneStep);
}

}  // namespace

// Each simulation owns its ground and its clocks: ending one leaves the other whole.
TEST(TwoSimulations, RunSideBySideAndOutliveEachOther) {
    TKx_Timer clock;
    TTolvernSim kept;
    kept.CreateWorld();
    kept.CreateGround();
    kept.SelectFormation(2);
    kept.BuildFormation();
    {
        TTolvernSim other;
        other.CreateWorld();
        other.CreateGround();
        other.SelectFormation(3);
        other.BuildFormation();
        EXPECT_NE(kept.Ground(), other.Ground());
        other.Frame(clock);
        // The switch clock reads the time of the frame before, so a second frame is needed for it
        // to have counted anything. The other simulation gets no frames here, so its clock must
        // stay at 0.
        other.Frame(clock);
        EXPECT_GT(other.SwitchClock(), 0.0L);
        EXPECT_EQ(0.0L, kept.SwitchClock());
    }
    // The inner simulation has been destroyed by now. A rebuild replaces both ground and boxes, so
    // it would show whether the remaining one had lost anything along with it.
    ASSERT_NE(nullptr, kept.Ground());
    kept.RequestRebuild();
    kept.Frame(clock);
    EXPECT_NE(nullptr, kept.Ground());
    EXPECT_EQ(2, kept.Mode());
    TSettings settings = kept.Settings();
    settings.FirstMode = 2;
    settings.SecondMode = 3;
    // A delay of 0 makes the switch due as soon as any time is counted, so one more frame is
    // enough to see it.
    settings.SwitchDelay = 0;
    kept.SetSettings(settings);
    kept.Frame(clock);
    EXPECT_EQ(3, kept.Mode()) << "the switch follows this simulation's own settings";
}
