/*
 * Replaces the program's global new and delete so that an allocation first adds one to the counter
 * of the calling thread's phase and then goes to the C heap. The phase belongs to the thread, the
 * counters are shared, and frees are not counted. Counters never go down, so a caller measures a
 * stretch of work by subtracting two snapshots.
 */
#include "bench/AllocCount.h"

#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local TAllocPhase CurrentPhase = TAllocPhase::Off;
// Static storage is zeroed before any constructor runs, so allocations made during start-up can
// already be counted.
std::array<std::atomic<std::uint64_t>, AllocPhaseCount> Counts{};

void Count() { Counts[int(CurrentPhase)].fetch_add(1, std::memory_order_relaxed); }

void* Allocate(std::size_t Size) {
    Count();
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* Block = std::malloc(Size ? Size : 1)) return Block;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t Size, std::align_val_t Alignment) {
    Count();
    // posix_memalign rejects alignments smaller than a pointer, so smaller ones are raised.
    const std::size_t Align = std::max(std::size_t(Alignment), sizeof(void*));
    void* Block = nullptr;
    if (posix_memalign(&Block, Align, Size ? Size : 1) == 0) return Block;
    throw std::bad_alloc();
}

void* BulletAllocate(std::size_t Size) {
    Count();
    return std::malloc(Size);
}

}  // namespace

void SetAllocPhase(TAllocPhase Phase) { CurrentPhase = Phase; }

TAllocCounts AllocCounts() {
    // The counters are read one after another; while other threads allocate, the result is not a
    // single instant.
    TAllocCounts Result{};
    for (int i = 0; i < AllocPhaseCount; ++i) Result[i] = Counts[i].load(std::memory_order_relaxed);
    return Result;
}

void CountBulletAllocations() { btAlignedAllocSetCustom(BulletAllocate, std::free); }

// The other forms of new and delete in the standard library come through these.
void* operator new(std::size_t Size) { return Allocate(Size); }
void* operator new[](std::size_t Size) { return Allocate(Size); }
void* operator new(std::size_t Size, std::align_val_t Alignment) { return AllocateAligned(Size, Alignment); }
void* operator new[](std::size_t Size, std::align_val_t Alignment) {
    return AllocateAligned(Size, Alignment);
}
// Memory from posix_memalign is also released with free, so the aligned and plain forms can share
// it.
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete[](void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }
void operator delete[](void* Block, std::size_t) noexcept { std::free(Block); }
void operator delete(void* Block, std::align_val_t) noexcept { std::free(Block); }
void operator delete[](void* Block, std::align_val_t) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t, std::align_val_t) noexcept { std::free(Block); }
void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept { std::free(Block); }
