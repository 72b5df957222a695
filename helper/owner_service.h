// The one question the owner helper answers: which processes hold these
// sockets, and what each of those processes is called. Nothing else is read
// or told: a descriptor that holds anything but a socket is never an answer,
// and names come only for the owners found.
#pragma once

#include <vector>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/owner_wire.h"
#include "platform/linux/socket_owners.h"

namespace helper {

class OwnerService {
 public:
  explicit OwnerService(const platform::KernelReader& reader);

  // Owners are remembered between requests, one slot per protocol. Names are
  // read afresh for every reply, after its owners were found.
  platform::ownerwire::Reply Answer(platform::ownerwire::Protocol protocol, const std::vector<uint64_t>& inodes);

 private:
  const platform::KernelReader& m_reader;
  platform::SocketOwnerResolver m_owners;
};

}  // namespace helper
