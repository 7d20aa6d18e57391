// Fast bodies kept out of static ones: stopped at the first on their way,
// or put back out of one they ended deep inside.
#include <algorithm>

#include "physics/newton/Newton_Sweep.h"
#include "physics/newton/Newton_World.h"

namespace {

// The box of a body where it stands.
btTransform BoxAt(const NewtonBody& body, const btTransform& pose) { return pose * body.shape->offset; }

bool Overlapping(const btVector3& min, const btVector3& max, const NewtonBody& still) {
    btVector3 stillMin, stillMax;
    still.object.getCollisionShape()->getAabb(still.object.getWorldTransform(), stillMin, stillMax);
    return TestAabbAgainstAabb2(min, max, stillMin, stillMax);
}

}  // namespace

// A body fast enough to pass through a static body within one update, by
// moving or by turning, is kept out of it: one that touched none stops just
// inside the first on its way, and one that ends deeper than StaticDepthLimit
// inside one is put back to just inside and loses its speed into it. The next
// update's contact holds it there.
void NewtonWorld::KeepOutOfStaticBodies(NewtonBody& body, btTransform& pose) const {
    const btTransform& start = body.object.getWorldTransform();
    const btScalar shift = (pose.getOrigin() - start.getOrigin()).length();
    const btScalar turn = (pose.getRotation() * start.getRotation().inverse()).getAngleShortestPath();
    if (shift + body.reach * turn <= FastMotionFraction * body.thinnest) return;
    if (!body.touchesStatic) StopAtFirstStaticBody(body, pose);
    PushOutOfStaticBodies(body, pose);
}

void NewtonWorld::StopAtFirstStaticBody(const NewtonBody& body, btTransform& pose) const {
    const btTransform& start = body.object.getWorldTransform();
    btVector3 sweptMin, sweptMax, endMin, endMax;
    body.shape->get()->getAabb(start, sweptMin, sweptMax);
    body.shape->get()->getAabb(pose, endMin, endMax);
    sweptMin.setMin(endMin);
    sweptMax.setMax(endMax);
    TSweepHit first{1, btVector3(0, 0, 0)};
    for (const NewtonBody* still : FStatics) {
        TSweepHit hit;
        if (Overlapping(sweptMin, sweptMax, *still) &&
            Sweep(body.shape->box, BoxAt(body, start), BoxAt(body, pose), still->shape->box,
                  BoxAt(*still, still->object.getWorldTransform()), hit) &&
            hit.fraction < first.fraction)
            first = hit;
    }
    if (first.fraction >= 1) return;
    // Just inside the contact, measured along the normal.
    const btScalar approach = -(pose.getOrigin() - start.getOrigin()).dot(first.normal);
    const btScalar fraction =
        approach > 0 ? std::min(btScalar(1), first.fraction + InsideDepth / approach) : first.fraction;
    btVector3 linear, angular;
    btTransformUtil::calculateVelocity(start, pose, 1, linear, angular);
    btTransformUtil::integrateTransform(start, linear, angular, fraction, pose);
}

void NewtonWorld::PushOutOfStaticBodies(NewtonBody& body, btTransform& pose) const {
    for (const NewtonBody* still : FStatics) {
        btVector3 min, max;
        body.shape->get()->getAabb(pose, min, max);
        if (!Overlapping(min, max, *still)) continue;
        const TOverlap overlap = Overlap(body.shape->box, BoxAt(body, pose), still->shape->box,
                                         BoxAt(*still, still->object.getWorldTransform()));
        if (overlap.depth <= StaticDepthLimit) continue;
        pose.setOrigin(pose.getOrigin() + overlap.normal * (overlap.depth - InsideDepth));
        const btScalar into = body.velocity.dot(overlap.normal);
        if (into < 0) body.velocity -= overlap.normal * into;
    }
}
