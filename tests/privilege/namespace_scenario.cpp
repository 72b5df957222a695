/*
 * Forks a keeper process that unshares a network and a mount namespace and then sleeps, while the
 * parent holds both through descriptors opened under /proc. Each later launch forks, joins the two
 * namespaces, sheds root if asked and only then execs, so the parent never leaves its own
 * namespaces. Close-on-exec pipes carry output, ports and failures back from the children. The
 * destructor ends the processes before it removes the program copies they ran from.
 */
#include "tests/privilege/namespace_scenario.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace privtest {
namespace {

// Call it straight after the failed call, since the text comes from errno. _exit ends the forked
// child without running exit handlers or flushing stdio buffers inherited from the parent.
[[noreturn]] void Fail(int fd, const char* what) {
  std::string message = std::string(what) + ": " + std::strerror(errno);
  (void)!write(fd, message.data(), message.size());
  _exit(126);
}

// Returns at end of file, which comes only once every write end is closed, so a caller must close
// its own write end first.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

// A new network namespace starts with lo down. The socket is only a handle for the ioctls, and the
// flags are read first so that IFF_UP is added to them rather than replacing them.
bool BringLoopbackUp() {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool ok = ioctl(s, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ok = ok && ioctl(s, SIOCSIFFLAGS, &request) == 0;
  close(s);
  return ok;
}

// A socket on 127.0.0.1 that stays open across exec; its port, or 0.
int LoopbackSocket(int type) {
  int fd = socket(AF_INET, type, 0);
  // The port stays zero, which asks the kernel for a free one; getsockname then fills in the real
  // number.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && listen(fd, 4) != 0) || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    return 0;
  }
  return ntohs(a.sin_port);
}

}  // namespace

// The initial status of -1 has its low seven bits set, so WIFEXITED rejects it and a run that
// never started is no success.
bool Outcome::Exited0() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

NamespaceScenario::NamespaceScenario(bool hidepid) {
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    m_problem = "pipe failed";
    return;
  }
  const pid_t parent = getpid();
  m_keeper = fork();
  if (m_keeper == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Covers a parent that died between fork and prctl, for which no death signal would come.
    if (getppid() != parent) _exit(1);
    close(status[0]);
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) Fail(status[1], "unshare(CLONE_NEWNET | CLONE_NEWNS)");
    // Mount propagation is inherited: under a shared / the hidepid mount below would spread to the
    // host's /proc.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail(status[1], "making / private");
    if (!BringLoopbackUp()) Fail(status[1], "bringing lo up");
    if (hidepid && mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") != 0) {
      Fail(status[1], "mounting /proc with hidepid=2");
    }
    // Closing without a word is the success report: the parent reads an empty problem.
    close(status[1]);
    for (;;) pause();
  }
  close(status[1]);
  if (m_keeper < 0) {
    m_problem = "fork failed";
  } else {
    m_problem = ReadAll(status[0]);
  }
  close(status[0]);
  if (!m_problem.empty()) return;
  // Opened only after the keeper's report; before its unshare these links would still lead to the
  // parent's own namespaces.
  const std::string ns = "/proc/" + std::to_string(m_keeper) + "/ns/";
  m_netNs = open((ns + "net").c_str(), O_RDONLY | O_CLOEXEC);
  m_mntNs = open((ns + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
  if (m_netNs < 0 || m_mntNs < 0) m_problem = "cannot open the keeper's namespaces";

  char dir[] = "/tmp/portlens-priv-XXXXXX";
  // mkdtemp creates the directory with mode 0700, so nobody could not reach the copies without the
  // chmod.
  if (mkdtemp(dir) == nullptr || chmod(dir, 0755) != 0) {
    m_problem = "cannot make a directory for the holders";
    return;
  }
  m_dir = dir;
}

NamespaceScenario::~NamespaceScenario() {
  for (pid_t pid : m_holders) kill(pid, SIGKILL);
  for (pid_t pid : m_holders) waitpid(pid, nullptr, 0);
  if (m_keeper > 0) {
    kill(m_keeper, SIGKILL);
    waitpid(m_keeper, nullptr, 0);
  }
  if (m_netNs >= 0) close(m_netNs);
  if (m_mntNs >= 0) close(m_mntNs);
  if (!m_dir.empty()) {
    for (const std::string& path : m_copies) unlink(path.c_str());
    rmdir(m_dir.c_str());
  }
}

std::string NamespaceScenario::Copy(const std::string& source, const std::string& name) {
  const std::string path = m_dir + "/" + name;
  std::ifstream from(source, std::ios::binary);
  std::ofstream to(path, std::ios::binary);
  to << from.rdbuf();
  to.close();
  // Recorded before the check, so that a partial copy is removed too. The close above comes first
  // because it flushes, and a late write error then shows in the stream.
  m_copies.push_back(path);
  if (!from || !to || chmod(path.c_str(), 0755) != 0) return "";
  return path;
}

// The order is fixed: setns needs privileges that are gone once the user is nobody, and the groups
// must change before the user id for the same reason.
void NamespaceScenario::Enter(const Identity& who) const {
  if (setns(m_netNs, CLONE_NEWNET) != 0) Fail(STDERR_FILENO, "setns(net)");
  if (setns(m_mntNs, CLONE_NEWNS) != 0) Fail(STDERR_FILENO, "setns(mnt)");
  if (chdir("/") != 0) Fail(STDERR_FILENO, "chdir");
  if (who.root) return;
  // Keeps the permitted set across the change of user. The effective set is cleared all the same,
  // so capset raises it again below.
  if (!who.caps.empty() && prctl(PR_SET_KEEPCAPS, 1) != 0) Fail(STDERR_FILENO, "PR_SET_KEEPCAPS");
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0) {
    Fail(STDERR_FILENO, "becoming nobody");
  }
  if (who.caps.empty()) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  for (int cap : who.caps) {
    // Capabilities span two 32-bit words: CAP_SYS_PTRACE, number 19, is bit 19 of word 0. Ambient
    // capabilities must be both permitted and inheritable, hence all three sets; whatever is not
    // listed is dropped.
    data[cap / 32].permitted |= 1u << (cap % 32);
    data[cap / 32].effective |= 1u << (cap % 32);
    data[cap / 32].inheritable |= 1u << (cap % 32);
  }
  if (syscall(SYS_capset, &header, data) != 0) Fail(STDERR_FILENO, "capset");
  for (int cap : who.caps) {
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0) != 0) Fail(STDERR_FILENO, "PR_CAP_AMBIENT_RAISE");
  }
}

