// Process churn for the soak: starts short-lived processes at a steady rate,
// each holding loopback sockets (127.0.0.1 only) for a moment. Some rename
// themselves, some run copies of an executable under hostile file names (one
// of them deleted while it runs), some share a socket with a child forked
// after the socket was made. Stops by itself after --duration seconds, on
// SIGTERM/SIGINT, or when its parent dies, and ends every process it started.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/soak/hostile_names.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int rate = 150;        // processes started per second
  int duration = 60;     // seconds, at most 14400
  int lifetimeMs = 300;  // each process lives from half to one and a half of this
  std::string execSource = PORTLENS_CHURN_HOLDER;
};

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

enum Variant { kListener, kRenamedUdp, kSharedAfterFork, kExecHostile, kConnectedPair, kExecDeleted, kVariants };

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Sockets stay open across exec (no CLOEXEC): exec'd copies hold them.
int BoundSocket(int type) {
  int fd = socket(AF_INET, type, 0);
  if (fd < 0) return -1;
  sockaddr_in a = Loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  if (type == SOCK_STREAM && listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A reset instead of an orderly close, so no TIME_WAIT piles up.
void CloseHard(int fd) {
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(fd);
}

// Every process the churn starts dies with its parent, and gives up if the
// parent is already gone.
void BecomeChild(pid_t parent) {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The copy gets the lifetime in milliseconds as its one argument.
[[noreturn]] void ExecCopy(const std::string& path, int lifetimeMs) {
  std::string ms = std::to_string(lifetimeMs);
  std::string name = path.substr(path.rfind('/') + 1);
  char* const argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>(ms.c_str()), nullptr};
  execv(path.c_str(), argv);
  _exit(127);
}

class Churn {
 public:
  Churn(const Options& options, const soak::HostileCopies& copies)
      : m_options(options), m_copies(copies), m_commNames(soak::HostileCommandNames()) {}

  void Run();
  void StopAll();
  void Report() const;

 private:
  void Spawn();
  [[noreturn]] void ChildBody(Variant variant, int lifetimeMs, pid_t parent);
  [[noreturn]] void ExecDeleted(int lifetimeMs);
  void Reap();
  std::vector<pid_t> ChildrenNow() const;

  const Options& m_options;
  const soak::HostileCopies& m_copies;
  std::vector<std::string> m_commNames;
  std::set<pid_t> m_live;
  long m_spawned = 0;
  long m_execHostile = 0;
  long m_failed = 0;
  long m_left = 0;
  double m_seconds = 0;
};

void Churn::Run() {
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(m_options.duration);
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_options.rate));
  auto next = start;
  while (!g_stop) {
    Reap();
    auto now = Clock::now();
    if (now >= end) break;
    if (now < next) {
      std::this_thread::sleep_for(std::min<Clock::duration>(next - now, std::chrono::milliseconds(5)));
      continue;
    }
    Spawn();
    next += interval;
    // After a stall the rate resumes rather than bursting to catch up.
    if (now - next > std::chrono::seconds(1)) next = now;
  }
  m_seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

void Churn::Spawn() {
  const Variant variant = static_cast<Variant>(m_spawned % kVariants);
  // From half to one and a half of the lifetime, spread over the spawns.
  const int lifetimeMs = m_options.lifetimeMs / 2 + static_cast<int>((m_spawned * 37) % m_options.lifetimeMs);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    ++m_failed;
    return;
  }
  if (pid == 0) ChildBody(variant, lifetimeMs, parent);
  m_live.insert(pid);
  ++m_spawned;
  if (variant == kExecHostile || variant == kExecDeleted) ++m_execHostile;
}

