#include "bench/probes/Tolvern_Crossings.h"

#include <algorithm>

namespace {

// Samples of a step: fine enough that a beam turning 0.7 rad in a step is
// followed within a centimetre at its tip.
constexpr int Samples = 16;

btTransform Partway(const TBoxMove& box, btScalar t) {
    return btTransform(slerp(box.from.getRotation(), box.to.getRotation(), t),
                       lerp(box.from.getOrigin(), box.to.getOrigin(), t));
}

bool Inside(const btVector3& p, const btVector3& half) {
    return btFabs(p.x()) < half.x() && btFabs(p.y()) < half.y() && btFabs(p.z()) < half.z();
}

// Whether the segment from a to b meets the box of half extents half (slabs).
bool SegmentMeets(const btVector3& a, const btVector3& b, const btVector3& half) {
    btScalar enter = 0, leave = 1;
    for (int k = 0; k < 3; ++k) {
        const btScalar d = b[k] - a[k];
        if (btFabs(d) < SIMD_EPSILON) {
            if (btFabs(a[k]) >= half[k]) return false;
            continue;
        }
        btScalar t0 = (-half[k] - a[k]) / d, t1 = (half[k] - a[k]) / d;
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

// Whether a's centre, starting outside box b, runs into b's middle half.
bool PassesInto(const TBoxMove& a, const TBoxMove& b) {
    btVector3 before = b.from.invXform(a.from.getOrigin());
    if (Inside(before, b.half)) return false;
    for (int k = 1; k <= Samples; ++k) {
        const btScalar t = btScalar(k) / Samples;
        const btVector3 after = Partway(b, t).invXform(lerp(a.from.getOrigin(), a.to.getOrigin(), t));
        if (SegmentMeets(before, after, b.half / 2)) return true;
        before = after;
    }
    return false;
}

// The box a box's volume sweeps in the step.
struct TSwept {
    btVector3 min, max;
};

TSwept SweptOf(const TBoxMove& box) {
    const btVector3 reach(box.half.length(), box.half.length(), box.half.length());
    btVector3 low = box.from.getOrigin(), high = low;
    low.setMin(box.to.getOrigin());
    high.setMax(box.to.getOrigin());
    return {low - reach, high + reach};
}

}  // namespace

int CountCrossings(const std::vector<TBoxMove>& boxes) {
    std::vector<TSwept> swept(boxes.size());
    std::vector<size_t> byX(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        swept[i] = SweptOf(boxes[i]);
        byX[i] = i;
    }
    std::sort(byX.begin(), byX.end(),
              [&swept](size_t a, size_t b) { return swept[a].min.x() < swept[b].min.x(); });
    int crossings = 0;
    for (size_t p = 0; p < byX.size(); ++p) {
        const TSwept& a = swept[byX[p]];
        for (size_t q = p + 1; q < byX.size() && swept[byX[q]].min.x() <= a.max.x(); ++q) {
            const TSwept& b = swept[byX[q]];
            if (a.min.y() > b.max.y() || b.min.y() > a.max.y() || a.min.z() > b.max.z() ||
                b.min.z() > a.max.z())
                continue;
            crossings += PassesInto(boxes[byX[p]], boxes[byX[q]]);
            crossings += PassesInto(boxes[byX[q]], boxes[byX[p]]);
        }
    }
    return crossings;
}
