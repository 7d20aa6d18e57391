/*
 * Times the parts of a frame with a stopwatch and sums up the newest second of frames from a ring,
 * where Add overwrites the oldest record once it is full and LastSecond reads backwards from the
 * newest through Back.
 */
#include "scenario/simulation/Tolvern_FrameLog.h"

#include <algorithm>

float TFrameStopwatch::Lap() {
    const auto Now = std::chrono::steady_clock::now();
    const float Ms = std::chrono::duration<float, std::milli>(Now - FLast).count();
    FLast = Now;
    return Ms;
}

void TFrameLog::Add(const TFrameRecord& Record) {
    FRecords[std::size_t(FNext)] = Record;
    FNext = (FNext + 1) % Capacity;
    FCount = std::min(FCount + 1, Capacity);
}

const TFrameRecord& TFrameLog::Back(int Age) const {
    // Capacity is added because % keeps the sign of its left side: with FNext 0 and Age 0, (0 - 1
    // - 0 + 512) % 512 is 511, the last slot.
    return FRecords[std::size_t((FNext - 1 - Age + Capacity) % Capacity)];
}

// The newest frames whose times add up to a second, the one that crosses it included.
int TFrameLog::FramesInLastSecond() const {
    // Frames of 16 ms give 63, since 62 of them add up to 992.
    float Ms = 0;
    int Frames = 0;
    while (Frames < FCount && Ms < 1000.0f) Ms += Back(Frames++).FrameMs;
    return Frames;
}

// Frames must be at least 1, which LastSecond's early return ensures; an even count takes the
// upper middle, index 2 of 4.
float TFrameLog::Median(int Frames, float TFrameRecord::*Field) const {
    std::array<float, Capacity> Values;
    for (int Age = 0; Age < Frames; ++Age) Values[std::size_t(Age)] = Back(Age).*Field;
    const auto Middle = Values.begin() + Frames / 2;
    std::nth_element(Values.begin(), Middle, Values.begin() + Frames);
    return *Middle;
}

TFrameSummary TFrameLog::LastSecond() const {
    TFrameSummary Summary;
    Summary.Frames = FramesInLastSecond();
    if (Summary.Frames == 0) return Summary;
    float FrameMs = 0;
    float SimulatedMs = 0;
    for (int Age = 0; Age < Summary.Frames; ++Age) {
        FrameMs += Back(Age).FrameMs;
        SimulatedMs += Back(Age).SimulatedMs;
    }
    if (FrameMs > 0) {
        Summary.FramesPerSecond = float(Summary.Frames) * 1000.0f / FrameMs;
        Summary.RealTimeFactor = SimulatedMs / FrameMs;
    }
    Summary.FrameMs = Median(Summary.Frames, &TFrameRecord::FrameMs);
    Summary.DrawMs = Median(Summary.Frames, &TFrameRecord::DrawMs);
    Summary.PhysicsMs = Median(Summary.Frames, &TFrameRecord::PhysicsMs);
    return Summary;
}
