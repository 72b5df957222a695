// portlens-soak: the real dialog's refresh tick, back to back on Qt's
// offscreen platform, while portlens-churn starts and ends processes that hold
// loopback sockets. Prints the process's descriptors and resident memory at
// intervals and a verdict; exits 0 only when every check holds.
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/qt/ui_state.h"
#include "tests/soak/churn_process.h"
#include "tests/soak/dialog_soak.h"
#include "tests/soak/list_check.h"

namespace {

// Defaults for a run without arguments. The limits in ParseOptions apply only to values typed on
// the command line, and churnMaxSeconds has no option of its own.
struct Options {
  long ticks = 10000;
  long warmup = -1;  // default: tick 1,000, or a third of a shorter run
  long reportEvery = 500;
  bool churn = true;
  int churnRate = 120;
  int churnLifetimeMs = 200;
  int churnMaxSeconds = 14400;  // the churn's own bound; the soak stops it sooner
  // One allowance serves two checks: growth of resident memory and growth of heap in use.
  long rssSlackKib = 8192;
  std::string churnProgram = PORTLENS_CHURN_PROGRAM;
};

// One line of the verdict. The detail is printed for a passing check too, so a log shows the
// figures either way.
struct Check {
  std::string what;
  bool ok;
  std::string detail;
};

// Accepts only text that is a number from start to end: "12x" stops at the x and is refused, and
// empty text leaves end at text. A number too large for long comes back as the nearest limit of
// long, which the callers' narrower ranges refuse. *out is written only on success.
bool ParseLong(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Returns 2 so that main can pass it straight on as the exit code, apart from the 1 of a failed
// run.
int Usage() {
  std::fprintf(stderr,
               "usage: portlens-soak [--ticks N] [--warmup N] [--report-every N] [--no-churn]\n"
               "                     [--churn-rate PER_S] [--churn-lifetime-ms MS] [--churn PATH]\n"
               "                     [--rss-slack-kib KIB]\n"
               "Ticks the main dialog N times (default 10000) beside a process churn and checks that\n"
               "descriptors, resident memory and heap in use (each within KIB of the warm-up tick)\n"
               "and the layer's accounting stay where they were.\n");
  return 2;
}

// Each condition assigns ok while it tests the option, so a known option with a missing or bad
// value fails its own branch, matches no later name and ends in the final else, like an unknown
// option.
bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool ok = true;
    long value = 0;
    // Steps i onto the option's value only when there is one; the loop's own ++i then moves past
    // it.
    auto next = [&](long lo, long hi) { return i + 1 < argc && ParseLong(argv[++i], lo, hi, &value); };
    if (a == "--ticks" && (ok = next(1, 10000000)))
      o->ticks = value;
    else if (a == "--warmup" && (ok = next(1, 10000000)))
      o->warmup = value;
    else if (a == "--report-every" && (ok = next(1, 10000000)))
      o->reportEvery = value;
    else if (a == "--no-churn")
      o->churn = false;
    else if (a == "--churn-rate" && (ok = next(1, 1000)))
      o->churnRate = static_cast<int>(value);
    else if (a == "--churn-lifetime-ms" && (ok = next(20, 10000)))
      o->churnLifetimeMs = static_cast<int>(value);
    else if (a == "--rss-slack-kib" && (ok = next(0, 10000000)))
      o->rssSlackKib = value;
    else if (a == "--churn" && (ok = i + 1 < argc))
      o->churnProgram = argv[++i];
    else
      ok = false;
    if (!ok) return false;
  }
  // 3000 ticks or more warm up until tick 1000; 2999 give 999, and 2 give 1, since 2 / 3 is 0 and
  // the lower bound lifts it. The warm-up must come before the last tick, or the verdict would
  // compare a sample with itself. So a run of 1 tick is refused.
  if (o->warmup < 0) o->warmup = o->ticks >= 3000 ? 1000 : std::max(1L, o->ticks / 3);
  return o->warmup < o->ticks;
}

