#pragma once
// How long physics steps take: the mean and the 99th percentile of a run of
// steps, and the median of several runs' figures, for the benchmarks that
// run their contenders in turn.
#include <functional>
#include <vector>

struct TStepTimes {
    double mean;  // ms
    double p99;   // ms
};

// Times each of steps calls of step.
TStepTimes TimeSteps(int steps, const std::function<void()>& step);

double Median(std::vector<double> values);
