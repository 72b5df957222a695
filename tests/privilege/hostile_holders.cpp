#include "tests/privilege/hostile_holders.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace privtest {
namespace {

constexpr uid_t kNobodyId = 65534;
constexpr int kAnswerTimeoutMs = 120000;
// Farther than this, making files to reach an inode number takes too long.
constexpr uint64_t kFarthestInode = 40000000;

// A child's report: a number (a descriptor, a pid, a port) or -1 with why.
struct Report {
  int64_t value = -1;
  uint64_t inode = 0;
  char why[160] = {};
};

void Send(int fd, const Report& report) { (void)!::write(fd, &report, sizeof report); }

[[noreturn]] void SendFailure(int fd, const char* what) {
  Report report;
  std::snprintf(report.why, sizeof report.why, "%s: %s", what, std::strerror(errno));
  Send(fd, report);
  ::_exit(1);
}

bool Receive(int fd, Report* report, std::string* problem) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kAnswerTimeoutMs) != 1 || ::read(fd, report, sizeof *report) != sizeof *report) {
    *problem = "no answer from the child";
    return false;
  }
  if (report->value < 0) {
    *problem = report->why;
    return false;
  }
  return true;
}

// Waits until the other end of fd is closed.
void Park(int fd) {
  char c;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

void EndChild(pid_t pid, int* pipeEnd) {
  if (*pipeEnd >= 0) ::close(*pipeEnd);
  *pipeEnd = -1;
  if (pid > 0) ::waitpid(pid, nullptr, 0);
}

// The spoofer's child: becomes nobody with namespaces of its own, then
// waits for the inode number to reach.
[[noreturn]] void SpoofInNamespaces(int command, int answer) {
  if (::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0) SendFailure(answer, "becoming nobody");
  // A change of user makes a process undumpable, which leaves its own
  // /proc/self files to root; an ordinary user's process is dumpable.
  ::prctl(PR_SET_DUMPABLE, 1);
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) SendFailure(answer, "a user and mount namespace");
  const std::string map = "0 " + std::to_string(kNobodyId) + " 1";
  if (!WriteText("/proc/self/setgroups", "deny") || !WriteText("/proc/self/uid_map", map) ||
      !WriteText("/proc/self/gid_map", map)) {
    SendFailure(answer, "mapping the ids");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("portlens-spoof", "/tmp", "tmpfs", 0, "mode=0700") != 0) {
    SendFailure(answer, "mounting a tmpfs");
  }
  uint64_t target = 0;
  if (::read(command, &target, sizeof target) != sizeof target) ::_exit(0);
  if (target > kFarthestInode) {
    errno = ERANGE;
    SendFailure(answer, "the victim's inode number is out of reach");
  }
  const char* path = "/tmp/s";
  struct stat st;
  for (;;) {
    if (::mknod(path, S_IFSOCK | 0600, 0) != 0 || ::stat(path, &st) != 0) SendFailure(answer, "a socket file");
    const uint64_t ino = static_cast<uint64_t>(st.st_ino);
    if (ino == target) break;
    ::unlink(path);
    if (ino > target) {
      errno = ERANGE;
      SendFailure(answer, "the tmpfs passed the inode number");
    }
    // Each new file takes the next number: skip to just before the target.
    for (uint64_t i = ino + 1; i + 1 < target; ++i) {
      if (::mknod(path, S_IFSOCK | 0600, 0) != 0) SendFailure(answer, "a socket file");
      ::unlink(path);
    }
  }
  const int held = ::open(path, O_PATH | O_CLOEXEC);
  if (held < 0) SendFailure(answer, "holding the socket file");
  Report report;
  report.value = held;
  report.inode = static_cast<uint64_t>(st.st_ino);
  Send(answer, report);
  Park(command);
  ::_exit(0);
}

// The FUSE file system: node 1 the root directory, node 2 its file "f".
constexpr uint64_t kFileNode = 2;

void FillAttr(uint64_t node, fuse_attr* attr) {
  std::memset(attr, 0, sizeof *attr);
  attr->ino = node;
  attr->mode = node == kFileNode ? (S_IFREG | 0444) : (S_IFDIR | 0555);
  attr->nlink = node == kFileNode ? 1 : 2;
  attr->blksize = 4096;
}

void Reply(int fuse, uint64_t unique, int error, const void* body, size_t size) {
  fuse_out_header header{};
  header.len = static_cast<uint32_t>(sizeof header + (error == 0 ? size : 0));
  header.error = -error;
  header.unique = unique;
  iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(body), error == 0 ? size : 0}};
  (void)!::writev(fuse, parts, 2);
}