void PrintSample(const soak::Sample& s) {
  std::printf(
      "tick %7ld %8.1f s  fds %4ld (own %4ld, pool threads %2ld)  rss %7ld KiB  in use %7ld KiB  items %5d (most %5d)  "
      "layer: heap %ld "
      "blocks/%ld bytes  handles %ld  modules %ld\n",
      s.tick, s.seconds, s.descriptors.all, s.descriptors.Own(), s.descriptors.poolThreads, s.residentKib, s.heapKib,
      s.items, s.mostItems, s.accounting.heapBlocks, s.accounting.heapBytes, s.accounting.handles,
      s.accounting.moduleRefs);
  std::fflush(stdout);
}

std::string Figures(const platform::Accounting& a) {
  return std::to_string(a.heapBlocks) + " blocks/" + std::to_string(a.heapBytes) + " bytes, " +
         std::to_string(a.handles) + " handles, " + std::to_string(a.moduleRefs) + " module refs";
}

// Finds the sample taken at exactly this tick, or nullptr. The pointer leads into run.samples and
// holds only while that vector is unchanged.
const soak::Sample* SampleAt(const soak::SoakRun& run, long tick) {
  for (const soak::Sample& s : run.samples) {
    if (s.tick == tick) return &s;
  }
  return nullptr;
}

