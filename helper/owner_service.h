// The one question the owner helper answers: which processes hold these
// sockets, and what each of those processes is called. Nothing else is read
// or told. Owners come only for the TCP or UDP sockets, IPv4 and IPv6, that
// the kernel's socket diagnostics list in the helper's own network namespace,
// of the request's protocol: any other inode (a unix, netlink or packet
// socket, a socket of another namespace, a socket file, any other file, a
// made-up number) gets 0. Names come only for the owners found.
//
// A request's work is bounded by the machine's endpoints, not by what the
// asker names: the owner search is always asked about the kernel's whole
// list of that protocol, so it keeps what it learnt whatever each request
// names (an endpoint nobody holds is searched for once, not on every
// request), and a request naming no endpoint reads no descriptor.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/owner_wire.h"
#include "platform/linux/socket_owners.h"

namespace helper {

class OwnerService {
 public:
  explicit OwnerService(const platform::KernelReader& reader);

  // Owners are remembered between requests, one slot per protocol. Names are
  // read afresh for every reply, after its owners were found. When the
  // kernel's list can't be had, every owner is 0.
  platform::ownerwire::Reply Answer(platform::ownerwire::Protocol protocol, const std::vector<uint64_t>& inodes);

 private:
  const platform::KernelReader& m_reader;
  platform::SocketOwnerResolver m_owners;
  // The last list of each protocol's endpoints.
  std::vector<uint64_t> m_endpoints[2];
};

}  // namespace helper
