#pragma once
// Four floats handled at once, one for each of four contacts that the solver
// treats side by side; and vectors of such lanes, by component. Written with
// the GCC/Clang vector extension, which compiles to SSE on x86-64.
#include <btBulletCollisionCommon.h>

#include <cmath>
#ifdef __SSE__
#include <xmmintrin.h>
#endif

typedef float TLanes __attribute__((vector_size(4 * sizeof(float))));
typedef int TMask __attribute__((vector_size(4 * sizeof(int))));

constexpr int LaneCount = 4;

inline TLanes Splat(float value) { return TLanes{value, value, value, value}; }

// mask ? a : b, lane by lane.
inline TLanes Select(TMask mask, TLanes a, TLanes b) {
    return reinterpret_cast<TLanes>((reinterpret_cast<TMask>(a) & mask) |
                                    (reinterpret_cast<TMask>(b) & ~mask));
}

#ifdef __SSE__
inline TLanes Max(TLanes a, TLanes b) { return _mm_max_ps(a, b); }
inline TLanes Min(TLanes a, TLanes b) { return _mm_min_ps(a, b); }
#else
inline TLanes Max(TLanes a, TLanes b) { return Select(a > b, a, b); }
inline TLanes Min(TLanes a, TLanes b) { return Select(a < b, a, b); }
#endif

inline TLanes Clamp(TLanes value, TLanes limit) { return Max(-limit, Min(value, limit)); }

inline TLanes Abs(TLanes value) { return Max(value, -value); }

inline bool Any(TMask mask) { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }

// The same for one contact alone, so that code written once serves both.
inline btScalar Select(bool mask, btScalar a, btScalar b) { return mask ? a : b; }
inline btScalar Abs(btScalar value) { return std::abs(value); }
inline bool Any(bool mask) { return mask; }

struct TLaneVector {
    TLanes x, y, z;

    void Set(int lane, const btVector3& v) { x[lane] = v.x(), y[lane] = v.y(), z[lane] = v.z(); }
    btVector3 Get(int lane) const { return btVector3(x[lane], y[lane], z[lane]); }
};

// Four vectors into lanes, built in one go rather than lane by lane.
inline TLaneVector Gather(const btVector3& v0, const btVector3& v1, const btVector3& v2,
                          const btVector3& v3) {
    return {TLanes{v0.x(), v1.x(), v2.x(), v3.x()}, TLanes{v0.y(), v1.y(), v2.y(), v3.y()},
            TLanes{v0.z(), v1.z(), v2.z(), v3.z()}};
}

inline TLaneVector operator+(const TLaneVector& a, const TLaneVector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline TLaneVector operator-(const TLaneVector& a, const TLaneVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline TLaneVector operator*(const TLaneVector& a, TLanes s) { return {a.x * s, a.y * s, a.z * s}; }

inline TLanes Dot(const TLaneVector& a, const TLaneVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Bounds the vectors (x, y) to the given lengths.
inline void ClampLength(TLanes& x, TLanes& y, TLanes limit) {
    const TLanes length2 = x * x + y * y;
    const TMask over = length2 > limit * limit;
    if (!Any(over)) return;
    TLanes scale = Splat(1);
    for (int lane = 0; lane < LaneCount; ++lane) {
        if (over[lane]) scale[lane] = limit[lane] / std::sqrt(length2[lane]);
    }
    x *= scale;
    y *= scale;
}
