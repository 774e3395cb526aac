#pragma once
// Small figures every benchmark prints: this process's resident memory, the
// machine's load average (the figures mean little on a busy machine) and
// percentiles of a sample.

#include <string>
#include <vector>

namespace zov::bench {

// VmRSS of this process in KiB (0 when /proc cannot be read).
long OwnResidentKiB();

// The 1-minute load average, and all three as /proc/loadavg prints them.
double LoadAverageOneMinute();
std::string LoadAverageText();

// The value at fraction p (0..1) of the sorted sample (0 for an empty one).
double Percentile(std::vector<double> values, double p);

}  // namespace zov::bench