std::vector<Check> Verdict(const Options& o, const soak::SoakRun& run, const soak::ChurnSummary* churn) {
  std::vector<Check> checks;
  checks.push_back(
      {"every tick ran", run.completed && run.ticksSent == o.ticks && run.timerMessages >= run.ticksSent,
       std::to_string(run.ticksSent) + " sent, " + std::to_string(run.timerMessages) + " timer messages handled"});
  checks.push_back({"every row well-formed", run.malformedRows == 0 && run.rowsChecked > 0,
                    std::to_string(run.rowsChecked) + " rows in " + std::to_string(run.listChecks) + " checks" +
                        (run.malformedRows ? ", first problem: " + run.firstProblem : "")});
  bool steady = !run.samples.empty();
  for (const soak::Sample& s : run.samples) steady = steady && s.accounting == run.samples.front().accounting;
  checks.push_back({"layer accounting the same at every sample", steady,
                    run.samples.empty() ? "no samples" : Figures(run.samples.front().accounting)});
  checks.push_back({"layer accounting back to its baseline", run.after == run.before,
                    "before " + Figures(run.before) + "; after " + Figures(run.after)});

  const soak::Sample* warm = SampleAt(run, o.warmup);
  const soak::Sample* last = SampleAt(run, o.ticks);
  if (warm != nullptr && last != nullptr) {
    std::string span = " (tick " + std::to_string(o.warmup) + " -> " + std::to_string(o.ticks) + ")";
    // The toolkit's pool may have more threads by the last tick than by the
    // warm-up; their eventfds are not the program's.
    const soak::DescriptorFigures& from = warm->descriptors;
    const soak::DescriptorFigures& to = last->descriptors;
    checks.push_back({"open descriptors steady" + span, to.Own() <= from.Own() && from.all > 0 && to.all >= 0,
                      std::to_string(from.Own()) + " -> " + std::to_string(to.Own()) + " of the program's own (all " +
                          std::to_string(from.all) + " -> " + std::to_string(to.all) +
                          ", less one eventfd for each of the toolkit's pool threads: " +
                          std::to_string(from.poolThreads) + " -> " + std::to_string(to.poolThreads) + ")"});
    long growth = last->residentKib - warm->residentKib;
    checks.push_back({"resident memory steady" + span, growth <= o.rssSlackKib && warm->residentKib > 0,
                      std::to_string(warm->residentKib) + " KiB -> " + std::to_string(last->residentKib) + " KiB (" +
                          std::to_string(growth) + ", allowed " + std::to_string(o.rssSlackKib) + ")"});
    long heapGrowth = last->heapKib - warm->heapKib;
    checks.push_back({"heap in use steady" + span, heapGrowth <= o.rssSlackKib && warm->heapKib > 0,
                      std::to_string(warm->heapKib) + " KiB -> " + std::to_string(last->heapKib) + " KiB (" +
                          std::to_string(heapGrowth) + ", allowed " + std::to_string(o.rssSlackKib) + ")"});
  } else {
    checks.push_back({"samples at the warm-up and the last tick", false, "missing"});
  }

  if (churn != nullptr) {
    bool ended = churn->parsed && WIFEXITED(churn->exitStatus) && WEXITSTATUS(churn->exitStatus) == 0;
    checks.push_back({"churn ran and ended every process it started", ended && churn->spawned > 0 && churn->left == 0,
                      churn->line.empty() ? "no summary" : churn->line});
    // It stops by itself after its bound; ticks after that had no churn.
    const double soakSeconds = run.samples.empty() ? 0 : run.samples.back().seconds;
    checks.push_back({"churn ran beside every tick", churn->parsed && churn->seconds + 5 >= soakSeconds,
                      "churn " + std::to_string(static_cast<long>(churn->seconds)) + " s, ticks " +
                          std::to_string(static_cast<long>(soakSeconds)) + " s"});
    std::string seen;
    for (const std::string& name : run.hostileNamesSeen) {
      if (seen.size() > 600) {
        seen += " ...";
        break;
      }
      seen += " '" +
              soak::Printable(name.size() > 40 ? name.substr(0, 12) + "..." + name.substr(name.size() - 8) : name) +
              "'";
    }
    checks.push_back({"hostile names reached the list", run.hostileRows > 0,
                      std::to_string(run.hostileRows) + " rows; names:" + seen});
  }
  return checks;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory back (256 MiB by default), which would
// read as growing resident memory until full; a small hold keeps the figure
// about the program. Every thread holds up to 1 MiB more of its own, and the
// paint pool has a thread per core: a small hold there keeps the figure the
// same on any number of cores.
// Free memory also goes back to the system, as glibc's malloc does, so that a
// moment of many endpoints doesn't stay in the figure as its high-water mark.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:thread_local_quarantine_size_kb=64:allocator_release_to_os_interval_ms=500";
}
#endif

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return Usage();

  // The churn is forked before Qt starts any thread.
  soak::ChurnProcess churn;
  if (o.churn && !churn.Start(o.churnProgram, o.churnRate, o.churnLifetimeMs, o.churnMaxSeconds)) {
    std::fprintf(stderr, "portlens-soak: cannot start %s\n", o.churnProgram.c_str());
    return 1;
  }

  // The raster paint engine's pool ends a thread after 30 s idle, and the
  // thread's eventfd closes a moment before the thread is gone: a count then
  // would take it for the program's. Kept instead; painting is the same.
  QThreadPool::globalInstance()->setExpiryTimeout(-1);

  // Never a real window: the soak runs the same on a desktop and in CI.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int qtArgc = 1;
  static char qtName[] = "portlens-soak";
  static char* qtArgv[] = {qtName, nullptr};
  soak::SoakRun run;
  {
    QApplication app(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::printf("soak: %ld ticks, warm-up tick %ld, churn %s\n", o.ticks, o.warmup,
                o.churn ? (std::to_string(o.churnRate) + " processes/s").c_str() : "off");
    std::fflush(stdout);
    soak::SoakSettings settings;
    settings.ticks = o.ticks;
    settings.warmup = o.warmup;
    settings.reportEvery = o.reportEvery;
    settings.onSample = PrintSample;
    run = soak::RunDialogSoak(settings);
    platform::ui::UiState::Get().Shutdown();
  }

  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  std::printf("soak process: %.1f s user, %.1f s system for %ld ticks\n", seconds(self.ru_utime),
              seconds(self.ru_stime), run.ticksSent);

  soak::ChurnSummary summary;
  if (o.churn) summary = churn.Stop();
  if (o.churn && summary.parsed && summary.perSecond < 100) {
    std::printf("note: the churn reached %.1f processes/s, below 100/s (a busy machine?)\n", summary.perSecond);
  }

  bool pass = true;
  for (const Check& c : Verdict(o, run, o.churn ? &summary : nullptr)) {
    std::printf("%-4s %s: %s\n", c.ok ? "ok" : "FAIL", c.what.c_str(), c.detail.c_str());
    pass = pass && c.ok;
  }
  std::printf("soak: %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
