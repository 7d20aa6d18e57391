#pragma once
// The demo's frames without a window or OpenGL: the same switch, rebuilds and
// steps as a run with a window, on exact 1/60 s frames or on a recording's clock.
#include <string>

#include "scenario/simulation/Tolvern_Recording.h"
#include "scenario/simulation/Tolvern_Settings.h"

class TStatsWriter;

// Starts in Settings' first formation, as the demo does, and runs Frames
// frames of exactly 1/60 s. Stats, when given, gets each frame's row.
TRunResult RunHeadless(const TSettings& Settings, long Frames, TStatsWriter* Stats = nullptr);

// The recorded run again: its settings, its clock readings, its inputs.
// Throws ERecordingError when the run leaves the recording.
TRunResult ReplayHeadless(const TRecording& Recording, TStatsWriter* Stats = nullptr);

// "frames F steps N hash H", H in 16 hex digits.
std::string ResultLine(const TRunResult& Run);
