/*
 * Wraps the socket calls the tests need in functions that return an owning Fd. Listeners, UDP
 * sockets and outgoing connections all go through Bound, which creates the socket, sets its
 * options and binds it; listen or connect follows where needed. On failure the creating functions
 * write a message to *error and return an Fd holding -1, which callers detect with Get() < 0.
 */
#include "loopback_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace endpoint_test {
namespace {

// Reads errno, so it must run right after the failing call. Callers build the message before a
// local Fd is destroyed, as its close could change errno.
std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Tries the text as IPv4 first, then as IPv6, and reports which family matched. Only numeric
// addresses work, as no name lookup is done.
bool Fill(const std::string& address, uint16_t port, sockaddr_storage* storage, socklen_t* size, int* family) {
  std::memset(storage, 0, sizeof *storage);
  auto* in4 = reinterpret_cast<sockaddr_in*>(storage);
  if (inet_pton(AF_INET, address.c_str(), &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    *size = sizeof *in4;
    *family = AF_INET;
    return true;
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(storage);
  if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    *size = sizeof *in6;
    *family = AF_INET6;
    return true;
  }
  return false;
}

Fd Bound(int type, const std::string& address, uint16_t port, Stack stack, std::string* error) {
  sockaddr_storage storage;
  socklen_t size;
  int family;
  if (!Fill(address, port, &storage, &size, &family)) {
    *error = "bad address " + address;
    return Fd();
  }
  Fd fd(::socket(family, type | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) {
    *error = Failed("socket");
    return Fd();
  }
  // Set before bind, so a fixed port can be taken again while an old connection on it is still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) {
    // Written for both outcomes, so the system's default for new IPv6 sockets plays no part. For
    // an IPv4 address the stack argument has no effect.
    int v6only = stack == Stack::kIpv6Only ? 1 : 0;
    if (::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0) {
      *error = Failed("IPV6_V6ONLY");
      return Fd();
    }
  }
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&storage), size) != 0) {
    *error = Failed("bind");
    return Fd();
  }
  return fd;
}

// Binds before connecting, so the caller can fix the client's port; 0 leaves the choice to the
// kernel.
Fd Connect(uint16_t localPort, uint16_t port, bool blocking, std::string* error) {
  Fd fd = Bound(SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), "127.0.0.1", localPort, Stack::kIpv4, error);
  if (fd.Get() < 0) return fd;
  sockaddr_in peer;
  std::memset(&peer, 0, sizeof peer);
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect normally reports EINPROGRESS while the handshake is under way, which
  // counts as success here. On a blocking socket it is an error like any other.
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 &&
      !(errno == EINPROGRESS && !blocking)) {
    *error = Failed("connect");
    return Fd();
  }
  return fd;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    m_fd = other.Release();
  }
  return *this;
}

// Gives up ownership without closing. Moves rely on the -1 left behind, so that just one Fd closes
// the number.
int Fd::Release() {
  int fd = m_fd;
  m_fd = -1;
  return fd;
}

void Fd::Close() {
  if (m_fd >= 0) ::close(m_fd);
  // Makes a second Close, or the destructor after it, do nothing.
  m_fd = -1;
}

Fd TcpListener(const std::string& address, uint16_t port, int backlog, Stack stack, std::string* error) {
  Fd fd = Bound(SOCK_STREAM, address, port, stack, error);
  if (fd.Get() >= 0 && ::listen(fd.Get(), backlog) != 0) {
    *error = Failed("listen");
    return Fd();
  }
  return fd;
}

Fd UdpSocket(const std::string& address, uint16_t port, Stack stack, std::string* error) {
  return Bound(SOCK_DGRAM, address, port, stack, error);
}

Fd TcpConnect(uint16_t localPort, uint16_t port, std::string* error) { return Connect(localPort, port, true, error); }

Fd TcpConnectNonBlocking(uint16_t localPort, uint16_t port, std::string* error) {
  return Connect(localPort, port, false, error);
}

// Blocks until a connection is queued if the listener is a blocking one, as those from TcpListener
// are.
Fd Accept(const Fd& listener, std::string* error) {
  Fd fd(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (fd.Get() < 0) *error = Failed("accept");
  return fd;
}

bool UdpConnect(const Fd& socket, uint16_t port) {
  sockaddr_in peer;
  std::memset(&peer, 0, sizeof peer);
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(socket.Get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
}

// Asks the kernel, so it also finds ports that were bound as 0. Returns 0 if the socket is
// invalid.
uint16_t LocalPort(const Fd& socket) {
  sockaddr_storage storage;
  socklen_t size = sizeof storage;
  if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&storage), &size) != 0) return 0;
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

}  // namespace endpoint_test
