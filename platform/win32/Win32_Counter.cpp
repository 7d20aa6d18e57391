#include "platform/win32/Win32_Counter.h"

#include <SDL.h>

#include <utility>

namespace {

TPerformanceClock& Clock() {
    static TPerformanceClock clock;
    return clock;
}

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    const auto& fake = Clock().Counter;
    count->QuadPart = fake ? fake() : std::int64_t(SDL_GetPerformanceCounter());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    const auto& fake = Clock().Frequency;
    frequency->QuadPart = fake ? fake() : std::int64_t(SDL_GetPerformanceFrequency());
    return TRUE;
}

void SetPerformanceClock(TPerformanceClock clock) { Clock() = std::move(clock); }

void ResetPerformanceClock() { Clock() = TPerformanceClock{}; }

TPerformanceClock SystemPerformanceClock() {
    return {[] { return std::int64_t(SDL_GetPerformanceCounter()); },
            [] { return std::int64_t(SDL_GetPerformanceFrequency()); }};
}
