// portlens-trace-cost [PROGRAM] [--rate N] [--seconds S]: what
// `portlens-snapshot --trace` costs. It starts the real command (PROGRAM,
// else the portlens-snapshot beside this program, else the one this build
// made), waits for its start event, makes N loopback TCP connections a
// second for S seconds (connect, send a few bytes, close; a thread of its
// own accepts them), and reports the events the command wrote, the
// command's CPU from wait4 after SIGINT, and the run time of the command's
// BPF programs, which kernel.bpf_stats_enabled=1 turns on for the run
// (the old value comes back on every way out but SIGKILL). Also the cost a
// trace adds to an unrelated system call, since a hook at every system
// call's return runs for every process of the machine. Run as root.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_process.h"
#include "bench/measure.h"

namespace {

// Bounds on how long a step may take before the run gives up.
constexpr int kStartBoundMs = 60000;
constexpr int kDrainQuietMs = 3000;
constexpr int kEndBoundMs = 30000;
const char kStatsPath[] = "/proc/sys/kernel/bpf_stats_enabled";

struct Options {
  std::string program;
  int rate = 2000;
  double seconds = 5;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--rate" || arg == "--seconds") && i + 1 < argc) {
      if (arg == "--rate") options->rate = std::atoi(argv[++i]);
      if (arg == "--seconds") options->seconds = std::atof(argv[++i]);
    } else if (!arg.empty() && arg[0] != '-' && options->program.empty()) {
      options->program = arg;
    } else {
      return false;
    }
  }
  return options->rate > 0 && options->seconds > 0;
}

std::string DefaultProgram() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "portlens-snapshot";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return PORTLENS_SNAPSHOT_PROGRAM;
}

// Turns kernel.bpf_stats_enabled on while it lives and puts the old value back.
class BpfStats {
 public:
  BpfStats() {
    std::ifstream in(kStatsPath);
    m_ok = static_cast<bool>(std::getline(in, m_old)) && Write("1");
  }
  ~BpfStats() {
    if (m_ok) Write(m_old);
  }
  BpfStats(const BpfStats&) = delete;
  BpfStats& operator=(const BpfStats&) = delete;
  bool ok() const { return m_ok; }
  const std::string& old() const { return m_old; }

 private:
  static bool Write(const std::string& value) {
    std::ofstream out(kStatsPath);
    out << value << '\n';
    out.flush();
    return static_cast<bool>(out);
  }
  std::string m_old;
  bool m_ok = false;
};

// SIGINT, SIGTERM and SIGHUP are held for the whole run, so that none ends
// it before the statistics switch is put back; the loops ask whether one came.
sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

bool Interrupted() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) || sigismember(&pending, SIGHUP);
}

// The command's output, read as it comes: events by name and lost ones.
class TraceReader {
 public:
  explicit TraceReader(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}
  ~TraceReader() { m_thread.join(); }
  TraceReader(const TraceReader&) = delete;
  TraceReader& operator=(const TraceReader&) = delete;

  bool started() const { return m_started; }
  bool ended() const { return m_ended; }
  uint64_t total() const { return m_total; }
  int64_t lastNs() const { return m_lastNs; }
  std::map<std::string, uint64_t> counts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
  }

 private:
  void Run() {
    std::string pending;
    char buffer[65536];
    for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t from = 0;
      for (size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1) {
        Line(pending.substr(from, end - from));
      }
      pending.erase(0, from);
      m_lastNs = bench::MonotonicNs();
    }
    m_ended = true;
  }

  void Line(const std::string& line) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object() || !event.contains("event")) return;
    const std::string name = event["event"].get<std::string>();
    if (name == "start") {
      m_started = true;
      return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (name == "lost") {
      m_counts["lost"] += event.value("count", uint64_t{0});
      return;
    }
    m_counts[name] += 1;
    m_total += 1;
  }

  int m_fd;
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_ended{false};
  std::atomic<uint64_t> m_total{0};
  std::atomic<int64_t> m_lastNs{0};
  mutable std::mutex m_mutex;
  std::map<std::string, uint64_t> m_counts;
  std::thread m_thread;
};

// Accepts connections on 127.0.0.1 in a thread of its own: reads each to
// its end and closes it.
class LoopbackServer {
 public:
  LoopbackServer() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_fd, 4096) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~LoopbackServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return m_port; }
  uint64_t accepted() const { return m_accepted; }

 private:
  void Run() {
    char buffer[256];
    while (!m_stop) {
      pollfd listener = {m_fd, POLLIN, 0};
      if (poll(&listener, 1, 100) <= 0) continue;
      const int connection = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      while (read(connection, buffer, sizeof buffer) > 0) {
      }
      close(connection);
      m_accepted += 1;
    }
  }

  int m_fd = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_accepted{0};
  std::thread m_thread;
};

