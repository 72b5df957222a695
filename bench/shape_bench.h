// The server shapes: TIME_WAIT floods, prefork servers with many idle
// processes, connection churn. Each measures, in the same rounds, the
// window's tick (median and longest), the reference refresh, `ss -tuanp4`, a
// one-shot portlens-snapshot and a --watch tick.
#pragma once

#include <string>
#include <vector>

#include "bench/load_generator.h"

namespace bench {

struct Shape {
  std::string name;  // timewait, prefork, connchurn
  int scale = 0;     // the figure the shape is named by
  LoadPlan load;
  // Sockets that hold still (no churn) have the stricter targets.
  bool still = true;
};

struct ShapeRun {
  std::string loadgen;
  std::string snapshot;
  int rounds = 5;
  long timeWaitBefore = 0;  // TIME_WAIT entries on the machine before the benchmark
};

struct ShapeFigures {
  Shape shape;
  long loadEntries = 0;
  int rows = 0;  // median over the rounds
  double tickMs = 0, referenceMs = 0, ssMs = 0, snapshotMs = 0, watchTickMs = 0;
  // Over every tick 500 ms after another, the round's and the ones after.
  double heldMedianMs = 0, heldMaxMs = 0, cpuMaxMs = 0;
  int ticks = 0;
};

ShapeFigures MeasureShape(const ShapeRun& run, const Shape& shape);
void PrintShapes(const std::vector<ShapeFigures>& figures, int rounds);

}  // namespace bench
