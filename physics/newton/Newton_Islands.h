#pragma once
// Islands: bodies joined through touching contacts, found afresh in every
// update. An island sleeps and wakes as a whole.
#include <btBulletCollisionCommon.h>

#include <cstddef>
#include <vector>

class TIslands {
public:
    // Count bodies, each on an island of its own; none marked awake, active or resting yet.
    void Reset(size_t count);
    void Join(size_t a, size_t b);
    size_t Root(size_t body);

    // An awake body wakes its whole island.
    void MarkAwake(size_t body) { FAwake[Root(body)] = true; }
    bool Awake(size_t body) { return FAwake[Root(body)]; }
    // An island that something acts on is solved; one that only falls, its
    // bodies apart or just touching and none pushing another, is not.
    void MarkActive(size_t body) { FActive[Root(body)] = true; }
    bool Active(size_t body) { return FActive[Root(body)]; }
    // An island may sleep once every body of it has rested long enough.
    void MarkResting(size_t body, btScalar restingTime);
    bool Rested(size_t body, btScalar timeToSleep) { return FLeastRest[Root(body)] >= timeToSleep; }

private:
    std::vector<size_t> FParent;
    std::vector<bool> FAwake;
    std::vector<bool> FActive;
    std::vector<btScalar> FLeastRest;
};
