// What changed between two ticks of a watch: endpoints added and removed,
// and sockets (by inode) with a new owner, status or address.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tools/endpoint_view.h"
#include "tools/output_formats.h"

class EndpointWatch {
 public:
  // The changes from the last tick to this one; the first tick adds
  // everything. Removed endpoints carry their last known fields.
  std::vector<EndpointChange> Next(const std::vector<SnapshotEndpoint>& endpoints);

 private:
  // A socket: its namespace, protocol, shown family and inode; sockets
  // without an inode (TIME_WAIT, not yet accepted) by their addresses.
  using Key = std::tuple<uint64_t, bool, int, uint64_t, std::string, uint16_t, std::string, uint16_t>;
  static Key KeyOf(const SnapshotEndpoint& endpoint);

  std::map<Key, SnapshotEndpoint> m_last;
};
