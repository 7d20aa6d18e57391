#pragma once
// The largest single block taken through operator new since the last reset,
// to show that a refused input never got its memory.
#include <cstddef>

void ResetLargestAllocation();
std::size_t LargestAllocation();
