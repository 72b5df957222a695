/*
 * Forks a child that opens a fixed set of sockets, reports their inodes once through a pipe and
 * then sleeps, so that the sockets stay open under a known pid. The constructor waits for that
 * report and turns it into either a ready holder or an error text. The child builds its sockets
 * with small functions that return a descriptor or -1, and the first required one that failed ends
 * it with a report of the step. The destructor kills and reaps the child before it removes the
 * temporary directory.
 */
#include "socket_holder.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace helpertest {
namespace {

// What the child sends back once: the inodes, or the step that failed.
struct Report {
  // -1 means that nothing failed. Otherwise it is the index of the socket kind, or 100 and 101 for
  // the namespace steps, which lie well beyond the kinds.
  int32_t failedStep = -1;
  int32_t error = 0;
  uint64_t inodes[SocketHolder::kKinds] = {};
};

// 0 stands for "no socket", so a failed creation passes straight through as descriptor -1.
uint64_t InodeOf(int fd) {
  struct stat info;
  return fd >= 0 && ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

bool BringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq request;
  std::memset(&request, 0, sizeof request);
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first, so that adding IFF_UP keeps the others as they were.
  bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (fd >= 0) ::close(fd);
  return up;
}

// A socket on the loopback address of its family, listening when it is TCP.
int Loopback(int family, int type) {
  const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The zeroed address leaves the port at 0, so the kernel picks a free one and parallel runs
  // don't collide.
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    size = sizeof *v6;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || (type == SOCK_STREAM && ::listen(fd, 4) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Bound to a path, or (path empty) to an abstract name of this process.
int Unix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = path;
  // A leading zero byte puts the name in Linux's abstract namespace, where no file is created.
  // This runs in the child, so the pid is the child's and two holders get different names.
  if (name.empty()) name = std::string(1, '\0') + "portlens-helper-test-" + std::to_string(::getpid());
  if (name.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, name.data(), name.size());
  // Only the bytes in use are counted. In an abstract name trailing zeros would become part of the
  // name.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int Netlink() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  // With nl_pid left at 0, the kernel assigns the netlink address itself.
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

[[noreturn]] void RunChild(bool ownNetworkNamespace, const std::string& unixPath, int reportFd) {
  // Ends with the test program, whatever happens to it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  Report report;
  auto fail = [&](int step) {
    report.failedStep = step;
    report.error = errno;
    (void)!::write(reportFd, &report, sizeof report);
    ::_exit(1);
  };
  if (ownNetworkNamespace && ::unshare(CLONE_NEWNET) != 0) fail(100);
  if (ownNetworkNamespace && !BringLoopbackUp()) fail(101);
  // The order must match SocketHolder::Kind, because the index is used both as the kind and as the
  // failed step.
  const int fds[SocketHolder::kKinds] = {
      Loopback(AF_INET, SOCK_STREAM),
      Loopback(AF_INET, SOCK_DGRAM),
      Loopback(AF_INET6, SOCK_STREAM),
      Loopback(AF_INET6, SOCK_DGRAM),
      Unix(""),
      Unix(unixPath),
      Netlink(),
  };
  for (size_t kind = 0; kind < SocketHolder::kKinds; ++kind) {
    report.inodes[kind] = InodeOf(fds[kind]);
    // Without IPv6, Loopback returns -1 and InodeOf gives 0; kinds 2 and 3 may stay that way,
    // while a 0 for another kind ends the child.
    const bool optional = kind == SocketHolder::kTcp6Listener || kind == SocketHolder::kUdp6;
    if (report.inodes[kind] == 0 && !optional) fail(static_cast<int>(kind));
  }
  (void)!::write(reportFd, &report, sizeof report);
  ::close(reportFd);
  // The descriptors are never closed here; they live until the destructor's SIGKILL.
  for (;;) ::pause();
}

}  // namespace

const char* KindName(SocketHolder::Kind kind) {
  static const char* const kNames[SocketHolder::kKinds] = {
      "TCP listener",    "UDP socket",           "IPv6 TCP listener",
      "IPv6 UDP socket", "abstract unix socket", "unix socket with a path",
      "netlink socket",
  };
  return kind < SocketHolder::kKinds ? kNames[kind] : "?";
}

SocketHolder::SocketHolder(bool ownNetworkNamespace) {
  char dir[] = "/tmp/portlens-holder-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    m_error = "mkdtemp failed";
    return;
  }
  m_dir = dir;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    m_error = "pipe failed";
    return;
  }
  m_pid = ::fork();
  if (m_pid == 0) {
    ::close(report[0]);
    RunChild(ownNetworkNamespace, m_dir + "/listening", report[1]);
  }
  ::close(report[1]);
  Report got;
  struct pollfd watch = {report[0], POLLIN, 0};
  // The parent has closed its own write end, so a child that dies silently ends the poll at once:
  // read then returns 0 bytes, not a whole Report. The 10 seconds limit the wait for a child that
  // hangs.
  const bool arrived = m_pid > 0 && ::poll(&watch, 1, 10000) == 1 && ::read(report[0], &got, sizeof got) == sizeof got;
  ::close(report[0]);
  if (!arrived) {
    m_error = "no report from the child";
  } else if (got.failedStep >= 0) {
    m_error = "step " + std::to_string(got.failedStep) + " failed: " + std::strerror(got.error);
  } else {
    std::memcpy(m_inodes, got.inodes, sizeof m_inodes);
    m_ready = true;
  }
}

SocketHolder::~SocketHolder() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    // Waiting reaps the child, so no zombie is left and its sockets are closed by the time the
    // path is removed.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  if (!m_dir.empty()) {
    ::unlink((m_dir + "/listening").c_str());
    ::rmdir(m_dir.c_str());
  }
}

}  // namespace helpertest
