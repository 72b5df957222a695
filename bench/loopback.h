// Loopback sockets for the load generator's processes: 127.0.0.0/8 only.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace loadgen {

[[noreturn]] void Die(const char* what);
void RaiseFdLimit();

// 127.<host's low 24 bits>, port.
sockaddr_in Loopback(uint32_t host, uint16_t port);
// A listener on 127.<host>, any port; returns the fd and its address.
int Listen(uint32_t host, sockaddr_in* bound);

struct Pair {
  int client = -1;
  int server = -1;
};

// Connects a client to the listener at `to` and accepts it. With from != 0
// the client's address is 127.<from> (its port still the kernel's choice).
bool Connect(int listener, const sockaddr_in& to, Pair* pair, uint32_t from = 0);
// The client closes first and the server after the client's FIN arrived, so
// the client's end lingers in TIME_WAIT.
void CloseClientFirst(Pair* pair);
// A reset instead of a graceful close: no TIME_WAIT entry is left.
void CloseWithReset(Pair* pair);

}  // namespace loadgen
