/*
 * Measures what a dialog refresh costs under a given socket load and prints it beside a minimal
 * reference refresh, ss and the snapshot program. For each shape the load is started first, then
 * all measuring happens in the callback given to RunDialog, which collects samples over several
 * rounds. The samples are reduced to medians and maxima only after the dialog has closed and the
 * load has stopped. Printing works from those finished figures alone and judges them against
 * limits that depend on whether the shape's sockets hold still.
 */
#include "bench/shape_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/dialog_driver.h"
#include "bench/measure.h"
#include "bench/reference_refresh.h"
#include "bench/snapshot_run.h"
#include "bench/ss_peer.h"

namespace bench {
namespace {

constexpr int64_t kTickPeriodNs = 500'000'000;
// Ticks 500 ms apart per round: the first is the round's tick, all of them
// count for the longest hold.
constexpr int kSpacedTicks = 4;
// Other work on the machine leaves some TIME_WAIT entries of its own.
constexpr long kTimeWaitSlack = 1000;

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// The window's tick target against the reference, and how much dearer ss
// must be, for sockets that hold still or move.
double TickLimit(const Shape& shape) { return shape.still ? 0.5 : 1.0; }
// A lower bound, unlike TickLimit: ss has to cost at least this many times the tick.
double PeerFactor(const Shape& shape) { return shape.still ? 3.0 : 1.0; }

// A zero denominator gives 0, so the tables never show an infinity.
double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

ShapeFigures MeasureShape(const ShapeRun& run, const Shape& shape) {
  ShapeFigures f;
  f.shape = shape;
  // An unknown earlier count (-1) is taken as 0, which makes the limit 1,000 entries; an earlier
  // count of 3,000 makes it 4,000.
  SettleTimeWait(std::max(0L, run.timeWaitBefore) + kTimeWaitSlack);
  LoadGenerator load(run.loadgen);
  if (!load.Start(shape.load)) std::exit(1);
  f.loadEntries = load.Entries();
  std::vector<double> ticks, held, cpu, rows, references, peers, snapshots, watches;
  RunDialog([&](HWND dialog) {
    // The result is dropped: this tick lets the dialog take in the load before anything is
    // recorded.
    QuickTick(dialog);
    // The reference runs on this thread and is timed by its CPU clock, while ss is a separate
    // process that reports its own CPU time. Failed ss, snapshot and watch runs add no sample, so
    // those lists can be shorter than the number of rounds.
    auto others = [&] {
      const int64_t start = ThreadCpuNs();
      RunReferenceRefresh();
      references.push_back(Ms(ThreadCpuNs() - start));
      PeerRun peer = RunSsPeer();
      if (peer.ok) peers.push_back(Ms(peer.cpuNs));
      long lines = 0;
      const double snapshot = RunSnapshot({run.snapshot}, &lines);
      if (snapshot >= 0) snapshots.push_back(snapshot);
      const double watch = WatchTickMs(run.snapshot);
      if (watch >= 0) watches.push_back(watch);
    };
    for (int round = 0; round < run.rounds; ++round) {
      // Odd rounds run the comparisons before the ticks and even rounds after them, so neither
      // side always profits from going second. Exactly one of the two calls runs per round, which
      // gives the progress line below a fresh reference value.
      if (round % 2 == 1) others();
      // Not recorded: it takes up whatever changed since the last tick, so the spaced ticks that
      // follow each see about one period's worth of change.
      TimedTick(dialog);
      for (int i = 0; i < kSpacedTicks; ++i) {
        SleepUntilNs(MonotonicNs() + kTickPeriodNs);
        int64_t heldNs = 0;
        const double ms = Ms(TimedTick(dialog, &heldNs));
        // Only the first spaced tick feeds the median, but all four feed the maxima: 5 rounds give
        // 5 samples here and 20 each in cpu and held.
        if (i == 0) ticks.push_back(ms);
        cpu.push_back(ms);
        held.push_back(Ms(heldNs));
      }
      rows.push_back(ListRows(dialog));
      if (round % 2 == 0) others();
      std::fprintf(stderr,
                   "  %s %d round %d: tick %.1f ms, reference %.1f ms, ss %.1f ms, one-shot %.1f ms, watch tick "
                   "%.1f ms, rows %.0f\n",
                   shape.name.c_str(), shape.scale, round, ticks.back(), references.back(),
                   peers.empty() ? 0.0 : peers.back(), snapshots.empty() ? 0.0 : snapshots.back(),
                   watches.empty() ? 0.0 : watches.back(), rows.back());
    }
  });
  load.Stop();
  f.rows = static_cast<int>(Median(rows));
  f.tickMs = Median(ticks);
  f.referenceMs = Median(references);
  f.ssMs = Median(peers);
  f.snapshotMs = Median(snapshots);
  f.watchTickMs = Median(watches);
  f.heldMedianMs = Median(held);
  // Dereferencing the maximum needs at least one sample, so run.rounds must be 1 or more.
  f.heldMaxMs = *std::max_element(held.begin(), held.end());
  f.cpuMaxMs = *std::max_element(cpu.begin(), cpu.end());
  f.ticks = static_cast<int>(cpu.size());
  return f;
}

void PrintShapes(const std::vector<ShapeFigures>& figures, int rounds) {
  // Also guards the front() call further down, which takes the tick count of the first shape to
  // stand for all of them.
  if (figures.empty()) return;
  std::printf("\nServer shapes: CPU time per refresh (median of %d rounds, ms), and the longest tick\n\n", rounds);
  std::printf(
      "| shape | scale | rows | tick | reference | ss -tuanp4 | tick/reference | ss/tick | longest tick CPU | held "
      "median / longest | targets (ratio, peer) |\n");
  std::printf(
      "|-------|------:|-----:|-----:|----------:|-----------:|---------------:|--------:|-----------------:|-----"
      "---------------:|---------|\n");
  for (const ShapeFigures& f : figures) {
    // With a tick of 4.0 ms, a reference of 10.0 ms and ss at 16.0 ms, ratio is 0.40 and peer 4.0;
    // a still shape meets both targets (at most 0.5, at least 3). Verdicts use the unrounded
    // values, so a ratio of 0.504 prints as 0.50 and still counts as missed.
    const double ratio = Ratio(f.tickMs, f.referenceMs);
    const double peer = Ratio(f.ssMs, f.tickMs);
    std::printf(
        "| %s | %d | %d | %.1f | %.1f | %.1f | %.2f | %.1f | %.1f | %.1f / %.1f | %s (<= %.1f), %s (>= %.0f) |\n",
        f.shape.name.c_str(), f.shape.scale, f.rows, f.tickMs, f.referenceMs, f.ssMs, ratio, peer, f.cpuMaxMs,
        f.heldMedianMs, f.heldMaxMs, Verdict(ratio <= TickLimit(f.shape)), TickLimit(f.shape),
        Verdict(peer >= PeerFactor(f.shape)), PeerFactor(f.shape));
  }
  std::printf(
      "\nThe longest tick: the most CPU time, and the longest wall time the tick held the thread, of the %d ticks "
      "500 ms apart of each shape.\n",
      figures.front().ticks);
  std::printf("\nServer shapes: one-shot portlens-snapshot as root, whole process, and a --watch tick (ms CPU)\n\n");
  std::printf(
      "| shape | scale | one-shot | reference | one-shot/reference | target | watch tick | watch/reference | "
      "target |\n");
  std::printf(
      "|-------|------:|---------:|----------:|-------------------:|--------|-----------:|----------------:|-------"
      "-|\n");
  for (const ShapeFigures& f : figures) {
    // The one-shot run is held to 1.0 for every shape, while the watch tick shares the window
    // tick's limit of 0.5 or 1.0.
    const double ratio = Ratio(f.snapshotMs, f.referenceMs);
    const double watch = Ratio(f.watchTickMs, f.referenceMs);
    std::printf("| %s | %d | %.1f | %.1f | %.2f | %s (<= 1.0) | %.1f | %.2f | %s (<= %.1f) |\n", f.shape.name.c_str(),
                f.shape.scale, f.snapshotMs, f.referenceMs, ratio, Verdict(ratio <= 1.0), f.watchTickMs, watch,
                Verdict(watch <= TickLimit(f.shape)), TickLimit(f.shape));
  }
  std::printf(
      "\nAs an ordinary user through the owner helper: not measured (the benchmark runs as root, and the helper "
      "answers only when installed).\n");
}

}  // namespace bench
