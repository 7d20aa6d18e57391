#include "tests/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> Largest{0};

}  // namespace

void ResetLargestAllocation() { Largest = 0; }

std::size_t LargestAllocation() { return Largest; }

// The other forms of new and delete in the standard library come through these.
void* operator new(std::size_t Size) {
    std::size_t Seen = Largest;
    while (Size > Seen && !Largest.compare_exchange_weak(Seen, Size)) {
    }
    if (void* Block = std::malloc(Size ? Size : 1)) return Block;
    throw std::bad_alloc();
}
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }
