// Gathers the machine's IPv4 TCP or UDP endpoints with their owners: from the
// kernel's socket diagnostics, or from /proc/net text when netlink is refused.
// IPv6 sockets that serve IPv4 peers are included in their IPv4 form.
#pragma once

#include <vector>

#include "platform/linux/ipv4_endpoint.h"
#include "platform/linux/socket_entry.h"

namespace platform {

class HelperOwners;
class KernelReader;
class SocketOwnerResolver;
struct DumpedSockets;

enum class EndpointProtocol { kTcp, kUdp };

enum class GatherStatus {
  kOk,
  kUnavailable,  // neither netlink nor /proc/net could be read
  kInterrupted,  // every dump came back torn
  kFailed,       // the kernel reported an error or sent a broken reply
};

class EndpointSource {
 public:
  // A torn dump is asked for again this many times before the request fails.
  static constexpr int kDumpRetries = 3;

  // With helper, owners come from the owner helper where it answers, and
  // from owners where it doesn't.
  EndpointSource(const KernelReader& reader, SocketOwnerResolver& owners, HelperOwners* helper = nullptr);

  // IPv4 sockets first, then the IPv4 faces of IPv6 sockets, each in kernel
  // order. On any status but kOk the vector is left empty. With sockets, the
  // sockets the endpoints were made from go there too (kept_tables.h), with
  // their traffic counters if sockets->counters asks for them.
  GatherStatus Gather(EndpointProtocol protocol, std::vector<Ipv4Endpoint>* endpoints,
                      DumpedSockets* sockets = nullptr) const;

 private:
  // The IPv4 views of the sockets of one dump, appended to *ipv4 for IPv4
  // sockets and to *ipv6 for IPv6 ones (the two may be the same vector);
  // asked for again while it comes back torn. kUnavailable when the reader
  // refused it. On any status but kOk nothing is appended. Each socket goes
  // to *sockets as well, if given.
  GatherStatus DumpEndpoints(int family, int protocol, std::vector<Ipv4Endpoint>* ipv4, std::vector<Ipv4Endpoint>* ipv6,
                             DumpedSockets* sockets) const;
  GatherStatus GatherFamily(EndpointProtocol protocol, int family, std::vector<Ipv4Endpoint>* endpoints,
                            DumpedSockets* sockets) const;
  // TCP sockets of both families from one dump; any status but kOk leaves
  // the per-family dumps to be asked.
  GatherStatus GatherBothFamilies(std::vector<Ipv4Endpoint>* endpoints, DumpedSockets* sockets) const;
  GatherStatus FromProcNet(EndpointProtocol protocol, int family, std::vector<Ipv4Endpoint>* endpoints,
                           DumpedSockets* sockets) const;

  const KernelReader& m_reader;
  SocketOwnerResolver& m_owners;
  HelperOwners* m_helper;
};

}  // namespace platform
