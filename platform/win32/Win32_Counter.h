#pragma once
// The performance counter, over SDL's counter; tests, headless runs and
// replays replace the clock.
#include <cstdint>
#include <functional>
#include "platform/win32/Win32_Types.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// A fake clock for tests: counter and frequency come from these functions
// until ResetPerformanceClock. Pass empty functions to restore the real clock.
struct TPerformanceClock {
    std::function<std::int64_t()> Counter;
    std::function<std::int64_t()> Frequency;
};
void SetPerformanceClock(TPerformanceClock clock);
// The system's own counter and frequency, whatever clock is set.
TPerformanceClock SystemPerformanceClock();
void ResetPerformanceClock();
