#pragma once
// The engine's start-up: held by the program entry for the whole run. It masks
// floating-point exceptions, so division by zero, overflow and invalid
// operations give infinities or NaNs instead of trapping, then creates Timer,
// Input, Camera and Lighting in that order; it frees them in reverse and
// restores the floating-point state it found. One at a time.
#include <cstdint>

class TKx_Engine {
public:
    TKx_Engine();
    ~TKx_Engine();
    TKx_Engine(const TKx_Engine&) = delete;
    TKx_Engine& operator=(const TKx_Engine&) = delete;

private:
    // Set before the objects exist and restored after they are gone.
    struct TFloatingPointMask {
        TFloatingPointMask();
        ~TFloatingPointMask();
        std::uint16_t SavedControlWord = 0;
        std::uint32_t SavedMxcsr = 0;
    };

    TFloatingPointMask FMask;
};
