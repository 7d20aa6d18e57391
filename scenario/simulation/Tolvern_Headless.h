#pragma once
// The demo's frames without a window or OpenGL: the same switch, rebuilds and
// steps as a run with a window, each frame exactly 1/60 s long.
#include <cstdint>
#include <string>

#include "scenario/simulation/Tolvern_Settings.h"

struct THeadlessRun {
    long Frames = 0;
    // Physics steps the frames took (a rebuild's own two not counted).
    long Steps = 0;
    // StateHash of the boxes at the end.
    std::uint64_t Hash = 0;
};

// Starts in Settings' first formation, as the demo does, and runs Frames frames.
THeadlessRun RunHeadless(const TSettings& Settings, long Frames);

// "frames F steps N hash H", H in 16 hex digits.
std::string ResultLine(const THeadlessRun& Run);
