#pragma once
// Every setting of the engine behind the interface, in one place. Bullet finds
// the contacts; our soft-step solver moves the bodies (Newton_Solver.h).
#include <btBulletCollisionCommon.h>

// Substeps per update for a solver model: 0 is the most exact setting, and a
// model n >= 1 takes 2n + 2 (the demo's model 4 takes 10), at most the exact
// setting's count. Fewer substeps are cheaper and make contacts softer.
int SubstepsForModel(int model);

// Contact stiffness in Hz, capped at ContactHertzPerSubstepRate times the
// substep rate: above that cap contacts jitter, and below about 130 Hz a
// 40-box column buckles, since one corner of a box carries only about an
// eighth of its weight.
constexpr btScalar ContactHertz = 150;
constexpr btScalar ContactHertzPerSubstepRate = 0.25f;
// A stack settles under its own weight by the square of its height (at
// 150 Hz a 100-box pillar sank 0.11 m). An update with a stack higher than
// TallStackStart bodies takes its substeps and contact stiffness times its
// height over TallStackLevels, rounded up, at most MaxStackFactor times.
// The formations' raised boxes, landing, chain up to 78 levels for a few
// updates, where the cost would only buy a stiffer landing (p99 13 ms).
constexpr int TallStackStart = 90;
constexpr int TallStackLevels = 50;
constexpr int MaxStackFactor = 4;
constexpr btScalar ContactDampingRatio = 1;
// Contacts with static bodies are this much stiffer, so piles do not press
// bodies into the ground.
constexpr btScalar StaticStiffnessFactor = 2;
// Overlap is pushed apart no faster than this (m/s).
constexpr btScalar MaxPushOutSpeed = 3;
// The relax pass solves the points of one contact together: up to this many
// passes over them, until no impulse changes a point's velocity by more than
// RelaxTolerance (m/s). Solved one point at a time, a box landing flat
// bounces and a 40-box column leans. Each contact stops on its own, after at
// least MinRelaxPasses: in the first pass the later points' changes reach
// the earlier ones only through their coupling, which the second takes up.
// Stopped after one, formation 1's block, woken, crept 3 mm in 10 s instead
// of 1.7; a tolerance of 2.5e-5 instead cost the wall of small boxes more.
constexpr int RelaxPassesPerContact = 4;
constexpr int MinRelaxPasses = 2;
constexpr btScalar RelaxTolerance = 1e-4f;
// The soft push takes further passes, as many, while an impulse changes a
// point's velocity by more than SoftTolerance (m/s): at rest under its load a
// contact changes by a few mm/s a substep and takes one.
constexpr btScalar SoftTolerance = 0.01f;
// A body resting on one more than this many times lighter, nearer the
// ground, meets it as if it weighed as much: Gauss-Seidel passes carry a
// heavy body's weight through a light one only a little at a time, and it
// sank through. The light body then yields less to the heavy one than its
// mass says; at ratios up to this nothing changes.
constexpr btScalar SupportMassRatio = 20;
// A body rests on another when its force presses it onto the other within
// this angle of the contact's normal (radians): the Support stage carries
// stacks, not bodies that lean on each other side by side.
constexpr btScalar SupportAngle = 0.25f * SIMD_PI;
// Support acts where a body still closes on its support faster than this
// (m/s): slower is the contacts settling under their load, which it would
// only hold back, and a woken pillar then went on settling for seconds.
constexpr btScalar SupportSpeed = 0.2f;
// Coulomb friction of every contact; no restitution.
constexpr btScalar Friction = 0.8f;
// Box edges are not knife-sharp: a body lying flat tips over an edge only
// once its weight acts beyond it by more than this (m). A brick balanced on
// the edge of the one below, like the ends of the brick wall's top rows,
// stays; more than this and a struck stack rocks for seconds.
constexpr btScalar RollingResistance = 0.01f;
// Rotation per substep is capped, so a spin never skips past a contact.
constexpr btScalar MaxRotationPerSubstep = 0.25f * SIMD_PI;
// Slower spins (rad/s) take no gyroscopic turn: a box resting in a stack
// jitters below this, and the turn cost a brick wall 15 % of its step.
constexpr btScalar MinGyroscopicSpin = 0.1f;

// A body whose points all move slower than this (m/s) for TimeToSleep
// seconds may sleep, together with every body it touches.
constexpr btScalar SleepSpeed = 0.05f;
constexpr btScalar TimeToSleep = 0.5f;

// A body whose farthest point moves more than this fraction of its smallest
// half extent in one update is kept out of static bodies: if it touched none,
// it is swept against them and stopped just inside the first it meets,
// InsideDepth deep, so that the next update finds the contact; if it ends
// deeper than StaticDepthLimit inside one (a fast spin), it is put back to
// InsideDepth.
constexpr btScalar FastMotionFraction = 0.2f;
constexpr btScalar InsideDepth = 0.005f;
constexpr btScalar StaticDepthLimit = 0.1f;

// Two boxes that can come closer than AheadMinimum (m) within an update get
// their contacts ahead of time, while still apart (Newton_Ahead.h). For the
// test the boxes are moved into each other by as much as they can close
// beyond their gap, at least AheadOverlap and at most AheadSpread (m): a
// face tilted against the other by a few millimetres across then still
// shows all its corners, where 1 mm showed one and the box landed on it.
constexpr btScalar AheadMinimum = 0.005f;
constexpr btScalar AheadOverlap = 0.001f;
constexpr btScalar AheadSpread = 0.05f;
// Two boxes whose relative pose moved less than this since their last test
// (m, and radians per unit of length) keep its points: resting structures
// and blocks falling together are most of the pairs.
constexpr btScalar KeepPointsShift = 1e-4f;
constexpr btScalar KeepPointsTurn = 1e-4f;

// Pools large enough for a collapsing formation's contacts, so steps do not
// fall back to the heap once the default 4096 manifolds are in use.
btDefaultCollisionConstructionInfo CollisionPools();

// What the interface accepts beyond finiteness, so that a step stays finite
// whatever the combination: box edges (m), masses other than 0 (kg), each
// component of a force (N) or torque (N m), and the time step (s). The
// smallest body pushed by the largest force for a step is still far from
// overflowing a float, also squared.
constexpr btScalar MinLength = 1e-3f;
constexpr btScalar MaxLength = 1e4f;
constexpr btScalar MinMass = 1e-3f;
constexpr btScalar MaxMass = 1e9f;
constexpr btScalar MaxLoad = 1e9f;
constexpr btScalar MaxTimeStep = 1;
// Nothing looks further ahead than this (m) for contacts ahead of time: the
// gaps that the solver closes stay small enough for its floats.
constexpr btScalar AheadLimit = MaxLength;
