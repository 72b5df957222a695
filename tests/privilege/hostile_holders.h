// Processes that play a hostile local user against the owner search: one
// that holds a socket file whose inode number is a victim socket's, and one
// that holds a file of a FUSE file system whose daemon stops answering.
// They need root (they make namespaces and mounts) and clean up after
// themselves: every mount lives in a mount namespace of their own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace privtest {

// A process with a TCP listener on 127.0.0.1, parked until destroyed.
class ListenerProcess {
 public:
  ListenerProcess();
  ~ListenerProcess();
  ListenerProcess(const ListenerProcess&) = delete;
  ListenerProcess& operator=(const ListenerProcess&) = delete;

  bool Ready() const { return m_port != 0; }
  pid_t Pid() const { return m_pid; }
  int Port() const { return m_port; }
  uint64_t Inode() const { return m_inode; }

 private:
  pid_t m_pid = -1;
  int m_wake = -1;
  int m_port = 0;
  uint64_t m_inode = 0;
};

// Started before its victim, so with the lower pid. As nobody, in a user
// and mount namespace of its own, it mounts a tmpfs, makes files until the
// tmpfs's inode counter reaches the victim's inode number, makes a socket
// file there and holds it with O_PATH.
class SocketFileSpoofer {
 public:
  SocketFileSpoofer();
  ~SocketFileSpoofer();
  SocketFileSpoofer(const SocketFileSpoofer&) = delete;
  SocketFileSpoofer& operator=(const SocketFileSpoofer&) = delete;

  pid_t Pid() const { return m_pid; }
  // True once it holds a socket file with that inode number; else why not.
  bool Aim(uint64_t inode, std::string* problem);
  int HeldFd() const { return m_heldFd; }

 private:
  pid_t m_pid = -1;
  int m_command = -1;
  int m_answer = -1;
  int m_heldFd = -1;
};

// A FUSE file system of its own (mounted in a private mount namespace) whose
// daemon answers until a holder has opened its one file, then never again:
// any stat of that file through /proc/<holder>/fd blocks until the
// connection is aborted, which the destructor does.
class StalledFuseFile {
 public:
  StalledFuseFile();
  ~StalledFuseFile();
  StalledFuseFile(const StalledFuseFile&) = delete;
  StalledFuseFile& operator=(const StalledFuseFile&) = delete;

  // Empty when the file system is mounted, else why it couldn't be.
  const std::string& Problem() const { return m_problem; }
  // Starts the holder; its pid, or -1 (with Problem() set).
  pid_t StartHolder();

 private:
  pid_t m_daemon = -1;
  int m_command = -1;
  int m_answer = -1;
  std::string m_problem;
};

}  // namespace privtest
