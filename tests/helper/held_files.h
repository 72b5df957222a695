// Things this test process holds open, with the inode of each: a TCP listener
// and a UDP socket on 127.0.0.1, a pipe and a regular file.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_files.h"

namespace helpertest {

class HeldFiles {
 public:
  HeldFiles() {
    m_tcp = Bound(SOCK_STREAM);
    if (m_tcp >= 0) ::listen(m_tcp, 1);
    m_udp = Bound(SOCK_DGRAM);
    if (::pipe2(m_pipe, O_CLOEXEC) != 0) m_pipe[0] = m_pipe[1] = -1;
    m_file = std::tmpfile();
  }
  ~HeldFiles() {
    for (int fd : {m_tcp, m_udp, m_pipe[0], m_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (m_file != nullptr) std::fclose(m_file);
  }
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;

  bool Ready() const { return TcpInode() && UdpInode() && PipeInode() && FileInode(); }
  uint64_t TcpInode() const { return Inode(m_tcp); }
  uint64_t UdpInode() const { return Inode(m_udp); }
  uint64_t PipeInode() const { return Inode(m_pipe[0]); }
  uint64_t FileInode() const { return m_file == nullptr ? 0 : Inode(::fileno(m_file)); }

 private:
  static int Bound(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  static uint64_t Inode(int fd) {
    struct stat info;
    return fd >= 0 && ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
  }

  int m_tcp = -1;
  int m_udp = -1;
  int m_pipe[2] = {-1, -1};
  FILE* m_file = nullptr;
};

// This test program's name as the window shows it: its executable's base name.
inline std::string OwnName() {
  std::string name;
  platform::ReadExecutableName(platform::ProcKernelReader(), static_cast<uint32_t>(::getpid()), &name);
  return name;
}

}  // namespace helpertest