// Answers one request; attributes never stay valid, so every stat of the
// file asks the daemon.
void Answer(int fuse, const std::vector<char>& request) {
  fuse_in_header in;
  std::memcpy(&in, request.data(), sizeof in);
  const char* arguments = request.data() + sizeof in;
  switch (in.opcode) {
    case FUSE_INIT: {
      fuse_init_out out{};
      out.major = FUSE_KERNEL_VERSION;
      out.minor = FUSE_KERNEL_MINOR_VERSION;
      out.max_write = 4096;
      out.time_gran = 1;
      Reply(fuse, in.unique, 0, &out, sizeof out);
      return;
    }
    case FUSE_LOOKUP: {
      if (std::strcmp(arguments, "f") != 0) return Reply(fuse, in.unique, ENOENT, nullptr, 0);
      fuse_entry_out out{};
      out.nodeid = kFileNode;
      out.entry_valid = 3600;
      FillAttr(kFileNode, &out.attr);
      return Reply(fuse, in.unique, 0, &out, sizeof out);
    }
    case FUSE_GETATTR: {
      fuse_attr_out out{};
      FillAttr(in.nodeid, &out.attr);
      return Reply(fuse, in.unique, 0, &out, sizeof out);
    }
    case FUSE_OPEN:
    case FUSE_OPENDIR: {
      fuse_open_out out{};
      out.fh = 1;
      return Reply(fuse, in.unique, 0, &out, sizeof out);
    }
    case FUSE_FLUSH:
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
      return Reply(fuse, in.unique, 0, nullptr, 0);
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
      return;
    default:
      return Reply(fuse, in.unique, ENOSYS, nullptr, 0);
  }
}

// The daemon's child: mounts, serves until the holder has its file open,
// then goes silent until the test closes the command pipe.
[[noreturn]] void ServeFuse(int command, int answer) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    SendFailure(answer, "a mount namespace");
  }
  const char* dir = "/mnt";
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) SendFailure(answer, "/dev/fuse");
  const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
  if (::mount("portlens-stall", dir, "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    SendFailure(answer, "mounting a FUSE file system");
  }
  Report mounted;
  mounted.value = 0;
  Send(answer, mounted);
  char go = 0;
  if (::read(command, &go, 1) != 1) ::_exit(0);
  int opened[2];
  if (::pipe2(opened, O_CLOEXEC) != 0) SendFailure(answer, "a pipe");
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(fuse);
    ::close(opened[0]);
    const int file = ::open("/mnt/f", O_RDONLY | O_CLOEXEC);
    if (file < 0) ::_exit(1);
    (void)!::write(opened[1], "o", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(opened[1]);
  std::vector<char> request(1 << 17);
  for (;;) {
    pollfd p[2] = {{fuse, POLLIN, 0}, {opened[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) break;
    const ssize_t n = ::read(fuse, request.data(), request.size());
    if (n >= static_cast<ssize_t>(sizeof(fuse_in_header))) Answer(fuse, request);
  }
  char c = 0;
  Report report;
  if (::read(opened[0], &c, 1) == 1) {
    report.value = holder;
  } else {
    std::snprintf(report.why, sizeof report.why, "the holder couldn't open the file");
  }
  Send(answer, report);
  // Silent from here on.
  Park(command);
  ::close(fuse);  // aborts the connection, which ends every waiting request
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::_exit(0);
}

// Forks a child running body(command read end, answer write end).
pid_t ForkWithPipes(void (*body)(int, int), int* command, int* answer) {
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return -1;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    body(toChild[0], fromChild[1]);
    ::_exit(0);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  *command = toChild[1];
  *answer = fromChild[0];
  return pid;
}

[[noreturn]] void HoldListener(int command, int answer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  struct stat st;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0 || ::fstat(fd, &st) != 0) {
    SendFailure(answer, "a loopback listener");
  }
  Report report;
  report.value = ntohs(a.sin_port);
  report.inode = static_cast<uint64_t>(st.st_ino);
  Send(answer, report);
  Park(command);
  ::_exit(0);
}

}  // namespace

ListenerProcess::ListenerProcess() {
  int answer = -1;
  m_pid = ForkWithPipes(HoldListener, &m_wake, &answer);
  if (m_pid < 0) return;
  Report report;
  std::string problem;
  if (Receive(answer, &report, &problem)) {
    m_port = static_cast<int>(report.value);
    m_inode = report.inode;
  }
  ::close(answer);
}

ListenerProcess::~ListenerProcess() { EndChild(m_pid, &m_wake); }

SocketFileSpoofer::SocketFileSpoofer() { m_pid = ForkWithPipes(SpoofInNamespaces, &m_command, &m_answer); }

SocketFileSpoofer::~SocketFileSpoofer() {
  if (m_answer >= 0) ::close(m_answer);
  EndChild(m_pid, &m_command);
}

bool SocketFileSpoofer::Aim(uint64_t inode, std::string* problem) {
  if (m_pid < 0) {
    *problem = "no child";
    return false;
  }
  Report report;
  if (::write(m_command, &inode, sizeof inode) != sizeof inode || !Receive(m_answer, &report, problem)) return false;
  m_heldFd = static_cast<int>(report.value);
  return report.inode == inode;
}

StalledFuseFile::StalledFuseFile() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    m_problem = "no /dev/fuse";
    return;
  }
  m_daemon = ForkWithPipes(ServeFuse, &m_command, &m_answer);
  Report report;
  if (m_daemon < 0) {
    m_problem = "no child";
  } else {
    Receive(m_answer, &report, &m_problem);
  }
}

StalledFuseFile::~StalledFuseFile() {
  if (m_answer >= 0) ::close(m_answer);
  EndChild(m_daemon, &m_command);
}

pid_t StalledFuseFile::StartHolder() {
  if (!m_problem.empty()) return -1;
  Report report;
  if (::write(m_command, "h", 1) != 1 || !Receive(m_answer, &report, &m_problem)) return -1;
  return static_cast<pid_t>(report.value);
}

}  // namespace privtest
