/*
 * Measurement helpers for the benchmarks: resident memory and load averages read from Linux /proc
 * files, and a percentile taken over a sorted copy of the samples.
 */
#include "BenchFigures.h"

#include <algorithm>
#include <fstream>

namespace zov::bench {

long OwnResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 20, '\n');
    }
    // Returns 0 when no VmRSS line is found.
    return 0;
}

double LoadAverageOneMinute() {
    std::ifstream load("/proc/loadavg");
    double one = 0;
    load >> one;
    return one;
}

std::string LoadAverageText() {
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    load >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const double clamped = std::clamp(p, 0.0, 1.0);
    // The index rounds down: p = 0.99 over 500 samples gives index 494.
    const auto index = static_cast<std::size_t>(clamped * static_cast<double>(values.size() - 1));
    return values[index];
}

}  // namespace zov::bench
