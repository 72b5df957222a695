// Load generator for the benchmarks: holds loopback IPv4 TCP connections
// (both ends), listeners and UDP sockets across several processes, and can
// churn them; keeps TIME_WAIT entries up, opens short connections, and runs
// a prefork server's idle workers. Uses only 127.0.0.0/8, stops by itself
// after --duration seconds (or on SIGINT/SIGTERM/stdin EOF with --stdin-stop)
// and ends every process it started.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback.h"
#include "bench/prefork_load.h"
#include "bench/timewait_load.h"

namespace {

using namespace loadgen;

struct Options {
  int connections = 1000;  // TCP pairs; each is two entries
  int listeners = 10;
  int udp = 100;
  int processes = 50;
  int churnConnections = 0;  // opened and closed per second, in all
  int churnProcesses = 0;    // short-lived processes started per second
  int duration = 60;         // seconds, at most 3600
  int timewait = 0;          // TIME_WAIT entries kept up
  int shortConnections = 0;  // per second, each under a second
  int shortProcesses = 8;
  int idleProcesses = 0;  // prefork workers sharing one listener
};

// Set by the signal handler and polled by the loops in main and Holder. Forked children inherit
// the handler and have their own copy of the flag.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// One holder process: its share of listeners, pairs and UDP sockets.
[[noreturn]] void Holder(int index, int pairs, int listeners, int udp, double churnPerSecond, int readyFd) {
  // The parent-death signal is not inherited across fork, so each child sets its own; without it,
  // killing main would leave the holders running.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  RaiseFdLimit();
  std::vector<int> listenFds;
  std::vector<sockaddr_in> listenAddrs;
  // Spread across 127.0.<index>.x so the 4-tuples never run out of ports.
  for (int i = 0; i < std::max(1, listeners); ++i) {
    sockaddr_in bound;
    listenFds.push_back(Listen(static_cast<uint32_t>((index + 1) << 8 | (i % 250 + 1)), &bound));
    listenAddrs.push_back(bound);
  }
  std::vector<Pair> held(static_cast<size_t>(pairs));
  for (int i = 0; i < pairs; ++i) {
    size_t l = static_cast<size_t>(i) % listenFds.size();
    if (!Connect(listenFds[l], listenAddrs[l], &held[static_cast<size_t>(i)])) Die("connect");
  }
  std::vector<int> udpFds;
  for (int i = 0; i < udp; ++i) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(1, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) Die("udp");
    udpFds.push_back(fd);
  }
  char ok = 'r';
  if (write(readyFd, &ok, 1) != 1) Die("ready");
  // Main sees end of input only when no process holds the write end any more, so a holder must not
  // keep it while it runs.
  close(readyFd);

  double owed = 0;
  size_t next = 0;
  auto last = std::chrono::steady_clock::now();
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (churnPerSecond <= 0 || held.empty()) continue;
    auto now = std::chrono::steady_clock::now();
    owed += churnPerSecond * std::chrono::duration<double>(now - last).count();
    last = now;
    while (owed >= 1) {
      owed -= 1;
      Pair& p = held[next];
      CloseWithReset(&p);
      size_t l = next % listenFds.size();
      Connect(listenFds[l], listenAddrs[l], &p);
      next = (next + 1) % held.size();
    }
  }
  // Reset every connection, so a stopped load leaves no TIME_WAIT entries
  // behind for the next measurement.
  for (Pair& p : held) {
    if (p.client >= 0) CloseWithReset(&p);
  }
  std::_Exit(0);
}

// A short-lived process holding one UDP socket for a moment.
void SpawnShortLived() {
  pid_t pid = fork();
  // The parent returns at once, also when fork failed; main's loop reaps the child later.
  if (pid != 0) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(1, 0);
  if (fd >= 0) bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  usleep(100000);
  std::_Exit(0);
}

