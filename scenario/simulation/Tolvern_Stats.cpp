/*
 * Writes a CSV file with a header row and then one row for each Add, taken from the simulation's
 * newest log entry and its current counts. Write errors after opening surface in Finish, which
 * must therefore be called last.
 */
#include "scenario/simulation/Tolvern_Stats.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "scenario/simulation/Tolvern_Cycle.h"

namespace {

[[noreturn]] void Refuse(const std::string& File, const std::string& Problem) {
    throw EStatsError("'" + File + "' " + Problem);
}

}  // namespace

TStatsWriter::TStatsWriter(const std::string& File) : FFile(File), FOut(File, std::ios::trunc) {
    if (!FOut) Refuse(File, "cannot be written: " + std::generic_category().message(errno));
    FOut << "frame,steps,simulated_s,frame_ms,draw_ms,physics_ms,awake,contacts,formation\n";
}

void TStatsWriter::Add(const TTolvernSim& Sim) {
    const TFrameRecord& Frame = Sim.Log().Back(0);
    char Row[160];
    // The second column is 0 or 1: whether the frame simulated any time. The order must match the
    // header row.
    std::snprintf(Row, sizeof Row, "%ld,%d,%.6f,%.3f,%.3f,%.3f,%d,%d,%d\n", Sim.FrameNumber(),
                  Frame.SimulatedMs > 0, double(Sim.TotalSteps() * StepTime), double(Frame.FrameMs),
                  double(Frame.DrawMs), double(Frame.PhysicsMs), Sim.CountBodies().Awake,
                  NewtonWorldGetContactCount(Sim.World()), Sim.Mode());
    FOut << Row;
}

void TStatsWriter::Finish() {
    // Closed before the test, since buffered rows may fail only when flushed.
    FOut.close();
    if (!FOut) Refuse(FFile, "could not be written in full");
}
