// portlens-trace-client PORT COUNT [FIRST]: makes COUNT connections to PORT, one at
// a time, IPv4 and IPv6 (::1) in turn. Each sends a number of bytes that
// differs from one to the next (FIRST, default 1, for
// the first), waits a moment, ends its sending, and
// reads the server's answer before closing. Prints one line per
// connection: its local port and the bytes it sent.
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const uint16_t port = static_cast<uint16_t>(std::atoi(argv[1]));
  const long count = std::atol(argv[2]);
  const size_t first = argc == 4 ? static_cast<size_t>(std::atol(argv[3])) : 1;
  std::vector<char> payload(first + 4000, 'x');
  for (long i = 0; i < count; ++i) {
    const bool v6 = i % 2 == 1;
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in v4address = {};
    sockaddr_in6 v6address = {};
    v4address.sin_family = AF_INET;
    v4address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4address.sin_port = htons(port);
    v6address.sin6_family = AF_INET6;
    v6address.sin6_addr = in6addr_loopback;
    v6address.sin6_port = htons(port);
    const int connected = v6 ? connect(fd, reinterpret_cast<sockaddr*>(&v6address), sizeof v6address)
                             : connect(fd, reinterpret_cast<sockaddr*>(&v4address), sizeof v4address);
    if (connected != 0) return 1;
    const size_t size = first + static_cast<size_t>(i * 37 % 4000);
    if (write(fd, payload.data(), size) != static_cast<ssize_t>(size)) return 1;
    const timespec moment = {0, 2000000};  // a connection of a few ms
    nanosleep(&moment, nullptr);
    shutdown(fd, SHUT_WR);
    uint64_t answer = 0;
    if (read(fd, &answer, sizeof answer) != sizeof answer || answer != size) return 1;
    sockaddr_in6 local = {};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    std::printf("%u %zu\n", ntohs(local.sin6_port), size);
    close(fd);
  }
  return 0;
}
