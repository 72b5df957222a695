// portlens-trace-server PORT_FILE COUNT: listens on 127.0.0.1 and [::1] on
// one port, writes the port to PORT_FILE once listening, then takes COUNT
// connections one at a time: reads each to its end and answers with the
// number of bytes it read (8 bytes) before closing it.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int Listen(int family, uint16_t port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  sockaddr_storage address = {};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    size = sizeof *v4;
  } else {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 128) != 0) return -1;
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in address = {};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const long count = std::atol(argv[2]);
  const int v4 = Listen(AF_INET, 0);
  const int v6 = v4 < 0 ? -1 : Listen(AF_INET6, PortOf(v4));
  if (v6 < 0) return 1;
  FILE* file = std::fopen(argv[1], "w");
  if (file == nullptr) return 1;
  std::fprintf(file, "%u\n", PortOf(v4));
  std::fclose(file);
  for (long taken = 0; taken < count;) {
    pollfd listeners[2] = {{v4, POLLIN, 0}, {v6, POLLIN, 0}};
    if (poll(listeners, 2, -1) < 0) return 1;
    for (const pollfd& listener : listeners) {
      if ((listener.revents & POLLIN) == 0) continue;
      const int connection = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      uint64_t total = 0;
      char buffer[4096];
      for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;) total += static_cast<uint64_t>(n);
      if (write(connection, &total, sizeof total) != sizeof total) return 1;
      close(connection);
      ++taken;
    }
  }
  return 0;
}
