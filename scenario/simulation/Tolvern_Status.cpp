/*
 * Formats the simulation's state into seven fixed text lines, which Line then hands out. Build
 * overwrites them all from the log's last second, the body counts and the switch timer.
 */
#include "scenario/simulation/Tolvern_Status.h"

#include <algorithm>
#include <cstdio>

#include "scenario/simulation/Tolvern_Cycle.h"

namespace {

const char* RunState(const TTolvernSim& Sim) {
    if (Sim.Paused()) return "paused (P resumes, O steps once)";
    // Indexed by the slowdown, so a larger MaxSlowdown needs another text here; a slot without one
    // would be null.
    static const char* const Rates[MaxSlowdown + 1] = {"running at full speed", "slow motion 1/2",
                                                       "slow motion 1/4", "slow motion 1/8"};
    return Rates[Sim.Slowdown()];
}

}  // namespace

void TStatusText::Build(const TTolvernSim& Sim) {
    const TFrameSummary Last = Sim.Log().LastSecond();
    const TBodyCounts Bodies = Sim.CountBodies();
    auto Print = [this](int Index, const char* Format, auto... Values) {
        // Longer text is cut to 95 characters and the closing zero.
        std::snprintf(FLines[std::size_t(Index)].data(), LineLength, Format, Values...);
    };
    // Modes count from 0 but are shown from 1.
    Print(0, "formation %d: %s", int(Sim.Mode()) + 1, FormationName(Sim.Mode()));
    Print(1, "simulated %.2f s, %ld steps", double(Sim.StepCount() * StepTime), Sim.StepCount());
    Print(2, "real-time factor %.2f, %.1f frames/s", double(Last.RealTimeFactor),
          double(Last.FramesPerSecond));
    Print(3, "frame %.1f ms: drawing %.1f ms, physics %.1f ms", double(Last.FrameMs), double(Last.DrawMs),
          double(Last.PhysicsMs));
    Print(4, "bodies %d awake, %d asleep, %d in all; %d contacts", Bodies.Awake, Bodies.Asleep,
          Bodies.Awake + Bodies.Asleep, NewtonWorldGetContactCount(Sim.World()));
    // Dividing by the rate turns simulated into real seconds: 3 s left at rate 0.5 show as 6.0. A
    // switch already due shows 0.0, not a negative time.
    if (Sim.Held())
        Print(5, "automatic switch held (H releases)");
    else
        Print(5, "automatic switch in %.1f s", double(std::max(0.0L, Sim.TimeToSwitch() / Sim.Rate())));
    Print(6, "%s", RunState(Sim));
}
