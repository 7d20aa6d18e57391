/*
 * Answers the Windows counter calls from SDL or from a replaceable clock held in one static. Each
 * query looks at that clock anew, and counter and frequency fall back to SDL separately.
 */
#include "platform/win32/Win32_Counter.h"

#include <SDL.h>

#include <utility>

namespace {

std::int64_t SystemCounter() { return std::int64_t(SDL_GetPerformanceCounter()); }
std::int64_t SystemFrequency() { return std::int64_t(SDL_GetPerformanceFrequency()); }

TPerformanceClock& Clock() {
    static TPerformanceClock clock;
    return clock;
}

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    const auto& fake = Clock().Counter;
    count->QuadPart = fake ? fake() : SystemCounter();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    const auto& fake = Clock().Frequency;
    frequency->QuadPart = fake ? fake() : SystemFrequency();
    return TRUE;
}

void SetPerformanceClock(TPerformanceClock clock) { Clock() = std::move(clock); }

void ResetPerformanceClock() { Clock() = TPerformanceClock{}; }

// Returns the SDL functions themselves, so a replacement clock can build on them without calling
// itself.
TPerformanceClock SystemPerformanceClock() { return {SystemCounter, SystemFrequency}; }
