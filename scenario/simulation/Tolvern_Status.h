#pragma once
// The status display's text: what runs, how fast, and what comes next, in
// fixed lines so that building it every frame allocates nothing.
#include <array>

class TTolvernSim;

class TStatusText {
public:
    static constexpr int LineCount = 7;
    static constexpr int LineLength = 96;

    void Build(const TTolvernSim& Sim);
    const char* Line(int Index) const { return FLines[std::size_t(Index)].data(); }

private:
    std::array<std::array<char, LineLength>, LineCount> FLines{};
};
