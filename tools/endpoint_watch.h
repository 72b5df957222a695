// What changed between two ticks of a watch: endpoints added and removed,
// and sockets (by inode) with a new owner, status or address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

    bool operator<(const Key& other) const;
  };
  static Key KeyOf(const SnapshotEndpoint& endpoint);

  // A tick's endpoints by socket, kept in place: open addressing over
  // slots of the socket's hash (high half) and position + 1 (low half, 0
  // for a free slot), at most half full.
  static uint64_t HashOf(const SnapshotEndpoint& endpoint);
  static bool SameSocket(const SnapshotEndpoint& a, const SnapshotEndpoint& b);
  // The slot that holds the endpoint's socket, or the free slot where it goes.
  static size_t Probe(const std::vector<uint64_t>& slots, const std::vector<SnapshotEndpoint>& endpoints,
                      const SnapshotEndpoint& endpoint, uint64_t hash);
  // The position of the endpoint's socket, or npos.
  static size_t Find(const std::vector<uint64_t>& slots, const std::vector<SnapshotEndpoint>& endpoints,
                     const SnapshotEndpoint& endpoint, uint64_t hash);
  // Adds position i of endpoints; false when its socket is there already.
  static bool Insert(std::vector<uint64_t>* slots, const std::vector<SnapshotEndpoint>& endpoints, size_t i,
                     uint64_t hash);

  std::vector<SnapshotEndpoint> m_last;
  std::vector<uint64_t> m_slots;
};
