// Loopback sockets and small helper processes for the live tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

namespace tool_test {

// A listening TCP socket or a bound UDP socket on a loopback or wildcard
// address ("127.0.0.1", "::1", "::"); port 0 takes a free one. -1 on failure.
int Listen(const std::string& address, bool v6only);
int BindUdp(const std::string& address);
int ConnectTcp(const std::string& address, uint16_t port);
uint16_t PortOf(int fd);
uint64_t InodeOf(int fd);
// A helper's "<descriptor> <port>" answer.
std::pair<int, uint16_t> FdAndPort(const std::string& answer);
// The base name of a process's executable, and its full path.
std::string ExePath(pid_t pid);
std::string ExeName(pid_t pid);

// A forked child that runs commands sent over a pipe, one line each, and
// answers each with one line. The command set is the test's own.
class Helper {
 public:
  using Handler = std::string (*)(const std::string& command);
  explicit Helper(Handler handler);
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  pid_t Pid() const { return m_pid; }
  std::string Ask(const std::string& command);

 private:
  pid_t m_pid = -1;
  int m_to = -1;
  int m_from = -1;
};

}  // namespace tool_test
