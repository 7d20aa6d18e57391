#pragma once
// Keeping fast bodies out of static ones: where along its motion a moving box
// first meets a box that stands still, and how deep a box reaches into one.
#include <btBulletCollisionCommon.h>

struct TSweepHit {
    btScalar fraction;  // of the motion, 0 to 1
    btVector3 normal;   // from the still box towards the moving one
};

// Whether moving, carried from `from` to `to`, meets still at `at`; a motion
// that starts in contact or moves away meets nothing.
bool Sweep(const btConvexShape& moving, const btTransform& from, const btTransform& to,
           const btConvexShape& still, const btTransform& at, TSweepHit& hit);

// Bullet's box-box test, the one that finds the contacts, of a at atA and b
// at atB: its points go to result.
void BoxBoxPoints(const btBoxShape& a, const btTransform& atA, const btBoxShape& b, const btTransform& atB,
                  btDiscreteCollisionDetectorInterface::Result& result);

struct TOverlap {
    btScalar depth;    // how far moving reaches into still; negative when apart or unknown
    btVector3 normal;  // the way out, from still towards moving
};

TOverlap Overlap(const btBoxShape& moving, const btTransform& movingAt, const btBoxShape& still,
                 const btTransform& stillAt);
