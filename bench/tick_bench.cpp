// The refresh benchmark: the CPU time of one tick of the real dialog against
// a minimal reference refresh and against `ss -tuanp4`, at several scales,
// steady and churning; the window's memory per row; and the start-up time to
// the first rows on screen. Prints its figures; asserts nothing.
#include <QApplication>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/dialog_driver.h"
#include "bench/load_generator.h"
#include "bench/measure.h"
#include "bench/reference_refresh.h"
#include "bench/shape_bench.h"
#include "bench/snapshot_run.h"
#include "bench/ss_peer.h"

namespace {

using namespace bench;

// The gap slept before a measured tick, 500 ms in nanoseconds. It is counted from the moment the
// sleep is asked for, not on a fixed grid, so a slow tick pushes the next one back.
constexpr int64_t kTickPeriodNs = 500'000'000;

// The defaults hold until Parse replaces them. The scales serve the steady, churn and one-shot
// phases alike, and the first of them also sizes the load of a profile run.
struct Options {
  std::string loadgen;
  std::string probe;
  std::vector<int> scales = {3000, 12000, 52000};
  int rounds = 9;
  int memoryScale = 52000;
  int memoryTicks = 1000;
  int startupScale = 12000;
  int startupRuns = 5;
  std::set<std::string> phases = {"steady",  "churn",   "memory",   "startup",
                                  "oneshot", "prefork", "timewait", "connchurn"};
  std::vector<int> preforkScales = {12000, 52000};
  std::vector<int> timewaitScales = {20000, 52000};
  std::vector<int> connchurnScales = {8000};
  int connchurnRate = 400;  // short connections a second
  std::string snapshot = PORTLENS_SNAPSHOT_PROGRAM;
  // Above zero, main runs Profile alone and returns, so no phase is measured and no table printed.
  int profileTicks = 0;
  bool profileChurn = false;
  bool profileSpaced = false;
  std::string profileShape;  // a server shape's load instead of the steady one
};

// Puts the name in the directory of the running executable, so a helper is found beside it
// whatever the working directory: /opt/b/portlens-tick-bench gives /opt/b/ and the name. When the
// link cannot be read, the bare name comes back.
std::string Sibling(const char* name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  // readlink writes no terminator; the size - 1 above leaves room for this one.
  self[n] = '\0';
  std::string path(self);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// Empty pieces are dropped, so "3000,,12000," gives two parts. An empty text gives an empty list,
// which for the scales or the phases means that there is nothing to loop over.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Exits with status 2 and never returns, so the callers in Parse need no error path of their own.
[[noreturn]] void Usage() {
  std::fprintf(
      stderr,
      "usage: portlens-tick-bench [--scales N,N,...] [--rounds N]\n"
      "                           [--phases steady,churn,memory,startup,oneshot,prefork,timewait,connchurn]\n"
      "                           [--prefork-scales N,...] [--timewait-scales N,...] [--connchurn-scales N,...]\n"
      "                           [--connchurn-rate PER_S]\n"
      "                           [--memory-scale N] [--memory-ticks N] [--startup-scale N] [--startup-runs N]\n"
      "                           [--loadgen PATH] [--probe PATH] [--snapshot PATH]\n"
      "                           [--profile-ticks N [--profile-churn] [--profile-spaced]\n"
      "                            [--profile-shape prefork|timewait|connchurn]]\n");
  std::exit(2);
}

// The helper paths are set before the loop so that --loadgen and --probe can replace them. An
// option given twice keeps its last value.
Options Parse(int argc, char** argv) {
  Options o;
  o.loadgen = Sibling("portlens-loadgen");
  o.probe = Sibling("portlens-startup-probe");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i on to the option's argument, so the loop's own ++i then lands on the next option. An
    // option at the very end with no argument ends in Usage.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    // Takes a whole decimal number from 0 to 1000000; "12x", an empty argument and "-1" all end in
    // Usage. The upper bound also keeps the cast to int exact.
    auto number = [&]() {
      std::string v = value();
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (end == v.c_str() || *end != '\0' || n < 0 || n > 1000000) Usage();
      return static_cast<int>(n);
    };
    // Clears the defaults before adding, so "--scales 3000" leaves one scale and not four.
    auto scales = [&](std::vector<int>* into) {
      into->clear();
      for (const std::string& s : Split(value())) into->push_back(std::atoi(s.c_str()));
    };
    if (a == "--scales") {
      scales(&o.scales);
    } else if (a == "--prefork-scales") {
      scales(&o.preforkScales);
    } else if (a == "--timewait-scales") {
      scales(&o.timewaitScales);
    } else if (a == "--connchurn-scales") {
      scales(&o.connchurnScales);
    } else if (a == "--connchurn-rate") {
      o.connchurnRate = number();
    } else if (a == "--rounds") {
      // At least one round, because MeasureTicks dereferences min_element and max_element of the
      // ticks, which an empty vector does not allow.
      o.rounds = std::max(1, number());
    } else if (a == "--phases") {
      std::vector<std::string> phases = Split(value());
      // The given list replaces the default set. Its order has no effect: main asks for each phase
      // by name in an order of its own.
      o.phases = std::set<std::string>(phases.begin(), phases.end());
    } else if (a == "--memory-scale") {
      o.memoryScale = number();
    } else if (a == "--memory-ticks") {
      o.memoryTicks = number();
    } else if (a == "--startup-scale") {
      o.startupScale = number();
    } else if (a == "--startup-runs") {
      o.startupRuns = std::max(1, number());
    } else if (a == "--loadgen") {
      o.loadgen = value();
    } else if (a == "--probe") {
      o.probe = value();
    } else if (a == "--snapshot") {
      o.snapshot = value();
    } else if (a == "--profile-ticks") {
      o.profileTicks = number();
    } else if (a == "--profile-churn") {
      o.profileChurn = true;
    } else if (a == "--profile-spaced") {
      o.profileSpaced = true;
    } else if (a == "--profile-shape") {
      o.profileShape = value();
      if (o.profileShape != "prefork" && o.profileShape != "timewait" && o.profileShape != "connchurn") Usage();
    } else {
      Usage();
    }
  }
  return o;
}

// One row of the refresh table. The times are medians over the rounds, while rows,
// referenceEntries and ssLines hold what the last round saw.
struct TickFigures {
  int scale = 0;
  bool churn = false;
  long loadEntries = 0;
  int rows = 0;
  size_t referenceEntries = 0;
  long ssLines = 0;
  double tickMs = 0, referenceMs = 0, ssMs = 0;
  double tickMin = 0, tickMax = 0;
};

// One round: the tick 500 ms after an untimed one, so it sees the changes of
// one timer period; the reference and ss before it on odd rounds and after it
// on even ones, so slow drift falls on all three alike.
TickFigures MeasureTicks(const Options& o, int scale, bool churn) {
  TickFigures f;
  f.scale = scale;
  f.churn = churn;
  LoadGenerator load(o.loadgen);
  // A load that does not start ends the whole benchmark. The tables are printed after the last
  // phase, so figures already gathered are then not shown.
  if (!load.Start(LoadPlan::ForEntries(scale, churn))) std::exit(1);
  f.loadEntries = load.Entries();
  std::vector<double> ticks, references, peers;
  RunDialog([&](HWND dialog) {
    // The result is dropped on purpose: the first tick in a new dialog has nothing from an earlier
    // one to build on and would not be typical of the rounds.
    QuickTick(dialog);
    // The reference runs on this thread, so its cost is the difference of two readings of the
    // thread's CPU clock; ss is a child and brings its own figure. A failed ss run adds no sample,
    // so its median may rest on fewer rounds than the other two.
    auto others = [&] {
      int64_t start = ThreadCpuNs();
      ReferenceRun reference = RunReferenceRefresh();
      references.push_back(Ms(ThreadCpuNs() - start));
      f.referenceEntries = reference.entries;
      PeerRun peer = RunSsPeer();
      if (peer.ok) peers.push_back(Ms(peer.cpuNs));
      f.ssLines = peer.lines;
    };
    for (int round = 0; round < o.rounds; ++round) {
      if (round % 2 == 1) others();
      TimedTick(dialog);
      SleepUntilNs(MonotonicNs() + kTickPeriodNs);
      ticks.push_back(Ms(TimedTick(dialog)));
      f.rows = ListRows(dialog);
      if (round % 2 == 0) others();
      // references has an element by now, since others() ran on one side of the tick or the other
      // in this round. peers can still be empty if ss has failed each time, hence the check.
      std::fprintf(stderr, "  %s %d round %d: tick %.1f ms, reference %.1f ms, ss %.1f ms, rows %d\n",
                   churn ? "churn" : "steady", scale, round, ticks.back(), references.back(),
                   peers.empty() ? 0.0 : peers.back(), f.rows);
    }
  });
  load.Stop();
  f.tickMs = Median(ticks);
  f.referenceMs = Median(references);
  f.ssMs = Median(peers);
  f.tickMin = *std::min_element(ticks.begin(), ticks.end());
  f.tickMax = *std::max_element(ticks.begin(), ticks.end());
  return f;
}

// Counted from 1, so the reading is taken in the pass where m.ticks is 99. With fewer than 100
// memory ticks the settled fields stay 0 and main leaves their lines out.
constexpr int kSettledTick = 100;

// Readings taken in one dialog in this order: empty, full, settled, after. Only differences
// between them are judged, so the fixed cost of the process and the rows that were there before
// the load cancel out.
struct MemoryFigures {
  int emptyRows = 0, fullRows = 0;
  int64_t emptyRss = 0, fullRss = 0, afterRss = 0;
  // After the first 100 ticks of the run, when the allocator's free space
  // has found its size under churn.
  int64_t settledRss = 0;
  int settledRows = 0;
  int ticks = 0;
};

// The window's resident memory without the load and with it, and its growth
// over many ticks back to back with the load churning.
MemoryFigures MeasureMemory(const Options& o) {
  MemoryFigures m;
  LoadGenerator load(o.loadgen);
  RunDialog([&](HWND dialog) {
    // A few ticks before the base reading, so that what the window sets up on its first refreshes
    // counts towards the empty figure and not towards the cost per row.
    for (int i = 0; i < 5; ++i) QuickTick(dialog);
    m.emptyRows = ListRows(dialog);
    m.emptyRss = ResidentBytes();
    // Started inside the dialog's run because the empty reading has to come first. The generator
    // itself is declared outside, so it can be stopped once the dialog is done.
    if (!load.Start(LoadPlan::ForEntries(o.memoryScale, true))) std::exit(1);
    for (int i = 0; i < 10; ++i) QuickTick(dialog);
    m.fullRows = ListRows(dialog);
    m.fullRss = ResidentBytes();
    // The field doubles as the loop counter and so ends as the number of ticks run, which main
    // prints and subtracts kSettledTick from.
    for (m.ticks = 0; m.ticks < o.memoryTicks; ++m.ticks) {
      QuickTick(dialog);
      if (m.ticks + 1 == kSettledTick) {
        m.settledRss = ResidentBytes();
        m.settledRows = ListRows(dialog);
      }
      // Progress for ticks 1 to 10, then for each hundredth.
      if (m.ticks < 10 || (m.ticks + 1) % 100 == 0) {
        // The allocator's own count tells live data from free space it keeps.
        const struct mallinfo2 heap = mallinfo2();
        // hblkhd is memory that malloc mapped directly, outside the arena, so it is added both to
        // the bytes in use and to the total. If resident memory grows while the bytes in use stay
        // level, the growth is not live data.
        std::fprintf(stderr, "  memory: tick %d, %d rows, %.1f MiB resident, heap %.1f MiB in use of %.1f MiB\n",
                     m.ticks + 1, ListRows(dialog), static_cast<double>(ResidentBytes()) / 1048576,
                     static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576,
                     static_cast<double>(heap.arena + heap.hblkhd) / 1048576);
      }
    }
    m.afterRss = ResidentBytes();
  });
  load.Stop();
  return m;
}

// runs counts the runs that reported, not those asked for, and the three times are medians over
// just these. rows comes from the last of them.
struct StartupFigures {
  double spawnToRowsMs = 0;
  double startToRowsMs = 0;
  double cpuMs = 0;
  int rows = 0;
  int runs = 0;
};

// A fresh program per run (the real start-up path with a probe that notes the
// first paint of rows), started while the load is up.
StartupFigures MeasureStartup(const Options& o) {
  StartupFigures s;
  LoadGenerator load(o.loadgen);
  if (!load.Start(LoadPlan::ForEntries(o.startupScale, false))) std::exit(1);
  std::vector<double> spawned, started, cpu;
  for (int run = 0; run < o.startupRuns; ++run) {
    Pipe out;
    ChildProcess probe;
    if (!out.Open()) break;
    // Read before the spawn and handed over in the environment. The probe subtracts it from its
    // own reading of the monotonic clock, which all processes on the machine share, so the cost of
    // starting the process is included.
    const int64_t t0 = MonotonicNs();
    if (!probe.Start({o.probe}, -1, out.write,
                     {"QT_QPA_PLATFORM=offscreen", "PORTLENS_BENCH_SPAWN_NS=" + std::to_string(t0)})) {
      break;
    }
    // With this copy closed, the probe's exit can show as end of file on the read end.
    out.CloseWrite();
    std::string line;
    // The probe prints a single line at its first paint with rows and exits at once, or exits
    // without a line when its own 30 s run out.
    bool got = ReadLine(out.read, 30000, &line);
    int64_t cpuNs = 0;
    // Comes before the line is judged, so a run that is skipped below has been waited for as well.
    probe.Wait(10000, &cpuNs);
    double fromSpawn = 0, fromStart = 0;
    int rows = 0;
    // All three fields must be there: "first-rows 212.40 230 12010" gives 212.4 ms from the spawn,
    // 230 ms from the process start and 12010 rows. Anything else drops the run from all three
    // medians, which keeps them over the same runs.
    if (!got || std::sscanf(line.c_str(), "first-rows %lf %lf %d", &fromSpawn, &fromStart, &rows) != 3) {
      std::fprintf(stderr, "bench: the start-up probe reported nothing\n");
      continue;
    }
    spawned.push_back(fromSpawn);
    started.push_back(fromStart);
    cpu.push_back(Ms(cpuNs));
    s.rows = rows;
    std::fprintf(stderr, "  start-up run %d: %.1f ms from spawn, %.0f ms from process start, %.1f ms CPU, %d rows\n",
                 run, fromSpawn, fromStart, Ms(cpuNs), rows);
  }
  load.Stop();
  s.runs = static_cast<int>(spawned.size());
  s.spawnToRowsMs = Median(spawned);
  s.startToRowsMs = Median(started);
  s.cpuMs = Median(cpu);
  return s;
}

// lines is the count from the last round whose snapshot succeeded; the times are medians.
struct OneShotFigures {
  int scale = 0;
  long lines = 0;
  double snapshotMs = 0, referenceMs = 0;
  double watchTickMs = 0;  // one steady --watch tick: (K ticks - 1 tick) / (K - 1)
};

// A fresh portlens-snapshot per round, its output read and dropped, against
// the reference refresh in the same rounds: both start with nothing cached.
OneShotFigures MeasureOneShot(const Options& o, int scale) {
  OneShotFigures f;
  f.scale = scale;
  LoadGenerator load(o.loadgen);
  if (!load.Start(LoadPlan::ForEntries(scale, false))) std::exit(1);
  std::vector<double> snapshots, references;
  auto reference = [&] {
    int64_t start = ThreadCpuNs();
    RunReferenceRefresh();
    references.push_back(Ms(ThreadCpuNs() - start));
  };
  std::vector<double> watchTicks;
  for (int round = 0; round < o.rounds; ++round) {
    // The reference goes first on rounds 1, 3 and so on and last on rounds 0, 2 and so on, so that
    // slow drift of the machine does not favour one side.
    if (round % 2 == 1) reference();
    long lines = 0;
    const double ms = RunSnapshot({o.snapshot}, &lines);
    // A failed snapshot ends the rounds, and the medians rest on those done so far. On an odd
    // round the reference has already added its sample and then has one more than the snapshots.
    if (ms < 0) break;
    snapshots.push_back(ms);
    f.lines = lines;
    if (round % 2 == 0) reference();
    // --watch: what a steady tick adds to the first one.
    const double watch = WatchTickMs(o.snapshot);
    // A negative figure marks a failed run. It is left out, as it would pull the median down.
    if (watch >= 0) watchTicks.push_back(watch);
    std::fprintf(stderr, "  one-shot %d round %d: snapshot %.1f ms, reference %.1f ms, %ld lines, watch tick %.1f ms\n",
                 scale, round, snapshots.back(), references.back(), lines,
                 watchTicks.empty() ? 0.0 : watchTicks.back());
  }
  load.Stop();
  f.snapshotMs = Median(snapshots);
  f.referenceMs = Median(references);
  f.watchTickMs = watchTicks.empty() ? 0 : Median(watchTicks);
  return f;
}

// Ticks the dialog under one load, with neither the reference nor ss run in between, and prints
// one line. The size comes from the first scale, or is 12000 when the list is empty, also for the
// server shapes.
void Profile(const Options& o) {
  LoadGenerator load(o.loadgen);
  int scale = o.scales.empty() ? 12000 : o.scales.front();
  // A shape named below replaces this plan altogether; --profile-churn then no longer changes the
  // load, only the pace of the ticks.
  LoadPlan plan = LoadPlan::ForEntries(scale, o.profileChurn);
  if (o.profileShape == "prefork") plan = LoadPlan::Prefork(scale);
  if (o.profileShape == "timewait") plan = LoadPlan::TimeWait(scale);
  if (o.profileShape == "connchurn") plan = LoadPlan::ConnectionChurn(scale, o.connchurnRate);
  if (!load.Start(plan)) std::exit(1);
  RunDialog([&](HWND dialog) {
    std::vector<double> ticks;
    for (int i = 0; i < o.profileTicks; ++i) {
      // Churn, or a spaced run, keeps the timer's pace: caches cool down
      // between ticks as they do in the window.
      if (o.profileChurn || o.profileSpaced) SleepUntilNs(MonotonicNs() + kTickPeriodNs);
      ticks.push_back(Ms(QuickTick(dialog)));
    }
    std::printf("profile: %d ticks at %d entries (%d rows), median %.2f ms\n", o.profileTicks, scale, ListRows(dialog),
                Median(ticks));
  });
  load.Stop();
}

// Only words for the tables: a missed target changes neither the exit status nor what runs next.
const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

// Runs the chosen phases one after another in a fixed order and keeps their figures. Progress goes
// to stderr on the way, and the tables below go to stdout after the last phase, so redirecting
// stdout keeps them apart.
int main(int argc, char** argv) {
  // Sees the arguments before Qt does and rejects those it does not know, so an option of Qt's own
  // such as -style ends in Usage.
  Options o = Parse(argc, argv);
  // Must be set before QApplication is built, which is when Qt picks its platform plugin. With
  // offscreen no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The phases open one dialog after another. By default Qt would quit the application when the
  // last window closes, which here happens between phases.
  QApplication::setQuitOnLastWindowClosed(false);

  if (o.profileTicks > 0) {
    Profile(o);
    return 0;
  }

  // Counted before any load is started, so it holds only the entries that were on the machine
  // already. The shapes receive it through ShapeRun.
  const long timeWaitBefore = TimeWaitEntries();
  // Memory first, while the process has run nothing else: the allocator
  // keeps what earlier phases freed.
  MemoryFigures memory;
  bool haveMemory = o.phases.count("memory") != 0;
  if (haveMemory) {
    std::fprintf(stderr, "memory at about %d entries\n", o.memoryScale);
    memory = MeasureMemory(o);
  }
  std::vector<TickFigures> figures;
  for (int scale : o.scales) {
    for (bool churn : {false, true}) {
      if (!o.phases.count(churn ? "churn" : "steady")) continue;
      std::fprintf(stderr, "%s load of about %d entries\n", churn ? "churning" : "steady", scale);
      figures.push_back(MeasureTicks(o, scale, churn));
    }
  }
  StartupFigures startup;
  bool haveStartup = o.phases.count("startup") != 0;
  if (haveStartup) {
    std::fprintf(stderr, "start-up with about %d entries\n", o.startupScale);
    startup = MeasureStartup(o);
  }

  std::vector<OneShotFigures> oneShots;
  if (o.phases.count("oneshot")) {
    for (int scale : o.scales) {
      std::fprintf(stderr, "one-shot snapshots at about %d entries\n", scale);
      oneShots.push_back(MeasureOneShot(o, scale));
    }
  }

  // The server shapes last, those without TIME_WAIT first: the entries one
  // phase leaves last a minute, and the next waits for them to go.
  std::vector<Shape> shapes;
  if (o.phases.count("prefork")) {
    for (int scale : o.preforkScales) shapes.push_back({"prefork", scale, LoadPlan::Prefork(scale), true});
  }
  if (o.phases.count("timewait")) {
    for (int scale : o.timewaitScales) shapes.push_back({"timewait", scale, LoadPlan::TimeWait(scale), true});
  }
  if (o.phases.count("connchurn")) {
    for (int scale : o.connchurnScales) {
      // The last value is Shape::still: false for this shape alone, as its connections come and go
      // during the measurement.
      shapes.push_back({"connchurn", scale, LoadPlan::ConnectionChurn(scale, o.connchurnRate), false});
    }
  }
  std::vector<ShapeFigures> shapeFigures;
  // Filled by position, so the order must follow the fields of ShapeRun; the two paths in front
  // would still compile if swapped.
  const ShapeRun shapeRun{o.loadgen, o.snapshot, o.rounds, timeWaitBefore};
  for (const Shape& shape : shapes) {
    std::fprintf(stderr, "%s load at %d\n", shape.name.c_str(), shape.scale);
    shapeFigures.push_back(MeasureShape(shapeRun, shape));
  }

  if (!figures.empty()) {
    std::printf("\nCPU time per refresh (median of %d rounds, ms)\n\n", o.rounds);
    std::printf(
        "| entries | mode   | rows   | tick  | reference | ss -tuanp4 | tick/reference | ss/tick | targets |\n");
    std::printf(
        "|--------:|--------|-------:|------:|----------:|-----------:|---------------:|--------:|---------|\n");
  }
  for (const TickFigures& f : figures) {
    // With a tick of 4.0 ms, a reference of 10.0 and ss at 20.0, the ratio is 0.40 and ss/tick is
    // 5.0; a steady row then prints ok twice. The verdicts use the unrounded values, so a steady
    // ratio of 0.501 shows as 0.50 and MISSED.
    double ratio = f.referenceMs > 0 ? f.tickMs / f.referenceMs : 0;
    double peer = f.tickMs > 0 ? f.ssMs / f.tickMs : 0;
    double limit = f.churn ? 1.0 : 0.5;
    // Churning loads below 12000 entries are exempt from the ratio target: 1.30 prints ok at 3000
    // and MISSED at 12000. The ss target applies at each scale.
    bool ratioOk = ratio <= limit || (f.churn && f.scale < 12000);
    std::printf("| %7d | %-6s | %6d | %5.1f | %9.1f | %10.1f | %14.2f | %7.1f | %s, %s |\n", f.scale,
                f.churn ? "churn" : "steady", f.rows, f.tickMs, f.referenceMs, f.ssMs, ratio, peer, Verdict(ratioOk),
                Verdict(peer >= 3.0));
  }
  if (!oneShots.empty()) {
    std::printf("\nOne-shot portlens-snapshot, whole process (median of %d rounds, ms CPU)\n\n", o.rounds);
    std::printf(
        "| entries | lines  | one-shot | reference | one-shot/reference | target | watch tick | watch/reference | "
        "target |\n");
    std::printf(
        "|--------:|-------:|---------:|----------:|-------------------:|--------|-----------:|----------------:|------"
        "--|\n");
    for (const OneShotFigures& f : oneShots) {
      // Both ratios share the round-matched reference as divisor, and a reference of 0 gives 0
      // instead of a division by zero.
      double ratio = f.referenceMs > 0 ? f.snapshotMs / f.referenceMs : 0;
      double watch = f.referenceMs > 0 ? f.watchTickMs / f.referenceMs : 0;
      std::printf("| %7d | %6ld | %8.1f | %9.1f | %18.2f | %s (<= 1.0) | %10.1f | %15.2f | %s (<= 0.5) |\n", f.scale,
                  f.lines, f.snapshotMs, f.referenceMs, ratio, Verdict(ratio <= 1.0), f.watchTickMs, watch,
                  Verdict(watch <= 0.5));
    }
  }
  PrintShapes(shapeFigures, o.rounds);
  if (haveMemory) {
    // From 40 MiB with 200 rows to 58 MiB with 52,200 rows is 18,874,368 bytes over 52,000 rows,
    // about 363 a row and within the 400 allowed. The check on the rows rules out a zero or
    // negative divisor.
    double perRow = memory.fullRows > memory.emptyRows
                        ? static_cast<double>(memory.fullRss - memory.emptyRss) / (memory.fullRows - memory.emptyRows)
                        : 0;
    // May be negative when memory was given back, hence the sign in the format; a drop meets the
    // target.
    double growth = static_cast<double>(memory.afterRss - memory.fullRss) / 1048576;
    std::printf(
        "\nMemory: %.1f MiB resident with %d rows, %.1f MiB with %d rows: %.0f bytes per row (%s);\n"
        "        %+.2f MiB over %d more ticks (%s)\n",
        static_cast<double>(memory.emptyRss) / 1048576, memory.emptyRows, static_cast<double>(memory.fullRss) / 1048576,
        memory.fullRows, perRow, Verdict(perRow <= 400), growth, memory.ticks, Verdict(growth <= 1.0));
    // A settled reading of 0 means the run ended before tick 100. The second condition guards the
    // division below.
    if (memory.settledRss > 0 && memory.settledRows > memory.emptyRows) {
      double settledPerRow =
          static_cast<double>(memory.settledRss - memory.emptyRss) / (memory.settledRows - memory.emptyRows);
      // Growth past the settling stretch alone: with the default 1000 ticks it covers the last
      // 900.
      double after = static_cast<double>(memory.afterRss - memory.settledRss) / 1048576;
      std::printf(
          "        settled after %d ticks: %.1f MiB, %.0f bytes per row (%s); %+.2f MiB over the %d ticks "
          "after (%s)\n",
          kSettledTick, static_cast<double>(memory.settledRss) / 1048576, settledPerRow, Verdict(settledPerRow <= 400),
          after, memory.ticks - kSettledTick, Verdict(after <= 1.0));
    }
  }
  if (haveStartup) {
    // When no run reported, the verdict is MISSED whatever the medians hold.
    std::printf(
        "\nStart-up with %d rows: first rows on screen %.1f ms after spawn (%.0f ms after process start, "
        "%.1f ms CPU), median of %d runs (%s)\n",
        startup.rows, startup.spawnToRowsMs, startup.startToRowsMs, startup.cpuMs, startup.runs,
        Verdict(startup.runs > 0 && startup.spawnToRowsMs <= 300));
  }
  return 0;
}
