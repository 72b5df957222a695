// Every TCP or UDP socket of both families from the socket diagnostics,
// whole: a torn dump is asked for again, and nothing is kept from a dump that
// didn't end cleanly.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/endpoint_source.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/socket_entry.h"
#include "platform/linux/whole_dump.h"

namespace platform {

// IPv4 sockets, then IPv6 ones. On any status but kOk *sockets is empty.
// With DumpDetail::kTcpCounters every TCP socket the kernel gave tcp_info for
// carries its counters: the snapshot command's way to a socket's traffic
// (DumpSockets(reader, EndpointProtocol::kTcp, &sockets, DumpDetail::kTcpCounters),
// then each entry's `counters`, matched to a row by inode or addresses).
GatherStatus DumpSockets(const KernelReader& reader, EndpointProtocol protocol, std::vector<SocketEntry>* sockets,
                         DumpDetail detail = DumpDetail::kPlain);
// The same dump for a caller that needs only which sockets there are: the
// inodes of every socket but those without one (inode 0), IPv4 first, as
// the kernel lists them. On any status but kOk *inodes is empty.
GatherStatus DumpSocketInodes(const KernelReader& reader, EndpointProtocol protocol, std::vector<uint64_t>* inodes);

}  // namespace platform
