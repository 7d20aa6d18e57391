#pragma once
// Whether boxes passed through each other in a step. A box passes through
// another when, between two steps, its centre runs into the middle half of
// the other box (seen from that box's own frame) from outside the whole box:
// the contact that follows can no longer push it back out on the side it
// came from. Both boxes move along their own blend from start to end.
#include <LinearMath/btTransform.h>

#include <vector>

struct TBoxMove {
    btTransform from, to;
    btVector3 half;  // half extents
};

// How many ordered pairs (a box into another) crossed in the step.
int CountCrossings(const std::vector<TBoxMove>& boxes);
