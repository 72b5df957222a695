#include "platform/linux/socket_dump.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {
namespace {

GatherStatus DumpFamily(const KernelReader& reader, int family, int protocol, DumpDetail detail,
                        std::vector<SocketEntry>* ipv4, std::vector<SocketEntry>* ipv6) {
  const size_t keep4 = ipv4->size();
  const size_t keep6 = ipv6->size();
  return DumpWhole(
      reader, family, protocol,
      [&](const SocketEntry& entry) { (entry.family == AF_INET6 ? ipv6 : ipv4)->push_back(entry); },
      [&] {
        ipv4->resize(keep4);
        ipv6->resize(keep6);
      },
      detail);
}

}  // namespace

GatherStatus DumpSockets(const KernelReader& reader, EndpointProtocol protocol, std::vector<SocketEntry>* sockets,
                         DumpDetail detail) {
  sockets->clear();
  const int ipProtocol = protocol == EndpointProtocol::kTcp ? IPPROTO_TCP : IPPROTO_UDP;
  std::vector<SocketEntry> ipv6;
  GatherStatus status = GatherStatus::kUnavailable;
  if (protocol == EndpointProtocol::kTcp) status = DumpFamily(reader, AF_UNSPEC, ipProtocol, detail, sockets, &ipv6);
  if (status != GatherStatus::kOk) {
    sockets->clear();
    ipv6.clear();
    for (int family : {AF_INET, AF_INET6}) {
      status = DumpFamily(reader, family, ipProtocol, detail, sockets, &ipv6);
      if (status != GatherStatus::kOk) {
        sockets->clear();
        return status;
      }
    }
  }
  sockets->insert(sockets->end(), ipv6.begin(), ipv6.end());
  return GatherStatus::kOk;
}

}  // namespace platform
