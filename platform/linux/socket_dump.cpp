/*
 * Streams each reply datagram through the parser into buffers that last one attempt and are merged
 * into the caller's lists only once the dump proves complete. TCP first tries a single request for
 * both families and falls back to one per family on any failure, while UDP starts with the latter.
 */
#include "platform/linux/socket_dump.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/linux/sock_diag_parser.h"

namespace platform {
namespace {

GatherStatus DumpFamily(const KernelReader& reader, int family, int protocol, std::vector<SocketEntry>* ipv4,
                        std::vector<SocketEntry>* ipv6) {
  for (int attempt = 0; attempt <= EndpointSource::kDumpRetries; ++attempt) {
    // Fresh for each attempt, so the sockets of a torn dump go away with it and the retry can't
    // list them twice.
    std::vector<SocketEntry> got[2];
    SockDiagStream stream([&got](const SocketEntry& entry) { got[entry.family == AF_INET6 ? 1 : 0].push_back(entry); });
    if (reader.DumpSockDiag(family, protocol,
                            [&stream](const uint8_t* data, size_t size) { stream.Feed(data, size); }) != 0) {
      return GatherStatus::kUnavailable;
    }
    switch (stream.Result().status) {
      case SockDiagStatus::kComplete:
        ipv4->insert(ipv4->end(), got[0].begin(), got[0].end());
        ipv6->insert(ipv6->end(), got[1].begin(), got[1].end());
        return GatherStatus::kOk;
      case SockDiagStatus::kInterrupted:
        continue;
      case SockDiagStatus::kError:
      case SockDiagStatus::kTruncated:
        return GatherStatus::kFailed;
    }
  }
  return GatherStatus::kInterrupted;
}

}  // namespace

GatherStatus DumpSockets(const KernelReader& reader, EndpointProtocol protocol, std::vector<SocketEntry>* sockets) {
  sockets->clear();
  const int ipProtocol = protocol == EndpointProtocol::kTcp ? IPPROTO_TCP : IPPROTO_UDP;
  std::vector<SocketEntry> ipv6;
  // UDP keeps this value, as AF_UNSPEC is refused for anything but TCP, and so enters the loop
  // over the families.
  GatherStatus status = GatherStatus::kUnavailable;
  if (protocol == EndpointProtocol::kTcp) status = DumpFamily(reader, AF_UNSPEC, ipProtocol, sockets, &ipv6);
  if (status != GatherStatus::kOk) {
    sockets->clear();
    ipv6.clear();
    for (int family : {AF_INET, AF_INET6}) {
      status = DumpFamily(reader, family, ipProtocol, sockets, &ipv6);
      if (status != GatherStatus::kOk) {
        // The IPv4 sockets may already be in here when the IPv6 dump fails.
        sockets->clear();
        return status;
      }
    }
  }
  sockets->insert(sockets->end(), ipv6.begin(), ipv6.end());
  return GatherStatus::kOk;
}

}  // namespace platform
