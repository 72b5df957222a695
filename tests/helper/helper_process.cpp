/*
 * Starts a program with one end of a Unix stream socket pair as both its standard input and
 * output, and keeps the other end to send raw bytes, read what comes back and collect the wait
 * status. The constructor forks and sets up the child; Send, CloseInput and Read then share the
 * one socket, and WaitForExit reaps the child, killing it once the deadline has passed. The
 * destructor closes the socket before it reaps a child nobody waited for. StatusField stands apart
 * and reads one line of a process's status under /proc.
 */
#include "helper_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>

#include "platform/linux/kernel_reader.h"

namespace helpertest {
namespace {

// In the child, before exec: nobody, with the two capabilities raised as
// ambient ones (so they survive exec) when asked.
bool BecomeNobody(bool withCapabilities) {
  constexpr uid_t kNobody = 65534;
  // The order matters: setgroups and setresgid need the privilege that setresuid gives up.
  // PR_SET_KEEPCAPS comes first so that the permitted set outlives the change of user and capset
  // can still draw on it.
  if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || ::setgroups(0, nullptr) != 0 ||
      ::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) {
    return false;
  }
  if (!withCapabilities) return true;
  const uint32_t kept = (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_SYS_PTRACE);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  // A capability can be made ambient only while it is both permitted and inheritable. Their
  // numbers, 2 and 19, are below 32, so both bits go in the first word and the second stays zero.
  data[0].permitted = data[0].effective = data[0].inheritable = kept;
  return ::syscall(SYS_capset, &header, data) == 0 &&
         ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_DAC_READ_SEARCH, 0, 0) == 0 &&
         ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_PTRACE, 0, 0) == 0;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HelperProcess::HelperProcess(const std::string& program, const Launch& launch) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  // A number of 10 or more keeps the child's end clear of 0 and 1. dup2 onto the same number does
  // nothing and would leave close-on-exec set, so exec would close the program's input or output.
  const int child = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  ::close(ends[1]);
  m_fd = ends[0];
  m_pid = ::fork();
  if (m_pid == 0) {
    ::dup2(child, 0);
    ::dup2(child, 1);
    if (launch.extraFd >= 0) ::fcntl(launch.extraFd, F_SETFD, 0);
    if (launch.asNobody && !BecomeNobody(launch.withReadCapabilities)) ::_exit(126);
    char name[] = "portlens-owners";
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    ::execve(program.c_str(), argv, envp);
    ::_exit(127);
  }
  ::close(child);
}

HelperProcess::~HelperProcess() {
  if (m_fd >= 0) ::close(m_fd);
  if (m_pid > 0 && !m_reaped) WaitForExit(0);
}

bool HelperProcess::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void HelperProcess::CloseInput() { ::shutdown(m_fd, SHUT_WR); }

std::string HelperProcess::Read(size_t size, int waitMs) {
  std::string out;
  const int64_t deadline = NowMs() + waitMs;
  char buffer[4096];
  while (out.size() < size) {
    const int64_t left = deadline - NowMs();
    struct pollfd watch = {m_fd, POLLIN, 0};
    if (left <= 0 || ::poll(&watch, 1, static_cast<int>(left)) <= 0) break;
    // Asking for no more than is still missing leaves later bytes in the socket for the next Read.
    const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::string HelperProcess::ReadUntilClosed(int waitMs) { return Read(static_cast<size_t>(-1) / 2, waitMs); }

int HelperProcess::WaitForExit(int waitMs) {
  const int64_t deadline = NowMs() + waitMs;
  int status = 0;
  for (;;) {
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_reaped = true;
      return status;
    }
    if (NowMs() >= deadline) break;
    ::usleep(5000);
  }
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, &status, 0);
  m_reaped = true;
  return -1;
}

std::string StatusField(pid_t pid, const std::string& field) {
  std::string text;
  platform::ProcKernelReader().ReadFile(std::to_string(pid) + "/status", &text);
  std::istringstream status(text);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      const size_t value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

}  // namespace helpertest
