// What changed between two ticks of a watch: endpoints added and removed,
// and sockets (by inode) with a new owner, status or address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/endpoint_view.h"
#include "tools/output_formats.h"

class EndpointWatch {
 public:
  // The changes from the last tick to this one; the first tick adds
  // everything. Removed endpoints carry their last known fields and come
  // last, in the order of their keys.
  std::vector<EndpointChange> Next(std::vector<SnapshotEndpoint> endpoints);

 private:
  // A socket: its namespace, protocol, shown family and inode; sockets
  // without an inode (TIME_WAIT, not yet accepted) by their addresses.
  struct Key {
    uint64_t netns = 0;
    bool tcp = false;
    int family = 4;
    uint64_t inode = 0;
    std::string localAddress;
    uint16_t localPort = 0;
    std::string remoteAddress;
    uint16_t remotePort = 0;

    bool operator==(const Key& other) const;
    bool operator<(const Key& other) const;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  static Key KeyOf(const SnapshotEndpoint& endpoint);

  std::unordered_map<Key, SnapshotEndpoint, KeyHash> m_last;
};
