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

THeadlessRun RunHeadless(const TSettings& Settings, long Frames) {
    TFrameClock Counter;
    TKx_Timer Clock;
    TTolvernSim Sim;
    Sim.Settings = Settings;
    Sim.CreateWorld();
    Sim.CreateGround();
    Sim.SelectFormation(Settings.FirstMode);
    Sim.BuildFormation();
    THeadlessRun Run;
    for (; Run.Frames < Frames; ++Run.Frames) {
        Counter.NextFrame();
        Sim.OnFrame(Clock);
        Run.Steps += Sim.Log().Back(0).SimulatedMs > 0;
    }
    Run.Hash = StateHash(Sim);
    return Run;
}

std::string ResultLine(const THeadlessRun& Run) {
    char Line[96];
    std::snprintf(Line, sizeof Line, "frames %ld steps %ld hash %016" PRIx64, Run.Frames, Run.Steps,
                  Run.Hash);
    return Line;
}
