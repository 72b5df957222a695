#include "bench/loopback.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace loadgen {

void Die(const char* what) {
  std::perror(what);
  std::_Exit(1);
}

void RaiseFdLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

sockaddr_in Loopback(uint32_t host, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(0x7F000000u | (host & 0xFFFFFFu));
  return a;
}

int Listen(uint32_t host, sockaddr_in* bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Die("socket");
  sockaddr_in a = Loopback(host, 0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) Die("bind");
  if (listen(fd, 4096) < 0) Die("listen");
  socklen_t len = sizeof *bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(bound), &len);
  return fd;
}

bool Connect(int listener, const sockaddr_in& to, Pair* pair, uint32_t from) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (from != 0) {
    // The port is picked at connect time, against the whole 4-tuple: a fresh
    // address never meets an older TIME_WAIT entry, which would be reused.
    int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in a = Loopback(from, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
      close(fd);
      return false;
    }
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    close(fd);
    return false;
  }
  int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (server < 0) {
    close(fd);
    return false;
  }
  pair->client = fd;
  pair->server = server;
  return true;
}

void CloseClientFirst(Pair* pair) {
  close(pair->client);
  // The read returns 0 once the client's FIN is in; closing before it would
  // be a simultaneous close, which leaves both ends in TIME_WAIT.
  char byte;
  while (read(pair->server, &byte, 1) < 0 && errno == EINTR) {
  }
  close(pair->server);
  pair->client = pair->server = -1;
}

void CloseWithReset(Pair* pair) {
  linger hard{1, 0};
  setsockopt(pair->client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(pair->client);
  close(pair->server);
  pair->client = pair->server = -1;
}

}  // namespace loadgen
