// One endpoint as portlens-snapshot prints it, from the kernel's socket to
// every output format: the window's seven texts and the fields the
// machine-readable formats add.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/snapshot_options.h"

struct SnapshotEndpoint {
  bool tcp = false;
  int family = 4;
  std::string localAddress;
  uint16_t localPort = 0;
  std::optional<std::string> remoteAddress;  // null for UDP
  std::optional<uint16_t> remotePort;
  std::string status;
  std::optional<uint32_t> pid;
  std::string process;
  std::optional<std::string> exe;
  uint32_t uid = 0;
  uint64_t inode = 0;
  uint64_t netns = 0;
  std::optional<std::string> netnsName;
  bool dualStack = false;
  // A TCP socket's counters from the dump the tables were made from, where
  // the output shows them; null for UDP and where the kernel gave none.
  std::optional<uint64_t> bytesSent;
  std::optional<uint64_t> bytesReceived;
  std::optional<uint64_t> packetsSent;
  std::optional<uint64_t> packetsReceived;
  // The owner's cgroup, unit and container, where the output shows them;
  // null when unknown or without an owner.
  std::optional<std::string> cgroup;
  std::optional<std::string> unit;
  std::optional<std::string> container;
  // Process, Protocol, Local Address, Local Port, Remote Address, Remote
  // Port, Status: as the window shows them (SetCells).
  std::array<std::string, 7> cells;
};

// Makes the cells from the fields above them (row_texts.h).
void SetCells(SnapshotEndpoint* endpoint);

bool Matches(const EndpointFilter& filter, const SnapshotEndpoint& endpoint);
