// The same scenes on this project's engine interface (as the demo runs it,
// and without contacts ahead of time: "plain"), on Bullet's own solver
// (its defaults, and with its continuous collision detection) and on ODE's
// QuickStep: per scene and engine the mean and p99 time of a step, and what
// stood, rested, passed through or went NaN. Timed scenes run in rounds, each
// round every engine in turn, and the figures are the medians over the
// rounds, so the shared machine's noise falls on all of them.
//   peers_bench [--runs N] [--peer NAME]... [scene name prefix ...]
// --peer runs only the engines named (interface, plain, bullet, "bullet ccd",
// ode), one alone for a profiler.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/PeerEngines.h"
#include "bench/StepTimes.h"
#include "bench/probes/Tolvern_Crossings.h"
#include "scenario/simulation/Tolvern_Cycle.h"
#include "scenario/simulation/Tolvern_Formations.h"

namespace {

constexpr int Steps = 600;
constexpr int SpinSteps = 3600;

btTransform At(btScalar x, btScalar y, btScalar z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

const btVector3 Unit(1, 1, 1);

// A ground slab whose top face is y = 0.
void AddFloor(TPeerEngine& engine) { engine.Add({btVector3(1000, 1, 1000), 0, At(0, -0.5f, 0)}); }

int NotFinite(const TPeerEngine& engine) {
    int bad = 0;
    for (int i = 0; i < engine.Count(); ++i) {
        const btVector3 at = engine.Pose(i).getOrigin();
        bad += !(std::isfinite(at.x()) && std::isfinite(at.y()) && std::isfinite(at.z()));
    }
    return bad;
}

// Of the boxes after the first (the ground).
int AtRest(const TPeerEngine& engine) {
    int resting = 0;
    for (int i = 1; i < engine.Count(); ++i) resting += engine.Velocity(i).length() < 0.05f;
    return resting;
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string RestingAndNaN(const TPeerEngine& engine) {
    return Format("at rest after 10 s %.0f of %.0f, NaN %.0f", AtRest(engine), engine.Count() - 1,
                  NotFinite(engine));
}

// A timed scene: built, stepped, and described by what came of it.
struct TScene {
    std::string name;
    TPeerSettings settings;
    std::function<void(TPeerEngine&)> build;
    std::function<std::string(const TPeerEngine&)> outcome;
};

// A pillar of unit boxes kept awake: how far its top box moved.
TScene Pillar(int height) {
    return {"pillar " + std::to_string(height),
            {true, false},
            [height](TPeerEngine& engine) {
                AddFloor(engine);
                for (int i = 0; i < height; ++i) engine.Add({Unit, 1, At(0, 0.5f + btScalar(i), 0)});
            },
            [height](const TPeerEngine& engine) {
                const btScalar drift = engine.Pose(engine.Count() - 1)
                                           .getOrigin()
                                           .distance(btVector3(0, btScalar(height) - 0.5f, 0));
                const char* state = drift < 0.05f ? "stood" : drift < 0.5f ? "leaned" : "fell";
                return std::string(state) + Format(", top moved %.3f m, NaN %.0f", drift, NotFinite(engine));
            }};
}

// 1000 unit boxes in a loose 10 x 10 x 10 grid, 1 m apart, dropped together.
TScene LooseDrop() {
    return {"drop 1000",
            {},
            [](TPeerEngine& engine) {
                AddFloor(engine);
                for (int i = 0; i < 1000; ++i)
                    engine.Add({Unit, 1,
                                At(btScalar(i % 10) * 2 - 9, 1 + btScalar(i / 100) * 2,
                                   btScalar(i / 10 % 10) * 2 - 9)});
            },
            RestingAndNaN};
}

// The demo's formation with its beams on the demo's ground.
TScene Formation(std::int32_t mode) {
    return {"formation " + std::to_string(mode),
            {},
            [mode](TPeerEngine& engine) {
                engine.Add({btVector3(GroundSize.x, GroundSize.y, GroundSize.z), 0,
                            At(GroundCentre.x, GroundCentre.y, GroundCentre.z)});
                for (int i = 0; i < BoxCount; ++i) {
                    const TBoxKind kind = FormationKind(mode, i);
                    const TBoxShape shape = BoxShape(kind);
                    const TVector3 at = FormationPosition(mode, i);
                    TBoxSpec box{btVector3(shape.Size.x, shape.Size.y, shape.Size.z), shape.Mass,
                                 At(at.x, at.y, at.z)};
                    if (kind == TBoxKind::Beam)
                        box.torqueOnce = btVector3(BeamTorque.x, BeamTorque.y, BeamTorque.z);
                    engine.Add(box);
                }
            },
            RestingAndNaN};
}

// The scene's steps once more, untimed: in how many steps and box pairs a
// box passed into another (bench/probes/Tolvern_Crossings.h).
int CrossingsIn(const TScene& scene, TPeer peer) {
    const auto engine = MakePeer(peer, scene.settings);
    scene.build(*engine);
    std::vector<TBoxMove> moves(size_t(engine->Count()));
    for (int i = 0; i < engine->Count(); ++i) moves[size_t(i)].half = engine->Size(i) / 2;
    int crossings = 0;
    for (int step = 0; step < Steps; ++step) {
        for (int i = 0; i < engine->Count(); ++i) moves[size_t(i)].from = engine->Pose(i);
        engine->Step();
        for (int i = 0; i < engine->Count(); ++i) moves[size_t(i)].to = engine->Pose(i);
        crossings += CountCrossings(moves);
    }
    return crossings;
}

void RunTimed(const TScene& scene, int runs, const std::vector<TPeer>& peers) {
    std::vector<std::vector<double>> means(peers.size()), p99s(peers.size());
    std::vector<std::string> outcomes(peers.size());
    for (int run = 0; run < runs; ++run) {
        for (size_t peer = 0; peer < peers.size(); ++peer) {
            const auto engine = MakePeer(peers[peer], scene.settings);
            scene.build(*engine);
            const TStepTimes timing = TimeSteps(Steps, [&engine] { engine->Step(); });
            means[peer].push_back(timing.mean);
            p99s[peer].push_back(timing.p99);
            outcomes[peer] = scene.outcome(*engine);
        }
    }
    const auto bullet = std::find(peers.begin(), peers.end(), TPeer::Bullet);
    for (size_t peer = 0; peer < peers.size(); ++peer) {
        const double mean = Median(means[peer]);
        const std::string ratio =
            bullet == peers.end()
                ? ""
                : Format(" (%.2fx bullet)", mean / Median(means[size_t(bullet - peers.begin())]));
        std::printf("%-12s %-10s mean %6.2f ms p99 %6.2f ms%s | %s, passed through %d\n", scene.name.c_str(),
                    PeerName(peers[peer]), mean, Median(p99s[peer]), ratio.c_str(), outcomes[peer].c_str(),
                    CrossingsIn(scene, peers[peer]));
    }
    std::fflush(stdout);
}

// A 0.5 m, 0.1 kg box fired level at a resting unit box, twelve starts spread
// over one step's travel: it passed through when it ends beyond the box's centre.
void RunShots(const std::vector<TPeer>& peers) {
    const float speeds[] = {20, 50, 100, 200};
    for (TPeer peer : peers) {
        std::string passed;
        for (float speed : speeds) {
            const btScalar travel = speed * StepSeconds;
            int through = 0;
            for (int start = 0; start < 12; ++start) {
                const auto engine = MakePeer(peer, {});
                AddFloor(*engine);
                const int target = engine->Add({Unit, 1, At(0, 0.5f, 0)});
                TBoxSpec shot{btVector3(0.5f, 0.5f, 0.5f), 0.1f,
                              At(-3 - travel * btScalar(start) / 12, 0.5f, 0)};
                shot.velocity = btVector3(speed, 0, 0);
                const int fired = engine->Add(shot);
                for (int i = 0; i < 30; ++i) engine->Step();
                through += engine->Pose(fired).getOrigin().x() > engine->Pose(target).getOrigin().x();
            }
            passed += Format(" %.0f of 12 at %.0f m/s;", through, speed);
        }
        std::printf("%-12s %-10s passed through:%s\n", "shots", PeerName(peer), passed.c_str());
    }
    std::fflush(stdout);
}

// A free 1 x 2 x 3 box tumbling for 60 s without gravity: how far its angular
// momentum turns and how much of its energy it keeps, from the end of the
// first step (where the interface's start push has acted).
void RunSpin(const std::vector<TPeer>& peers) {
    const btVector3 size(1, 2, 3);
    const btScalar mass = 1;
    const btVector3 inertia = BoxInertia(size, mass);
    for (TPeer peer : peers) {
        const auto engine = MakePeer(peer, {false, false});
        TBoxSpec box{size, mass};
        box.omega = btVector3(0.2f, 4, 0.2f);
        const int body = engine->Add(box);
        btVector3 startMomentum;
        btScalar startEnergy = 0, worst = 0, energy = 0;
        for (int i = 0; i < SpinSteps; ++i) {
            engine->Step();
            const btMatrix3x3& turn = engine->Pose(body).getBasis();
            const btVector3 omega = engine->Omega(body);
            const btVector3 own = turn.transpose() * omega;
            const btVector3 momentum = turn * (inertia * own);
            energy = own.dot(inertia * own) / 2;
            if (i == 0) {
                startMomentum = momentum;
                startEnergy = energy;
            }
            worst = std::max(worst, momentum.angle(startMomentum));
        }
        std::printf("%-12s %-10s momentum turned up to %.2f deg, energy %+.2f %%\n", "spin", PeerName(peer),
                    worst * 180 / SIMD_PI, (energy / startEnergy - 1) * 100);
    }
    std::fflush(stdout);
}

bool Chosen(const std::string& name, const std::vector<std::string>& wanted) {
    if (wanted.empty()) return true;
    return std::any_of(wanted.begin(), wanted.end(),
                       [&name](const std::string& prefix) { return name.rfind(prefix, 0) == 0; });
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<TPeer> peers(std::begin(Peers), std::end(Peers));
    std::vector<std::string> wanted;
    bool chosen = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc) {
            const char* name = argv[++i];
            const auto named = std::find_if(std::begin(Peers), std::end(Peers), [name](TPeer peer) {
                return std::strcmp(PeerName(peer), name) == 0;
            });
            if (named == std::end(Peers)) {
                std::fprintf(stderr, "peers_bench: no engine named \"%s\"\n", name);
                return 2;
            }
            if (!chosen) peers.clear();
            chosen = true;
            peers.push_back(*named);
        } else {
            wanted.emplace_back(argv[i]);
        }
    }
    std::vector<TScene> scenes = {Pillar(40), Pillar(100), LooseDrop()};
    for (std::int32_t mode = 0; mode < FormationCount; ++mode) scenes.push_back(Formation(mode));
    for (const TScene& scene : scenes) {
        if (Chosen(scene.name, wanted)) RunTimed(scene, runs, peers);
    }
    if (Chosen("shots", wanted)) RunShots(peers);
    if (Chosen("spin", wanted)) RunSpin(peers);
    return 0;
}
