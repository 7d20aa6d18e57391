/*
 * Union-find over body indices, with each island's flags and least resting time stored only at its
 * root, so all Joins must come before the first Mark.
 */
#include "physics/newton/Newton_Islands.h"

#include <algorithm>

void TIslands::Reset(size_t count) {
    FParent.resize(count);
    for (size_t i = 0; i < count; ++i) FParent[i] = i;
    FAwake.assign(count, false);
    FActive.assign(count, false);
    FLeastRest.assign(count, BT_LARGE_FLOAT);
}

void TIslands::Join(size_t a, size_t b) {
    // Equal roots fall to the else branch, which harmlessly points the root at itself.
    const size_t rootA = Root(a), rootB = Root(b);
    // The smaller index leads, so islands come out the same whatever the order of joining.
    if (rootA < rootB)
        FParent[rootB] = rootA;
    else
        FParent[rootA] = rootB;
}

// Shortens the path while climbing: with parents 3 to 2 to 1 to 0, body 3 is relinked to 1.
size_t TIslands::Root(size_t body) {
    while (FParent[body] != body) body = FParent[body] = FParent[FParent[body]];
    return body;
}

// Keeps the minimum, so one restless body holds back its island; an unmarked island counts as
// rested.
void TIslands::MarkResting(size_t body, btScalar restingTime) {
    btScalar& least = FLeastRest[Root(body)];
    least = std::min(least, restingTime);
}
