// Runs of portlens-snapshot for the benchmarks: a fresh process each, its
// output read and dropped, its CPU time taken from wait4.
#pragma once

#include <string>
#include <vector>

namespace bench {

// CPU time (ms) of one run with these arguments; lines counted. Negative
// when it fails.
double RunSnapshot(const std::vector<std::string>& argv, long* lines);

// What one steady --watch tick adds to the first: (9 ticks - 1 tick) / 8,
// ms of CPU (ndjson, 0.5 s apart). Negative when a run fails.
double WatchTickMs(const std::string& program);

}  // namespace bench
