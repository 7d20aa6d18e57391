#pragma once
// One CSV row a frame, for looking at a run afterwards: frame, steps,
// simulated time, frame time, drawing and physics time, bodies awake,
// contacts, formation.
#include <fstream>
#include <string>

#include "scenario/simulation/Tolvern_RunFileError.h"

class TTolvernSim;

class EStatsError : public ERunFileError {
public:
    using ERunFileError::ERunFileError;
};

class TStatsWriter {
public:
    // Creates File with the header row. Throws EStatsError naming the file.
    explicit TStatsWriter(const std::string& File);
    TStatsWriter(const TStatsWriter&) = delete;
    TStatsWriter& operator=(const TStatsWriter&) = delete;

    // The row of Sim's last frame.
    void Add(const TTolvernSim& Sim);
    // Throws EStatsError when the file did not take every row.
    void Finish();

private:
    std::string FFile;
    std::ofstream FOut;
};
