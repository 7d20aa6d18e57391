#pragma once
// Frame timer: the time between frames from the performance counter, plus
// frame-rate statistics in tenth-of-a-second windows.
#include <array>
#include <cstdint>
#include <memory>

class TKx_Timer {
public:
    TKx_Timer();

    // Measures the time since the previous update (or since creation).
    void Update();
    void ResetStats();
    // Seconds between the last two updates; 0 before the first update.
    long double DeltaTime() const { return FDeltaTime; }

    long double StatTime() const { return FStatTime; }
    std::int32_t FrameCount() const { return FFrameCount; }
    // Updates per completed window, newest first; their sum is the last second's frames.
    const std::array<std::int32_t, 10>& FrameHistory() const { return FFrameHistory; }

private:
    std::int64_t FFrequency = 0;
    std::int64_t FLastCount = 0;
    long double FDeltaTime = 0;
    long double FStatTime = 0;
    std::int32_t FFrameCount = 0;
    std::array<std::int32_t, 10> FFrameHistory{};
    bool FClampDelta = true;
};

// Created by the engine start-up; empty while no timer exists.
extern std::unique_ptr<TKx_Timer> Timer;
