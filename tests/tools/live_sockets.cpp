/*
 * Opens sockets for the tests and runs small child processes that hold some of their own. Listen
 * and BindUdp share one path, in which Address turns text into a socket address and Bound makes
 * the descriptor; the caller owns what comes back and closes it. The sockets are close-on-exec, so
 * programs that a test starts don't inherit them. Helper is a forked child on two pipes, and its
 * protocol is strictly one command line, then one answer line.
 */
#include "live_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace tool_test {
namespace {

bool Address(const std::string& text, sockaddr_storage* addr, socklen_t* size) {
  // The zeroed port makes bind take a free one; ConnectTcp fills it in afterwards.
  std::memset(addr, 0, sizeof *addr);
  auto* v4 = reinterpret_cast<sockaddr_in*>(addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(addr);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    *size = sizeof *v4;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    *size = sizeof *v6;
    return true;
  }
  return false;
}

int Bound(const std::string& address, int type, bool v6only) {
  sockaddr_storage addr;
  socklen_t size;
  if (!Address(address, &addr, &size)) return -1;
  const int fd = socket(addr.ss_family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (addr.ss_family == AF_INET6) {
    int on = v6only ? 1 : 0;
    // This has to come before bind. With the option off, a socket on :: takes IPv4 connections
    // too, which makes it dual-stack.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool ReadLine(int fd, std::string* line) {
  line->clear();
  char ch;
  // One byte at a time, so that nothing after the newline is taken from the pipe.
  while (read(fd, &ch, 1) == 1) {
    if (ch == '\n') return true;
    *line += ch;
  }
  return false;
}

}  // namespace

int Listen(const std::string& address, bool v6only) {
  const int fd = Bound(address, SOCK_STREAM, v6only);
  if (fd >= 0 && listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int BindUdp(const std::string& address) { return Bound(address, SOCK_DGRAM, true); }

int ConnectTcp(const std::string& address, uint16_t port) {
  sockaddr_storage addr;
  socklen_t size;
  if (!Address(address, &addr, &size)) return -1;
  if (addr.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&addr)->sin_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port = htons(port);
  }
  const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_storage addr;
  socklen_t size = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) return 0;
  return ntohs(addr.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

uint64_t InodeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

std::string ExePath(pid_t pid) {
  char target[4096];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
  // readlink writes no terminating zero, so the length comes from its result.
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::string ExeName(pid_t pid) {
  const std::string path = ExePath(pid);
  // For an empty path rfind gives npos, and npos + 1 is 0, so the name is empty too.
  return path.substr(path.rfind('/') + 1);
}

std::pair<int, uint16_t> FdAndPort(const std::string& answer) {
  std::istringstream in(answer);
  int fd = -1;
  int port = 0;
  in >> fd >> port;
  return {fd, static_cast<uint16_t>(port)};
}

Helper::Helper(Handler handler) {
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0) return;
  if (pipe2(from, O_CLOEXEC) != 0) {
    close(to[0]);
    close(to[1]);
    return;
  }
  m_pid = fork();
  if (m_pid == 0) {
    // The child must drop its copy of the writing end, or it would never see the end of its
    // commands.
    close(to[1]);
    close(from[0]);
    std::string command;
    while (ReadLine(to[0], &command)) {
      if (!WriteLine(from[1], handler(command))) break;
    }
    // _exit leaves out the exit handlers and stdio buffers copied from the test process.
    _exit(0);
  }
  close(to[0]);
  // With the parent's copy closed, ReadLine ends once the child exits or replaces itself by exec.
  close(from[1]);
  m_to = to[1];
  m_from = from[0];
}

Helper::~Helper() {
  if (m_to >= 0) close(m_to);
  if (m_from >= 0) close(m_from);
  if (m_pid > 0) {
    // SIGKILL also ends a child that has become another program and reads no commands any more.
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

std::string Helper::Ask(const std::string& command) {
  std::string answer;
  if (!WriteLine(m_to, command) || !ReadLine(m_from, &answer)) return "gone";
  return answer;
}

}  // namespace tool_test
