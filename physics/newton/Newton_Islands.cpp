#include "physics/newton/Newton_Islands.h"

#include <algorithm>

void TIslands::Reset(size_t count) {
    m_parent.resize(count);
    for (size_t i = 0; i < count; ++i) m_parent[i] = i;
    m_awake.assign(count, false);
    m_active.assign(count, false);
    m_leastRest.assign(count, BT_LARGE_FLOAT);
}

void TIslands::Join(size_t a, size_t b) {
    const size_t rootA = Root(a), rootB = Root(b);
    // The smaller index leads, so islands come out the same whatever the order of joining.
    if (rootA < rootB)
        m_parent[rootB] = rootA;
    else
        m_parent[rootA] = rootB;
}

size_t TIslands::Root(size_t body) {
    while (m_parent[body] != body) body = m_parent[body] = m_parent[m_parent[body]];
    return body;
}

void TIslands::MarkResting(size_t body, btScalar restingTime) {
    btScalar& least = m_leastRest[Root(body)];
    least = std::min(least, restingTime);
}
