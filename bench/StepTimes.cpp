/*
 * Times a callback with a monotonic clock and summarises the samples by sorting them.
 */
#include "bench/StepTimes.h"

#include <algorithm>
#include <chrono>

TStepTimes TimeSteps(int steps, const std::function<void()>& step) {
    std::vector<double> times;
    times.reserve(size_t(steps));
    for (int i = 0; i < steps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    double sum = 0;
    for (double t : times) sum += t;
    std::sort(times.begin(), times.end());
    // 200 steps read index 198, the second slowest. At least one step is needed.
    return {sum / steps, times[size_t(steps) * 99 / 100]};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle value; values must not be empty.
    return values[values.size() / 2];
}
