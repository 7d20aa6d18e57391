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

// x - x is 0 in every finite lane, NaN in the others.
inline bool Finite(TLanes x) {
    const TLanes zero = x - x;
    return !Any(zero != zero);
}

inline bool Finite(const TLaneVector& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// The same for one contact alone, so that the solver's stages are written
// once for both (Newton_Solver_Stages.h).
inline btScalar Select(bool mask, btScalar a, btScalar b) { return mask ? a : b; }
inline bool Any(bool mask) { return mask; }
// As SSE's maxps and minps: the second operand unless the first lies beyond
// it, so that even the sign of a zero matches.
inline btScalar Max(btScalar a, btScalar b) { return a > b ? a : b; }
inline btScalar Min(btScalar a, btScalar b) { return a < b ? a : b; }
inline btScalar Clamp(btScalar value, btScalar limit) { return Max(-limit, Min(value, limit)); }
inline btScalar Abs(btScalar value) { return std::abs(value); }
inline btScalar Dot(const btVector3& a, const btVector3& b) { return a.dot(b); }
inline bool Finite(btScalar x) { return std::isfinite(x); }
inline bool Finite(const btVector3& v) { return Finite(v.x()) && Finite(v.y()) && Finite(v.z()); }

// Bounds the vector (x, y) to the given length.
inline void ClampLength(btScalar& x, btScalar& y, btScalar limit) {
    const btScalar length2 = x * x + y * y;
    if (!(length2 > limit * limit)) return;
    const btScalar scale = limit / std::sqrt(length2);
    x *= scale;
    y *= scale;
}

// A value in every lane, or the value itself.
template <class TNumber>
TNumber Spread(btScalar value);
template <>
inline btScalar Spread<btScalar>(btScalar value) {
    return value;
}
template <>
inline TLanes Spread<TLanes>(btScalar value) {
    return Splat(value);
}

template <class TVector>
TVector Nil();
template <>
inline btVector3 Nil<btVector3>() {
    return btVector3(0, 0, 0);
}
template <>
inline TLaneVector Nil<TLaneVector>() {
    return {Splat(0), Splat(0), Splat(0)};
}

// Every lane, or true.
template <class TTruth>
TTruth All() {
    return TTruth{} == TTruth{};
}

// One contact's value in its lane, or the value itself.
inline void Put(btScalar& to, int, btScalar value) { to = value; }
inline void Put(TLanes& to, int lane, btScalar value) { to[lane] = value; }
inline void Put(btVector3& to, int, const btVector3& value) { to = value; }
inline void Put(TLaneVector& to, int lane, const btVector3& value) { to.Set(lane, value); }
inline btScalar Get(btScalar from, int) { return from; }
inline btScalar Get(TLanes from, int lane) { return from[lane]; }
inline btVector3 Get(const btVector3& from, int) { return from; }
inline btVector3 Get(const TLaneVector& from, int lane) { return from.Get(lane); }
