#pragma once
// What the last few hundred frames cost: frame time, drawing, physics and the
// simulated time each advanced, kept in a fixed ring so that logging a frame
// never allocates.
#include <array>
#include <chrono>

struct TFrameRecord {
    float FrameMs = 0;      // from this frame's start to the last one's
    float DrawMs = 0;       // the drawing, swap included
    float PhysicsMs = 0;    // the physics step, if one ran
    float SimulatedMs = 0;  // simulated time the frame's step advanced
};

// The last second of frames (at least the newest one).
struct TFrameSummary {
    int Frames = 0;
    float FramesPerSecond = 0;
    // Medians.
    float FrameMs = 0;
    float DrawMs = 0;
    float PhysicsMs = 0;
    // Simulated seconds per wall-clock second.
    float RealTimeFactor = 0;
};

// Times the parts of one frame as it runs: each Lap charges the time since
// the last one to the drawing or to the physics.
class TFrameStopwatch {
public:
    TFrameStopwatch() : FLast(std::chrono::steady_clock::now()) {}
    void LapDrawing() { FDrawMs += Lap(); }
    void LapPhysics() { FPhysicsMs += Lap(); }
    float DrawMs() const { return FDrawMs; }
    float PhysicsMs() const { return FPhysicsMs; }

private:
    std::chrono::steady_clock::time_point FLast;
    float FDrawMs = 0;
    float FPhysicsMs = 0;

    float Lap();
};

class TFrameLog {
public:
    static constexpr int Capacity = 512;

    void Add(const TFrameRecord& Record);
    int Count() const { return FCount; }
    // Age 0 is the newest; Age < Count().
    const TFrameRecord& Back(int Age) const;
    TFrameSummary LastSecond() const;

private:
    std::array<TFrameRecord, Capacity> FRecords{};
    int FNext = 0;
    int FCount = 0;

    int FramesInLastSecond() const;
    float Median(int Frames, float TFrameRecord::*Field) const;
};
