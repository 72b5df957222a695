// Clocks and memory figures the benchmarks read, and the median they report.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// CPU time (user + system) of the calling thread.
int64_t ThreadCpuNs();
int64_t MonotonicNs();
void SleepUntilNs(int64_t monotonicNs);
// Resident set size of this process, from /proc/self/statm.
int64_t ResidentBytes();

double Median(std::vector<double> values);
inline double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace bench
