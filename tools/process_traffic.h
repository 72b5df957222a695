// The endpoints of a snapshot grouped by owning process (--by process), and
// each process's send and receive rates between two snapshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/endpoint_view.h"

struct ProcessRecord {
  std::optional<uint32_t> pid;  // null: the endpoints without a known owner
  std::string process;
  std::optional<std::string> exe;
  uint32_t uid = 0;  // of its first socket
  std::optional<std::string> unit;
  std::optional<std::string> container;
  long endpoints = 0;
  long listening = 0;  // listening TCP sockets and UDP sockets
  // Sums over its open TCP sockets; null when none of them has the counter.
  std::optional<uint64_t> bytesSent;
  std::optional<uint64_t> bytesReceived;
  // Bytes per second since the last snapshot; from the second one on.
  std::optional<uint64_t> sendRate;
  std::optional<uint64_t> receiveRate;
};

class ProcessTraffic {
 public:
  // One record per owning process, by pid, the one without an owner last.
  // dumpTimeNs: the monotonic time of the dump the endpoints come from.
  std::vector<ProcessRecord> Next(const std::vector<SnapshotEndpoint>& endpoints, int64_t dumpTimeNs);

 private:
  // A socket: its namespace and inode.
  struct SocketKey {
    uint64_t netns = 0;
    uint64_t inode = 0;
    bool operator==(const SocketKey& o) const { return netns == o.netns && inode == o.inode; }
  };
  struct SocketHash {
    size_t operator()(const SocketKey& key) const { return key.inode * 0x9E3779B97F4A7C15ull ^ key.netns; }
  };
  struct Sent {
    uint64_t sent = 0;
    uint64_t received = 0;
  };

  std::unordered_map<SocketKey, Sent, SocketHash> m_last;
  std::optional<int64_t> m_lastTimeNs;
};