bool ParseInt(const char* text, int lo, int hi, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // Rejects empty text, trailing characters as in 12x, and overflow too, since strtol then returns
  // an extreme value outside lo to hi.
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool stdinStop = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](int lo, int hi, int* out) {
      if (i + 1 >= argc || !ParseInt(argv[++i], lo, hi, out)) {
        std::fprintf(stderr, "loadgen: bad value for %s\n", a.c_str());
        std::exit(2);
      }
    };
    if (a == "--connections")
      value(0, 200000, &o.connections);
    else if (a == "--listeners")
      value(0, 10000, &o.listeners);
    else if (a == "--udp")
      value(0, 100000, &o.udp);
    else if (a == "--processes")
      value(1, 1000, &o.processes);
    else if (a == "--churn-connections")
      value(0, 100000, &o.churnConnections);
    else if (a == "--churn-processes")
      value(0, 1000, &o.churnProcesses);
    else if (a == "--duration")
      value(1, 3600, &o.duration);
    else if (a == "--timewait")
      value(0, 120000, &o.timewait);
    else if (a == "--short-connections")
      value(0, 5000, &o.shortConnections);
    else if (a == "--short-processes")
      value(1, 64, &o.shortProcesses);
    else if (a == "--idle-processes")
      value(0, 5000, &o.idleProcesses);
    else if (a == "--stdin-stop")
      stdinStop = true;
    else {
      std::fprintf(stderr,
                   "usage: loadgen [--connections N] [--listeners N] [--udp N] [--processes N]\n"
                   "               [--churn-connections PER_S] [--churn-processes PER_S] [--duration S]\n"
                   "               [--timewait N] [--short-connections PER_S] [--short-processes N]\n"
                   "               [--idle-processes N] [--stdin-stop]\n"
                   "Prints 'ready <entries>' once every socket is open.\n");
      return 2;
    }
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGCHLD, SIG_DFL);

  std::vector<pid_t> holders;
  int readyPipe[2];
  if (pipe2(readyPipe, O_CLOEXEC) < 0) Die("pipe");
  for (int p = 0; p < o.processes; ++p) {
    int share = o.connections / o.processes + (p < o.connections % o.processes ? 1 : 0);
    int listeners = o.listeners / o.processes + (p < o.listeners % o.processes ? 1 : 0);
    int udp = o.udp / o.processes + (p < o.udp % o.processes ? 1 : 0);
    double churn = static_cast<double>(o.churnConnections) / o.processes;
    pid_t pid = fork();
    if (pid < 0) Die("fork");
    if (pid == 0) {
      close(readyPipe[0]);
      Holder(p, share, listeners, udp, churn, readyPipe[1]);
    }
    holders.push_back(pid);
  }
  // The other shapes, each in processes of their own that say ready too.
  auto start = [&](auto body) {
    pid_t pid = fork();
    if (pid < 0) Die("fork");
    if (pid == 0) {
      close(readyPipe[0]);
      body();
    }
    holders.push_back(pid);
  };
  if (o.timewait > 0) start([&] { KeepTimeWait(0, o.timewait, readyPipe[1], g_stop); });
  if (o.idleProcesses > 0) start([&] { RunPrefork(o.idleProcesses, readyPipe[1], g_stop); });
  for (int p = 0; o.shortConnections > 0 && p < o.shortProcesses; ++p) {
    const double rate = static_cast<double>(o.shortConnections) / o.shortProcesses;
    start([&] { RunShortConnections(p, rate, readyPipe[1], g_stop); });
  }
  close(readyPipe[1]);
  for (size_t p = 0; p < holders.size(); ++p) {
    char c;
    if (read(readyPipe[0], &c, 1) != 1) {
      std::fprintf(stderr, "loadgen: a holder failed\n");
      for (pid_t pid : holders) kill(pid, SIGTERM);
      return 1;
    }
  }
  close(readyPipe[0]);
  // The TIME_WAIT keeper's 16 listeners and the prefork server's one.
  long entries = 2L * o.connections + std::max(o.listeners, o.processes) + o.udp +
                 (o.timewait > 0 ? o.timewait + 16 : 0) + (o.idleProcesses > 0 ? 1 : 0);
  std::printf("ready %ld\n", entries);
  std::fflush(stdout);

  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o.duration);
  double owed = 0;
  auto last = std::chrono::steady_clock::now();
  while (!g_stop && std::chrono::steady_clock::now() < end) {
    pollfd in{0, POLLIN, 0};
    int timeout = 20;
    if (stdinStop && poll(&in, 1, timeout) > 0) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    } else if (!stdinStop) {
      usleep(timeout * 1000);
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (o.churnProcesses > 0) {
      auto now = std::chrono::steady_clock::now();
      owed += o.churnProcesses * std::chrono::duration<double>(now - last).count();
      last = now;
      while (owed >= 1) {
        owed -= 1;
        SpawnShortLived();
      }
    }
  }
  for (pid_t pid : holders) kill(pid, SIGTERM);
  for (pid_t pid : holders) waitpid(pid, nullptr, 0);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
  return 0;
}
