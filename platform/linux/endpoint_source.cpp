#include "platform/linux/endpoint_source.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/proc_net_parser.h"
#include "platform/linux/sock_diag_parser.h"
#include "platform/linux/socket_owners.h"

namespace platform {
namespace {

int IpProtocol(EndpointProtocol protocol) { return protocol == EndpointProtocol::kTcp ? IPPROTO_TCP : IPPROTO_UDP; }

std::string ProcNetFile(EndpointProtocol protocol, int family) {
  std::string name = protocol == EndpointProtocol::kTcp ? "net/tcp" : "net/udp";
  return family == AF_INET6 ? name + "6" : name;
}

void AppendIpv4(const std::vector<SocketEntry>& entries, bool v6onlyKnown, std::vector<Ipv4Endpoint>* out) {
  Ipv4Endpoint endpoint;
  for (const SocketEntry& entry : entries) {
    if (ToIpv4Endpoint(entry, v6onlyKnown, &endpoint)) out->push_back(endpoint);
  }
}

}  // namespace

EndpointSource::EndpointSource(const KernelReader& reader, SocketOwnerResolver& owners)
    : m_reader(reader), m_owners(owners) {}

GatherStatus EndpointSource::FromProcNet(EndpointProtocol protocol, int family,
                                         std::vector<Ipv4Endpoint>* endpoints) const {
  std::string text;
  if (!m_reader.ReadFile(ProcNetFile(protocol, family), &text)) {
    // Without IPv6 in the kernel there is no tcp6 or udp6, and nothing to add.
    return family == AF_INET6 ? GatherStatus::kOk : GatherStatus::kUnavailable;
  }
  std::vector<SocketEntry> entries;
  ParseProcNetTable(text, family, &entries);
  // The text tables don't tell IPV6_V6ONLY, so a socket on :: can't be known
  // to take IPv4 traffic; only IPv4-mapped sockets are shown from them.
  AppendIpv4(entries, false, endpoints);
  return GatherStatus::kOk;
}

GatherStatus EndpointSource::GatherFamily(EndpointProtocol protocol, int family,
                                          std::vector<Ipv4Endpoint>* endpoints) const {
  std::string reply;
  std::vector<SocketEntry> entries;
  for (int attempt = 0; attempt <= kDumpRetries; ++attempt) {
    if (m_reader.DumpSockDiag(family, IpProtocol(protocol), &reply) != 0) {
      return FromProcNet(protocol, family, endpoints);
    }
    entries.clear();
    SockDiagResult result =
        ParseSockDiagReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), &entries);
    switch (result.status) {
      case SockDiagStatus::kComplete:
        AppendIpv4(entries, true, endpoints);
        return GatherStatus::kOk;
      case SockDiagStatus::kInterrupted:
        continue;  // the tables changed under the dump; a fresh one may be whole
      case SockDiagStatus::kError:
      case SockDiagStatus::kTruncated:
        return GatherStatus::kFailed;
    }
  }
  return GatherStatus::kInterrupted;
}

GatherStatus EndpointSource::Gather(EndpointProtocol protocol, std::vector<Ipv4Endpoint>* endpoints) const {
  endpoints->clear();
  for (int family : {AF_INET, AF_INET6}) {
    GatherStatus status = GatherFamily(protocol, family, endpoints);
    if (status != GatherStatus::kOk) {
      endpoints->clear();
      return status;
    }
  }
  std::vector<uint64_t> inodes;
  inodes.reserve(endpoints->size());
  for (const Ipv4Endpoint& endpoint : *endpoints) inodes.push_back(endpoint.inode);
  const std::unordered_map<uint64_t, uint32_t> owners = m_owners.Resolve(inodes, protocol == EndpointProtocol::kTcp ? 0 : 1);
  for (Ipv4Endpoint& endpoint : *endpoints) {
    auto it = owners.find(endpoint.inode);
    endpoint.pid = it == owners.end() ? 0 : it->second;
  }
  return GatherStatus::kOk;
}

}  // namespace platform
