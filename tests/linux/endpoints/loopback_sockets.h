// Loopback sockets for live tests and fixture recording: thin wrappers that
// close what they open. Addresses are 127.0.0.1, ::1 or the wildcards only.
#pragma once

#include <cstdint>
#include <string>

namespace endpoint_test {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int Get() const { return m_fd; }
  int Release();
  void Close();

 private:
  int m_fd = -1;
};

enum class Stack { kIpv4, kDualStack, kIpv6Only };

// "127.0.0.1", "0.0.0.0", "::" or "::1"; port 0 takes a free one. Returns an
// invalid Fd (and sets *error) on failure.
Fd TcpListener(const std::string& address, uint16_t port, int backlog, Stack stack, std::string* error);
Fd UdpSocket(const std::string& address, uint16_t port, Stack stack, std::string* error);
// A blocking IPv4 connect from 127.0.0.1:localPort (0 = any) to 127.0.0.1:port.
Fd TcpConnect(uint16_t localPort, uint16_t port, std::string* error);
// Starts a connect that may not complete; the socket is non-blocking.
Fd TcpConnectNonBlocking(uint16_t localPort, uint16_t port, std::string* error);
Fd Accept(const Fd& listener, std::string* error);
bool UdpConnect(const Fd& socket, uint16_t port);

uint16_t LocalPort(const Fd& socket);

}  // namespace endpoint_test