// Connects to port count times, rate a second; false when interrupted.
bool MakeConnections(uint16_t port, uint64_t count, int rate, uint64_t* made) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const char payload[] = "portlens trace cost";
  const int64_t start = bench::MonotonicNs();
  for (uint64_t i = 0; i < count; ++i) {
    if (i % 64 == 0 && Interrupted()) return false;
    bench::SleepUntilNs(start + static_cast<int64_t>(i * 1000000000 / static_cast<uint64_t>(rate)));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, payload, sizeof payload) == static_cast<ssize_t>(sizeof payload)) {
      *made += 1;
    }
    close(fd);
  }
  return true;
}

struct ProgramRuns {
  std::string name;
  uint64_t runTimeNs = 0;
  uint64_t runCount = 0;
};

// The BPF programs pid holds, by id, with their counters, from the fdinfo of
// its program descriptors (a link's fdinfo names a program too, but has no
// counters).
std::map<long, ProgramRuns> ProgramCounters(pid_t pid) {
  std::map<long, ProgramRuns> programs;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fdinfo";
  DIR* entries = opendir(dir.c_str());
  if (entries == nullptr) return programs;
  while (dirent* entry = readdir(entries)) {
    std::ifstream info(dir + "/" + entry->d_name);
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(info, line);) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 1);
    }
    if (!fields.count("prog_id") || !fields.count("run_cnt")) continue;
    ProgramRuns& runs = programs[std::atol(fields["prog_id"].c_str())];
    runs.runTimeNs = std::strtoull(fields["run_time_ns"].c_str(), nullptr, 10);
    runs.runCount = std::strtoull(fields["run_cnt"].c_str(), nullptr, 10);
  }
  closedir(entries);
  return programs;
}

// A program's name, from `bpftool prog show id ID -j`.
std::string ProgramName(long id) {
  bench::Pipe out;
  bench::ChildProcess bpftool;
  if (!out.Open() ||
      !bpftool.Start({"/usr/sbin/bpftool", "prog", "show", "id", std::to_string(id), "-j"}, -1, out.write)) {
    return "?";
  }
  out.CloseWrite();
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out.read, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  bpftool.Wait(kEndBoundMs);
  const nlohmann::json shown = nlohmann::json::parse(text, nullptr, false);
  return shown.is_object() ? shown.value("name", std::string("?")) : "?";
}

// Nanoseconds of one getppid(), the median of a few rounds.
double SyscallNs() {
  constexpr int kCalls = 200000;
  std::vector<double> rounds;
  for (int round = 0; round < 7; ++round) {
    const int64_t start = bench::MonotonicNs();
    for (int i = 0; i < kCalls; ++i) syscall(SYS_getppid);
    rounds.push_back(static_cast<double>(bench::MonotonicNs() - start) / kCalls);
  }
  return bench::Median(rounds);
}

// The command's CPU time so far, from the first field of its schedstat
// (nanoseconds on a CPU; the command has one thread).
int64_t ProcessCpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  int64_t ns = 0;
  in >> ns;
  return ns;
}

void Report(const Options& options, uint64_t made, uint64_t accepted, double windowS,
            const std::map<std::string, uint64_t>& events, int64_t cpuNs, int64_t startCpuNs,
            const std::map<long, ProgramRuns>& before, const std::map<long, ProgramRuns>& after, double syscallBase,
            double syscallTraced) {
  const double n = made ? static_cast<double>(made) : 1;
  std::printf("program: %s\n", options.program.c_str());
  std::printf("connections: %llu made, %llu accepted, at %.0f/s asked (%.1f s of connections and drain)\n",
              static_cast<unsigned long long>(made), static_cast<unsigned long long>(accepted),
              static_cast<double>(options.rate), windowS);
  std::printf("events:");
  uint64_t seen = 0;
  for (const auto& [name, count] : events) {
    std::printf(" %s %llu", name.c_str(), static_cast<unsigned long long>(count));
    if (name != "lost") seen += count;
  }
  std::printf(" (%llu of the %llu expected: connect, accept and two closes per connection)\n",
              static_cast<unsigned long long>(seen), static_cast<unsigned long long>(4 * made));
  std::printf(
      "command CPU (wait4, user+sys): %.1f ms in all, %.1f ms of it up to the start event; %.2f us per "
      "connection, %.2f us after the start\n",
      bench::Ms(cpuNs), bench::Ms(startCpuNs), static_cast<double>(cpuNs) / 1000 / n,
      static_cast<double>(cpuNs - startCpuNs) / 1000 / n);
  uint64_t totalNs = 0;
  for (const auto& [id, end] : after) {
    const auto was = before.find(id);
    const uint64_t runs = end.runCount - (was == before.end() ? 0 : was->second.runCount);
    const uint64_t ns = end.runTimeNs - (was == before.end() ? 0 : was->second.runTimeNs);
    totalNs += ns;
    std::printf(
        "BPF %s (id %ld): %llu runs (%.0f a second, %.2f per connection), %.1f ns a run, %.2f us per "
        "connection, %.2f%% of one core during the run\n",
        end.name.c_str(), id, static_cast<unsigned long long>(runs), static_cast<double>(runs) / windowS,
        static_cast<double>(runs) / n, runs ? static_cast<double>(ns) / static_cast<double>(runs) : 0.0,
        static_cast<double>(ns) / 1000 / n, static_cast<double>(ns) / (windowS * 1e9) * 100);
    if (end.name == "on_accept_return") {
      std::printf("  it runs at every system call's return: %.0f system calls a second machine-wide\n",
                  static_cast<double>(runs) / windowS);
    }
  }
  const double usPerConnection = static_cast<double>(totalNs) / 1000 / n;
  std::printf("BPF in all: %.2f us per connection, %.2f%% of one core at %d connections a second\n", usPerConnection,
              usPerConnection * options.rate / 1e4, options.rate);
  std::printf("getppid(): %.1f ns without the trace, %.1f ns with it (+%.1f ns a system call, statistics off)\n",
              syscallBase, syscallTraced, syscallTraced - syscallBase);
}

