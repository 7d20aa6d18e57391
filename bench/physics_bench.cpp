// Cost of one physics step per formation, 600 steps from the start (the
// beams' collapse included): through the engine interface with the real
// physics objects and callbacks, next to the same scene driven directly in
// Bullet in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/DirectBullet.h"
#include "scenario/Tolvern_Cycle.h"

namespace {

constexpr int Steps = 600;

struct Figures {
    double mean;
    double p99;
};

Figures Measure(const std::function<void()>& step)
{
    std::vector<double> times;
    times.reserve(Steps);
    for (int i = 0; i < Steps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    double sum = 0;
    for (double t : times)
        sum += t;
    std::sort(times.begin(), times.end());
    return {sum / Steps, times[(Steps * 99) / 100]};
}

Figures ThroughInterface(std::int32_t mode)
{
    TTolvernSim sim;
    sim.CreateWorld();
    sim.FMode = mode;
    sim.CreateGround();
    sim.BuildFormation();
    NewtonWorld* world = sim.FWorld.get();
    return Measure([world] { NewtonUpdate(world, float(StepTime)); });
}

Figures Direct(std::int32_t mode)
{
    TDirectBulletScene scene(mode);
    return Measure([&scene] { scene.Step(); });
}

}  // namespace

int main()
{
    for (std::int32_t mode = 0; mode < FormationCount; ++mode) {
        const Figures interface = ThroughInterface(mode);
        const Figures direct = Direct(mode);
        std::printf("formation %d: interface mean %.2f ms p99 %.2f ms | direct mean %.2f ms p99 %.2f ms | ratio %.2f\n",
                    mode, interface.mean, interface.p99, direct.mean, direct.p99, interface.mean / direct.mean);
        std::fflush(stdout);
    }
}