void Churn::ChildBody(Variant variant, int lifetimeMs, pid_t parent) {
  BecomeChild(parent);
  const std::string& comm = m_commNames[static_cast<size_t>(m_spawned / kVariants) % m_commNames.size()];
  const auto& copies = m_copies.Paths();
  const std::string& copy = copies[static_cast<size_t>(m_spawned / kVariants) % copies.size()];
  switch (variant) {
    case kListener:
      BoundSocket(SOCK_STREAM);
      SleepMs(lifetimeMs);
      break;
    case kRenamedUdp:
      prctl(PR_SET_NAME, comm.c_str());
      BoundSocket(SOCK_DGRAM);
      SleepMs(lifetimeMs);
      break;
    case kSharedAfterFork: {
      prctl(PR_SET_NAME, comm.c_str());
      BoundSocket(SOCK_STREAM);
      BoundSocket(SOCK_DGRAM);
      const pid_t self = getpid();
      pid_t child = fork();
      if (child == 0) {
        BecomeChild(self);
        // Half the time the child runs a hostile copy with the shared sockets.
        if (lifetimeMs % 2) ExecCopy(copy, lifetimeMs / 2);
        SleepMs(lifetimeMs / 2);
        _exit(0);
      }
      SleepMs(lifetimeMs);
      if (child > 0) waitpid(child, nullptr, 0);
      break;
    }
    case kExecHostile:
      BoundSocket(lifetimeMs % 2 ? SOCK_DGRAM : SOCK_STREAM);
      ExecCopy(copy, lifetimeMs);
    case kConnectedPair: {
      int listener = BoundSocket(SOCK_STREAM);
      sockaddr_in to{};
      socklen_t length = sizeof to;
      int client = socket(AF_INET, SOCK_STREAM, 0);
      if (listener >= 0 && client >= 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&to), &length) == 0 &&
          connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        int server = accept(listener, nullptr, nullptr);
        SleepMs(lifetimeMs);
        if (server >= 0) CloseHard(server);
        CloseHard(client);
      }
      break;
    }
    case kExecDeleted:
      ExecDeleted(lifetimeMs);
    case kVariants:
      break;
  }
  _exit(0);
}

// Runs a 255-byte-named copy through a link that is removed once the exec
// happened, so the process's executable reads "... (deleted)".
void Churn::ExecDeleted(int lifetimeMs) {
  const std::string suffix = "-" + std::to_string(getpid());
  const std::string link = m_copies.Dir() + "/" + std::string(255 - suffix.size(), 'D') + suffix;
  if (::link(m_copies.Paths().front().c_str(), link.c_str()) != 0) _exit(1);
  int socketFd = BoundSocket(SOCK_DGRAM);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) _exit(1);
  const pid_t self = getpid();
  pid_t child = fork();
  if (child == 0) {
    BecomeChild(self);
    ExecCopy(link, lifetimeMs);
  }
  // The copy holds the socket alone, so it is the socket's owner.
  if (socketFd >= 0) close(socketFd);
  close(ends[1]);
  char byte;
  while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
  }
  unlink(link.c_str());
  if (child > 0) waitpid(child, nullptr, 0);
  _exit(0);
}

void Churn::Reap() {
  for (;;) {
    pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid <= 0) return;
    m_live.erase(pid);
  }
}

// Children of this process now, orphans it adopted included.
std::vector<pid_t> Churn::ChildrenNow() const {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(proc);
  return children;
}

void Churn::StopAll() {
  for (pid_t pid : m_live) kill(pid, SIGKILL);
  // Grandchildren die with their parents; as a subreaper this process is
  // handed any that outlive them, and ends them by their ids.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid > 0) continue;
    if (pid < 0 && errno == ECHILD) break;
    if (Clock::now() > deadline) break;
    for (pid_t child : ChildrenNow()) kill(child, SIGKILL);
    SleepMs(10);
  }
  m_left = static_cast<long>(ChildrenNow().size());
  m_live.clear();
}

void Churn::Report() const {
  std::printf("churn: spawned %ld in %.1f s (%.1f per s), %ld ran hostile copies, %ld failed, %ld left\n", m_spawned,
              m_seconds, m_seconds > 0 ? m_spawned / m_seconds : 0.0, m_execHostile, m_failed, m_left);
  std::fflush(stdout);
}

bool ParseInt(const char* text, int lo, int hi, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: portlens-churn [--rate PER_S] [--duration S] [--lifetime-ms MS] [--exec-source PATH]\n"
               "Starts short-lived processes holding 127.0.0.1 sockets, some under hostile names,\n"
               "(copies of --exec-source, which is run with a lifetime in milliseconds)\n"
               "until S seconds (at most 14400) have passed or it is signalled; prints one summary line.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool ok = i + 1 < argc;
    if (a == "--rate" && ok)
      ok = ParseInt(argv[++i], 1, 1000, &o.rate);
    else if (a == "--duration" && ok)
      ok = ParseInt(argv[++i], 1, 14400, &o.duration);
    else if (a == "--lifetime-ms" && ok)
      ok = ParseInt(argv[++i], 20, 10000, &o.lifetimeMs);
    else if (a == "--exec-source" && ok)
      o.execSource = argv[++i];
    else
      ok = false;
    if (!ok) return Usage();
  }
  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);
  // A reader that went away must not stop the clean-up after the summary.
  signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  soak::HostileCopies copies(o.execSource, soak::HostileFileNames());
  if (!copies.Ok()) {
    std::fprintf(stderr, "portlens-churn: cannot copy %s into a temporary directory\n", o.execSource.c_str());
    return 1;
  }
  Churn churn(o, copies);
  churn.Run();
  churn.StopAll();
  churn.Report();
  return 0;
}
