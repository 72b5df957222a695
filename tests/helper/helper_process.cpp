#include "helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>

#include "platform/linux/kernel_reader.h"

namespace helpertest {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HelperProcess::HelperProcess(const std::string& program, int extraFd) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  const int child = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  ::close(ends[1]);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, child, 0);
  ::posix_spawn_file_actions_adddup2(&actions, child, 1);
  if (extraFd >= 0) ::posix_spawn_file_actions_adddup2(&actions, extraFd, extraFd);
  char name[] = "portlens-owners";
  char* argv[] = {name, nullptr};
  char* envp[] = {nullptr};
  if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp) != 0) m_pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(child);
  m_fd = ends[0];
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
