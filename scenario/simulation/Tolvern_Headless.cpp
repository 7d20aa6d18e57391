#include "scenario/simulation/Tolvern_Headless.h"

#include <cinttypes>
#include <cstdio>

#include "platform/Kx_Timer.h"
#include "platform/win32/Win32_Counter.h"
#include "scenario/simulation/Tolvern_Cycle.h"

namespace {

// A counter of 100 ticks per frame at 6000 a second: every frame is exactly StepTime.
constexpr std::int64_t TicksPerFrame = 100;
constexpr std::int64_t TicksPerSecond = 6000;

// The performance counter replaced by the frames' own clock while it lives.
class TFrameClock {
public:
    TFrameClock() {
        SetPerformanceClock({[this] { return Ticks; }, [] { return TicksPerSecond; }});
    }
    ~TFrameClock() { ResetPerformanceClock(); }
    TFrameClock(const TFrameClock&) = delete;
    TFrameClock& operator=(const TFrameClock&) = delete;

    void NextFrame() { Ticks += TicksPerFrame; }

private:
    std::int64_t Ticks = 0;
};

}  // namespace

// World, ground and the first formation, as the demo starts; Stats gets each frame's row.
void Start(TTolvernSim& Sim, const TSettings& Settings, TStatsWriter* Stats) {
    Sim.SetSettings(Settings);
    Sim.WriteStatsTo(Stats);
    Sim.StartRun();
}

TRunResult RunHeadless(const TSettings& Settings, long Frames, TStatsWriter* Stats) {
    TFrameClock Counter;
    TKx_Timer Clock;
    TTolvernSim Sim;
    Start(Sim, Settings, Stats);
    for (long Frame = 0; Frame < Frames; ++Frame) {
        Counter.NextFrame();
        Sim.Frame(Clock);
    }
    return Sim.Result();
}

TRunResult ReplayHeadless(const TRecording& Recording, TStatsWriter* Stats) {
    TReplayCursor Cursor(Recording);
    const TReplayedClock Counter(Cursor, Recording.Header.Frequency);
    // The clock read as often as the demo read it to start (its window's first
    // frame and its set-up read it too), so the first frame's time is the same.
    TKx_Timer Clock;
    TTolvernSim Sim;
    Start(Sim, Recording.Header.Settings, Stats);
    for (int Reading = 1; Reading < Cursor.ReadingsBeforeFirstFrame(); ++Reading) Clock.Update();
    while (Cursor.NextFrame([&Sim](const TInputEvent& Event) { Sim.ApplyInput(Event); })) Sim.Frame(Clock);
    return Sim.Result();
}

std::string ResultLine(const TRunResult& Run) {
    char Line[96];
    std::snprintf(Line, sizeof Line, "frames %ld steps %ld hash %016" PRIx64, Run.Frames, Run.Steps,
                  Run.Hash);
    return Line;
}