Outcome NamespaceScenario::Run(const std::vector<std::string>& argv, const Identity& who) {
  Outcome outcome;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return outcome;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return outcome;
  }
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    // Redirected before Enter, so that its failures land in the outcome's err. The duplicates lack
    // close-on-exec and survive into the program.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    Enter(who);
    execvp(args[0], args.data());
    Fail(STDERR_FILENO, "exec");
  }
  close(out[1]);
  close(err[1]);
  // Both pipes at once, so a chatty stderr can't stall the child; a child
  // that takes longer than a minute is killed.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int open = 2;
  while (open > 0 && pid > 0) {
    // poll waits at most a second, so the deadline is checked even when the child is silent.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      outcome.err += "\n(killed after a minute)";
      break;
    }
    if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[k].fd);
        // poll skips negative descriptors, so the finished pipe no longer wakes the loop.
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  if (pid > 0) {
    while (waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
    }
  }
  return outcome;
}

NamespaceScenario::Holder NamespaceScenario::StartHolder(const std::string& name, const Identity& who) {
  Holder holder;
  const std::string path = Copy("/bin/sleep", name);
  if (path.empty()) return holder;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return holder;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    close(ends[0]);
    Enter(who);
    // Made after joining, so the sockets live in the private namespace and
    // belong to who.
    std::string ports = std::to_string(LoopbackSocket(SOCK_STREAM)) + " " + std::to_string(LoopbackSocket(SOCK_DGRAM));
    (void)!write(ends[1], ports.data(), ports.size());
    char* const argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>("300"), nullptr};
    execv(path.c_str(), argv);
    // The text follows the ports, as in "40001 40002 exec: ...", and the parent searches the reply
    // for "exec". The leading blank keeps it apart from the second port.
    Fail(ends[1], " exec");
  }
  close(ends[1]);
  // The pipe closes on exec: by then the ports are written.
  std::string reply = pid > 0 ? ReadAll(ends[0]) : "";
  close(ends[0]);
  if (pid < 0) return holder;
  // Listed before the reply is judged, so the destructor also reaps a child that failed.
  m_holders.push_back(pid);
  if (std::sscanf(reply.c_str(), "%d %d", &holder.tcpPort, &holder.udpPort) != 2 || holder.tcpPort == 0 ||
      holder.udpPort == 0 || reply.find("exec") != std::string::npos) {
    holder.tcpPort = holder.udpPort = 0;
    return holder;
  }
  holder.pid = pid;
  return holder;
}

}  // namespace privtest
