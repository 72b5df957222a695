// A child process that holds one socket of each kind the owner helper may be
// asked about, optionally from a network namespace of its own, until it is
// destroyed. Its inodes come back through a pipe; every wait is bounded.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace helpertest {

class SocketHolder {
 public:
  enum Kind : size_t {
    kTcpListener,   // 127.0.0.1, an ephemeral port
    kUdp,           // 127.0.0.1
    kTcp6Listener,  // ::1; inode 0 where IPv6 is off
    kUdp6,          // ::1; inode 0 where IPv6 is off
    kUnixAbstract,
    kUnixPath,
    kNetlink,  // NETLINK_ROUTE
    kKinds,
  };

  // A holder in its own network namespace needs root (CAP_SYS_ADMIN) and
  // brings that namespace's loopback up first.
  explicit SocketHolder(bool ownNetworkNamespace = false);
  ~SocketHolder();
  SocketHolder(const SocketHolder&) = delete;
  SocketHolder& operator=(const SocketHolder&) = delete;

  // Every IPv4 and unix socket could be made; a failure is told in Error().
  bool Ready() const { return m_ready; }
  const std::string& Error() const { return m_error; }
  pid_t Pid() const { return m_pid; }
  uint64_t Inode(Kind kind) const { return m_inodes[kind]; }

 private:
  pid_t m_pid = -1;
  std::string m_dir;  // of the unix socket's path
  uint64_t m_inodes[kKinds] = {};
  bool m_ready = false;
  std::string m_error;
};

const char* KindName(SocketHolder::Kind kind);

}  // namespace helpertest
