#include "platform/linux/endpoint_source.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "platform/linux/helper_owners.h"
#include "platform/linux/kept_tables.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/proc_net_parser.h"
#include "platform/linux/sock_diag_parser.h"
#include "platform/linux/socket_owners.h"
#include "platform/linux/whole_dump.h"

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

size_t FamilyIndex(int family) { return family == AF_INET6 ? 1 : 0; }

// Empty again, still asking for what it asked for.
void ClearSockets(DumpedSockets* sockets) {
  if (sockets == nullptr) return;
  const bool counters = sockets->counters;
  *sockets = DumpedSockets();
  sockets->counters = counters;
}

}  // namespace

EndpointSource::EndpointSource(const KernelReader& reader, SocketOwnerResolver& owners, HelperOwners* helper)
    : m_reader(reader), m_owners(owners), m_helper(helper) {}

GatherStatus EndpointSource::FromProcNet(EndpointProtocol protocol, int family, std::vector<Ipv4Endpoint>* endpoints,
                                         DumpedSockets* sockets) const {
  if (sockets != nullptr) sockets->fromText[FamilyIndex(family)] = true;
  std::string text;
  if (!m_reader.ReadFile(ProcNetFile(protocol, family), &text)) {
    // Without IPv6 in the kernel there is no tcp6 or udp6, and nothing to add.
    return family == AF_INET6 ? GatherStatus::kOk : GatherStatus::kUnavailable;
  }
  std::vector<SocketEntry> entries;
  ParseProcNetTable(text, family, &entries);
  // The kernel writes the text a page per read and picks up where it left
  // off; a table that changes meanwhile can list a socket twice. A socket
  // without an inode (TIME_WAIT, not yet accepted) is its addresses: no two
  // such sockets share them.
  std::unordered_set<uint64_t> seen;
  std::unordered_set<std::string> seenUnheld;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const SocketEntry& e) {
                                 if (e.inode != 0) return !seen.insert(e.inode).second;
                                 std::string key(reinterpret_cast<const char*>(e.localAddr.data()), e.localAddr.size());
                                 key.append(reinterpret_cast<const char*>(e.remoteAddr.data()), e.remoteAddr.size());
                                 key += std::to_string(e.localPort) + ":" + std::to_string(e.remotePort);
                                 return !seenUnheld.insert(key).second;
                               }),
                entries.end());
  // The text tables don't tell IPV6_V6ONLY, so a socket on :: can't be known
  // to take IPv4 traffic; only IPv4-mapped sockets are shown from them.
  AppendIpv4(entries, false, endpoints);
  if (sockets != nullptr) sockets->families[FamilyIndex(family)] = std::move(entries);
  return GatherStatus::kOk;
}

GatherStatus EndpointSource::DumpEndpoints(int family, int protocol, std::vector<Ipv4Endpoint>* ipv4,
                                           std::vector<Ipv4Endpoint>* ipv6, DumpedSockets* sockets) const {
  const size_t keep4 = ipv4->size();
  const size_t keep6 = ipv6->size();
  size_t keptSockets[2] = {};
  if (sockets != nullptr) {
    for (size_t f = 0; f < 2; ++f) keptSockets[f] = sockets->families[f].size();
  }
  auto drop = [&] {
    ipv4->resize(keep4);
    ipv6->resize(keep6);
    if (sockets != nullptr) {
      for (size_t f = 0; f < 2; ++f) sockets->families[f].resize(keptSockets[f]);
    }
  };
  // Each socket goes to its IPv4 view as it is read; the raw dump is kept
  // whole only for a caller that asks for it.
  Ipv4Endpoint endpoint;
  return DumpWhole(
      m_reader, family, protocol,
      [&](const SocketEntry& entry) {
        if (ToIpv4Endpoint(entry, true, &endpoint)) (entry.family == AF_INET ? ipv4 : ipv6)->push_back(endpoint);
        if (sockets != nullptr) sockets->families[FamilyIndex(entry.family)].push_back(entry);
      },
      drop,
      sockets != nullptr && sockets->counters && protocol == IPPROTO_TCP ? DumpDetail::kTcpCounters
                                                                         : DumpDetail::kPlain);
}

GatherStatus EndpointSource::GatherFamily(EndpointProtocol protocol, int family, std::vector<Ipv4Endpoint>* endpoints,
                                          DumpedSockets* sockets) const {
  GatherStatus status = DumpEndpoints(family, IpProtocol(protocol), endpoints, endpoints, sockets);
  if (status == GatherStatus::kUnavailable) return FromProcNet(protocol, family, endpoints, sockets);
  return status;
}

GatherStatus EndpointSource::GatherBothFamilies(std::vector<Ipv4Endpoint>* endpoints, DumpedSockets* sockets) const {
  // The same order as two dumps give: IPv4 sockets, then IPv6 ones.
  std::vector<Ipv4Endpoint> ipv6;
  GatherStatus status = DumpEndpoints(AF_UNSPEC, IPPROTO_TCP, endpoints, &ipv6, sockets);
  if (status == GatherStatus::kOk) endpoints->insert(endpoints->end(), ipv6.begin(), ipv6.end());
  return status;
}

GatherStatus EndpointSource::Gather(EndpointProtocol protocol, std::vector<Ipv4Endpoint>* endpoints,
                                    DumpedSockets* sockets) const {
  endpoints->clear();
  ClearSockets(sockets);
  if (protocol != EndpointProtocol::kTcp || GatherBothFamilies(endpoints, sockets) != GatherStatus::kOk) {
    endpoints->clear();
    ClearSockets(sockets);
    for (int family : {AF_INET, AF_INET6}) {
      GatherStatus status = GatherFamily(protocol, family, endpoints, sockets);
      if (status != GatherStatus::kOk) {
        endpoints->clear();
        ClearSockets(sockets);
        return status;
      }
    }
  }
  std::vector<uint64_t> inodes;
  inodes.reserve(endpoints->size());
  for (const Ipv4Endpoint& endpoint : *endpoints) inodes.push_back(endpoint.inode);
  const size_t slot = protocol == EndpointProtocol::kTcp ? 0 : 1;
  std::vector<uint32_t> owners;
  if (m_helper == nullptr || !m_helper->ResolveOwners(inodes, slot, &owners)) {
    owners = m_owners.ResolveOwners(inodes, slot);
  }
  for (size_t i = 0; i < endpoints->size(); ++i) (*endpoints)[i].pid = owners[i];
  return GatherStatus::kOk;
}

}  // namespace platform
