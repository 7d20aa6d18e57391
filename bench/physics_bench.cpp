// Cost of one physics step per formation, 600 steps from the start (the
// beams' collapse included): through the engine interface with the real
// physics objects and callbacks, next to the same scene on Bullet's own
// solver with the settings the interface used before it had its own
// (bench/DirectBullet.h). The two run in turn, Runs times each, and the
// figures are the medians over the runs, so that the shared machine's noise
// falls on both. The hash of the final body matrices must be the same in
// every run. Then how far each standing structure moves in 10 s once woken.
// "physics_bench teardown" measures only the freeing of a large world: a
// whole world at once and one body at a time, beside the goals.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/DirectBullet.h"
#include "bench/StepTimes.h"
#include "bench/probes/Tolvern_Probes.h"
#include "scenario/simulation/Tolvern_Cycle.h"

namespace {

constexpr int Steps = 600;
constexpr int Runs = 5;
constexpr int WokenSeconds = 10;

TStepTimes ThroughInterface(std::int32_t mode, std::uint64_t& hash) {
    TTolvernSim sim;
    sim.CreateWorld();
    sim.SelectFormation(mode);
    sim.CreateGround();
    sim.BuildFormation();
    NewtonWorld* world = sim.World();
    const TStepTimes figures = TimeSteps(Steps, [world] { NewtonUpdate(world, float(StepTime)); });
    hash = StateHash(sim);
    return figures;
}

TStepTimes OnBullet(std::int32_t mode) {
    TDirectBulletScene scene(mode);
    return TimeSteps(Steps, [&scene] { scene.Step(); });
}

// A world of count boxes side by side in a square, stepped once so that each
// touches its neighbours, as in a collapsed formation.
constexpr int TeardownBodies = 20000;
// The baseline: a tenth of the bodies, whose cost per body a linear teardown matches.
constexpr int TeardownBaselineBodies = TeardownBodies / 10;

NewtonWorld* BoxGrid(int count, std::vector<NewtonBody*>& bodies) {
    NewtonWorld* world = NewtonCreate();
    NewtonCollision* box = NewtonCreateBox(world, 1, 1, 1, 0, nullptr);
    const int side = int(std::sqrt(double(count))) + 1;
    for (int i = 0; i < count; ++i) {
        const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % side), 0, float(i / side), 1};
        NewtonBody* body = NewtonCreateDynamicBody(world, box, matrix);
        NewtonBodySetMassProperties(body, 1, box);
        bodies.push_back(body);
    }
    NewtonDestroyCollision(box);
    NewtonUpdate(world, float(StepTime));
    return world;
}

double Milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct TeardownFigures {
    double whole;
    double oneByOne;
};

TeardownFigures TeardownOf(int count) {
    std::vector<NewtonBody*> bodies;
    NewtonWorld* world = BoxGrid(count, bodies);
    TeardownFigures figures{};
    figures.whole = Milliseconds([world] { NewtonDestroy(world); });
    bodies.clear();
    world = BoxGrid(count, bodies);
    figures.oneByOne = Milliseconds([&bodies] {
        for (NewtonBody* body : bodies) NewtonDestroyBody(body);
    });
    NewtonDestroy(world);
    return figures;
}

void Teardown() {
    const TeardownFigures small = TeardownOf(TeardownBaselineBodies);
    const TeardownFigures large = TeardownOf(TeardownBodies);
    const double scale = double(TeardownBodies) / TeardownBaselineBodies;
    std::printf(
        "teardown: NewtonDestroy of %d bodies %.1f ms (goal under 50 ms; %d bodies %.2f ms, linear would be "
        "%.1f ms)\n",
        TeardownBodies, large.whole, TeardownBaselineBodies, small.whole, small.whole * scale);
    std::printf(
        "teardown: NewtonDestroyBody of %d bodies one by one %.1f ms (goal under 1000 ms; %d bodies %.2f ms, "
        "linear would be %.1f ms)\n",
        TeardownBodies, large.oneByOne, TeardownBaselineBodies, small.oneByOne, small.oneByOne * scale);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Teardown();
    if (argc > 1 && std::strcmp(argv[1], "teardown") == 0) return 0;
    bool repeatable = true;
    for (std::int32_t mode = 0; mode < FormationCount; ++mode) {
        std::vector<double> mean, p99, bulletMean, bulletP99;
        std::vector<std::uint64_t> hashes(Runs);
        for (int run = 0; run < Runs; ++run) {
            const TStepTimes interface = ThroughInterface(mode, hashes[size_t(run)]);
            const TStepTimes bullet = OnBullet(mode);
            mean.push_back(interface.mean);
            p99.push_back(interface.p99);
            bulletMean.push_back(bullet.mean);
            bulletP99.push_back(bullet.p99);
        }
        std::printf(
            "formation %d: interface mean %.2f ms p99 %.2f ms | bullet mean %.2f ms p99 %.2f ms | ratio %.2f "
            "| "
            "hash %016llx\n",
            mode, Median(mean), Median(p99), Median(bulletMean), Median(bulletP99),
            Median(mean) / Median(bulletMean), static_cast<unsigned long long>(hashes[0]));
        if (std::count(hashes.begin(), hashes.end(), hashes[0]) != Runs) {
            std::printf("formation %d: the runs ended in different states\n", mode);
            repeatable = false;
        }
        std::fflush(stdout);
    }
    for (const TStructure& structure : Structures) {
        std::printf("structure %s: woken drift %.4f m after %d s\n", structure.Name,
                    WokenDrift(structure, WokenSeconds * 60), WokenSeconds);
        std::fflush(stdout);
    }
    return repeatable ? 0 : 1;
}