int Run(const Options& options) {
  if (geteuid() != 0) {
    std::fprintf(stderr, "portlens-trace-cost: run as root (the trace and kernel.bpf_stats_enabled need it)\n");
    return 1;
  }
  const double syscallBase = SyscallNs();
  LoopbackServer server;
  if (server.port() == 0) {
    std::fprintf(stderr, "portlens-trace-cost: can't listen on 127.0.0.1\n");
    return 1;
  }
  bench::Pipe out;
  bench::ChildProcess trace;
  if (!out.Open() ||
      !trace.Start({options.program, "--trace", "--format", "ndjson", "--port", std::to_string(server.port())}, -1,
                   out.write)) {
    return 1;
  }
  out.CloseWrite();
  TraceReader reader(out.read);
  const int64_t startBound = bench::MonotonicNs() + int64_t{kStartBoundMs} * 1000000;
  while (!reader.started() && !reader.ended() && !Interrupted() && bench::MonotonicNs() < startBound) usleep(1000);
  if (!reader.started()) {
    std::fprintf(stderr, "portlens-trace-cost: the trace gave no start event\n");
    kill(trace.Pid(), SIGINT);
    trace.Wait(kEndBoundMs);
    return 1;
  }
  const int64_t startCpuNs = ProcessCpuNs(trace.Pid());
  const double syscallTraced = SyscallNs();

  int status = 1;
  std::map<std::string, uint64_t> events;
  std::map<long, ProgramRuns> before, after;
  uint64_t made = 0;
  double windowS = 0;
  {
    const BpfStats stats;
    if (!stats.ok()) {
      std::fprintf(stderr, "portlens-trace-cost: can't set %s\n", kStatsPath);
    } else {
      before = ProgramCounters(trace.Pid());
      const int64_t windowStart = bench::MonotonicNs();
      const auto count = static_cast<uint64_t>(options.rate * options.seconds);
      if (MakeConnections(server.port(), count, options.rate, &made)) {
        // The command has everything once each connection shows four times,
        // or once its output has been quiet for a while (events lost).
        while (!Interrupted() && reader.total() < 4 * made &&
               bench::MonotonicNs() - std::max(reader.lastNs(), windowStart) < int64_t{kDrainQuietMs} * 1000000) {
          usleep(10000);
        }
        after = ProgramCounters(trace.Pid());
        for (auto& [id, runs] : after) runs.name = ProgramName(id);
        windowS = static_cast<double>(bench::MonotonicNs() - windowStart) / 1e9;
        status = Interrupted() ? 1 : 0;
      }
    }
  }
  kill(trace.Pid(), SIGINT);
  int64_t cpuNs = 0;
  if (!trace.Wait(kEndBoundMs, &cpuNs)) {
    std::fprintf(stderr, "portlens-trace-cost: the trace didn't end cleanly on SIGINT\n");
    status = 1;
  }
  events = reader.counts();
  if (status != 0) return status;
  Report(options, made, server.accepted(), windowS, events, cpuNs, startCpuNs, before, after, syscallBase,
         syscallTraced);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: portlens-trace-cost [PROGRAM] [--rate N] [--seconds S]\n");
    return 2;
  }
  if (options.program.empty()) options.program = DefaultProgram();
  const sigset_t held = HeldSignals();
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  return Run(options);
}
