/*
 * Thin wrappers turn kernel clocks and page counts into plain nanoseconds and bytes that callers
 * can subtract and compare.
 */
#include "bench/measure.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace bench {
namespace {

int64_t Read(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

int64_t ThreadCpuNs() { return Read(CLOCK_THREAD_CPUTIME_ID); }

int64_t MonotonicNs() { return Read(CLOCK_MONOTONIC); }

void SleepUntilNs(int64_t monotonicNs) {
  // An absolute wake-up time lets an interrupted sleep resume without drifting. clock_nanosleep
  // returns EINTR itself instead of setting errno.
  timespec until{static_cast<time_t>(monotonicNs / 1000000000), static_cast<long>(monotonicNs % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

int64_t ResidentBytes() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return -1;
  long size = 0, resident = 0;
  int fields = std::fscanf(file, "%ld %ld", &size, &resident);
  std::fclose(file);
  // statm counts pages: 2500 pages of 4096 bytes are 10240000 bytes.
  return fields == 2 ? static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) : -1;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  // An even count averages the middle two: 1, 2, 3, 4 gives 2.5.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace bench
