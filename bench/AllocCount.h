#pragma once
// Counts heap allocations of the benchmark executable by what the thread
// is doing: global operator new, and Bullet's allocator once routed here.
#include <array>
#include <cstdint>

enum class TAllocPhase : int { Off, Frame, Draw, Physics };
constexpr int AllocPhaseCount = 4;

using TAllocCounts = std::array<std::uint64_t, AllocPhaseCount>;

// Attributes this thread's later allocations to Phase; other threads count as Off.
void SetAllocPhase(TAllocPhase Phase);
// Allocations so far, per phase.
TAllocCounts AllocCounts();
// Bullet allocates through malloc unless told otherwise. Call before any
// Bullet object exists.
void CountBulletAllocations();
