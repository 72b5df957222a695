/*
 * Opens loopback TCP and UDP sockets one after another and notes the local port of each, so that a
 * reader of the kernel's socket tables knows what to expect there. The order matters: later
 * clients connect to ports read from earlier listeners, and each accept directly follows its
 * connect. Sockets put in held stay open as long as the scenario does, which keeps their states in
 * place.
 */
#include "loopback_scenario.h"

#include <sys/socket.h>

namespace endpoint_test {
namespace {

// Base 0 stays 0, so the kernel picks the port. Otherwise 40000 with offset 11 gives 40011; a sum
// above 65535 wraps, so the base has to leave room for the largest offset, 105.
uint16_t Port(uint16_t base, uint16_t offset) { return base == 0 ? 0 : static_cast<uint16_t>(base + offset); }

}  // namespace

// Stops at the first step that fails. Sockets opened until then remain in held, and the ports not
// yet reached keep their old value.
bool LoopbackScenario::Open(uint16_t base, std::string* error) {
  auto keep = [this](Fd fd) -> const Fd& {
    held.push_back(std::move(fd));
    return held.back();
  };
  auto ok = [](const Fd& fd) { return fd.Get() >= 0; };

  const Fd& listener = keep(TcpListener("127.0.0.1", Port(base, 1), 16, Stack::kIpv4, error));
  if (!ok(listener)) return false;
  listenPort = LocalPort(listener);

  const Fd& client = keep(TcpConnect(Port(base, 11), listenPort, error));
  // The blocking connect returns once the kernel has finished the handshake, before anyone
  // accepts, so one thread can play both sides. Accepting at once keeps the queue empty, so the
  // next accept gets the next client.
  if (!ok(client) || !ok(keep(Accept(listener, error)))) return false;
  establishedPort = LocalPort(client);

  {
    // These two are not put in held, because they must be closed here. The port is read first, as
    // a closed Fd has none to report.
    Fd closer = TcpConnect(Port(base, 12), listenPort, error);
    if (!ok(closer)) return false;
    Fd server = Accept(listener, error);
    if (!ok(server)) return false;
    timeWaitPort = LocalPort(closer);
    closer.Close();  // the active closer ends in TIME_WAIT
    server.Close();
  }

  // Both ends are kept: the shutdown sends only the client's FIN, and the accepted side stays in
  // CLOSE_WAIT because it is never closed.
  const Fd& halfClosed = keep(TcpConnect(Port(base, 13), listenPort, error));
  if (!ok(halfClosed) || !ok(keep(Accept(listener, error)))) return false;
  halfClosedPort = LocalPort(halfClosed);
  ::shutdown(halfClosed.Get(), SHUT_WR);

  const Fd& dual = keep(TcpListener("::", Port(base, 3), 16, Stack::kDualStack, error));
  if (!ok(dual)) return false;
  dualStackPort = LocalPort(dual);
  const Fd& dualClient = keep(TcpConnect(Port(base, 15), dualStackPort, error));
  if (!ok(dualClient) || !ok(keep(Accept(dual, error)))) return false;
  dualClientPort = LocalPort(dualClient);

  const Fd& v6only = keep(TcpListener("::", Port(base, 4), 16, Stack::kIpv6Only, error));
  const Fd& loopback6 = keep(TcpListener("::1", Port(base, 5), 16, Stack::kIpv6Only, error));
  if (!ok(v6only) || !ok(loopback6)) return false;
  v6onlyPort = LocalPort(v6only);
  loopback6Port = LocalPort(loopback6);

  // Backlog 0 holds one connection; the next SYN is dropped and retried.
  const Fd& full = keep(TcpListener("127.0.0.1", Port(base, 2), 0, Stack::kIpv4, error));
  if (!ok(full)) return false;
  fullQueuePort = LocalPort(full);
  // Has to come before synSent, since it takes the only place in the queue. It is never accepted,
  // so the place stays taken.
  const Fd& queued = keep(TcpConnect(Port(base, 16), fullQueuePort, error));
  // A blocking connect would hang here waiting for a handshake that the full queue holds up.
  const Fd& synSent = keep(TcpConnectNonBlocking(Port(base, 14), fullQueuePort, error));
  if (!ok(queued) || !ok(synSent)) return false;
  queuedPort = LocalPort(queued);
  synSentPort = LocalPort(synSent);

  const Fd& udpLoopback = keep(UdpSocket("127.0.0.1", Port(base, 101), Stack::kIpv4, error));
  const Fd& udpAny = keep(UdpSocket("0.0.0.0", Port(base, 102), Stack::kIpv4, error));
  const Fd& udpDual = keep(UdpSocket("::", Port(base, 103), Stack::kDualStack, error));
  const Fd& udpV6only = keep(UdpSocket("::", Port(base, 104), Stack::kIpv6Only, error));
  const Fd& udpConnected = keep(UdpSocket("127.0.0.1", Port(base, 105), Stack::kIpv4, error));
  if (!ok(udpLoopback) || !ok(udpAny) || !ok(udpDual) || !ok(udpV6only) || !ok(udpConnected)) return false;
  udpLoopbackPort = LocalPort(udpLoopback);
  udpAnyPort = LocalPort(udpAny);
  udpDualStackPort = LocalPort(udpDual);
  udpV6onlyPort = LocalPort(udpV6only);
  udpConnectedPort = LocalPort(udpConnected);
  // Connecting a UDP socket only records the peer and exchanges no packets, but the target port
  // must already be known.
  if (!UdpConnect(udpConnected, udpLoopbackPort)) {
    *error = "UDP connect failed";
    return false;
  }
  return true;
}

std::vector<uint16_t> LoopbackScenario::TcpPorts() const {
  return {listenPort, establishedPort, timeWaitPort,  halfClosedPort, dualStackPort, dualClientPort,
          v6onlyPort, loopback6Port,   fullQueuePort, queuedPort,     synSentPort};
}

std::vector<uint16_t> LoopbackScenario::UdpPorts() const {
  return {udpLoopbackPort, udpAnyPort, udpDualStackPort, udpV6onlyPort, udpConnectedPort};
}

}  // namespace endpoint_test
