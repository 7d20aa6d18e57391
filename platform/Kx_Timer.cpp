#include "platform/Kx_Timer.h"

#include "platform/win32/Win32_Counter.h"

std::unique_ptr<TKx_Timer> Timer;

namespace {

constexpr long double StatWindow = 0.1L;

std::int64_t Counter() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

}  // namespace

TKx_Timer::TKx_Timer() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    FFrequency = frequency.QuadPart;
    FLastCount = Counter();
    ResetStats();
}

void TKx_Timer::Update() {
    const std::int64_t now = Counter();
    // Wrapping difference: a counter that jumps must not be undefined behaviour.
    const auto ticks =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(FLastCount));
    FDeltaTime = static_cast<long double>(ticks) / static_cast<long double>(FFrequency);
    FLastCount = now;
    // A stall (busy machine, modal dialog) must not hand a huge step to the animation.
    if (FClampDelta && FDeltaTime > 1.0L) FDeltaTime = 1.0L;

    ++FFrameCount;
    FStatTime += FDeltaTime;
    while (FStatTime >= StatWindow) {
        FStatTime -= StatWindow;
        for (int i = 9; i > 0; --i) FFrameHistory[i] = FFrameHistory[i - 1];
        FFrameHistory[0] = FFrameCount;
        FFrameCount = 0;
    }
}

void TKx_Timer::ResetStats() {
    FFrameCount = 0;
    FStatTime = 0;
    FFrameHistory.fill(0);
}
